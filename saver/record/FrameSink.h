#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexa::record {

// The picture a recording is made of.
struct FrameFormat {
    int width = 0;
    int height = 0;
    int fps = 0;  // frames per second; frame k shows the show k / fps seconds in
};

// Where a recording goes. The recorder host opens it, has the sound track
// rendered into SoundPath() in step with the frames, hands over every frame,
// closes the sound file and then calls Finish.
class IFrameSink {
public:
    virtual ~IFrameSink() = default;

    // Prepares the target; false (with Error()) when it cannot be written, so
    // that a recording fails before any frame is rendered.
    virtual bool Open(const FrameFormat& format) = 0;
    // The WAV file the sound track is rendered into (valid after Open).
    virtual std::string SoundPath() const = 0;
    // Hands over the next frame: width * height * 3 bytes of RGB, bottom row
    // first as glReadPixels gives them. The sink takes the buffer and leaves a
    // spare one of unspecified size and content in its place, so that frames
    // are neither copied nor allocated anew. Waits only while the sink's queue
    // is full. False (with Error()) once writing has failed.
    virtual bool AddFrame(std::vector<std::uint8_t>& rgbBottomUp) = 0;
    // After the last frame, with the sound file closed: writes whatever is
    // still queued and completes the target. False (with Error()) on failure.
    virtual bool Finish() = 0;
    // The reason of the last failure, as a line for the user.
    virtual std::string Error() const = 0;
};

// What a --record target names.
enum class TargetKind {
    Folder,   // numbered PNG frames and sound.wav
    Video,    // one video file with the sound track (.mp4, .mkv, .webm)
    Unknown,  // a file name whose extension names no kind of recording
};

// The kinds of video file, by extension in any case: .mp4, .mkv, .webm.
enum class VideoKind { Mp4, Matroska, WebM };
std::optional<VideoKind> VideoKindOf(const std::string& path);

// An existing folder, a path ending in '/' or a name without extension is a
// folder; .mp4, .mkv and .webm (in any case) are video files.
TargetKind KindOfTarget(const std::string& target);

// The sink for `target`, not yet opened; null with `error` set when the
// target's extension names nothing a recording can be, or when the video
// writer (a module of its own, loaded only here) cannot be had.
std::unique_ptr<IFrameSink> MakeFrameSink(const std::string& target, std::string& error);

}  // namespace vexa::record
