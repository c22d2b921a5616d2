#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "MusicContinuity.h"
#include "MusicLevel.h"
#include "Random.h"
#include "Vec3.h"
#include "VexaSound.h"

struct ShowConfig;

// Plays the playlist one track after another, as modules or streams, and
// measures the loudness of the playing track. MusicStep runs once per frame
// while sound is on; it returns the level instead of writing into the
// systems, so the show applies it in the same frame.
class CMusicPlayer {
public:
    // How long a frame waits for a file to open before the opening is left
    // pending and looked at again in the next frames.
    static constexpr int kOpenWaitMs = 8;
    // A track taken up where another show left it fades in over this long.
    static constexpr int kResumeFadeMs = 1000;

    // `version`: what the library reports; places within a track need
    // kPositionVersion.
    void SetLibrary(vexa::sound::ISoundLibrary* library,
                    std::uint32_t version = vexa::sound::kVersion) {
        m_lib = library;
        m_canMove = version >= vexa::sound::kPositionVersion;
    }
    // The playlist and its rules, from the show's configuration; the player
    // keeps its own copy and drops from it the entries that fail. Random
    // order draws from a sequence of the player's own, which starts where
    // the show's generator stands (without a draw from it).
    void Configure(const ShowConfig& config);

    // The device opened without 3D after all: tracks start as plain sound.
    void SetThreeD(bool on) { m_threeD = on; }

    // Right after Configure: carry on from where another show's music was
    // (an entry of the configured playlist, faded in at its position, then
    // the list goes on from there; the random order goes on with that
    // show's sequence). Nothing to carry on without positions.
    void Resume(const MusicPlace& place);
    // Where the music is now (the playlist digest and the time are the
    // caller's); nothing once the list has ended or without positions.
    std::optional<MusicPlace> Place();

    // Starts the next track when nothing plays, and measures what plays.
    MusicLevel MusicStep();
    // 3D sound: the playing tracks' source at the first system's emitter
    // (after the show's step), then the listener. Nothing in plain sound.
    void PlaceSource(const Vec3* emitterPos, const Vec3* emitterDirection);

    // The device is gone and every channel with it.
    void Forget();

    // Module extensions, case-insensitive: .xm .mod .s3m .it .mtm .mo3.
    static bool IsModulePath(std::string_view path);

    // The entries still in play (those that failed are gone).
    const std::vector<std::string>& Playlist() const { return m_playlist; }
    int PlaylistPos() const { return m_playlistPos; }
    bool Playing() const { return m_playing != 0; }
    vexa::sound::Channel Music() const { return m_music; }
    vexa::sound::Channel Stream() const { return m_stream; }
    vexa::sound::Channel Opening() const { return m_opening; }
    void SetOpenWait(int milliseconds) { m_openWaitMs = milliseconds; }

private:
    // The level of one playing channel, or 0 after freeing it when it has ended.
    float Measure(vexa::sound::Channel& handle, bool music, double divisor);
    void StartNext();
    void FinishStart(vexa::sound::OpenState state);
    void FreeChannel(vexa::sound::Channel handle, bool music);
    // The index in the configured playlist of entry `pos` of the copy; -1 for none.
    int Origin(int pos) const;
    void RemoveEntry();
    void Advance();
    void WrapPosition();

    vexa::sound::ISoundLibrary* m_lib = nullptr;
    bool m_canMove = false;
    std::vector<std::string> m_playlist;
    std::vector<int> m_origin;  // for each entry of m_playlist, its index in the configured list
    vexa::CRandomSequence m_sequence;
    bool m_random = false;
    bool m_cycle = true;
    bool m_threeD = false;
    int m_bySound = 1;
    int m_life = 0;  // SysLife 1 to 5, or 0

    vexa::sound::Channel m_music = 0;   // current module track
    vexa::sound::Channel m_stream = 0;  // current stream track
    int m_playing = 0;                  // a track was started and has not ended
    int m_playlistPos = 0;              // next entry to start; -1 = nothing more
    // A track whose file is still opening, for entry m_playlistPos.
    vexa::sound::Channel m_opening = 0;
    bool m_openingMusic = false;
    double m_openingAt = 0.0;  // where the track opening starts
    int m_playingEntry = -1;   // the configured index of the track playing
    // A track to take up at the next start (configured index), and where.
    int m_resumeEntry = -1;
    double m_resumeAt = 0.0;
    int m_openWaitMs = kOpenWaitMs;
    // Channels measured this frame, placed in 3D after the show's step.
    vexa::sound::Channel m_placed[2] = {0, 0};
    bool m_measured = false;

    CLevelMeter m_meter;
};
