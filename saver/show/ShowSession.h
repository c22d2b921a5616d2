#pragma once

#include <cstdio>
#include <string>

#include "FrameClock.h"
#include "Show.h"
#include "ShowSound.h"

class CMusicShare;
namespace vexa {
class IBitmapSource;
}

// Where a show's music comes from and where it goes, as its host decides.
struct MusicRoute {
    // The music carries on across shows through this file (empty: it never
    // does, as in a recording).
    std::string statePath;
    // The display's shared music (owned by the host), or null. The show that
    // plays publishes its level there each frame.
    CMusicShare* share = nullptr;
    // Another copy plays the sound: this show plays nothing until
    // TakeOverSound, and takes the level from `share` (with none, its
    // systems ignore the music).
    bool follow = false;
    // Debug: one line per frame (steady-clock milliseconds, live particles,
    // level, where the level came from: playlist, desktop, deciding,
    // shared or none) into this file.
    std::string liveLogPath;
};

// A running show with its sound and clock: what every host drives, one
// Frame per picture. The host owns the window, the context and the swap.
class CShowSession {
public:
    CShowSession(const ShowConfig& config, const CShowSound::Options& sound, MusicRoute route = {});
    ~CShowSession();
    CShowSession(const CShowSession&) = delete;
    CShowSession& operator=(const CShowSession&) = delete;

    // With the host's GL context current: the textures, then the sound
    // device (unless following; a live show's at its second frame),
    // carrying on the music of the last show when it may. False (after the
    // message) when the emblem cannot be had.
    bool Start(vexa::IBitmapSource& bitmaps);

    // One live frame at `now` (the monotonic clock): the music step (or the
    // shared level), the show's step with that music, the 3D sound at the
    // first emitter, then the scene into a width x height surface.
    void Frame(Nanoseconds now, int width, int height);
    // The same at a time in seconds the caller keeps (a recording's own).
    void FrameAt(float now, int width, int height);

    // A following show starts the sound itself (the copy that played has
    // gone), carrying on its music where it stopped.
    void TakeOverSound();
    bool Following() const { return m_route.follow; }

    // Recording only: renders exactly `seconds` of sound and returns its
    // samples (see CShowSound::RenderRecorded).
    std::span<const std::int16_t> RenderRecordedSound(double seconds) {
        return m_sound.RenderRecorded(seconds);
    }

    // Keeps where the music is (for the next show), then the sound device
    // goes; with the context still current, the textures. Runs once.
    // `contextCurrent` false: the textures went with the context.
    void Stop(bool contextCurrent);

    // What the host shows over the picture for a while: a notice about the
    // sound (kNoticeSeconds from the first frame after it came), else nothing.
    std::string Notice() const;
    static constexpr float kNoticeSeconds = 20.0f;

    const CShow& Show() const { return m_show; }
    const CShowSound& Sound() const { return m_sound; }
    const CFrameClock& Clock() const { return m_clock; }

private:
    void StartSound(const MusicPlace* shared);
    void RunFrame(const FrameTime& time, int width, int height);
    std::optional<MusicPlace> CurrentPlace();
    // Where this frame's level came from, for the live log.
    const char* SourceName() const;

    CShow m_show;
    CShowSound m_sound;
    CShowSound::Options m_soundOptions;
    MusicRoute m_route;
    std::uint64_t m_playlistDigest;
    std::FILE* m_liveLog = nullptr;
    CFrameClock m_clock;
    float m_noticeFrom = -1.0f;  // elapsed time the notice was first shown at; -1: not yet
    bool m_started = false;
    bool m_stopped = false;
    bool m_soundDeferred = false;  // a live show's sound, opened at its second frame
};
