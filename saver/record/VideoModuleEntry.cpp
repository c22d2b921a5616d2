// The entry points of libvexa-video.so.
#include "VideoModule.h"
#include "VideoWriter.h"

using namespace vexa::record;

extern "C" {

// The interface number this module was built with.
[[gnu::visibility("default")]] std::uint32_t VexaVideoInterface() { return kVideoModuleInterface; }

// Null for a null or non-video path; otherwise a writer that the caller deletes.
[[gnu::visibility("default")]] IFrameSink* VexaVideoWriterMake(const char* path) {
    if (!path || !VideoKindOf(path)) return nullptr;
    return new CVideoWriter(path);
}

}  // extern "C"
