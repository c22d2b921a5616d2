#pragma once

#include "FrameClock.h"
#include "Show.h"
#include "ShowSound.h"

namespace vexa {
class IBitmapSource;
}

// A running show with its sound and clock: what every host drives, one
// Frame per picture. The host owns the window, the context and the swap.
class CShowSession {
public:
    CShowSession(const ShowConfig& config, const CShowSound::Options& sound);
    ~CShowSession();
    CShowSession(const CShowSession&) = delete;
    CShowSession& operator=(const CShowSession&) = delete;

    // With the host's GL context current: the textures, then the sound
    // device. False (after the message) when the emblem cannot be had.
    bool Start(vexa::IBitmapSource& bitmaps);

    // One frame at `now` (seconds of a monotonic clock, or a recording's own
    // time): the music step, the show's step with that music, the 3D sound
    // at the first emitter, then the scene into a width x height surface.
    void Frame(float now, int width, int height);

    // Recording only: renders exactly `seconds` of sound into the WAV.
    void RenderRecordedSound(double seconds) { m_sound.RenderRecorded(seconds); }

    // The sound device goes; with the context still current, the textures.
    // Runs once. `contextCurrent` false: the textures went with the context.
    void Stop(bool contextCurrent);

    const CShow& Show() const { return m_show; }
    const CShowSound& Sound() const { return m_sound; }
    const CFrameClock& Clock() const { return m_clock; }

private:
    CShow m_show;
    CShowSound m_sound;
    CShowSound::Options m_soundOptions;
    CFrameClock m_clock;
    bool m_started = false;
    bool m_stopped = false;
};
