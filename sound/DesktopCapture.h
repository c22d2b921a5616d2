#pragma once

#include <cstdint>
#include <memory>

#include "VexaSound.h"

namespace vexa::sound {

// Listens to what the desktop plays: the default output's monitor through
// the sound server's PulseAudio protocol (PulseAudio itself, or PipeWire's
// pipewire-pulse). libpulse is loaded when the first capture starts, so a
// show that never listens never maps it. Everything that talks to the
// server runs on a thread of the capture's own; the caller only reads what
// that thread last wrote, and nothing here waits on the server.
class CDesktopCapture {
public:
    // `rate` and `channels`: the 16-bit samples Latest hands out.
    // `signalDb`: what counts as signal on the monitor (peak, dBFS).
    CDesktopCapture(int rate, int channels, float signalDb);
    // Ends the connection and joins the thread.
    ~CDesktopCapture();
    CDesktopCapture(const CDesktopCapture&) = delete;
    CDesktopCapture& operator=(const CDesktopCapture&) = delete;

    void Status(ListenStatus& out) const;
    bool Failed() const;
    // On: the monitor's samples flow. Off: the stream is corked and only the
    // desktop's playing streams are watched.
    void SetCapture(bool on);
    // Copies up to `bytes` bytes of the samples captured last (the newest
    // ones, interleaved signed 16-bit); nothing when no fresh samples have
    // come (capture off, or a monitor that has stopped).
    int Latest(void* buffer, int bytes) const;

    struct Shared;

private:
    std::unique_ptr<Shared> m_shared;
};

}  // namespace vexa::sound
