/*
 * Checks the sample conversions: floats become 16-bit samples with clamping and NaN as silence,
 * ConvertFrames turns frames of any channel count into mono or stereo, and 16-bit samples become
 * unsigned 8-bit ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "SampleFormat.h"

using namespace vexa::sound;

TEST(SampleFormat, FloatToS16ClampsAndSilencesWhatIsNoSample) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        // Positive values top out at 32767 while -1.0 reaches -32768, so 0.5 gives exactly 16384.
        std::int16_t out;
    } cases[] = {
        {0.0f, 0},          {0.5f, 16384},        {-0.5f, -16384},   {1.0f, 32767},
        {-1.0f, -32768},    {1.0012f, 32767},     {-1.0012f, -32768}, {3000.0f, 32767},
        {-3000.0f, -32768}, {inf, 32767},         {-inf, -32768},    {std::nanf(""), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToS16(c.in), c.out) << c.in;
}

TEST(SampleFormat, ConvertFramesDownmixesAndSpreads) {
    // Three-channel input: mono is the mean, stereo keeps the first two.
    const float three[] = {0.3f, -0.3f, 0.9f, std::nanf(""), 0.6f, 0.0f};
    std::int16_t mono[2], stereo[4];
    ConvertFrames(three, 3, 2, mono, 1);
    EXPECT_EQ(mono[0], FloatToS16(0.3f));
    // The second frame is NaN, 0.6 and 0.0, read as (0 + 0.6 + 0) / 3 = 0.2.
    EXPECT_EQ(mono[1], FloatToS16(0.2f));  // NaN counts as silence
    ConvertFrames(three, 3, 2, stereo, 2);
    EXPECT_EQ(stereo[0], FloatToS16(0.3f));
    EXPECT_EQ(stereo[1], FloatToS16(-0.3f));
    EXPECT_EQ(stereo[2], 0);
    EXPECT_EQ(stereo[3], FloatToS16(0.6f));

    const float one[] = {0.25f, -2.0f};
    // Mono input is copied to both outputs, and -2.0 clamps to -32768 on each side.
    ConvertFrames(one, 1, 2, stereo, 2);
    EXPECT_EQ(stereo[0], stereo[1]);
    EXPECT_EQ(stereo[2], -32768);
    EXPECT_EQ(stereo[3], -32768);
}

TEST(SampleFormat, S16ToU8CentresOn128) {
    const std::int16_t in[] = {-32768, -1, 0, 255, 256, 32767};
    std::uint8_t out[6];
    S16ToU8(in, 6, out);
    // 255 and 256 land on 128 and 129, so each output is the high byte plus 128.
    const std::uint8_t expected[] = {0, 127, 128, 128, 129, 255};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << in[i];
}
