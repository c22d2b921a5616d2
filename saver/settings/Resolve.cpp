/*
 * Turns the stored Settings into one ShowConfig and draws each particle system's choices from it.
 * Resolve seeds the generator, draws the start-up "Random" choices and replaces any value outside
 * its list with the default of a freshly built Settings. ResolveSystem then maps speed and power
 * indices 1 to 5 through the tables below, drawing an index for each 0. The Rand calls run in a
 * fixed order, so a given seed repeats a show only while that order stays as it is.
 */
#include "Random.h"
#include "Settings.h"
#include "ShowConfig.h"

namespace {

// Seconds per flight or morph: index 1 "Slowest" to 5 "of Light".
constexpr float kSpeedTable[6] = {0.0f, 5.0f, 3.5f, 2.5f, 1.5f, 0.5f};
// Factor for power and life: index 1 "Lowest" to 5 "Highest".
constexpr float kPowerTable[6] = {0.0f, 0.6f, 0.8f, 1.0f, 2.0f, 3.0f};
// Camera seconds by CameraSpeed; index 0 is read like "Slow".
constexpr float kCameraSpeedTable[6] = {5.0f, 8.0f, 5.0f, 3.5f, 2.5f, 1.5f};

// A value from first to last inclusive stays; anything else gives the fallback, e.g. InList(7, 0,
// 2, 2) is 2.
int InList(int value, int first, int last, int fallback) {
    return value < first || value > last ? fallback : value;
}

// Draws an index from 1 to 5, the range of kSpeedTable and kPowerTable, for a choice stored as 0.
int RandomIndex() { return vexa::Rand() % 5 + 1; }

}  // namespace

ShowConfig Resolve(const Settings& s, std::optional<std::uint32_t> seed) {
    if (seed)
        vexa::SeedRandom(*seed);
    else
        vexa::SeedRandomFromClock();
    // The fallbacks come from Settings' own initialisers, so they always match the stored
    // defaults.
    const Settings defaults;
    ShowConfig c;
    c.FullScreen = s.FullScreen;
    c.ModeX = s.ModeX;
    c.ModeY = s.ModeY;
    c.ModeBpp = s.ModeBpp;
    c.Texture = s.Texture != 0;

    // The start-up draws, in the order the values are stored.
    c.Ground = (s.Ground == 2 ? vexa::Rand() % 2 : s.Ground) != 0;
    // A count such as 0 or 9 is drawn as Rand() % 5 + 1 at this point, keeping the order of the
    // later draws.
    c.SysCount = s.SysCount < 1 || s.SysCount > 5 ? vexa::Rand() % 5 + 1 : s.SysCount;
    // 3 draws a mode from 0 to 2; any other value outside 0 to 2 reads as the default.
    c.CameraMode = s.CameraMode == 3 ? vexa::Rand() % 3 : InList(s.CameraMode, 0, 2, defaults.CameraMode);
    c.CameraSpeed = s.CameraSpeed == 0 ? vexa::Rand() % 5 + 1
                                       : InList(s.CameraSpeed, 1, 5, defaults.CameraSpeed);

    c.SysMorph = InList(s.SysMorph, 0, 2, defaults.SysMorph);
    c.SysMoveSpeed = InList(s.SysMoveSpeed, 0, 5, defaults.SysMoveSpeed);
    c.SysMorphSpeed = InList(s.SysMorphSpeed, 0, 5, defaults.SysMorphSpeed);
    c.SysPower = InList(s.SysPower, 0, 5, defaults.SysPower);
    c.SysLife = InList(s.SysLife, 0, 5, defaults.SysLife);
    c.SysBySound = InList(s.SysBySound, 0, 6, defaults.SysBySound);

    c.Sound = InList(s.Sound, 0, 3, defaults.Sound);
    c.ListenWhenPlaying = s.ListenWhenPlaying != 0;
    c.SoundFreq = InList(s.SoundFreq, 8000, 192000, defaults.SoundFreq);
    c.SoundBits = s.SoundBits == 8 || s.SoundBits == 16 ? s.SoundBits : defaults.SoundBits;
    c.SoundChannels = InList(s.SoundChannels, 1, 2, defaults.SoundChannels);
    c.SoundVolume = s.SoundVolume;
    c.Random = s.Random != 0;
    c.Cycle = s.Cycle != 0;
    c.Playlist = s.Playlist;
    c.ResumeMinutes = InList(s.ResumeMinutes, 0, 24 * 60, defaults.ResumeMinutes);
    return c;
}

SystemChoices ResolveSystem(const ShowConfig& c) {
    SystemChoices r;
    // Example: m = 3 gives a morphTime of 2.5 s and a holdTime of 5.0 s; index 0 is never used.
    const int m = c.SysMorphSpeed == 0 ? RandomIndex() : c.SysMorphSpeed;
    r.morphMode = c.SysMorph == 2 ? vexa::Rand() % 2 : c.SysMorph;
    r.morphTime = kSpeedTable[m];
    r.holdTime = 2.0f * kSpeedTable[m];
    const int v = c.SysMoveSpeed == 0 ? RandomIndex() : c.SysMoveSpeed;
    r.pathTime = kSpeedTable[v];
    // 0 never follows, 1 to 3 follow on a coin toss, and 4 to 6 always follow.
    r.followsSound = c.SysBySound == 0 ? false : c.SysBySound <= 3 ? vexa::Rand() % 2 != 0 : true;
    const int l = c.SysLife == 0 ? RandomIndex() : c.SysLife;
    // One power index scales both emission and speed, e.g. p = 4 gives 2.0 for each.
    const int p = c.SysPower == 0 ? RandomIndex() : c.SysPower;
    r.emissionScale = kPowerTable[p];
    r.lifeScale = kPowerTable[l];
    r.speedScale = kPowerTable[p];
    return r;
}

// Any value outside 0 to 5 reads as index 2, which is 5 seconds.
float CameraSeconds(const ShowConfig& c) { return kCameraSpeedTable[InList(c.CameraSpeed, 0, 5, 2)]; }
