#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "VexaSound.h"

struct Settings;
class CParticleSystem;

// Plays the playlist one track after another, as modules or streams, and
// writes the loudness of the playing track into the particle systems that
// follow the sound. MusicStep runs once per frame while sound is on.
class CMusicPlayer {
public:
    static constexpr int kSampleCount = 2205;  // 16-bit values measured per frame
    static constexpr int kRequestBytes = 2205;  // bytes asked of the channel: about half of them
    // How long a frame waits for a file to open before the opening is left
    // pending and looked at again in the next frames.
    static constexpr int kOpenWaitMs = 8;

    void SetLibrary(vexa::sound::ISoundLibrary* library) { m_lib = library; }

    void MusicStep(Settings& settings, CParticleSystem* const* systems,
                   const int* syncWithSound, int systemCount);

    // The device is gone and every channel with it.
    void Forget();

    // Module extensions, case-insensitive: .xm .mod .s3m .it .mtm .mo3.
    static bool IsModulePath(std::string_view path);

    // The sound level of the last music step (0 when nothing was measured).
    float Level() const { return m_level; }

    vexa::sound::Channel m_music = 0;   // current module track
    vexa::sound::Channel m_stream = 0;  // current stream track
    int m_playing = 0;                  // a track was started and has not ended
    int m_playlistPos = 0;              // next entry to start; -1 = nothing more
    // A track whose file is still opening, for entry m_playlistPos.
    vexa::sound::Channel m_opening = 0;
    bool m_openingMusic = false;
    int m_openWaitMs = kOpenWaitMs;

private:
    // Measures one playing channel, or frees it when it has ended.
    void Measure(Settings& settings, vexa::sound::Channel& handle, bool music, double divisor,
                 CParticleSystem* const* systems, int systemCount);
    void PlaceSource(vexa::sound::Channel handle, const CParticleSystem& first);
    void StartNext(Settings& settings);
    void FinishStart(Settings& settings, vexa::sound::OpenState state);
    void FreeChannel(vexa::sound::Channel handle, bool music);
    void RemoveEntry(Settings& settings);
    void Advance(Settings& settings);

    vexa::sound::ISoundLibrary* m_lib = nullptr;
    std::array<std::int16_t, kSampleCount> m_samples{};
    float m_level = 0.0f;
};
