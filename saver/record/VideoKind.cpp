// Apart from FrameSink.cpp: the video writer's module needs this rule alone.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "FrameSink.h"

namespace vexa::record {

std::optional<VideoKind> VideoKindOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".mp4") return VideoKind::Mp4;
    if (ext == ".mkv") return VideoKind::Matroska;
    if (ext == ".webm") return VideoKind::WebM;
    return std::nullopt;
}

}  // namespace vexa::record
