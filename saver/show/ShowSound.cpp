#include "ShowSound.h"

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

}  // namespace

CShowSound::CShowSound() = default;

CShowSound::~CShowSound() {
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
    m_mode = config.Sound;
    // A recording takes each frame's samples, which older libraries cannot give.
    const std::uint32_t needed = options.record ? kSamplesVersion : kMinimumSoundVersion;
    if (!library || version < needed) {
        if (m_mode != 0) Report(kWrongVersion, options);
        m_mode = 0;
        return;
    }
    m_lib = library;
    m_recording = options.record;
    m_player.SetLibrary(library, version);
    unsigned flags = 0;
    if (config.SoundBits == 8) flags |= kDevice8Bits;
    if (config.SoundChannels == 1) flags |= kDeviceMono;
    auto init = [&](unsigned f) {
        return options.record ? library->InitRecording(config.SoundFreq, f, nullptr)
                              : library->Init(config.SoundFreq, f);
    };
    bool no3D = false;
    if (m_mode == 2) {
        if (init(flags | kDevice3D)) {
            library->Set3DAlgorithm(k3DAlgorithmFull);
            library->Set3DFactors(0.03f, 1.0f, 1.0f);
        } else {
            no3D = true;
            m_mode = 1;
        }
    }
    if (m_mode == 1 && !init(flags)) {
        // One word for a device that opens for nothing: it is not a 3D matter.
        Report(kNoDevice, options);
        m_mode = 0;
        return;
    }
    if (no3D) Report(kNo3D, options);
    if (m_mode != 0) {
        if (!library->Start()) {
            library->Free();
            m_mode = 0;
            return;
        }
        m_deviceOpen = true;
        m_recorded = {config.SoundFreq, (flags & kDeviceMono) ? 1 : 2,
                      (flags & kDevice8Bits) ? 8 : 16};
        library->SetVolume(config.SoundVolume);
        ShowConfig played = config;
        played.Sound = m_mode;  // the player places 3D sound only when 3D is on
        m_player.Configure(played);
    }
}

void CShowSound::Report(const char* text, const Options& options) {
    // A show someone watches runs on: the text goes to standard error at
    // once and the host shows it over the picture. A recording has nobody
    // to wait for either, but no picture to show it in.
    if (options.record) {
        vexa::ShowMessage(text, vexa::MessageIcon::Warning);
    } else {
        vexa::ShowNotice(text);
        m_notice = text;
    }
}

MusicLevel CShowSound::MusicStep() {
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
    if (!m_deviceOpen || !m_lib) return;
    m_lib->Stop();
    // Free releases the device with every channel still open.
    m_lib->Free();
    m_player.Forget();
    m_deviceOpen = false;
}
