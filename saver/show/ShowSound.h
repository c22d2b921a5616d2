#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "MusicPlayer.h"
#include "SoundLoader.h"

struct ShowConfig;

// The sound side of a show: starting the sound device, the per-frame music
// step, recording, and the tear-down. A device that fails lowers the sound
// this show plays (3D, plain, off); the stored settings are never touched.
class CShowSound {
public:
    struct Options {
        // Render the sound off line, in step with recorded frames, and hand
        // each frame's samples to the recorder (RenderRecorded).
        bool record = false;
        // A sound library at hand (a test's) instead of the one the saver
        // loads beside itself.
        vexa::sound::ISoundLibrary* library = nullptr;
    };

    // The samples a recording's device renders: interleaved signed 16-bit
    // values. `bits` is what the settings ask the file to keep (8 or 16).
    struct RecordedFormat {
        int rate = 0;
        int channels = 0;
        int bits = 16;
    };

    CShowSound();
    ~CShowSound();
    CShowSound(const CShowSound&) = delete;
    CShowSound& operator=(const CShowSound&) = delete;

    // Loads the sound library, checks its version, opens the device (3D,
    // then plain, then off) and starts it.
    void Start(const ShowConfig& config, const Options& options);
    // Start with a library already at hand (nullptr: none could be loaded)
    // and the version it reports.
    void StartWith(vexa::sound::ISoundLibrary* library, std::uint32_t version,
                   const ShowConfig& config, const Options& options);

    // The sound this show plays: 0 off, 1 plain, 2 3D.
    int Mode() const { return m_mode; }
    // What a live show should tell about its sound (a device that failed),
    // or nothing; it has been written to standard error already.
    const std::string& Notice() const { return m_notice; }

    // Once per frame: the music step; nothing measured while sound is off.
    MusicLevel MusicStep();
    // After the show's step: the 3D source at the first emitter.
    void PlaceSource(const Vec3* emitterPos, const Vec3* emitterDirection);

    // Recording only, while sound plays: the format of RenderRecorded's samples.
    std::optional<RecordedFormat> Recorded() const;
    // Recording only: renders exactly `seconds` of sound and returns the
    // samples (valid until the next call); none while sound is off.
    std::span<const std::int16_t> RenderRecorded(double seconds);

    // Tear-down: stops and frees the device; runs once.
    void Stop();

    const CMusicPlayer& Player() const { return m_player; }
    CMusicPlayer& Player() { return m_player; }

private:
    void Report(const char* text, const Options& options);

    LoadedSoundLibrary m_loaded;
    std::string m_notice;
    vexa::sound::ISoundLibrary* m_lib = nullptr;
    int m_mode = 0;
    bool m_deviceOpen = false;
    bool m_recording = false;
    RecordedFormat m_recorded;
    CMusicPlayer m_player;
};
