/*
 * Clamps decoder float samples to signed 16-bit, with NaN as silence; ConvertFrames mixes
 * interleaved frames down to mono or out to stereo through that clamp, and S16ToU8 narrows 16-bit
 * samples to unsigned 8-bit.
 */
#include "SampleFormat.h"

#include <cmath>

namespace vexa::sound {

std::int16_t FloatToS16(float value) {
    // The negated test is also true for NaN, so NaN has to be told apart here, before the clamp.
    if (!(value > -1.0f)) return std::isnan(value) ? 0 : -32768;  // also catches -inf
    if (value >= 1.0f) return 32767;
    return static_cast<std::int16_t>(std::lrint(value * 32767.0f));
}

void ConvertFrames(const float* in, int inChannels, int frames, std::int16_t* out,
                   int outChannels) {
    if (outChannels == 1) {
        const float scale = 1.0f / static_cast<float>(inChannels);
        for (int f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < inChannels; ++c) {
                const float v = in[f * inChannels + c];
                sum += std::isnan(v) ? 0.0f : v;
            }
            out[f] = FloatToS16(sum * scale);
        }
        return;
    }
    for (int f = 0; f < frames; ++f) {
        const float* frame = in + f * inChannels;
        out[2 * f] = FloatToS16(frame[0]);
        out[2 * f + 1] = FloatToS16(inChannels > 1 ? frame[1] : frame[0]);
    }
}

void S16ToU8(const std::int16_t* in, int count, std::uint8_t* out) {
    // The shift keeps the high byte, -128 to 127, and +128 lifts it to 0 to 255, so -32768 gives
    // 0.
    for (int i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>((in[i] >> 8) + 128);
}

}  // namespace vexa::sound
