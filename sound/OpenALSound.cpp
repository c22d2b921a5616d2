/*
 * Plays music modules and streamed files through OpenAL, either live on the default device or into
 * a loopback device that the caller renders step by step into a WAV file or a sample buffer. Each
 * channel is a CChannel shared by the caller's threads, an opener thread that builds its decoder
 * and decodes its first buffers, and a feeder thread that refills its source's queue every 100 ms;
 * in recording mode neither thread exists, and opening and feeding happen inline. A channel's
 * queue, counters and 3D values are guarded by its own lock, the channel list by m_channelsMutex,
 * and the open queue and open-state changes by m_openMutex. A desktop listener, once opened, takes
 * an id from the same numbering and answers the same activity and data calls.
 */
#include "OpenALSound.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Decoder.h"
#include "DesktopCapture.h"
#include "SampleFormat.h"

namespace vexa::sound {

namespace {

// Each source holds kQueueBuffers buffers of about 50 ms: 400 ms ahead of
// the mixer, so the feeder (every 100 ms: two buffers a turn) can be late
// without a gap, and the channel data of the next frame is already
// decoded. Larger buffers and fewer turns cost less: a module decoded in
// 25 ms pieces every 50 ms cost 15 % more processor time in all.
constexpr int kQueueBuffers = 8;
// How long the feeder sleeps between turns unless WakeFeeder cuts the wait short.
constexpr int kFeedIntervalMs = 100;
constexpr int kRenderChunk = 1024;  // recording: frames mixed per step

// About 50 ms of frames per buffer: 44100 Hz gives 2205 frames; very low rates still get 64
// frames, and no buffer exceeds kMaxReadFrames.
int BufferFrames(int rate) { return std::clamp(rate / 20, 64, kMaxReadFrames); }

// The library's vectors are left-handed, OpenAL's right-handed.
void ToAL(const Vector3& v, ALfloat* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = -v.z;
}

}  // namespace

// One music or stream channel: its decoder, its OpenAL source with a ring of queue buffers, and
// the bookkeeping that maps the source's play offset back to frames counted from the track's
// start.
struct CChannel {
    // Taken from m_nextId, which skips 0, so 0 always means no channel.
    Channel id = 0;
    bool music = false;
    unsigned flags = 0;
    std::string path;
    // Set when the channel is freed or the threads stop; the decoder's file reads see it, so an
    // opening under way ends early.
    std::atomic<bool> cancel{false};
    // Pending until OpenChannel finishes; stored with release and read with acquire, so a reader
    // that sees Ready also sees the decoder, source and buffers set up.
    std::atomic<OpenState> state{OpenState::Pending};

    // Set while opening; fixed once the state is Ready.
    std::unique_ptr<IDecoder> decoder;
    int rate = 0;
    int channels = 0;
    ALenum format = 0;
    // Frames per queue buffer, from BufferFrames(rate).
    int bufferFrames = 0;
    // The device was asked for 8-bit output: staged 16-bit samples are converted into staging8
    // before each upload.
    bool bits8 = false;
    bool is3D = false;
    ALuint source = 0;
    ALuint buffers[kQueueBuffers] = {};
    // Tells the destructor whether alGenBuffers succeeded, since only then may the names in
    // buffers be deleted.
    bool haveBuffers = false;
    // Used only by the thread that feeds the channel.
    std::vector<std::int16_t> staging;
    std::vector<std::uint8_t> staging8;

    // Guards the source's queue, the counters, the history and the 3D state.
    std::mutex lock;
    // Stack of buffer indices not queued on the source: QueueOne takes the top, Unqueue and a move
    // push slots back.
    int freeSlots[kQueueBuffers] = {};
    int freeCount = 0;
    // Frames last uploaded into each buffer, added to unqueuedFrames when that buffer comes back.
    int slotFrames[kQueueBuffers] = {};
    // The frame now playing is unqueuedFrames plus the source's AL_SAMPLE_OFFSET within its
    // current buffer.
    std::int64_t unqueuedFrames = 0;  // frames of buffers played and taken back
    std::int64_t queuedEnd = 0;       // frames handed to the source so far
    // The last frames handed to the source, indexed by frame number modulo
    // historyFrames: ChannelGetData reads the ones the mixer plays now.
    std::vector<std::int16_t> history;
    // One buffer more than the queue can hold, so the frames between the one playing and queuedEnd
    // are never overwritten before ChannelGetData reads them.
    std::int64_t historyFrames = 0;
    bool ended = false;    // the decoder has nothing more
    bool playing = false;  // ChannelPlay was called
    // True from ChannelPlay until the feeder finds the track played out, or until FreeChannel;
    // atomic so ChannelIsActive reads it without the lock.
    std::atomic<bool> active{false};
    // A move asked for by ChannelSetPosition, made by the thread that feeds
    // the channel. The counters above count frames from the track's start.
    bool movePending = false;
    bool moving = false;  // under way: the position is the one asked for
    // Seconds asked for; ChannelGetPosition reports this while the move is pending or under way.
    double moveTo = 0.0;
    // Length of the fade-in requested with the move; MoveChannel turns it into fadeFrames.
    int moveFadeMs = 0;
    // The fade-in after a move: used only by the thread that feeds the channel.
    std::int64_t fadeFrames = 0;
    // Frames of the fade already applied; QueueOne fades only while it is below fadeFrames.
    std::int64_t fadeDone = 0;

    // Set by every 3D setter; Apply3DTo pushes the values to the source only when it is set, then
    // clears it.
    bool dirty3D = false;
    int mode3D = k3DModeNormal;
    float minDistance = 1.0f;
    float maxDistance = 1000000000.0f;
    int insideAngle = 360;
    int outsideAngle = 360;
    int outsideVolume = 100;
    Vector3 pos, orientation, vel;

