// CShow without a display, window or sound device: fixed steps and a
// scripted music level.
#include <gtest/gtest.h>

#include <vector>

#include "ParticleSystem.h"
#include "Scene.h"
#include "Settings.h"
#include "Show.h"
#include "ShowConfig.h"

namespace {

constexpr float kStep = 1.0f / 30.0f;

ShowConfig Config(int seed, int bySound = 4) {
    Settings stored;
    stored.SysCount = 3;
    stored.SysBySound = bySound;  // 4: every system follows the music
    stored.Playlist.clear();
    return Resolve(stored, static_cast<std::uint32_t>(seed));
}

MusicLevel Loud() { return {true, 1.0f, 3.0f, 1.0f, 1.5f}; }
MusicLevel Silence() { return {true, 0.0f, 0.0f, 0.3f, 0.7f}; }

FrameTime At(int frame) {
    return {frame == 0 ? CFrameClock::kMinStep : kStep, static_cast<float>(frame) * kStep};
}

// Live particles after each frame of a run whose music is loud from frame
// `loudFrom` to `loudTo` and silent otherwise.
std::vector<int> LiveCounts(const ShowConfig& config, int frames, int loudFrom, int loudTo) {
    CShow show(config);
    std::vector<int> live;
    for (int k = 0; k < frames; ++k) {
        show.Step(At(k), k >= loudFrom && k < loudTo ? Loud() : Silence());
        live.push_back(show.LiveCount());
    }
    return live;
}

TEST(Show, TheMusicLevelActsInTheFrameItIsGiven) {
    const ShowConfig config = Config(7);
    CShow loud(config);
    CShow quiet(Config(7));
    const int first = static_cast<int>(vexa::kSystemsStart / kStep) + 30;
    for (int k = 0; k < first; ++k) {
        loud.Step(At(k), Silence());
        quiet.Step(At(k), Silence());
    }
    ASSERT_EQ(loud.LiveCount(), quiet.LiveCount());
    loud.Step(At(first), Loud());
    quiet.Step(At(first), Silence());
    for (int i = 0; i < loud.SystemCount(); ++i) {
        ASSERT_TRUE(loud.FollowsSound(i));
        EXPECT_FLOAT_EQ(loud.System(i).m_emissionScale, 3.0f);
        EXPECT_FLOAT_EQ(loud.System(i).m_lifeScale, 1.0f);
        EXPECT_FLOAT_EQ(loud.System(i).m_speedScale, 1.5f);
    }
    EXPECT_GT(loud.LiveCount(), quiet.LiveCount()) << "the loud frame already emitted more";
}

TEST(Show, LiveCountsFollowAScriptedLevel) {
    const ShowConfig config = Config(3);
    // Loud from 5 s to 8 s, silent before and after; 12 s in all.
    const std::vector<int> live = LiveCounts(config, 360, 150, 240);
    EXPECT_EQ(live, LiveCounts(Config(3), 360, 150, 240)) << "a seeded show repeats itself";
    for (int k = 0; k <= 90; ++k) ASSERT_EQ(live[k], 0) << "systems start after 3 s, frame " << k;
    EXPECT_GT(live[239], 4 * live[149]) << "loud music fills the systems";
    EXPECT_LT(live[359], live[239] / 4) << "silence lets them die down";
    const int expected[] = {live[120], live[149], live[200], live[239], live[300], live[359]};
    const int pinned[] = {0, 0, 918, 1620, 803, 0};  // silence emits nothing at all
    for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], pinned[i]) << i;
}

// Systems that do not follow the music keep the scales they were made with.
TEST(Show, OnlySystemsThatFollowTheMusicTakeIt) {
    CShow show(Config(5, 0));
    std::vector<float> before;
    for (int i = 0; i < show.SystemCount(); ++i) before.push_back(show.System(i).m_emissionScale);
    for (int k = 0; k < 120; ++k) show.Step(At(k), Loud());
    for (int i = 0; i < show.SystemCount(); ++i) {
        EXPECT_FALSE(show.FollowsSound(i));
        EXPECT_FLOAT_EQ(show.System(i).m_emissionScale, before[i]);
    }
}

// A level that was not measured (nothing playing) changes nothing.
TEST(Show, NoMeasurementLeavesTheScales) {
    CShow show(Config(5));
    show.Step(At(0), Loud());
    show.Step(At(1), MusicLevel{});
    EXPECT_FLOAT_EQ(show.System(0).m_emissionScale, 3.0f);
}

}  // namespace
