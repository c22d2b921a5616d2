#pragma once

#include <cstdint>
#include <string>

#include "MusicLevel.h"
#include "VexaSound.h"

// When a show follows the desktop's sound instead of playing its own music.
//
// Listening always (the music "Listen to the desktop"): from the moment
// the sound server answers, for as long as a capture is possible.
// Listening when the desktop plays: a show that starts while the desktop
// plays (another program's stream is playing into the output, or the
// output carries signal for half a second) follows it instead of starting
// its playlist; after ten seconds of quiet it plays its own music, and a
// stream that begins to play after that hands the show to the desktop again
// (the show's own sound never counts: it is this program's stream, and
// while it plays the output's signal is not looked at).
class CListenRule {
public:
    // The sound server must answer within this, or listening is given up.
    static constexpr double kAnswerSeconds = 3.0;
    // Signal: peaks at or above -60 dBFS.
    static constexpr float kSignalDb = -60.0f;
    // The desktop plays: signal for this long, or a stream playing this long.
    static constexpr double kSignalSeconds = 0.5;
    // The desktop has stopped: quiet for this long.
    static constexpr double kQuietSeconds = 10.0;
    // A start that hears only snatches of signal plays its own music after this.
    static constexpr double kDecideSeconds = 2.0;

    enum class Source {
        Deciding,  // the server has not answered, or the start is still listening
        Desktop,   // the desktop's sound drives the show
        Playlist,  // the show's own music does
        GivenUp,   // no capture is possible: the show's own music does
    };
    enum class Change { Stay, Listen, Play, GiveUp };

    CListenRule(bool always, double now) : m_always(always), m_since(now) {}

    // One look at the listener's status at `now` (seconds); what changes.
    Change Step(const vexa::sound::ListenStatus& status, double now);
    Source Current() const { return m_source; }

private:
    Change Become(Source source, double now);

    bool m_always;
    Source m_source = Source::Deciding;
    double m_since;           // when the current source began
    double m_readyAt = -1.0;  // when the server first answered
    // Playing its own music: the streams begun up to the switch (or up to
    // the last moment none played), and since when a stream begun after
    // that has been playing.
    std::uint32_t m_seen = 0;
    double m_newcomerSince = -1.0;
};

// The show's ear on the desktop: the library's listener, the rule above
// and the show's loudness measure applied to what it captures.
class CDesktopListener {
public:
    CDesktopListener() = default;
    ~CDesktopListener() { Close(); }
    CDesktopListener(const CDesktopListener&) = delete;
    CDesktopListener& operator=(const CDesktopListener&) = delete;

    // Starts listening through `library` (which must report kListenVersion)
    // at `now`; the capture is in `freq` Hz stereo. False when it cannot
    // even begin.
    bool Open(vexa::sound::ISoundLibrary& library, bool always, int freq, double now);
    bool IsOpen() const { return m_channel != 0; }
    // Polls the listener. After GiveUp the listener is closed and Reason
    // says why.
    CListenRule::Change Step(double now);
    // The capture runs only while the desktop's sound is wanted; otherwise
    // only the desktop's streams are watched.
    void Capture(bool on);
    CListenRule::Source Current() const { return m_rule.Current(); }
    // The level of what the desktop plays now, with SysLife `life`.
    MusicLevel Level(int life);
    const std::string& Reason() const { return m_reason; }
    void Close();

private:
    vexa::sound::ISoundLibrary* m_lib = nullptr;
    vexa::sound::Channel m_channel = 0;
    CListenRule m_rule{false, 0.0};
    CLevelMeter m_meter;
    std::string m_reason;
};
