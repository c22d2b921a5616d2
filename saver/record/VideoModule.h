#pragma once

#include <cstdint>

#include "FrameSink.h"

// The video writer is a module of its own (it brings FFmpeg), loaded from the
// private library directory by a recording into a video file and by nothing
// else. Its C entry points are looked up with dlsym.
namespace vexa::record {

constexpr const char* kVideoModuleFileName = "libvexa-video.so";
// Raised whenever the entry points or IFrameSink change: a module of
// another build is then refused instead of called.
constexpr std::uint32_t kVideoModuleInterface = 1;
constexpr const char* kVideoInterfaceSymbol = "VexaVideoInterface";
constexpr const char* kVideoWriterSymbol = "VexaVideoWriterMake";
using VideoInterfaceFn = std::uint32_t (*)();
// A new writer of the video file `path` (its kind told by the extension),
// not yet opened; the caller deletes it. Null only for a path that is no
// video file.
using VideoWriterFn = IFrameSink* (*)(const char* path);

}  // namespace vexa::record
