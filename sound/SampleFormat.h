#pragma once

#include <cstdint>

namespace vexa::sound {

// Float samples to signed 16-bit. Decoders give values beyond full scale
// (and, from damaged MPEG data, far beyond it or not numbers at all): those
// are clamped, and NaN becomes silence.
std::int16_t FloatToS16(float value);

// `frames` frames of `inChannels` interleaved floats into 16-bit frames of
// `outChannels` (1 or 2). Mono takes the mean of all input channels; stereo
// from more channels keeps the first two (front left and right); stereo from
// mono doubles the channel.
void ConvertFrames(const float* in, int inChannels, int frames, std::int16_t* out,
                   int outChannels);

// Signed 16-bit to the unsigned 8-bit samples of 8-bit output buffers.
void S16ToU8(const std::int16_t* in, int count, std::uint8_t* out);

}  // namespace vexa::sound
