#include "ShowSound.h"

#include "Messages.h"
#include "Settings.h"

namespace {

// The texts name the parts this build uses: the sound library's file and
// OpenAL Soft.
const char* const kWrongVersion = "Sound library libvexa-sound.so has wrong version:\nsound disabled.";
const char* const kNo3D = "Can't initialize OpenAL Soft 3D:\n3D sound disabled; try other sound settings.";
const char* const kNoSound = "Can't initialize OpenAL Soft:\nsound disabled; try other sound settings.";

}  // namespace

CShowSound::CShowSound() = default;

CShowSound::~CShowSound() {
    // A window that never reached its tear-down must not leave the device open.
    if (m_deviceOpen && m_lib) m_lib->Free();
}

void CShowSound::Start(Settings& settings, const Options& options) {
    // With sound off the library is not needed: an old or missing one would
    // only set Sound to 0 again, without a word.
    if (settings.Sound == 0) return;
    m_loaded = LoadSoundLibrary(SoundLibraryCandidates());
    StartWith(m_loaded.library, m_loaded.version, settings, options);
}

void CShowSound::StartWith(vexa::sound::ISoundLibrary* library, std::uint32_t version,
                           Settings& settings, const Options& options) {
    using namespace vexa::sound;
    if (!library || version < kMinimumSoundVersion) {
        if (settings.Sound != 0) vexa::ShowMessage(kWrongVersion, vexa::MessageIcon::Warning);
        settings.Sound = 0;
        return;
    }
    m_lib = library;
    m_recording = options.record;
    m_player.SetLibrary(library);
    unsigned flags = 0;
    if (settings.SoundBits == 8) flags |= kDevice8Bits;
    if (settings.SoundChannels == 1) flags |= kDeviceMono;
    auto init = [&](unsigned f) {
        return options.record ? library->InitRecording(settings.SoundFreq, f, options.wavPath.c_str())
                              : library->Init(settings.SoundFreq, f);
    };
    if (settings.Sound == 2) {
        if (init(flags | kDevice3D)) {
            library->Set3DAlgorithm(k3DAlgorithmFull);
            library->Set3DFactors(0.03f, 1.0f, 1.0f);
        } else {
            vexa::ShowMessage(kNo3D, vexa::MessageIcon::Warning);
            settings.Sound = 1;
        }
    }
    if (settings.Sound == 1 && !init(flags)) {
        vexa::ShowMessage(kNoSound, vexa::MessageIcon::Warning);
        settings.Sound = 0;
        return;
    }
    if (settings.Sound != 0) {
        if (!library->Start()) {
            library->Free();
            settings.Sound = 0;
            return;
        }
        m_deviceOpen = true;
        library->SetVolume(settings.SoundVolume);
    }
}

void CShowSound::MusicStep(Settings& settings, CParticleSystem* const* systems,
                           const int* syncWithSound, int systemCount) {
    if (!m_deviceOpen) return;
    m_player.MusicStep(settings, systems, syncWithSound, systemCount);
}

void CShowSound::RenderRecorded(double seconds) {
    if (m_deviceOpen && m_recording) m_lib->RenderRecording(seconds);
}

void CShowSound::Stop(const Settings& settings) {
    if (settings.Sound == 0 || !m_lib) return;
    m_lib->Stop();
    // Free releases the device with every channel still open.
    m_lib->Free();
    m_player.Forget();
    m_deviceOpen = false;
}
