#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vexa::sound {

// A track decoded to interleaved signed 16-bit frames of one or two channels.
class IDecoder {
public:
    virtual ~IDecoder() = default;
    virtual int Rate() const = 0;
    virtual int Channels() const = 0;
    // Up to `frames` frames (at most kMaxReadFrames); 0 once the track has ended,
    // also when the data turns out to be broken half way.
    virtual int Read(std::int16_t* out, int frames) = 0;
    // The next Read starts `seconds` into the track. False when the track
    // cannot move (the position is then unchanged).
    virtual bool Seek(double seconds) = 0;
};

constexpr int kMaxReadFrames = 4096;

// A module is read whole while it opens. Real ones are far smaller than this;
// a larger file would hold the opening (and a recording) up for seconds, so
// it is refused before anything is read. Streams are read as they play and
// have no such limit.
constexpr std::int64_t kMaxModuleBytes = std::int64_t{64} << 20;
// OpenModule's error for a file above kMaxModuleBytes.
inline const std::string kModuleTooLarge = "the file is larger than 64 MB";

// Tracker modules through libopenmpt, rendered at `rate` Hz. flags: the
// library's music flags (ramping, play once, 3D); 3D renders mono.
std::unique_ptr<IDecoder> OpenModule(const char* path, int rate, bool mono, unsigned flags,
                                     const std::atomic<bool>* cancel, std::string* error);

// Sampled audio through libsndfile (WAV, MPEG audio, Ogg, FLAC, ...) at the
// file's own rate; more than two channels are reduced to two, or to one
// when `mono`.
std::unique_ptr<IDecoder> OpenStream(const char* path, bool mono,
                                     const std::atomic<bool>* cancel, std::string* error);

}  // namespace vexa::sound
