#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "FrameQueue.h"
#include "FrameSink.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVRational;
struct AVStream;
struct SwsContext;

namespace vexa::record {

class CSoundEncoder;

// One video file (.mp4, .mkv or .webm by its extension) with the sound
// track, written in one pass: frames are converted and encoded on a thread
// of their own while the show renders the next ones, each frame's sound is
// encoded as it comes, and FFmpeg's muxer interleaves both into the file.
// The file is made under a hidden name beside the target and takes the
// target's name only when complete: a failed recording leaves an earlier
// file of that name as it was.
class CVideoWriter final : public IFrameSink {
public:
    explicit CVideoWriter(std::string path);
    ~CVideoWriter() override;

    // Encoders to try, by FFmpeg name and in order, instead of the
    // container's own choice (H.264 for .mp4 and .mkv, VP9 for .webm).
    void SetEncoders(std::vector<std::string> video, std::vector<std::string> audio);

    bool Open(const FrameFormat& format) override;
    bool StartSound(const SoundFormat& format) override;
    bool AddSound(std::span<const std::int16_t> samples) override;
    bool AddFrame(std::vector<std::uint8_t>& rgbaBottomUp) override;
    bool Finish() override;
    std::string Error() const override;

    // The encoders in use (after Open, and after StartSound for the sound).
    std::string VideoEncoder() const { return m_videoEncoderName; }
    std::string SoundEncoder() const { return m_soundEncoderName; }

    struct Container;  // a kind of file and its encoders

private:
    bool BeginFile();
    int Write(AVPacket* packet, AVStream* stream, AVRational timeBase);
    void Work();
    bool Encode(AVFrame* frame);
    void Fail(const std::string& reason);
    void Stop();

    const std::string m_path;
    const Container* m_container = nullptr;
    std::vector<std::string> m_videoEncoders;
    std::vector<std::string> m_soundEncoders;
    std::string m_videoEncoderName;
    std::string m_soundEncoderName;
    FrameFormat m_format;
    std::string m_partPath;  // the file being made, until it takes the target's name

    AVFormatContext* m_out = nullptr;
    AVStream* m_pictures = nullptr;
    AVStream* m_track = nullptr;
    std::mutex m_muxMutex;  // the muxer: pictures from the worker, sound from the show
    bool m_headerWritten = false;

    CFrameQueue m_queue{4};
    std::thread m_worker;
    AVCodecContext* m_encoder = nullptr;
    SwsContext* m_scaler = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    std::unique_ptr<CSoundEncoder> m_sound;

    mutable std::mutex m_errorMutex;
    std::string m_error;
};

}  // namespace vexa::record
