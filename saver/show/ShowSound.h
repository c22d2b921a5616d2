#pragma once

#include <cstdint>
#include <string>

#include "MusicPlayer.h"
#include "SoundLoader.h"

struct Settings;
class CParticleSystem;

// The sound side of a show, as the saver window sees it: starting the sound
// device, the per-frame music step, recording, and the tear-down.
class CShowSound {
public:
    struct Options {
        // Render the sound off line, in step with recorded frames, into wavPath.
        bool record = false;
        std::string wavPath;
    };

    CShowSound();
    ~CShowSound();
    CShowSound(const CShowSound&) = delete;
    CShowSound& operator=(const CShowSound&) = delete;

    // Loads the sound library, checks its version, opens the device (3D,
    // then plain, then off) and starts it. Lowers settings.Sound on failure.
    void Start(Settings& settings, const Options& options);

    // Once per frame after the buffer swap, only while settings.Sound != 0.
    void MusicStep(Settings& settings, CParticleSystem* const* systems,
                   const int* syncWithSound, int systemCount);

    // Recording only: renders exactly `seconds` of sound into the WAV.
    void RenderRecorded(double seconds);

    // Tear-down: stops and frees the device when settings.Sound != 0.
    void Stop(const Settings& settings);

    // Start with a library already at hand (nullptr: none could be loaded)
    // and the version it reports.
    void StartWith(vexa::sound::ISoundLibrary* library, std::uint32_t version, Settings& settings,
                   const Options& options);

    CMusicPlayer& Player() { return m_player; }

private:
    LoadedSoundLibrary m_loaded;
    vexa::sound::ISoundLibrary* m_lib = nullptr;
    bool m_deviceOpen = false;
    bool m_recording = false;
    CMusicPlayer m_player;
};
