#include "MusicLevel.h"

#include <cstdlib>

namespace {

// Factor of the speed scale by SysLife; 0 ("Random") and anything a hand
// edit may leave outside 1 to 5 read as 3.
constexpr float kLifeSync[6] = {1.5f, 0.6f, 1.0f, 1.5f, 2.0f, 2.5f};

}  // namespace

float CLevelMeter::Measure(vexa::sound::ISoundLibrary& library, vexa::sound::Channel channel,
                           double divisor) {
    m_samples.fill(0);
    library.ChannelGetData(channel, m_samples.data(), kRequestBytes);
    // The sum runs over every value, the half that received none included.
    float sum = 0.0f;
    for (const std::int16_t v : m_samples) sum += static_cast<float>(std::abs(static_cast<int>(v)));
    return static_cast<float>(sum / divisor);
}

MusicLevel CLevelMeter::Scales(float level, int life) {
    MusicLevel result;
    result.measured = true;
    result.level = level;
    result.emission = static_cast<float>(level * level * level * 0.6 * 1.7);
    result.life = static_cast<float>(level * level * 0.6 + 0.3);
    result.speed = static_cast<float>(level * kLifeSync[life >= 1 && life <= 5 ? life : 0] + 0.7);
    return result;
}
