#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FrameQueue.h"
#include "FrameSink.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vexa::record {

// One video file (.mp4, .mkv or .webm by its extension) with the sound track.
// Frames are converted and encoded on a thread of their own while the show
// renders the next ones; the encoded pictures wait in a private spool file
// beside the target until Finish, which encodes the sound track from the WAV
// rendered in step with them and interleaves both into the file. The file
// appears under its name only when complete: a failed recording leaves an
// earlier file of that name as it was.
class CVideoWriter final : public IFrameSink {
public:
    explicit CVideoWriter(std::string path);
    ~CVideoWriter() override;

    // Encoders to try, by FFmpeg name and in order, instead of the
    // container's own choice (H.264 for .mp4 and .mkv, VP9 for .webm).
    void SetEncoders(std::vector<std::string> video, std::vector<std::string> audio);

    bool Open(const FrameFormat& format) override;
    std::string SoundPath() const override;
    bool AddFrame(std::vector<std::uint8_t>& rgbBottomUp) override;
    bool Finish() override;
    std::string Error() const override;

    // The encoders in use (after Open; the sound one is known after Finish).
    std::string VideoEncoder() const { return m_videoEncoderName; }
    std::string SoundEncoder() const { return m_soundEncoderName; }

    struct Container;  // a kind of file and its encoders

private:
    void Work();
    bool Encode(AVFrame* frame);
    bool Mux();
    void Fail(const std::string& reason);
    void Stop();
    void RemoveWorkFolder();

    const std::string m_path;
    const Container* m_container = nullptr;
    std::vector<std::string> m_videoEncoders;
    std::vector<std::string> m_soundEncoders;
    std::string m_videoEncoderName;
    std::string m_soundEncoderName;
    FrameFormat m_format;
    std::string m_workFolder;  // beside the target: the spool, the sound, the file being made

    CFrameQueue m_queue{4};
    std::thread m_worker;
    AVCodecContext* m_encoder = nullptr;
    SwsContext* m_scaler = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    std::FILE* m_spool = nullptr;
    long m_packets = 0;

    mutable std::mutex m_errorMutex;
    std::string m_error;
};

}  // namespace vexa::record
