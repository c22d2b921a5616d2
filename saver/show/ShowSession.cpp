#include "ShowSession.h"

#include "Messages.h"
#include "MusicShare.h"
#include "ParticleSystem.h"

namespace {
constexpr const char* kNoEmblem = "Can't load texture:\nVexa site emblem.";
// The last place a copy that played published, taken up by the one that
// takes the sound over: its file is the better record when it left in
// order, this one when it did not get to write it.
constexpr int kSharedPlaceMaxAgeMs = 5000;
}  // namespace

CShowSession::CShowSession(const ShowConfig& config, const CShowSound::Options& sound,
                           MusicRoute route)
    : m_show(config), m_soundOptions(sound), m_route(std::move(route)),
      m_playlistDigest(PlaylistDigest(config.Playlist)) {
    if (!m_route.liveLogPath.empty()) m_liveLog = std::fopen(m_route.liveLogPath.c_str(), "w");
}

CShowSession::~CShowSession() {
    Stop(false);
    if (m_liveLog) std::fclose(m_liveLog);
}

bool CShowSession::Start(vexa::IBitmapSource& bitmaps) {
    if (!m_show.CreateDrawing(bitmaps)) {
        vexa::ShowMessage(kNoEmblem, vexa::MessageIcon::Error);
        return false;
    }
    // A live show opens its sound after its first picture is up: the sound
    // library, the device and the first piece take about as long as the
    // rest of the start. A recording's sound begins with its first frame.
    if (!m_route.follow) {
        if (m_soundOptions.record)
            StartSound(nullptr);
        else
            m_soundDeferred = true;
    }
    m_started = true;
    return true;
}

void CShowSession::StartSound(const MusicPlace* shared) {
    m_sound.Start(m_show.Config(), m_soundOptions);
    if (m_route.statePath.empty() || m_sound.Mode() == 0) return;
    std::optional<MusicPlace> place = LoadPlace(m_route.statePath);
    if (shared && (!place || shared->savedAt > place->savedAt)) place = *shared;
    if (place && CanResume(*place, m_show.Config(), WallClockMs())) m_sound.Player().Resume(*place);
}

void CShowSession::TakeOverSound() {
    if (!m_route.follow) return;
    m_route.follow = false;
    CMusicShare::Snapshot last;
    const bool shared = m_route.share &&
                        m_route.share->Read(last, CMusicShare::NowMs(), kSharedPlaceMaxAgeMs) &&
                        last.hasPlace;
    StartSound(shared ? &last.place : nullptr);
}

std::optional<MusicPlace> CShowSession::CurrentPlace() {
    std::optional<MusicPlace> place = m_sound.Player().Place();
    if (place) {
        place->playlist = m_playlistDigest;
        place->savedAt = WallClockMs();
    }
    return place;
}

void CShowSession::Frame(Nanoseconds now, int width, int height) {
    if (m_soundDeferred && m_clock.Started()) {
        m_soundDeferred = false;
        StartSound(nullptr);
    }
    RunFrame(m_clock.Next(now), width, height);
}

void CShowSession::FrameAt(float now, int width, int height) {
    RunFrame(m_clock.NextAt(now), width, height);
}

void CShowSession::RunFrame(const FrameTime& time, int width, int height) {
    if (m_noticeFrom < 0.0f && !m_sound.Notice().empty()) m_noticeFrom = time.elapsed;
    MusicLevel level;
    if (m_route.follow) {
        // Without the shared block the systems go their own way, silent.
        CMusicShare::Snapshot shared;
        if (m_route.share &&
            m_route.share->Read(shared, CMusicShare::NowMs(), CMusicShare::kFreshMs))
            level = shared.level;
    } else {
        level = m_sound.MusicStep();
    }
    m_show.Step(time, level);
    if (m_show.SystemCount() > 0) {
        const CParticleSystem& first = m_show.System(0);
        m_sound.PlaceSource(&first.m_pos, &first.m_direction);
    } else {
        m_sound.PlaceSource(nullptr, nullptr);
    }
    if (m_route.share && !m_route.follow && m_sound.Mode() != 0) {
        const std::optional<MusicPlace> place = CurrentPlace();
        m_route.share->Publish(level, place ? &*place : nullptr);
    }
    if (m_liveLog) {
        std::fprintf(m_liveLog, "%lld %d %.4f %s\n", static_cast<long long>(CMusicShare::NowMs()),
                     m_show.LiveCount(), level.level, SourceName());
        std::fflush(m_liveLog);  // read while the show runs, at any frame rate
    }
    m_show.Draw(width, height);
}

std::string CShowSession::Notice() const {
    if (m_noticeFrom < 0.0f || m_clock.Elapsed() - m_noticeFrom >= kNoticeSeconds) return {};
    return m_sound.Notice();
}

const char* CShowSession::SourceName() const {
    if (m_route.follow) return "shared";
    if (m_soundDeferred) return "deciding";
    switch (m_sound.CurrentSource()) {
    case CShowSound::Source::Playlist:
        return "playlist";
    case CShowSound::Source::Deciding:
        return "deciding";
    case CShowSound::Source::Desktop:
        return "desktop";
    case CShowSound::Source::Silent:
        break;
    }
    return "none";
}

void CShowSession::Stop(bool contextCurrent) {
    if (m_stopped) return;
    m_stopped = true;
    if (m_started && !m_route.follow && !m_route.statePath.empty() && m_sound.Mode() != 0) {
        // Only the show that played keeps the place; a list that has ended
        // leaves nothing to carry on.
        std::string error;
        if (const std::optional<MusicPlace> place = CurrentPlace()) {
            if (!SavePlace(m_route.statePath, *place, &error))
                std::fprintf(stderr, "vexa-saver: the music's place is not kept: %s\n",
                             error.c_str());
        } else
            ForgetPlace(m_route.statePath);
    }
    if (m_started) m_sound.Stop();
    if (m_liveLog) std::fflush(m_liveLog);
    if (contextCurrent) m_show.ReleaseDrawing();
}
