#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexa::record {

// The picture a recording is made of.
struct FrameFormat {
    int width = 0;
    int height = 0;
    int fps = 0;  // frames per second; frame k shows the show k / fps seconds in
};

// The sound track of a recording, as the show renders it: interleaved
// signed 16-bit samples.
struct SoundFormat {
    int rate = 0;
    int channels = 0;
    int bits = 16;  // what a WAV file keeps: 8 (unsigned) or 16 bits
};

// Where a recording goes. The recorder host opens it, starts the sound track
// when the show has sound, hands over each frame's sound and picture as the
// show makes them, then calls Finish.
class IFrameSink {
public:
    virtual ~IFrameSink() = default;

    // Prepares the target; false (with Error()) when it cannot be written, so
    // that a recording fails before any frame is rendered.
    virtual bool Open(const FrameFormat& format) = 0;
    // After Open, before the first frame, when the show has sound; without
    // it the recording has no sound track. False (with Error()) when the
    // sound cannot be written.
    virtual bool StartSound(const SoundFormat& format) = 0;
    // The sound the show made with the next frame: interleaved samples in
    // the format given to StartSound. False (with Error()) once writing has
    // failed.
    virtual bool AddSound(std::span<const std::int16_t> samples) = 0;
    // Hands over the next frame: width * height * 4 bytes of RGBA (the
    // fourth byte is not looked at), bottom row first as glReadPixels gives
    // them; the order that is cheapest to read back and to convert for the
    // video encoder (bench/ColourBench.cpp). The sink takes the buffer and leaves a
    // spare one of unspecified size and content in its place, so that frames
    // are neither copied nor allocated anew. Waits only while the sink's queue
    // is full. False (with Error()) once writing has failed.
    virtual bool AddFrame(std::vector<std::uint8_t>& rgbaBottomUp) = 0;
    // After the last frame: writes whatever is still queued and completes
    // the target. False (with Error()) on failure.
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