    // Needs the context still current: Free empties its channel list before it destroys the
    // context.
    ~CChannel() {
        // The source first: buffers still queued on it cannot be deleted.
        if (source) alDeleteSources(1, &source);
        if (haveBuffers) alDeleteBuffers(kQueueBuffers, buffers);
    }

    // Maps a buffer name back to its index in buffers by a linear search over the kQueueBuffers
    // names.
    int SlotOf(ALuint buffer) const {
        for (int i = 0; i < kQueueBuffers; ++i)
            if (buffers[i] == buffer) return i;
        return 0;
    }

    // Takes back the buffers the mixer has finished. Caller holds `lock`.
    void Unqueue() {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        // Each finished buffer adds its frames to unqueuedFrames, keeping unqueuedFrames plus
        // AL_SAMPLE_OFFSET at the frame now playing, and its slot goes back on the free stack.
        while (processed-- > 0) {
            ALuint b = 0;
            alSourceUnqueueBuffers(source, 1, &b);
            const int slot = SlotOf(b);
            unqueuedFrames += slotFrames[slot];
            freeSlots[freeCount++] = slot;
        }
    }
};

namespace {

// Scales the frames just decoded into the staging buffer along the fade-in
// that follows a move, so the new place starts without a click.
void FadeIn(CChannel& ch, int frames) {
    // A linear ramp from silence by frame count: with fadeFrames 4410 (100 ms at 44100 Hz), the
    // frame at fadeDone 2205 is halved; fadeDone carries over, so a fade longer than one buffer
    // goes on in the next.
    for (int f = 0; f < frames && ch.fadeDone < ch.fadeFrames; ++f, ++ch.fadeDone) {
        const float gain = static_cast<float>(ch.fadeDone) / static_cast<float>(ch.fadeFrames);
        std::int16_t* frame = ch.staging.data() + static_cast<size_t>(f) * ch.channels;
        for (int c = 0; c < ch.channels; ++c)
            frame[c] = static_cast<std::int16_t>(std::lround(frame[c] * gain));
    }
}

}  // namespace

COpenALSound::COpenALSound() = default;

// Free tears down the device and its channels; the listener is closed on its own, as ListenOpen
// does not depend on the device.
COpenALSound::~COpenALSound() {
    Free();
    ListenClose(m_listenId);
}

// Creates and activates the context on m_device and resets the global 3D state; on failure it also
// closes the device, so its callers only return false.
bool COpenALSound::OpenContext(const int* attributes) {
    m_context = alcCreateContext(m_device, attributes);
    if (!m_context || !alcMakeContextCurrent(m_context)) {
        if (m_context) alcDestroyContext(m_context);
        m_context = nullptr;
        alcCloseDevice(m_device);
        m_device = nullptr;
        return false;
    }
    // Inverse clamped distance: gain falls with distance beyond each source's reference distance
    // and stops falling at its max distance.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alListenerf(AL_GAIN, 1.0f);
    // Lets non-3D sources play their channels straight to the matching outputs, without
    // virtualisation such as HRTF.
    m_directChannels = alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE;
    ALCint hrtf = 0;
    if (alcIsExtensionPresent(m_device, "ALC_SOFT_HRTF"))
        alcGetIntegerv(m_device, ALC_HRTF_SOFT, 1, &hrtf);
    // m_hrtf holds what the device reports it applies, which may differ from what the attributes
    // asked.
    m_hrtf = hrtf != 0;
    m_rolloff = 1.0f;
    m_listenerPos = m_listenerVel = Vector3{};
    // Listener defaults in the library's left-handed axes, facing +z with +y up; ToAL turns the
    // front into OpenAL's default -z.
    m_listenerFront = Vector3{0.0f, 0.0f, 1.0f};
    m_listenerTop = Vector3{0.0f, 1.0f, 0.0f};
    return true;
}

// Live playback on the default device; a second Init without Free and a rate of 0 or less are
// refused.
bool COpenALSound::Init(int freq, unsigned flags) {
    if (m_device || freq <= 0) return false;
    m_device = alcOpenDevice(nullptr);
    if (!m_device) return false;
    // No output limiter: it costs a logarithm and exponentials per sample
    // and delays the sound by its look-ahead (1 ms), and the music comes
    // already decoded to 16 bits, played at most at full volume.
    const ALCint attributes[] = {ALC_FREQUENCY, freq, ALC_HRTF_SOFT,
                                 (flags & kDevice3D) ? ALC_TRUE : ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
    if (!OpenContext(attributes)) return false;
    m_freq = freq;
    m_flags = flags;
    m_recording = false;
    m_started = true;
    // Live mode starts the opener and feeder threads; recording mode never does.
    StartThreads();
    return true;
}

// Sets up a loopback device whose mix is pulled by Render instead of a sound card, so sound
// advances only as far as the caller asks.
bool COpenALSound::InitRecording(int freq, unsigned flags, const char* wavPath) {
    if (m_device || freq <= 0) return false;
    m_device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!m_device) return false;
    m_outChannels = (flags & kDeviceMono) ? 1 : 2;
    const ALCint layout = m_outChannels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT;
    // The loopback device must accept 16-bit samples at this rate and layout, because Render pulls
    // shorts into m_renderBuffer.
    if (!alcIsRenderFormatSupportedSOFT(m_device, freq, layout, ALC_SHORT_SOFT)) {
        alcCloseDevice(m_device);
        m_device = nullptr;
        return false;
    }
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, layout, ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT, ALC_FREQUENCY, freq, ALC_HRTF_SOFT,
                                 (flags & kDevice3D) ? ALC_TRUE : ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};  // as above
    if (!OpenContext(attributes)) return false;
    SF_INFO info{};
    info.samplerate = freq;
    info.channels = m_outChannels;
    // The WAV may be 8-bit unsigned; sf_writef_short converts the rendered shorts as it writes.
    info.format = SF_FORMAT_WAV | ((flags & kDevice8Bits) ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    // A null path renders without a file, for callers that only take samples from
    // RenderRecordingSamples.
    m_wav = wavPath ? sf_open(wavPath, SFM_WRITE, &info) : nullptr;
    if (wavPath && !m_wav) {
        // OpenContext succeeded, so its context and device are torn down here before failing.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        alcCloseDevice(m_device);
        m_context = nullptr;
        m_device = nullptr;
        return false;
    }
    m_freq = freq;
    m_flags = flags;
    m_recording = true;
    m_started = true;
    m_recordedSeconds = 0.0;
    m_renderedFrames = 0;
    // One chunk of interleaved frames, reused by every Render step.
    m_renderBuffer.assign(static_cast<size_t>(kRenderChunk) * m_outChannels, 0);
    return true;
}

// Resumes a paused live device; in recording mode only the flag changes, and Render writes silence
// while it is off.
bool COpenALSound::Start() {
    if (!m_device) return false;
    if (!m_started && !m_recording) alcDeviceResumeSOFT(m_device);
    m_started = true;
    return true;
}

bool COpenALSound::Stop() {
    if (!m_device) return false;
    if (m_started && !m_recording) alcDevicePauseSOFT(m_device);
    m_started = false;
    return true;
}

// Order matters: the threads stop first so nothing opens or feeds during teardown, then the
// channels are deleted while the context exists, then the context and device go.
void COpenALSound::Free() {
    if (!m_device) return;
    StopThreads();
    {
        std::lock_guard<std::mutex> guard(m_openMutex);
        // Queued openings never run, and the cancel flag tells any holder of the channel it has
        // been given up.
        for (auto& ch : m_openQueue) ch->cancel = true;
        m_openQueue.clear();
    }
    std::vector<std::shared_ptr<CChannel>> channels;
    {
        std::lock_guard<std::mutex> guard(m_channelsMutex);
        channels.swap(m_channels);
    }
    channels.clear();  // deletes the sources while the context is there
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_context);
    alcCloseDevice(m_device);
    m_context = nullptr;
    m_device = nullptr;
    if (m_wav) {
        sf_close(m_wav);
        m_wav = nullptr;
    }
    m_recording = false;
    m_started = false;
    m_renderBuffer.clear();
    // shrink_to_fit returns the memory of a long recording's buffers, not only their contents.
    m_renderBuffer.shrink_to_fit();
    m_renderedSamples.clear();
    m_renderedSamples.shrink_to_fit();
}

