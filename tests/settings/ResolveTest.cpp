// The show configuration from a stored record: the start-up "Random" draws in
// their order, the per-system draws, and out-of-list values.
#include <gtest/gtest.h>

#include "Random.h"
#include "Settings.h"
#include "ShowConfig.h"

namespace {

// The generator's first values from seed 1.
constexpr int kSeed1Draws[] = {41, 18467, 6334, 26500, 19169};

// Resolve takes the seed as its second argument: with every start-up choice fixed, as in the fifth
// case, the next value is 41, the first from seed 1, so Resolve drew nothing. Each stored "Random"
// takes the next value in the order ground, system count, camera mode, camera speed, and a fixed
// field takes none.
TEST(Resolve, StartupRandomChoicesAreDrawnInTheOrderTheyAreStored) {
    struct Case {
        int ground, sysCount, cameraMode, cameraSpeed;  // stored
        bool wantGround;
        int wantSysCount, wantCameraMode, wantCameraSpeed;
        int nextDraw;  // the generator's next value: how many draws were taken
    };
    // Expected values are written as the draw they come from. In the first case all four are
    // drawn: 41 % 2 = 1 turns the ground on, 18467 % 5 + 1 = 3 systems, 6334 % 3 = 1 for the
    // camera mode and 26500 % 5 + 1 = 1 for its speed, leaving 19169 next. Stored 2 for ground, 0
    // for count and speed, and 3 for the camera mode are the drawn values.
    const Case cases[] = {
        {2, 0, 3, 0, 41 % 2 != 0, 18467 % 5 + 1, 6334 % 3, 26500 % 5 + 1, 19169},
        {1, 4, 3, 0, true, 4, 41 % 3, 18467 % 5 + 1, 6334},
        {0, 0, 1, 0, false, 41 % 5 + 1, 1, 18467 % 5 + 1, 6334},
        {2, 5, 0, 4, 41 % 2 != 0, 5, 0, 4, 18467},
        {1, 3, 2, 5, true, 3, 2, 5, 41},
        // A hand-written count outside 1 to 5 is drawn like "Random", in its place.
        {1, 9, 3, 0, true, 41 % 5 + 1, 18467 % 3, 6334 % 5 + 1, 26500},
        {1, -2, 1, 2, true, 41 % 5 + 1, 1, 2, 18467},
    };
    for (const Case& c : cases) {
        // The stored quadruple is printed so a failing case can be told apart from the others.
        SCOPED_TRACE(testing::Message() << "stored " << c.ground << " " << c.sysCount << " "
                                        << c.cameraMode << " " << c.cameraSpeed);
        Settings s;
        s.Ground = c.ground;
        s.SysCount = c.sysCount;
        s.CameraMode = c.cameraMode;
        s.CameraSpeed = c.cameraSpeed;
        // These three per-system values must reach the config unchanged; drawing them here would
        // also shift every value the other checks expect.
        s.SysMorph = 2;
        s.SysMoveSpeed = 0;
        s.SysBySound = 2;
        const ShowConfig config = Resolve(s, 1u);
        EXPECT_EQ(config.Ground, c.wantGround);
        EXPECT_EQ(config.SysCount, c.wantSysCount);
        EXPECT_EQ(config.CameraMode, c.wantCameraMode);
        EXPECT_EQ(config.CameraSpeed, c.wantCameraSpeed);
        // One more draw after Resolve shows where the sequence stands, and so how many values
        // Resolve took.
        EXPECT_EQ(vexa::Rand(), c.nextDraw);
        // The per-system choices are left for each system to draw.
        EXPECT_EQ(config.SysMorph, 2);
        EXPECT_EQ(config.SysMoveSpeed, 0);
        EXPECT_EQ(config.SysBySound, 2);
    }
}

// ResolveSystem draws each per-system "Random" from the shared generator in the order morph speed,
// morph mode, move speed, sound following, life, power; the test replays the same sequence to get
// the expected indexes.
TEST(Resolve, PerSystemChoicesDrawInTheirOrder) {
    Settings s;
    s.SysMorphSpeed = 0;  // draw
    s.SysMorph = 2;       // draw
    s.SysMoveSpeed = 0;   // draw
    s.SysBySound = 3;     // draw
    s.SysLife = 0;        // draw
    s.SysPower = 0;       // draw
    const ShowConfig config = Resolve(s, 1u);
    // Reseeding after Resolve puts ResolveSystem at a known point, whatever Resolve itself drew.
    vexa::SeedRandom(1);
    const SystemChoices c = ResolveSystem(config);
    // A draw of % 5 + 1 indexes entries 1 to 5 of these tables, and a fixed stored value indexes
    // the same tables, as the loop below shows: morph speed 5 gives 0.5, move speed 1 gives 5.0,
    // life 2 gives 0.8 and power 4 gives 2.0.
    constexpr float kSpeed[6] = {0.0f, 5.0f, 3.5f, 2.5f, 1.5f, 0.5f};
    constexpr float kPower[6] = {0.0f, 0.6f, 0.8f, 1.0f, 2.0f, 3.0f};
    // The same seed again yields the values ResolveSystem took, read in its order.
    vexa::SeedRandom(1);
    const int m = vexa::Rand() % 5 + 1, morph = vexa::Rand() % 2, v = vexa::Rand() % 5 + 1,
              follows = vexa::Rand() % 2, l = vexa::Rand() % 5 + 1, p = vexa::Rand() % 5 + 1;
    EXPECT_EQ(c.morphMode, morph);
    EXPECT_FLOAT_EQ(c.morphTime, kSpeed[m]);
    // The hold time is twice the morph time, from the same draw.
    EXPECT_FLOAT_EQ(c.holdTime, 2.0f * kSpeed[m]);
    EXPECT_FLOAT_EQ(c.pathTime, kSpeed[v]);
    EXPECT_EQ(c.followsSound, follows != 0);
    EXPECT_FLOAT_EQ(c.lifeScale, kPower[l]);
    EXPECT_FLOAT_EQ(c.emissionScale, kPower[p]);
    // One power draw sets both the emission and the speed scale.
    EXPECT_FLOAT_EQ(c.speedScale, kPower[p]);

    // Fixed choices draw nothing; 4 to 6 always follow the sound, 0 never.
    for (const int bySound : {0, 4, 6}) {
        s.SysMorphSpeed = 5;
        s.SysMorph = 1;
        s.SysMoveSpeed = 1;
        s.SysBySound = bySound;
        s.SysLife = 2;
        s.SysPower = 4;
        const ShowConfig fixed = Resolve(s, 9u);
        // The state is taken after Resolve, so only ResolveSystem could change it; with every
        // per-system value fixed it must draw nothing.
        const std::uint32_t state = vexa::RandomState();
        const SystemChoices f = ResolveSystem(fixed);
        EXPECT_EQ(vexa::RandomState(), state);
        EXPECT_EQ(f.followsSound, bySound != 0);
        EXPECT_EQ(f.morphMode, 1);
        EXPECT_FLOAT_EQ(f.morphTime, 0.5f);
        EXPECT_FLOAT_EQ(f.pathTime, 5.0f);
        EXPECT_FLOAT_EQ(f.lifeScale, 0.8f);
        EXPECT_FLOAT_EQ(f.emissionScale, 2.0f);
    }
}

// Hand-edited values outside the dialogs' lists read as their defaults;
// values inside stay. The sound format too: an absurd rate must never reach
// the device.
TEST(Resolve, OutOfListValuesReadAsDefaults) {
    // Each case names one stored field and the config field it resolves to, as pointers to
    // members, so one loop checks them all.
    struct Case {
        const char* name;
        int Settings::*stored;
        int value;
        int ShowConfig::*resolved;
        int expected;
    };
    // Ranges bounded on both sides are tried at each edge: SoundFreq keeps 8000 and 192000 while
    // 7999 and 192001 fall back to 44100, and ResumeMinutes keeps 0 and 1440 but reads -1 and 1441
    // as 5.
    const Case cases[] = {
        {"SysMorph", &Settings::SysMorph, 3, &ShowConfig::SysMorph, 2},
        {"SysMoveSpeed", &Settings::SysMoveSpeed, -1, &ShowConfig::SysMoveSpeed, 0},
        {"SysMorphSpeed", &Settings::SysMorphSpeed, 6, &ShowConfig::SysMorphSpeed, 2},
        {"SysPower", &Settings::SysPower, 99, &ShowConfig::SysPower, 3},
        {"SysLife", &Settings::SysLife, 9, &ShowConfig::SysLife, 3},
        {"SysBySound", &Settings::SysBySound, 7, &ShowConfig::SysBySound, 1},
        {"CameraMode", &Settings::CameraMode, 4, &ShowConfig::CameraMode, 2},
        {"CameraSpeed", &Settings::CameraSpeed, 6, &ShowConfig::CameraSpeed, 2},
        {"Sound", &Settings::Sound, 4, &ShowConfig::Sound, 1},
        {"Sound", &Settings::Sound, -1, &ShowConfig::Sound, 1},
        {"SoundFreq", &Settings::SoundFreq, 2147483647, &ShowConfig::SoundFreq, 44100},
        {"SoundFreq", &Settings::SoundFreq, 7999, &ShowConfig::SoundFreq, 44100},
        {"SoundFreq", &Settings::SoundFreq, 192001, &ShowConfig::SoundFreq, 44100},
        {"SoundFreq", &Settings::SoundFreq, 8000, &ShowConfig::SoundFreq, 8000},
        {"SoundFreq", &Settings::SoundFreq, 192000, &ShowConfig::SoundFreq, 192000},
        {"SoundBits", &Settings::SoundBits, 24, &ShowConfig::SoundBits, 16},
        {"SoundBits", &Settings::SoundBits, 8, &ShowConfig::SoundBits, 8},
        {"SoundChannels", &Settings::SoundChannels, 6, &ShowConfig::SoundChannels, 2},
        {"SoundChannels", &Settings::SoundChannels, 1, &ShowConfig::SoundChannels, 1},
        {"SoundChannels", &Settings::SoundChannels, 0, &ShowConfig::SoundChannels, 2},
        {"Sound", &Settings::Sound, 2, &ShowConfig::Sound, 2},
        {"Sound", &Settings::Sound, 3, &ShowConfig::Sound, 3},
        {"SysBySound", &Settings::SysBySound, 6, &ShowConfig::SysBySound, 6},
        {"ResumeMinutes", &Settings::ResumeMinutes, -1, &ShowConfig::ResumeMinutes, 5},
        {"ResumeMinutes", &Settings::ResumeMinutes, 1441, &ShowConfig::ResumeMinutes, 5},
        {"ResumeMinutes", &Settings::ResumeMinutes, 0, &ShowConfig::ResumeMinutes, 0},
        {"ResumeMinutes", &Settings::ResumeMinutes, 1440, &ShowConfig::ResumeMinutes, 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "=" << c.value);
        Settings s;
        // Only the named field changes; all others keep the Settings defaults, so each case
        // isolates one rule.
        s.*c.stored = c.value;
        EXPECT_EQ(Resolve(s, 1u).*c.resolved, c.expected);
    }
}

// Fields with no draw or range rule pass from Settings to ShowConfig as stored, the playlist
// compared entry by entry.
TEST(Resolve, TheRestIsCarriedOver) {
    Settings s;
    s.Playlist = {"/a.xm", "/b.mp3"};
    s.Random = 0;
    s.Cycle = 0;
    s.Texture = 0;
    s.FullScreen = 1;
    s.ModeX = 1024;
    s.SoundVolume = 77;
    const ShowConfig c = Resolve(s, 1u);
    EXPECT_EQ(c.Playlist, s.Playlist);
    EXPECT_FALSE(c.Random);
    EXPECT_FALSE(c.Cycle);
    EXPECT_FALSE(c.Texture);
    EXPECT_EQ(c.FullScreen, 1);
    EXPECT_EQ(c.ModeX, 1024);
    EXPECT_EQ(c.SoundVolume, 77);
    // ListenWhenPlaying is not set before this check, so its Settings default must resolve to
    // true.
    EXPECT_TRUE(c.ListenWhenPlaying);
    // Any value but 0 listens, as a hand edit may leave it.
    for (const auto& [stored, listens] : {std::pair{0, false}, {2, true}, {-1, true}}) {
        s.ListenWhenPlaying = stored;
        EXPECT_EQ(Resolve(s, 1u).ListenWhenPlaying, listens) << stored;
    }
}

}  // namespace
