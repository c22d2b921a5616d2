#include "ShowSession.h"

#include "Messages.h"
#include "ParticleSystem.h"

namespace {
constexpr const char* kNoEmblem = "Can't load texture:\nVexa site emblem.";
}

CShowSession::CShowSession(const ShowConfig& config, const CShowSound::Options& sound)
    : m_show(config), m_soundOptions(sound) {}

CShowSession::~CShowSession() { Stop(false); }

bool CShowSession::Start(vexa::IBitmapSource& bitmaps) {
    if (!m_show.CreateDrawing(bitmaps)) {
        vexa::ShowMessage(kNoEmblem, vexa::MessageIcon::Error);
        return false;
    }
    m_sound.Start(m_show.Config(), m_soundOptions);
    m_started = true;
    return true;
}

void CShowSession::Frame(float now, int width, int height) {
    const FrameTime time = m_clock.Next(now);
    const MusicLevel level = m_sound.MusicStep();
    m_show.Step(time, level);
    if (m_show.SystemCount() > 0) {
        const CParticleSystem& first = m_show.System(0);
        m_sound.PlaceSource(&first.m_pos, &first.m_direction);
    } else {
        m_sound.PlaceSource(nullptr, nullptr);
    }
    m_show.Draw(width, height);
}

void CShowSession::Stop(bool contextCurrent) {
    if (m_stopped) return;
    m_stopped = true;
    if (m_started) m_sound.Stop();
    if (contextCurrent) m_show.ReleaseDrawing();
}