// Master volume 0-100 as listener gain: 50 gives 0.5; values outside the range are clamped.
bool COpenALSound::SetVolume(int volume) {
    if (!m_device) return false;
    alListenerf(AL_GAIN, static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f);
    return true;
}

// Switches HRTF by resetting the device: Full forces it on, Light off, and any other value falls
// back to what kDevice3D asked at Init.
bool COpenALSound::Set3DAlgorithm(int algorithm) {
    if (!m_device || !alcIsExtensionPresent(m_device, "ALC_SOFT_HRTF")) return false;
    bool want = (m_flags & kDevice3D) != 0;
    if (algorithm == k3DAlgorithmFull) want = true;
    else if (algorithm == k3DAlgorithmLight) want = false;
    if (want == m_hrtf) return true;
    std::vector<ALCint> attributes;
    // A loopback device needs its format attributes again on reset; a live device only rate and
    // HRTF.
    if (m_recording) {
        attributes = {ALC_FORMAT_CHANNELS_SOFT, m_outChannels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT,
                      ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT};
    }
    attributes.insert(attributes.end(),
                      {ALC_FREQUENCY, m_freq, ALC_HRTF_SOFT, want ? ALC_TRUE : ALC_FALSE, 0});
    // The reset may succeed without granting the request, so m_hrtf is read back from the device.
    if (!alcResetDeviceSOFT(m_device, attributes.data())) return false;
    ALCint hrtf = 0;
    alcGetIntegerv(m_device, ALC_HRTF_SOFT, 1, &hrtf);
    m_hrtf = hrtf != 0;
    return true;
}

// A distance of 0 or less and a negative rolloff or doppler leave that factor as it was.
bool COpenALSound::Set3DFactors(float distance, float rolloff, float doppler) {
    if (!m_device) return false;
    // distance is metres per unit: sound covers 343.3 m a second.
    if (distance > 0.0f) alSpeedOfSound(343.3f / distance);
    if (rolloff >= 0.0f) m_rolloff = rolloff;
    if (doppler >= 0.0f) alDopplerFactor(doppler);
    // Rolloff is set per source in OpenAL, so every channel is marked to pick up m_rolloff at the
    // next Apply3D.
    std::lock_guard<std::mutex> guard(m_channelsMutex);
    for (auto& ch : m_channels) {
        std::lock_guard<std::mutex> chGuard(ch->lock);
        ch->dirty3D = true;
    }
    return true;
}

// Only stores the listener; nothing reaches OpenAL until Apply3D, so listener and channels can be
// set first and applied together.
bool COpenALSound::Set3DPosition(const Vector3& pos, const Vector3& vel, const Vector3& front,
                                 const Vector3& top) {
    if (!m_device) return false;
    m_listenerPos = pos;
    m_listenerVel = vel;
    m_listenerFront = front;
    m_listenerTop = top;
    return true;
}

