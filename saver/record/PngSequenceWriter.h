#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FrameQueue.h"
#include "FrameSink.h"

typedef struct sf_private_tag SNDFILE;

namespace vexa::record {

// Encodes 8-bit RGBA rows, bottom row first, as an RGB PNG in memory (the
// fourth byte is left out). Fast rather
// than small (zlib level 1, run-length matching, the Sub filter): the files
// are about a quarter larger than at libpng's defaults and take a sixth of
// the time. The same pixels always give the same bytes.
bool EncodePng(const std::uint8_t* rgbaBottomUp, int width, int height,
               std::vector<std::uint8_t>& png);

// A folder of numbered PNG frames (frame-00000.png, ...) with the sound
// track as sound.wav beside them, the frames written by a small pool of
// threads while the show renders the next ones.
class CPngSequenceWriter final : public IFrameSink {
public:
    // `workers` 0: one per processor, at most four.
    explicit CPngSequenceWriter(std::string folder, int workers = 0);
    ~CPngSequenceWriter() override;

    bool Open(const FrameFormat& format) override;
    bool StartSound(const SoundFormat& format) override;
    bool AddSound(std::span<const std::int16_t> samples) override;
    bool AddFrame(std::vector<std::uint8_t>& rgbaBottomUp) override;
    bool Finish() override;
    std::string Error() const override;

    // The file of frame `index`, and the sound track's.
    std::string FramePath(long index) const;
    std::string SoundPath() const;

private:
    void Work();
    void Fail(const std::string& error);
    void Stop();

    const std::string m_folder;
    int m_workerCount;
    FrameFormat m_format;
    CFrameQueue m_queue;
    std::vector<std::thread> m_workers;
    SNDFILE* m_wav = nullptr;  // the sound track, written as it comes
    int m_channels = 0;
    mutable std::mutex m_errorMutex;
    std::string m_error;
};

}  // namespace vexa::record
