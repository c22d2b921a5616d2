/*
 * Decides whether the show's music comes from the desktop's sound or from the playlist.
 * CListenRule is a state machine over Source: each Step reads one ListenStatus and returns a
 * Change only when the source switches. Become records the new source and the time of the switch,
 * and the timeouts are measured from that time. CDesktopListener owns the library's listen
 * channel, polls it on each Step and feeds the rule. It must be opened before Step, Capture or
 * Level do anything.
 */
#include "DesktopListener.h"

using vexa::sound::ListenState;
using vexa::sound::ListenStatus;

// m_since times the wait in Deciding, so it must be set on every switch.
CListenRule::Change CListenRule::Become(Source source, double now) {
    m_source = source;
    m_since = now;
    switch (source) {
    case Source::Desktop:
        return Change::Listen;
    case Source::Playlist:
        return Change::Play;
    case Source::GivenUp:
        return Change::GiveUp;
    case Source::Deciding:
        break;
    }
    return Change::Stay;
}

CListenRule::Change CListenRule::Step(const ListenStatus& status, double now) {
    // GivenUp is final; only a new rule from Open leaves it.
    if (m_source == Source::GivenUp) return Change::Stay;
    if (status.state == ListenState::Failed) return Become(Source::GivenUp, now);
    switch (m_source) {
    case Source::Deciding:
        if (status.state != ListenState::Ready)
            return now - m_since >= kAnswerSeconds ? Become(Source::GivenUp, now) : Change::Stay;
        // Kept from the first Ready step, so kDecideSeconds counts from readiness, not from
        // opening.
        if (m_readyAt < 0.0) m_readyAt = now;
        if (m_always || status.othersPlaying > 0 || status.signalSeconds >= kSignalSeconds)
            return Become(Source::Desktop, now);
        // Remembering othersStarted here means streams already counted cannot pull the show back
        // to the desktop.
        if (status.quietSeconds >= kSignalSeconds || now - m_readyAt >= kDecideSeconds) {
            m_seen = status.othersStarted;
            m_newcomerSince = -1.0;
            return Become(Source::Playlist, now);
        }
        return Change::Stay;
    case Source::Desktop:
        if (m_always || status.quietSeconds < kQuietSeconds) return Change::Stay;
        // The streams playing now have had their turn: only one that begins
        // later counts.
        m_seen = status.othersStarted;
        m_newcomerSince = -1.0;
        return Become(Source::Playlist, now);
    case Source::Playlist:
        // While nothing plays, m_seen follows othersStarted, so streams that began and ended
        // meanwhile never count as newcomers.
        if (status.othersPlaying == 0 || status.othersStarted == m_seen) {
            if (status.othersPlaying == 0) m_seen = status.othersStarted;
            m_newcomerSince = -1.0;
            return Change::Stay;
        }
        // A newcomer must keep playing for kSignalSeconds from the first step that sees it.
        if (m_newcomerSince < 0.0) m_newcomerSince = now;
        return now - m_newcomerSince >= kSignalSeconds ? Become(Source::Desktop, now)
                                                      : Change::Stay;
    case Source::GivenUp:
        break;
    }
    return Change::Stay;
}

bool CDesktopListener::Open(vexa::sound::ISoundLibrary& library, bool always, int freq,
                            double now) {
    Close();
    m_reason.clear();
    // A zero handle means no channel, and the reason given for it is that a listener is already
    // open.
    m_channel = library.ListenOpen(freq, 2, CListenRule::kSignalDb);
    if (!m_channel) {
        m_reason = "the sound library listens already";
        return false;
    }
    m_lib = &library;
    m_rule = CListenRule(always, now);
    return true;
}

CListenRule::Change CDesktopListener::Step(double now) {
    if (!m_channel) return CListenRule::Change::Stay;
    ListenStatus status;
    // A failed status query is treated as Failed, so the rule gives up.
    if (!m_lib->ListenGetStatus(m_channel, status)) status.state = ListenState::Failed;
    const CListenRule::Change change = m_rule.Step(status, now);
    if (change == CListenRule::Change::GiveUp) {
        // The library's own reason is used when it gives one; otherwise it was a timeout while
        // waiting for an answer.
        m_reason = status.state == ListenState::Failed && status.reason[0]
                       ? std::string(status.reason)
                       : std::string("the sound server does not answer");
        Close();
    }
    return change;
}

void CDesktopListener::Capture(bool on) {
    if (m_channel) m_lib->ListenCapture(m_channel, on);
}

MusicLevel CDesktopListener::Level(int life) {
    if (!m_channel) return {};
    // Sampled sound: measured as a stream is.
    return CLevelMeter::Scales(m_meter.Measure(*m_lib, m_channel, CLevelMeter::kStreamDivisor),
                               life);
}

void CDesktopListener::Close() {
    // m_lib is checked because Open calls Close before m_lib is first set.
    if (m_channel && m_lib) m_lib->ListenClose(m_channel);
    m_channel = 0;
}
