#pragma once

#include <array>
#include <cstdint>

#include "VexaSound.h"

// The loudness of the playing music as the particle systems take it: the
// level of the last measured block and the scales derived from it. Systems
// that follow the music take these in the frame they were measured in.
struct MusicLevel {
    bool measured = false;  // a track was playing and measured this frame
    float level = 0.0f;
    float emission = 0.0f;  // emission and speed scale (unless "life only")
    float life = 0.0f;      // life scale (unless "power only")
    float speed = 0.0f;
};

// The one loudness measure of the show, for its own tracks and for the
// desktop's sound alike: a block of what a channel plays now, summed and
// scaled, and the systems' scales from that level.
class CLevelMeter {
public:
    static constexpr int kSampleCount = 2205;   // 16-bit values summed per frame
    static constexpr int kRequestBytes = 2205;  // bytes asked of the channel: about half of them
    // The level's scale by kind of sound: tracker modules, and sampled
    // sound (streams, and the desktop).
    static constexpr double kModuleDivisor = 4410000.0;
    static constexpr double kStreamDivisor = 6615000.0;

    // The level of what `channel` plays now.
    float Measure(vexa::sound::ISoundLibrary& library, vexa::sound::Channel channel,
                  double divisor);
    // The systems' scales at `level`, with SysLife `life` (1 to 5; anything
    // else reads as 3).
    static MusicLevel Scales(float level, int life);

private:
    std::array<std::int16_t, kSampleCount> m_samples{};
};
