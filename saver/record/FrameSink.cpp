/*
 * Chooses and builds the sink for a --record target. KindOfTarget sorts the path by its form and
 * by what is on disk. MakeFrameSink then makes a PNG writer for a folder, or loads the separate
 * video module and asks its maker function for a video writer. Every failure becomes a message for
 * the user.
 */
#include "FrameSink.h"

#include <filesystem>
#include <system_error>

#include "PngSequenceWriter.h"
#include "PrivateLibrary.h"
#include "VideoModule.h"

namespace vexa::record {

TargetKind KindOfTarget(const std::string& target) {
    std::error_code ec;
    // The error code keeps a filesystem error from throwing; such a path is simply not taken as an
    // existing folder. An empty target, "shots/" and an existing "shots" all count as folders.
    if (target.empty() || target.back() == '/' || std::filesystem::is_directory(target, ec))
        return TargetKind::Folder;
    // "shots" is a folder, "clip.MKV" a video and "clip.avi" unknown.
    if (!std::filesystem::path(target).has_extension()) return TargetKind::Folder;
    return VideoKindOf(target) ? TargetKind::Video : TargetKind::Unknown;
}

std::unique_ptr<IFrameSink> MakeFrameSink(const std::string& target, std::string& error) {
    switch (KindOfTarget(target)) {
        case TargetKind::Folder:
            return std::make_unique<CPngSequenceWriter>(target);
        case TargetKind::Video: {
            std::string why;
            const std::unique_ptr<SharedLibrary> module = LoadModule(
                kVideoModuleFileName, kVideoInterfaceSymbol, kVideoModuleInterface, why);
            // With no module there is no maker to call, and the case ends in the error below.
            const auto make =
                module ? reinterpret_cast<VideoWriterFn>(module->Symbol(kVideoWriterSymbol))
                       : nullptr;
            if (IFrameSink* sink = make ? make(target.c_str()) : nullptr)
                return std::unique_ptr<IFrameSink>(sink);
            // Uses LoadModule's reason when it gave one; with none, the message blames the
            // module's maker for returning no writer.
            error = "Can't record into " + target + ":\nthe video writer " +
                    (why.empty() ? kVideoModuleFileName + std::string(" does not make it") : why) +
                    ".";
            return nullptr;
        }
        case TargetKind::Unknown:
            break;
    }
    error = "Can't record into " + target +
            ":\nits extension names no kind of recording. Give a folder (for PNG frames and "
            "sound.wav) or a video file ending in .mp4, .mkv or .webm.";
    return nullptr;
}

}  // namespace vexa::record
