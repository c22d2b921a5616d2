#include "ShowSound.h"

#include <chrono>

#include "Messages.h"
#include "ShowConfig.h"

namespace {

const char* const kWrongVersion = "Sound library libvexa-sound.so has wrong version:\nsound disabled.";
// What went wrong, and what the user can do about it: the device is the
// desktop's, the music setting is ours.
const char* const kNo3D =
    "No 3D sound on this sound device: the music plays without it.\nChoose \"Enable\" for "
    "Music in the Play List settings (vexa-saver /c) to play it so from the start.";
const char* const kNoDevice =
    "No sound device: the show plays without music.\nCheck that a sound device is connected "
    "and the desktop's sound works, or choose \"Disable\" for Music in the Play List settings "
    "(vexa-saver /c).";

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CShowSound::CShowSound() : m_now(SteadySeconds) {}

CShowSound::~CShowSound() {
    m_listener.Close();
    // A window that never reached its tear-down must not leave the device open.
    if (m_deviceOpen && m_lib) m_lib->Free();
}

void CShowSound::Start(const ShowConfig& config, const Options& options) {
    // With sound off the library is not needed: an old or missing one would
    // only turn the sound off again, without a word.
    m_mode = config.Sound;
    if (m_mode == 0) return;
    if (options.library) {
        StartWith(options.library, options.library->GetVersion(), config, options);
        return;
    }
    m_loaded = LoadSoundLibrary(SoundLibraryCandidates());
    StartWith(m_loaded.library, m_loaded.version, config, options);
}

void CShowSound::StartWith(vexa::sound::ISoundLibrary* library, std::uint32_t version,
                           const ShowConfig& config, const Options& options) {
    using namespace vexa::sound;
    // "Listen to the desktop" plays the playlist as plain sound whenever
    // it cannot listen.
    const bool listenAlways = config.Sound == 3;
    m_mode = listenAlways ? 1 : config.Sound;
    m_recording = options.record;
    // A recording takes each frame's samples, which older libraries cannot give.
    const std::uint32_t needed = options.record ? kSamplesVersion : kMinimumSoundVersion;
    if (!library || version < needed) {
        if (m_mode != 0) Report(kWrongVersion);
        m_mode = 0;
        return;
    }
    if (m_mode == 0) return;
    m_lib = library;
    m_freq = config.SoundFreq;
    m_volume = config.SoundVolume;
    m_life = config.SysLife;
    m_deviceFlags = 0;
    if (config.SoundBits == 8) m_deviceFlags |= kDevice8Bits;
    if (config.SoundChannels == 1) m_deviceFlags |= kDeviceMono;
    m_player.SetLibrary(library, version);
    ShowConfig played = config;
    played.Sound = m_mode;
    m_player.Configure(played);

    m_listenAsked = listenAlways && !options.record;
    const bool listen = !options.record && (listenAlways || config.ListenWhenPlaying);
    if (listen) {
        if (version >= kListenVersion &&
            m_listener.Open(*library, listenAlways, m_freq, m_now()))
            return;  // the device waits until the show knows what it follows
        if (m_listenAsked)
            Report(std::string("Can't listen to the desktop: the sound library ") +
                   (version < kListenVersion ? "is too old" : "listens already") +
                   "; playing the playlist.");
    }
    OpenDevice();
}

bool CShowSound::OpenDevice() {
    using namespace vexa::sound;
    if (m_deviceOpen) return true;
    if (m_mode == 0) return false;
    auto init = [&](unsigned f) {
        return m_recording ? m_lib->InitRecording(m_freq, f, nullptr) : m_lib->Init(m_freq, f);
    };
    bool no3D = false;
    if (m_mode == 2) {
        if (init(m_deviceFlags | kDevice3D)) {
            m_lib->Set3DAlgorithm(k3DAlgorithmFull);
            m_lib->Set3DFactors(0.03f, 1.0f, 1.0f);
        } else {
            no3D = true;
            m_mode = 1;
        }
    }
    if (m_mode == 1 && !init(m_deviceFlags)) {
        // One word for a device that opens for nothing: it is not a 3D matter.
        Report(kNoDevice);
        m_mode = 0;
        return false;
    }
    if (no3D) Report(kNo3D);
    if (!m_lib->Start()) {
        m_lib->Free();
        m_mode = 0;
        return false;
    }
    m_deviceOpen = true;
    m_recorded = {m_freq, (m_deviceFlags & kDeviceMono) ? 1 : 2,
                  (m_deviceFlags & kDevice8Bits) ? 8 : 16};
    m_lib->SetVolume(m_volume);
    m_player.SetThreeD(m_mode == 2);  // the player places 3D sound only when 3D is on
    return true;
}

void CShowSound::CloseDevice() {
    if (!m_deviceOpen) return;
    // Where the music is, taken up again when the show plays its own once more.
    const std::optional<MusicPlace> place = m_player.Place();
    m_lib->Stop();
    // Free releases the device with every channel still open.
    m_lib->Free();
    m_player.Forget();
    if (place) m_player.Resume(*place);
    m_deviceOpen = false;
}

CShowSound::Source CShowSound::CurrentSource() const {
    if (m_listener.IsOpen()) {
        switch (m_listener.Current()) {
        case CListenRule::Source::Deciding:
            return Source::Deciding;
        case CListenRule::Source::Desktop:
            return Source::Desktop;
        default:
            break;
        }
    }
    return m_deviceOpen ? Source::Playlist : Source::Silent;
}

void CShowSound::FollowChange(CListenRule::Change change) {
    switch (change) {
    case CListenRule::Change::Listen:
        // The show plays nothing of its own while it follows the desktop;
        // its music stops before the capture begins.
        CloseDevice();
        m_listener.Capture(true);
        break;
    case CListenRule::Change::Play:
        // The output now carries the show's own music: only the desktop's
        // streams are watched meanwhile.
        m_listener.Capture(false);
        if (!OpenDevice()) m_listener.Close();  // no sound at all: nothing to switch between
        break;
    case CListenRule::Change::GiveUp:
        if (m_listenAsked)
            Report("Can't listen to the desktop: " + m_listener.Reason() +
                   "; playing the playlist.");
        OpenDevice();
        break;
    case CListenRule::Change::Stay:
        break;
    }
}

void CShowSound::Report(const std::string& text) {
    // A show someone watches runs on: the text goes to standard error at
    // once and the host shows it over the picture. A recording has nobody
    // to wait for either, but no picture to show it in.
    if (m_recording) {
        vexa::ShowMessage(text, vexa::MessageIcon::Warning);
    } else {
        vexa::ShowNotice(text);
        m_notice = text;
    }
}

MusicLevel CShowSound::MusicStep() {
    if (m_listener.IsOpen()) {
        FollowChange(m_listener.Step(m_now()));
        // Before the show knows, the level is what the desktop plays: nothing
        // of the show's own plays yet.
        if (m_listener.IsOpen() && m_listener.Current() != CListenRule::Source::Playlist)
            return m_listener.Level(m_life);
    }
    if (!m_deviceOpen) return {};
    return m_player.MusicStep();
}

void CShowSound::PlaceSource(const Vec3* emitterPos, const Vec3* emitterDirection) {
    if (m_deviceOpen) m_player.PlaceSource(emitterPos, emitterDirection);
}

std::optional<CShowSound::RecordedFormat> CShowSound::Recorded() const {
    if (!m_deviceOpen || !m_recording) return std::nullopt;
    return m_recorded;
}

std::span<const std::int16_t> CShowSound::RenderRecorded(double seconds) {
    if (!m_deviceOpen || !m_recording) return {};
    const std::int16_t* samples = nullptr;
    const long frames = m_lib->RenderRecordingSamples(seconds, &samples);
    if (frames <= 0 || !samples) return {};
    return {samples, static_cast<std::size_t>(frames) * static_cast<std::size_t>(m_recorded.channels)};
}

void CShowSound::Stop() {
    m_listener.Close();
    if (!m_deviceOpen || !m_lib) return;
    m_lib->Stop();
    // Free releases the device with every channel still open.
    m_lib->Free();
    m_player.Forget();
    m_deviceOpen = false;
}
