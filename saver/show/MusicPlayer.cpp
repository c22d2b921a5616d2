#include "MusicPlayer.h"

#include <cmath>
#include <cstdlib>

#include "ParticleSystem.h"
#include "Random.h"
#include "Settings.h"

using vexa::sound::Channel;
using vexa::sound::OpenState;
using vexa::sound::Vector3;

namespace {

constexpr double kModuleDivisor = 4410000.0;
constexpr double kStreamDivisor = 6615000.0;

// Factor of the speed scale by SysLife; 0 ("Random") and anything a hand
// edit may leave outside 1 to 5 read as 3.
constexpr float kLifeSync[6] = {1.5f, 0.6f, 1.0f, 1.5f, 2.0f, 2.5f};

// The emitter has no heading (its direction is zero): the source then
// faces straight ahead.
constexpr Vector3 kStraightAhead{0.0f, 0.0f, 1.0f};

constexpr Vector3 kListenerPos{0.0f, 0.0f, 20.0f};
constexpr Vector3 kListenerVel{0.0f, 0.0f, 0.0f};
constexpr Vector3 kListenerFront{0.0f, 1.0f, 0.0f};
constexpr Vector3 kListenerTop{0.0f, 0.0f, 1.0f};

constexpr unsigned kMusicFlags = vexa::sound::kMusicRamp | vexa::sound::kMusicPlayOnce;  // 0x12

bool EndsWithNoCase(std::string_view s, std::string_view ending) {
    if (s.size() < ending.size()) return false;
    const std::string_view tail = s.substr(s.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

}  // namespace

bool CMusicPlayer::IsModulePath(std::string_view path) {
    for (const char* ext : {".xm", ".mod", ".s3m", ".it", ".mtm", ".mo3"})
        if (EndsWithNoCase(path, ext)) return true;
    return false;
}

void CMusicPlayer::Forget() {
    m_music = 0;
    m_stream = 0;
    m_opening = 0;
    m_playing = 0;
}

void CMusicPlayer::MusicStep(Settings& settings, CParticleSystem* const* systems,
                             const int* syncWithSound, int systemCount) {
    if (!m_lib) return;
    if (systemCount > 5) systemCount = 5;
    if (m_playing) {
        m_samples.fill(0);
        m_level = 0.0f;
        if (m_music) Measure(settings, m_music, true, kModuleDivisor, systems, systemCount);
        if (m_stream) Measure(settings, m_stream, false, kStreamDivisor, systems, systemCount);

        if (settings.SysBySound != 0) {
            const float level = m_level;
            const int life = settings.SysLife >= 1 && settings.SysLife <= 5 ? settings.SysLife : 0;
            const auto e = static_cast<float>(level * level * level * 0.6 * 1.7);
            const auto l = static_cast<float>(level * level * 0.6 + 0.3);
            const auto s = static_cast<float>(level * kLifeSync[life] + 0.7);
            const int mode = settings.SysBySound;
            const bool lifeOnly = mode == 2 || mode == 5;
            const bool power = mode == 3 || mode == 6;
            for (int i = 0; i < systemCount; ++i) {
                if (!syncWithSound[i] || !systems[i]) continue;
                if (!power) systems[i]->m_lifeScale = l;
                if (!lifeOnly) {
                    systems[i]->m_emissionScale = e;
                    systems[i]->m_speedScale = s;
                }
            }
        }
        if (settings.Sound == 2) {
            m_lib->Set3DPosition(kListenerPos, kListenerVel, kListenerFront, kListenerTop);
            m_lib->Apply3D();
        }
        if (m_playing) return;
    }
    StartNext(settings);
}

void CMusicPlayer::Measure(Settings& settings, Channel& handle, bool music, double divisor,
                           CParticleSystem* const* systems, int systemCount) {
    if (!m_lib->ChannelIsActive(handle)) {
        FreeChannel(handle, music);
        handle = 0;
        m_playing = 0;
        return;
    }
    m_lib->ChannelGetData(handle, m_samples.data(), kRequestBytes);
    float sum = 0.0f;
    for (const std::int16_t v : m_samples) sum += static_cast<float>(std::abs(static_cast<int>(v)));
    m_level = static_cast<float>(sum / divisor);
    if (settings.Sound == 2 && systemCount > 0 && systems[0]) PlaceSource(handle, *systems[0]);
}

void CMusicPlayer::PlaceSource(Channel handle, const CParticleSystem& first) {
    const Vec3& d = first.m_direction;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const Vector3 orientation =
        length > 0.0f ? Vector3{d.x / length, d.y / length, d.z / length} : kStraightAhead;
    m_lib->ChannelSet3DPosition(handle, Vector3{first.m_pos.x, first.m_pos.y, first.m_pos.z},
                                orientation, Vector3{d.x, d.y, d.z});
}

void CMusicPlayer::StartNext(Settings& settings) {
    if (m_opening) {
        const OpenState state = m_lib->ChannelWaitOpen(m_opening, 0);
        if (state != OpenState::Pending) FinishStart(settings, state);
        return;
    }
    const int count = static_cast<int>(settings.Playlist.size());
    if (count == 0 || m_playlistPos == -1) return;
    if (settings.Random != 0) m_playlistPos = vexa::Rand() % count;
    if (m_playlistPos < 0 || m_playlistPos >= count) {
        m_playlistPos = -1;
        return;
    }
    const char* path = settings.Playlist[m_playlistPos].c_str();
    const bool music = IsModulePath(settings.Playlist[m_playlistPos]);
    const bool threeD = settings.Sound == 2;
    const Channel handle =
        music ? m_lib->MusicLoad(path, threeD ? kMusicFlags | vexa::sound::kMusic3D : kMusicFlags)
              : m_lib->StreamCreateFile(path, threeD ? vexa::sound::kStream3D : 0);
    if (!handle) {
        RemoveEntry(settings);
        Advance(settings);
        return;
    }
    m_opening = handle;
    m_openingMusic = music;
    // A quick opening finishes within this frame; a slow one is polled in
    // the next frames instead of holding the show up.
    const OpenState state = m_lib->ChannelWaitOpen(handle, m_openWaitMs);
    if (state != OpenState::Pending) FinishStart(settings, state);
}

void CMusicPlayer::FinishStart(Settings& settings, OpenState state) {
    const Channel handle = m_opening;
    const bool music = m_openingMusic;
    m_opening = 0;
    if (state == OpenState::Failed) {
        FreeChannel(handle, music);
        RemoveEntry(settings);
        Advance(settings);
        return;
    }
    (music ? m_music : m_stream) = handle;
    if (settings.Sound == 2)
        m_lib->ChannelSet3DAttributes(handle, vexa::sound::k3DModeNormal, 30.0f, 1000.0f, 0, 0,
                                      100);
    if (m_lib->ChannelPlay(handle)) {
        m_playing = 1;
    } else {
        RemoveEntry(settings);
        FreeChannel(handle, music);
        (music ? m_music : m_stream) = 0;
    }
    Advance(settings);
}

void CMusicPlayer::FreeChannel(Channel handle, bool music) {
    if (music) m_lib->MusicFree(handle);
    else m_lib->StreamFree(handle);
}

void CMusicPlayer::RemoveEntry(Settings& settings) {
    auto& list = settings.Playlist;
    if (m_playlistPos >= 0 && m_playlistPos < static_cast<int>(list.size()))
        list.erase(list.begin() + m_playlistPos);
}

void CMusicPlayer::Advance(Settings& settings) {
    const int count = static_cast<int>(settings.Playlist.size());
    if (count == 0) {
        m_playlistPos = -1;
        return;
    }
    ++m_playlistPos;
    // ">=": after the last entry was removed the position is already past the end.
    if (m_playlistPos >= count) m_playlistPos = settings.Cycle != 0 ? 0 : -1;
}
