#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Settings;

// One show as it will run: the stored record with every start-up "Random"
// choice drawn and every out-of-list value read as its default. The show,
// its sound and the hosts read this; none of them writes the stored record.
struct ShowConfig {
    // Display (full-screen show).
    int FullScreen = 0;
    int ModeX = 640;
    int ModeY = 480;
    int ModeBpp = 32;

    // Scene.
    bool Texture = true;
    bool Ground = true;
    int CameraMode = 2;       // 0 fixed, 1 switching, 2 flying around
    int CameraSpeed = 2;      // 1 to 5
    int SysCount = 1;         // 1 to 5

    // Choices each system draws for itself when it is made (0: "Random").
    int SysMorph = 2;
    int SysMoveSpeed = 0;
    int SysMorphSpeed = 2;
    int SysPower = 3;
    int SysLife = 3;
    int SysBySound = 1;

    // Sound and playlist.
    int Sound = 1;            // 0 off, 1 plain, 2 3D, 3 listen to the desktop
    // A show that starts while the desktop plays follows the desktop (with
    // Sound 1 or 2).
    bool ListenWhenPlaying = true;
    int SoundFreq = 44100;
    int SoundBits = 16;
    int SoundChannels = 2;
    int SoundVolume = 50;
    bool Random = true;
    bool Cycle = true;
    std::vector<std::string> Playlist;
    int ResumeMinutes = 5;    // 0 to 1440; 0: never carry on from the last show
};

// What one particle system of a show is made with.
struct SystemChoices {
    int morphMode = 0;         // CParticleSystem::SetMorphing's mode
    float morphTime = 0.0f;
    float holdTime = 0.0f;
    float pathTime = 0.0f;
    bool followsSound = false;
    float emissionScale = 1.0f;
    float lifeScale = 1.0f;
    float speedScale = 1.0f;
};

// Seeds the show's random generator (from the clock, or with `seed`), then
// draws the start-up choices in the order their values are stored: Ground,
// SysCount, CameraMode, CameraSpeed. Values outside the lists the dialogs
// offer read as their defaults; a system count outside 1 to 5 is drawn like
// "Random", at the same point. A sound format outside 8000 to 192000 Hz,
// 8 or 16 bits, 1 or 2 channels, a Sound outside 0 to 3, or ResumeMinutes
// outside 0 to 1440 (a day), reads as its default too.
ShowConfig Resolve(const Settings& stored, std::optional<std::uint32_t> seed = std::nullopt);

// The per-system choices, drawn as each system is made (right after the
// system itself has drawn its looks and path).
SystemChoices ResolveSystem(const ShowConfig& config);

// Seconds of a camera move at CameraSpeed 1 to 5.
float CameraSeconds(const ShowConfig& config);
