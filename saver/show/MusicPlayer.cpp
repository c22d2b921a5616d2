/*
 * Plays a private copy of the configured playlist, one module or stream at a time. Configure
 * resets the player, an optional Resume follows it, and then MusicStep runs each frame. MusicStep
 * measures the playing channel, frees it when it has ended and calls StartNext, which may leave a
 * slow opening pending for later frames. PlaceSource runs after the show's step, for the channels
 * measured that frame. Failed entries are erased from the copy and from m_origin together, so
 * Place can still report indices into the configured list.
 */
#include "MusicPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Random.h"
#include "ShowConfig.h"

using vexa::sound::Channel;
using vexa::sound::OpenState;
using vexa::sound::Vector3;

namespace {

// The emitter has no heading (its direction is zero): the source then
// faces straight ahead.
constexpr Vector3 kStraightAhead{0.0f, 0.0f, 1.0f};

constexpr Vector3 kListenerPos{0.0f, 0.0f, 20.0f};
constexpr Vector3 kListenerVel{0.0f, 0.0f, 0.0f};
constexpr Vector3 kListenerFront{0.0f, 1.0f, 0.0f};
constexpr Vector3 kListenerTop{0.0f, 0.0f, 1.0f};

// Every module load uses these flags, plus kMusic3D in 3D sound.
constexpr unsigned kMusicFlags = vexa::sound::kMusicRamp | vexa::sound::kMusicPlayOnce;  // 0x12

// Only ASCII A–Z of the path is lowered, and `ending` is compared as given, so it must be
// lower-case: "Song.XM" matches ".xm".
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

void CMusicPlayer::Configure(const ShowConfig& config) {
    m_playlist = config.Playlist;
    m_origin.resize(m_playlist.size());
    // The copy starts identical to the configuration, so each origin is its own index.
    for (std::size_t i = 0; i < m_origin.size(); ++i) m_origin[i] = static_cast<int>(i);
    m_sequence = vexa::CRandomSequence(vexa::RandomState());
    m_resumeEntry = -1;
    m_playingEntry = -1;
    m_random = config.Random;
    m_cycle = config.Cycle;
    m_threeD = config.Sound == 2;
    m_bySound = config.SysBySound;
    // Out-of-range SysLife is stored as 0, which CLevelMeter::Scales reads as 3.
    m_life = config.SysLife >= 1 && config.SysLife <= 5 ? config.SysLife : 0;
    m_playlistPos = 0;
}

void CMusicPlayer::Resume(const MusicPlace& place) {
    // Without positions nothing is taken over, neither the entry nor the random sequence.
    if (!m_canMove) return;
    const int count = static_cast<int>(m_playlist.size());
    // The old sequence is used only when both the old show and this one play in random order.
    if (m_random && place.random) m_sequence = vexa::CRandomSequence(place.sequence);
    // A valid entry wins. Otherwise `next` sets the position, and a `next` of -1 leaves nothing
    // more to start.
    if (place.entry >= 0 && place.entry < count) {
        m_resumeEntry = place.entry;
        m_resumeAt = place.position;
    } else if (place.next >= -1 && place.next < count) {
        m_playlistPos = place.next;
    }
}

std::optional<MusicPlace> CMusicPlayer::Place() {
    if (!m_lib || !m_canMove) return std::nullopt;
    MusicPlace place;
    place.random = m_random;
    place.sequence = m_sequence.State();
    const Channel playing = m_music ? m_music : m_stream;
    if (m_playing && playing) {
        place.entry = m_playingEntry;
        // A negative position from the library is stored as 0.
        place.position = std::max(0.0, m_lib->ChannelGetPosition(playing));
    } else if (m_opening) {
        // An opening entry is still at m_playlistPos, because Advance runs only once it plays.
        place.entry = Origin(m_playlistPos);
        place.position = m_openingAt;
    } else if (m_resumeEntry >= 0) {  // not begun yet
        place.entry = m_resumeEntry;
        place.position = m_resumeAt;
    }
    // While a track plays, the position has already moved past it. For example, entry 2 of 5 gives
    // next 3, and the last entry of a list that does not cycle gives -1.
    place.next = Origin(m_playlistPos);
    if (place.entry < 0 && place.next < 0) return std::nullopt;
    return place;
}

int CMusicPlayer::Origin(int pos) const {
    return pos >= 0 && pos < static_cast<int>(m_origin.size()) ? m_origin[pos] : -1;
}

void CMusicPlayer::Forget() {
    m_music = 0;
    m_stream = 0;
    m_opening = 0;
    m_playing = 0;
    m_placed[0] = m_placed[1] = 0;
}

MusicLevel CMusicPlayer::MusicStep() {
    MusicLevel result;
    // These are cleared each frame so that PlaceSource places only the channels measured now.
    m_placed[0] = m_placed[1] = 0;
    m_measured = false;
    if (!m_lib) return result;
    if (m_playing) {
        m_measured = true;
        float level = 0.0f;
        if (m_music) {
            const Channel h = m_music;
            level = Measure(m_music, true, CLevelMeter::kModuleDivisor);
            // h is kept because Measure zeroes the handle when the track has ended. Only a channel
            // still active is placed.
            if (m_music) m_placed[0] = h;
        }
        if (m_stream) {
            const Channel h = m_stream;
            // When both channels are set, the stream's level replaces the module's.
            level = Measure(m_stream, false, CLevelMeter::kStreamDivisor);
            if (m_stream) m_placed[1] = h;
        }
        // A track found finished in this frame gives the level of silence.
        result = CLevelMeter::Scales(level, m_life);
        // A finished track falls through to StartNext in the same frame, so the next one opens
        // without a frame's gap.
        if (m_playing) return result;
    }
    StartNext();
    return result;
}

float CMusicPlayer::Measure(Channel& handle, bool music, double divisor) {
    // The handle is taken by reference and zeroed here, so the caller's channel field is cleared
    // as well.
    if (!m_lib->ChannelIsActive(handle)) {
        FreeChannel(handle, music);
        handle = 0;
        m_playing = 0;
        return 0.0f;
    }
    return m_meter.Measure(*m_lib, handle, divisor);
}

void CMusicPlayer::PlaceSource(const Vec3* pos, const Vec3* direction) {
    if (!m_lib || !m_threeD) return;
    if (pos && direction) {
        const Vec3& d = *direction;
        // The direction is normalised for the orientation. A zero vector falls back to straight
        // ahead, and the raw direction is passed as the velocity.
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const Vector3 orientation =
            length > 0.0f ? Vector3{d.x / length, d.y / length, d.z / length} : kStraightAhead;
        for (const Channel handle : m_placed) {
            if (handle)
                m_lib->ChannelSet3DPosition(handle, Vector3{pos->x, pos->y, pos->z}, orientation,
                                            Vector3{d.x, d.y, d.z});
        }
    }
    // The listener is set only in frames that measured a track.
    if (m_measured) {
        m_lib->Set3DPosition(kListenerPos, kListenerVel, kListenerFront, kListenerTop);
        m_lib->Apply3D();
    }
}

void CMusicPlayer::StartNext() {
    // While a file is still opening, nothing new starts; it is polled without waiting.
    if (m_opening) {
        const OpenState state = m_lib->ChannelWaitOpen(m_opening, 0);
        if (state != OpenState::Pending) FinishStart(state);
        return;
    }
    const int count = static_cast<int>(m_playlist.size());
    double startAt = 0.0;
    // Resume runs right after Configure, while the copy still matches the configured list, so the
    // configured index serves as a position.
    if (m_resumeEntry >= 0 && m_resumeEntry < count) {
        // Taken up from another show: that entry, without a draw.
        m_playlistPos = m_resumeEntry;
        startAt = m_resumeAt;
        m_resumeEntry = -1;
    } else {
        m_resumeEntry = -1;
        if (count == 0 || m_playlistPos == -1) return;
        // In random order each start draws afresh: a draw of 17 with 5 entries plays entry 2.
        if (m_random) m_playlistPos = m_sequence.Next() % count;
    }
    if (m_playlistPos < 0 || m_playlistPos >= count) {
        m_playlistPos = -1;
        return;
    }
    const std::string& entry = m_playlist[m_playlistPos];
    const bool music = IsModulePath(entry);
    const Channel handle =
        music ? m_lib->MusicLoad(entry.c_str(),
                                 m_threeD ? kMusicFlags | vexa::sound::kMusic3D : kMusicFlags)
              : m_lib->StreamCreateFile(entry.c_str(), m_threeD ? vexa::sound::kStream3D : 0);
    // A file that cannot be loaded is dropped. The entry that slides into its place is tried in
    // the next frame.
    if (!handle) {
        RemoveEntry();
        return;
    }
    // The start position is set before the track plays, and only when the library supports
    // positions.
    if (startAt > 0.0 && m_canMove) m_lib->ChannelSetPosition(handle, startAt, kResumeFadeMs);
    m_opening = handle;
    m_openingMusic = music;
    m_openingAt = startAt;
    // A quick opening finishes within this frame; a slow one is polled in
    // the next frames instead of holding the show up.
    const OpenState state = m_lib->ChannelWaitOpen(handle, m_openWaitMs);
    if (state != OpenState::Pending) FinishStart(state);
}

void CMusicPlayer::FinishStart(OpenState state) {
    const Channel handle = m_opening;
    const bool music = m_openingMusic;
    m_opening = 0;
    if (state == OpenState::Failed) {
        FreeChannel(handle, music);
        RemoveEntry();
        return;
    }
    (music ? m_music : m_stream) = handle;
    if (m_threeD)
        m_lib->ChannelSet3DAttributes(handle, vexa::sound::k3DModeNormal, 30.0f, 1000.0f, 0, 0,
                                      100);
    if (m_lib->ChannelPlay(handle)) {
        m_playing = 1;
        // The playing entry is recorded before Advance, so it names the track that started and not
        // the next one.
        m_playingEntry = Origin(m_playlistPos);
        Advance();
    } else {
        // A channel that will not play is freed and its entry dropped, as on a failed open.
        FreeChannel(handle, music);
        (music ? m_music : m_stream) = 0;
        RemoveEntry();
    }
}

void CMusicPlayer::FreeChannel(Channel handle, bool music) {
    if (music) m_lib->MusicFree(handle);
    else m_lib->StreamFree(handle);
}

// The entry that failed goes; the one that takes its place is the next to
// start (advancing past it as well would skip a good file).
void CMusicPlayer::RemoveEntry() {
    // The same index is erased from both vectors to keep each entry paired with its configured
    // index.
    if (m_playlistPos >= 0 && m_playlistPos < static_cast<int>(m_playlist.size())) {
        m_playlist.erase(m_playlist.begin() + m_playlistPos);
        m_origin.erase(m_origin.begin() + m_playlistPos);
    }
    WrapPosition();
}

void CMusicPlayer::Advance() {
    ++m_playlistPos;
    WrapPosition();
}

void CMusicPlayer::WrapPosition() {
    const int count = static_cast<int>(m_playlist.size());
    if (count == 0) {
        m_playlistPos = -1;
        return;
    }
    // ">=": after the last entry was removed the position is already past the end.
    if (m_playlistPos >= count) m_playlistPos = m_cycle ? 0 : -1;
}