// Caller holds ch.lock. Only 3D channels with pending changes are touched; mode Off pins the
// source at the listener with no attenuation.
void COpenALSound::Apply3DTo(CChannel& ch) {
    if (!ch.source || !ch.is3D || !ch.dirty3D) return;
    ch.dirty3D = false;
    ALfloat v[3];
    if (ch.mode3D == k3DModeOff) {
        alSourcei(ch.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(ch.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(ch.source, AL_ROLLOFF_FACTOR, 0.0f);
        return;
    }
    // Relative mode places the source in the listener's coordinates, normal mode in world
    // coordinates.
    alSourcei(ch.source, AL_SOURCE_RELATIVE, ch.mode3D == k3DModeRelative ? AL_TRUE : AL_FALSE);
    alSourcef(ch.source, AL_ROLLOFF_FACTOR, m_rolloff);
    alSourcef(ch.source, AL_REFERENCE_DISTANCE, ch.minDistance);
    alSourcef(ch.source, AL_MAX_DISTANCE, ch.maxDistance);
    alSourcef(ch.source, AL_CONE_INNER_ANGLE, static_cast<float>(ch.insideAngle));
    alSourcef(ch.source, AL_CONE_OUTER_ANGLE, static_cast<float>(ch.outsideAngle));
    // Outside volume 0-100 becomes the cone's outer gain: 25 gives 0.25.
    alSourcef(ch.source, AL_CONE_OUTER_GAIN, static_cast<float>(ch.outsideVolume) / 100.0f);
    ToAL(ch.pos, v);
    alSourcefv(ch.source, AL_POSITION, v);
    ToAL(ch.orientation, v);
    alSourcefv(ch.source, AL_DIRECTION, v);
    ToAL(ch.vel, v);
    alSourcefv(ch.source, AL_VELOCITY, v);
}

// Pushes the stored listener, then each ready channel's pending 3D values.
void COpenALSound::Apply3D() {
    if (!m_device) return;
    ALfloat v[3];
    ToAL(m_listenerPos, v);
    alListenerfv(AL_POSITION, v);
    ToAL(m_listenerVel, v);
    alListenerfv(AL_VELOCITY, v);
    ALfloat orientation[6];
    ToAL(m_listenerFront, orientation);
    ToAL(m_listenerTop, orientation + 3);
    alListenerfv(AL_ORIENTATION, orientation);
    std::lock_guard<std::mutex> guard(m_channelsMutex);
    for (auto& ch : m_channels) {
        // A channel still opening has no source yet and keeps dirty3D; OpenChannel applies its
        // values when it creates the source.
        if (ch->state.load(std::memory_order_acquire) != OpenState::Ready) continue;
        std::lock_guard<std::mutex> chGuard(ch->lock);
        Apply3DTo(*ch);
    }
}

// Returns a shared reference, so the channel outlives a concurrent free while the caller uses it;
// a kind mismatch counts as not found.
std::shared_ptr<CChannel> COpenALSound::Find(Channel id, Kind kind) {
    if (id == 0) return nullptr;
    std::lock_guard<std::mutex> guard(m_channelsMutex);
    for (auto& ch : m_channels) {
        if (ch->id != id) continue;
        if (kind == Kind::Music && !ch->music) return nullptr;
        if (kind == Kind::Stream && ch->music) return nullptr;
        return ch;
    }
    return nullptr;
}

// Registers the channel before opening it, so its id is valid at once and ChannelWaitOpen can wait
// on it; in live mode the opener thread does the opening.
Channel COpenALSound::CreateChannel(const char* path, unsigned flags, bool music) {
    if (!m_device || !path) return 0;
    auto ch = std::make_shared<CChannel>();
    ch->music = music;
    ch->flags = flags;
    ch->path = path;
    {
        std::lock_guard<std::mutex> guard(m_channelsMutex);
        ch->id = m_nextId++;
        // On wraparound the counter skips 0, which means no channel.
        if (m_nextId == 0) m_nextId = 1;
        m_channels.push_back(ch);
    }
    if (m_recording) {
        OpenChannel(*ch);  // the recording must come out the same on every run
    } else {
        std::lock_guard<std::mutex> guard(m_openMutex);
        m_openQueue.push_back(ch);
        m_openCv.notify_one();
    }
    return ch->id;
}

Channel COpenALSound::MusicLoad(const char* path, unsigned flags) {
    return CreateChannel(path, flags, true);
}

Channel COpenALSound::StreamCreateFile(const char* path, unsigned flags) {
    return CreateChannel(path, flags, false);
}

// Builds the decoder, source and buffers, fills the queue, then publishes Ready or Failed under
// m_openMutex and wakes ChannelWaitOpen.
void COpenALSound::OpenChannel(CChannel& ch) {
    const bool is3D = (ch.flags & (ch.music ? kMusic3D : kStream3D)) != 0;
    // OpenAL spatialises only mono sources, so a 3D channel decodes to one channel whatever the
    // device layout.
    const bool mono = is3D || (m_flags & kDeviceMono);
    std::string error;
    auto decoder = ch.music ? OpenModule(ch.path.c_str(), m_freq, mono, ch.flags, &ch.cancel, &error)
                            : OpenStream(ch.path.c_str(), mono, &ch.cancel, &error);
    // The state changes under m_openMutex, so a waiter cannot miss it between its check and its
    // wait.
    auto fail = [&] {
        std::lock_guard<std::mutex> guard(m_openMutex);
        ch.state.store(OpenState::Failed, std::memory_order_release);
        m_openDone.notify_all();
    };
    // The player drops a file that fails without a word; one refused for its
    // size is worth a line, as it would play if it were smaller.
    if (!decoder && error == kModuleTooLarge)
        std::fprintf(stderr, "Vexa Saver: Can't play %s: %s.\n", ch.path.c_str(), error.c_str());
    if (!decoder || ch.cancel) return fail();

    ch.decoder = std::move(decoder);
    ch.rate = ch.decoder->Rate();
    ch.channels = ch.decoder->Channels();
    ch.bits8 = (m_flags & kDevice8Bits) != 0;
    ch.is3D = is3D;
    if (ch.channels == 1) ch.format = ch.bits8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    else ch.format = ch.bits8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    ch.bufferFrames = BufferFrames(ch.rate);
    ch.staging.assign(static_cast<size_t>(ch.bufferFrames) * ch.channels, 0);
    if (ch.bits8) ch.staging8.assign(ch.staging.size(), 0);
    // With 2205 frames per buffer the history holds 9 × 2205 = 19845 frames per channel.
    ch.historyFrames = static_cast<std::int64_t>(ch.bufferFrames) * (kQueueBuffers + 1);
    ch.history.assign(static_cast<size_t>(ch.historyFrames) * ch.channels, 0);

    // Clears any earlier error, so the check below sees only alGenSources's.
    alGetError();
    alGenSources(1, &ch.source);
    if (alGetError() != AL_NO_ERROR) {
        ch.source = 0;
        return fail();
    }
    alGenBuffers(kQueueBuffers, ch.buffers);
    // The source already made is deleted with the channel, by its destructor.
    if (alGetError() != AL_NO_ERROR) return fail();
    ch.haveBuffers = true;
    if (is3D) {
        std::lock_guard<std::mutex> guard(ch.lock);  // the show may set 3D values meanwhile
        ch.dirty3D = true;
        Apply3DTo(ch);
    } else {
        // Plain sound: at the listener, never attenuated or turned.
        alSourcei(ch.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(ch.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(ch.source, AL_ROLLOFF_FACTOR, 0.0f);
        if (m_directChannels) alSourcei(ch.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    // Slots are pushed in reverse so buffer 0 is on top and taken first.
    for (int i = 0; i < kQueueBuffers; ++i) ch.freeSlots[i] = kQueueBuffers - 1 - i;
    ch.freeCount = kQueueBuffers;

    // The first buffers are decoded here, so playback starts at once; a
    // file that gives no sound at all counts as one that cannot be opened.
    while (QueueOne(ch)) {}
    if (ch.queuedEnd == 0 || ch.cancel) return fail();
    std::lock_guard<std::mutex> guard(m_openMutex);
    ch.state.store(OpenState::Ready, std::memory_order_release);
    m_openDone.notify_all();
}

// Decodes one buffer into a free slot, queues it and copies it into the history; returns true
// while slots and audio both remain, so callers loop on it until false.
bool COpenALSound::QueueOne(CChannel& ch) {
    int slot;
    {
        std::lock_guard<std::mutex> guard(ch.lock);
        if (ch.ended || ch.freeCount == 0) return false;
        // The slot is only peeked here and popped after the upload, so the lock is not held while
        // the decoder reads.
        slot = ch.freeSlots[ch.freeCount - 1];
    }
    int frames = 0;
    // The decoder may return fewer frames than asked; reading goes on until the buffer is full or
    // the decoder gives nothing.
    while (frames < ch.bufferFrames) {
        const int n = ch.decoder->Read(ch.staging.data() + static_cast<size_t>(frames) * ch.channels,
                                       ch.bufferFrames - frames);
        if (n <= 0) break;
        frames += n;
    }
    if (ch.fadeDone < ch.fadeFrames) FadeIn(ch, frames);
    std::lock_guard<std::mutex> guard(ch.lock);
    // A short buffer marks the end: no later call decodes again until a move clears ended.
    if (frames < ch.bufferFrames) ch.ended = true;
    if (frames == 0) return false;
    const int values = frames * ch.channels;
    const void* data = ch.staging.data();
    // Two bytes per 16-bit value; 8-bit output takes one byte per value.
    ALsizei bytes = values * 2;
    if (ch.bits8) {
        S16ToU8(ch.staging.data(), values, ch.staging8.data());
        data = ch.staging8.data();
        bytes = values;
    }
    const ALuint buffer = ch.buffers[slot];
    alBufferData(buffer, ch.format, data, bytes, ch.rate);
    alSourceQueueBuffers(ch.source, 1, &buffer);
    --ch.freeCount;
    ch.slotFrames[slot] = frames;
    // Keep a copy for ChannelGetData, wrapping around the history.
    std::int64_t first = ch.queuedEnd % ch.historyFrames;
    int done = 0;
    while (done < frames) {
        const int run = static_cast<int>(std::min<std::int64_t>(frames - done, ch.historyFrames - first));
        std::memcpy(ch.history.data() + first * ch.channels,
                    ch.staging.data() + static_cast<size_t>(done) * ch.channels,
                    static_cast<size_t>(run) * ch.channels * sizeof(std::int16_t));
        done += run;
        first = 0;
    }
    ch.queuedEnd += frames;
    return !ch.ended;
}

// One feeder turn for a channel: a pending move takes over the whole turn; otherwise finished
// buffers come back, the queue is refilled and a source that ran dry is restarted.
void COpenALSound::Service(CChannel& ch) {
    if (ch.state.load(std::memory_order_acquire) != OpenState::Ready) return;
    ALint state = AL_INITIAL;
    bool move = false;
    {
        std::lock_guard<std::mutex> guard(ch.lock);
        if (!ch.active.load(std::memory_order_relaxed) && ch.playing) return;  // finished
        move = ch.movePending;
    }
    if (move) {
        MoveChannel(ch);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(ch.lock);
        alGetSourcei(ch.source, AL_SOURCE_STATE, &state);
        ch.Unqueue();
        // Ended only when ChannelPlay was called, the decoder is done, every buffer has come back
        // and the source has stopped.
        if (ch.playing && state == AL_STOPPED && ch.ended && ch.freeCount == kQueueBuffers) {
            ch.active.store(false, std::memory_order_release);
            return;
        }
    }
    // QueueOne takes the channel lock itself, so it runs outside the lock taken above.
    while (QueueOne(ch)) {}
    std::lock_guard<std::mutex> guard(ch.lock);
    // Ran dry while playing (a late feed): go on with what is queued now.
    if (ch.playing && state == AL_STOPPED && ch.freeCount < kQueueBuffers)
        alSourcePlay(ch.source);
}

// Flushes the queue, seeks the decoder and refills from the new place; while moving is set,
// ChannelGetPosition reports moveTo.
void COpenALSound::MoveChannel(CChannel& ch) {
    double seconds = 0.0;
    int fadeMs = 0;
    {
        std::lock_guard<std::mutex> guard(ch.lock);
        if (!ch.movePending) return;
        ch.movePending = false;
        ch.moving = true;
        seconds = ch.moveTo;
        fadeMs = ch.moveFadeMs;
        // What is queued belongs to the old place: the whole queue goes.
        alSourceStop(ch.source);
        // Detaching the buffer unqueues every buffer at once; the source has to be stopped for
        // that.
        alSourcei(ch.source, AL_BUFFER, 0);
        for (int i = 0; i < kQueueBuffers; ++i) ch.freeSlots[i] = kQueueBuffers - 1 - i;
        ch.freeCount = kQueueBuffers;
        ch.ended = false;
    }
    // The decoder is used by this thread alone; the seek may take a while.
    std::int64_t frame = std::llround(seconds * ch.rate);
    // A failed seek falls back to the start; -1 marks a decoder that cannot move even there.
    if (!ch.decoder->Seek(seconds)) frame = ch.decoder->Seek(0.0) ? 0 : -1;
    {
        std::lock_guard<std::mutex> guard(ch.lock);
        // A decoder that cannot move at all goes on where it stands.
        if (frame >= 0) ch.unqueuedFrames = ch.queuedEnd = frame;
        else ch.unqueuedFrames = ch.queuedEnd;
        // A 200 ms fade at 48000 Hz spans 9600 frames; 0 ms gives no fade.
        ch.fadeFrames = static_cast<std::int64_t>(fadeMs) * ch.rate / 1000;
        ch.fadeDone = 0;
    }
    while (QueueOne(ch)) {}
    std::lock_guard<std::mutex> guard(ch.lock);
    ch.moving = false;
    // Resumes only if ChannelPlay was called, including a play that came while the move was
    // pending.
    if (ch.playing && ch.freeCount < kQueueBuffers) alSourcePlay(ch.source);
}

// The list is copied under the lock, so Service, which may decode for a while, never holds
// m_channelsMutex.
void COpenALSound::ServiceAll() {
    m_feedList.clear();
    {
        std::lock_guard<std::mutex> guard(m_channelsMutex);
        m_feedList.assign(m_channels.begin(), m_channels.end());
    }
    for (auto& ch : m_feedList) Service(*ch);
    m_feedList.clear();  // may delete freed channels, here rather than under the lock
}

void COpenALSound::FeederLoop() {
    m_feedList.reserve(16);
    std::unique_lock<std::mutex> lock(m_feedMutex);
    while (!m_quit) {
        // Cleared before the turn, so a wake that comes during ServiceAll is kept and starts
        // another turn at once.
        m_feedSoon = false;
        lock.unlock();
        ServiceAll();
        lock.lock();
        m_feedCv.wait_for(lock, std::chrono::milliseconds(kFeedIntervalMs),
                          [this] { return m_quit.load() || m_feedSoon; });
    }
}

// Opens queued channels one at a time in request order, without holding m_openMutex during the
// decode.
void COpenALSound::OpenerLoop() {
    std::unique_lock<std::mutex> lock(m_openMutex);
    while (true) {
        m_openCv.wait(lock, [this] { return m_quit || !m_openQueue.empty(); });
        // Quit is checked before the queue, so openings still queued are dropped.
        if (m_quit) return;
        std::shared_ptr<CChannel> ch = std::move(m_openQueue.front());
        m_openQueue.pop_front();
        lock.unlock();
        OpenChannel(*ch);
        ch.reset();  // a channel freed meanwhile is deleted here
        lock.lock();
    }
}

void COpenALSound::StartThreads() {
    m_quit = false;
    m_opener = std::thread(&COpenALSound::OpenerLoop, this);
    m_feeder = std::thread(&COpenALSound::FeederLoop, this);
}

// Cancels the channels so a decode under way returns soon, then wakes both threads and joins them.
void COpenALSound::StopThreads() {
    {
        std::lock_guard<std::mutex> guard(m_openMutex);
        m_quit = true;
        // An opening under way gives up at its next read.
        for (auto& ch : m_openQueue) ch->cancel = true;
    }
    {
        std::lock_guard<std::mutex> guard(m_channelsMutex);
        // Also reaches the channel the opener has already taken off the queue.
        for (auto& ch : m_channels) ch->cancel = true;
    }
    m_openCv.notify_all();
    {
        std::lock_guard<std::mutex> guard(m_feedMutex);
        m_feedCv.notify_all();
    }
    if (m_opener.joinable()) m_opener.join();
    if (m_feeder.joinable()) m_feeder.join();
}

// Returns at once when the state is settled or no wait is asked; otherwise waits up to the timeout
// for OpenChannel's notify. An unknown id reads as Failed.
OpenState COpenALSound::ChannelWaitOpen(Channel channel, int milliseconds) {
    auto ch = Find(channel, Kind::Any);
    if (!ch) return OpenState::Failed;
    OpenState state = ch->state.load(std::memory_order_acquire);
    if (state != OpenState::Pending || milliseconds <= 0) return state;
    std::unique_lock<std::mutex> lock(m_openMutex);
    m_openDone.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        return ch->state.load(std::memory_order_acquire) != OpenState::Pending;
    });
    return ch->state.load(std::memory_order_acquire);
}

// Removes the channel from the list at once; its memory goes when the last holder (opener, feeder
// or a caller) lets it go.
bool COpenALSound::FreeChannel(Channel id, Kind kind) {
    std::shared_ptr<CChannel> ch;
    {
        std::lock_guard<std::mutex> guard(m_channelsMutex);
        auto it = std::find_if(m_channels.begin(), m_channels.end(),
                               [&](const auto& c) { return c->id == id; });
        // The kind must match: a stream id passed to MusicFree fails.
        if (it == m_channels.end() || (kind == Kind::Music) != (*it)->music) return false;
        ch = std::move(*it);
        m_channels.erase(it);
    }
    ch->cancel = true;
    {
        std::lock_guard<std::mutex> guard(m_openMutex);
        auto it = std::find(m_openQueue.begin(), m_openQueue.end(), ch);
        if (it != m_openQueue.end()) m_openQueue.erase(it);
    }
    // A ready source is stopped now, so it falls silent before its deletion; a channel still
    // opening has no source, and cancel ends its open.
    if (ch->state.load(std::memory_order_acquire) == OpenState::Ready) {
        std::lock_guard<std::mutex> guard(ch->lock);
        alSourceStop(ch->source);
        ch->active = false;
    }
    return true;
}

bool COpenALSound::MusicFree(Channel music) { return FreeChannel(music, Kind::Music); }

bool COpenALSound::StreamFree(Channel stream) { return FreeChannel(stream, Kind::Stream); }

// A second call reports whether the channel still plays; a channel that has played out is not
// restarted by it.
bool COpenALSound::ChannelPlay(Channel channel) {
    auto ch = Find(channel, Kind::Any);
    if (!ch || ch->state.load(std::memory_order_acquire) != OpenState::Ready) return false;
    std::lock_guard<std::mutex> guard(ch->lock);
    if (ch->playing) return ch->active.load();
    if (ch->movePending) {
        // The move starts it, so nothing of the old place is heard.
        ch->playing = true;
        ch->active = true;
        return true;
    }
    alGetError();
    alSourcePlay(ch->source);
    if (alGetError() != AL_NO_ERROR) return false;
    ch->playing = true;
    ch->active = true;
    return true;
}

// The listener's id is checked first: it counts as active until its capture fails.
bool COpenALSound::ChannelIsActive(Channel channel) {
    {
        std::lock_guard<std::mutex> guard(m_listenMutex);
        if (CDesktopCapture* listener = Listener(channel)) return !listener->Failed();
    }
    auto ch = Find(channel, Kind::Any);
    return ch && ch->active.load(std::memory_order_acquire);
}

// Copies the 16-bit frames from the one now playing towards the last queued, as many as fit in
// bytes; the listener's id returns its latest capture instead.
int COpenALSound::ChannelGetData(Channel channel, void* buffer, int bytes) {
    {
        std::lock_guard<std::mutex> guard(m_listenMutex);
        if (CDesktopCapture* listener = Listener(channel)) return listener->Latest(buffer, bytes);
    }
    auto ch = Find(channel, Kind::Any);
    if (!ch || !buffer || bytes <= 0 ||
        ch->state.load(std::memory_order_acquire) != OpenState::Ready)
        return 0;
    std::lock_guard<std::mutex> guard(ch->lock);
    ALint state = AL_STOPPED;
    alGetSourcei(ch->source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) return 0;  // nothing audible
    ALint offset = 0;
    alGetSourcei(ch->source, AL_SAMPLE_OFFSET, &offset);
    // Example: four buffers of 2205 frames taken back and offset 1000 put the channel at frame
    // 9820; with queuedEnd 26460, 16640 frames are available.
    const std::int64_t now = ch->unqueuedFrames + offset;
    const std::int64_t available = ch->queuedEnd - now;
    // Frames that fit: 4096 bytes of stereo is 1024 frames; a remainder smaller than a frame is
    // dropped.
    const std::int64_t wanted = bytes / 2 / ch->channels;
    std::int64_t frames = std::min(wanted, available);
    if (frames <= 0) return 0;
    auto* out = static_cast<std::int16_t*>(buffer);
    std::int64_t first = now % ch->historyFrames;
    std::int64_t done = 0;
    while (done < frames) {
        const std::int64_t run = std::min(frames - done, ch->historyFrames - first);
        std::memcpy(out + done * ch->channels, ch->history.data() + first * ch->channels,
                    static_cast<size_t>(run * ch->channels) * sizeof(std::int16_t));
        done += run;
        first = 0;
    }
    return static_cast<int>(frames * ch->channels * 2);
}

// Only stores the values for Apply3D; angles and distances go as given, outside volume is clamped
// to 0-100.
bool COpenALSound::ChannelSet3DAttributes(Channel channel, int mode, float minDistance,
                                          float maxDistance, int insideAngle, int outsideAngle,
                                          int outsideVolume) {
    auto ch = Find(channel, Kind::Any);
    if (!ch) return false;
    std::lock_guard<std::mutex> guard(ch->lock);
    ch->mode3D = mode;
    ch->minDistance = minDistance;
    ch->maxDistance = maxDistance;
    ch->insideAngle = insideAngle;
    ch->outsideAngle = outsideAngle;
    ch->outsideVolume = std::clamp(outsideVolume, 0, 100);
    ch->dirty3D = true;
    return true;
}

// Only stores the values; Apply3D carries them to the source.
bool COpenALSound::ChannelSet3DPosition(Channel channel, const Vector3& pos,
                                        const Vector3& orientation, const Vector3& vel) {
    auto ch = Find(channel, Kind::Any);
    if (!ch) return false;
    std::lock_guard<std::mutex> guard(ch->lock);
    ch->pos = pos;
    ch->orientation = orientation;
    ch->vel = vel;
    ch->dirty3D = true;
    return true;
}

bool COpenALSound::RenderRecording(double seconds) { return Render(seconds, nullptr); }

// Returns frames rendered; the pointer stays valid until the next render call or Free.
long COpenALSound::RenderRecordingSamples(double seconds, const std::int16_t** samples) {
    m_renderedSamples.clear();
    if (!samples || !Render(seconds, &m_renderedSamples)) return -1;
    *samples = m_renderedSamples.data();
    return static_cast<long>(m_renderedSamples.size()) / m_outChannels;
}

// Advances by seconds on a running total, so rounding never drifts: at 48000 Hz, three steps of
// 1/144 s render 333, 334 and 333 frames.
bool COpenALSound::Render(double seconds, std::vector<std::int16_t>* out) {
    // Written as !(seconds >= 0.0) so NaN is turned away too.
    if (!m_recording || !(seconds >= 0.0)) return false;
    m_recordedSeconds += seconds;
    const auto target = static_cast<std::int64_t>(std::llround(m_recordedSeconds * m_freq));
    while (m_renderedFrames < target) {
        const int chunk = static_cast<int>(std::min<std::int64_t>(target - m_renderedFrames, kRenderChunk));
        // Channels are fed before every chunk, as the feeder thread does in live mode, so the mix
        // has queued audio to draw on.
        ServiceAll();
        if (m_started)
            alcRenderSamplesSOFT(m_device, m_renderBuffer.data(), chunk);
        else
            std::fill(m_renderBuffer.begin(), m_renderBuffer.end(), 0);
        // A failed WAV write makes the call return false at once.
        if (m_wav && sf_writef_short(m_wav, m_renderBuffer.data(), chunk) != chunk) return false;
        if (out)
            out->insert(out->end(), m_renderBuffer.begin(),
                        m_renderBuffer.begin() + static_cast<std::ptrdiff_t>(chunk) * m_outChannels);
        m_renderedFrames += chunk;
    }
    ServiceAll();  // a track that ended in this step reads as ended at once
    return true;
}

// Only records the request and wakes the feeder; a channel still opening accepts it and moves once
// ready, and a newer request replaces one not yet made.
bool COpenALSound::ChannelSetPosition(Channel channel, double seconds, int fadeInMs) {
    auto ch = Find(channel, Kind::Any);
    if (!ch || !std::isfinite(seconds) || seconds < 0.0 ||
        ch->state.load(std::memory_order_acquire) == OpenState::Failed)
        return false;
    {
        std::lock_guard<std::mutex> guard(ch->lock);
        if (ch->playing && !ch->active.load()) return false;  // it has ended
        ch->movePending = true;
        ch->moveTo = seconds;
        ch->moveFadeMs = std::max(0, fadeInMs);
    }
    WakeFeeder();
    return true;
}

// Seconds from the track's start: frames taken back plus the offset in the current buffer, divided
// by the rate.
double COpenALSound::ChannelGetPosition(Channel channel) {
    auto ch = Find(channel, Kind::Any);
    if (!ch || ch->state.load(std::memory_order_acquire) != OpenState::Ready) return -1.0;
    std::lock_guard<std::mutex> guard(ch->lock);
    if (ch->movePending || ch->moving) return ch->moveTo;
    ALint offset = 0;
    alGetSourcei(ch->source, AL_SAMPLE_OFFSET, &offset);
    return static_cast<double>(ch->unqueuedFrames + offset) / ch->rate;
}

void COpenALSound::WakeFeeder() {
    if (m_recording) return;  // the recording feeds its channels as it renders
    std::lock_guard<std::mutex> guard(m_feedMutex);
    m_feedSoon = true;
    m_feedCv.notify_all();
}

int COpenALSound::ChannelCount() {
    std::lock_guard<std::mutex> guard(m_channelsMutex);
    return static_cast<int>(m_channels.size());
}

bool COpenALSound::HrtfEnabled() { return m_device && m_hrtf; }

// Caller holds m_listenMutex; id 0 never matches, even when no listener is open.
CDesktopCapture* COpenALSound::Listener(Channel id) {
    return id != 0 && id == m_listenId ? m_listen.get() : nullptr;
}

// Only one listener at a time: while one is open, a second open returns 0.
Channel COpenALSound::ListenOpen(int freq, int channels, float signalDb) {
    std::lock_guard<std::mutex> guard(m_listenMutex);
    if (m_listen) return 0;
    {
        // From the channels' numbers, so that no channel is mistaken for it.
        std::lock_guard<std::mutex> channels(m_channelsMutex);
        m_listenId = m_nextId++;
    }
    m_listen = std::make_unique<CDesktopCapture>(freq, channels, signalDb);
    return m_listenId;
}

bool COpenALSound::ListenGetStatus(Channel listener, ListenStatus& status) {
    std::lock_guard<std::mutex> guard(m_listenMutex);
    CDesktopCapture* capture = Listener(listener);
    if (!capture) return false;
    capture->Status(status);
    return true;
}

bool COpenALSound::ListenCapture(Channel listener, bool on) {
    std::lock_guard<std::mutex> guard(m_listenMutex);
    CDesktopCapture* capture = Listener(listener);
    if (!capture) return false;
    capture->SetCapture(on);
    return true;
}

// Also called by the destructor with m_listenId, where no open listener just returns false.
bool COpenALSound::ListenClose(Channel listener) {
    std::unique_ptr<CDesktopCapture> closing;
    {
        std::lock_guard<std::mutex> guard(m_listenMutex);
        if (!Listener(listener)) return false;
        closing = std::move(m_listen);
        m_listenId = 0;
    }
    // Joins the listener's thread outside the lock.
    closing.reset();
    return true;
}

}  // namespace vexa::sound
