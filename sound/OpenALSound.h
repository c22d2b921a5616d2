#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VexaSound.h"

struct ALCdevice_struct;
struct ALCcontext_struct;
struct sf_private_tag;

namespace vexa::sound {

struct CChannel;

// The sound library over OpenAL Soft. Each channel is an OpenAL source fed
// from a short queue of buffers; a feeder thread keeps the queues full and
// an opener thread opens files, so no call from the show waits on a decoder.
// With the recording device both run on the caller's thread instead, in
// step with RenderRecording.
class COpenALSound final : public ISoundLibrary {
public:
    COpenALSound();
    ~COpenALSound() override;
    COpenALSound(const COpenALSound&) = delete;
    COpenALSound& operator=(const COpenALSound&) = delete;

    std::uint32_t GetVersion() override { return kVersion; }
    bool Init(int freq, unsigned flags) override;
    bool InitRecording(int freq, unsigned flags, const char* wavPath) override;
    bool Start() override;
    bool Stop() override;
    void Free() override;
    bool SetVolume(int volume) override;

    bool Set3DAlgorithm(int algorithm) override;
    bool Set3DFactors(float distance, float rolloff, float doppler) override;
    bool Set3DPosition(const Vector3& pos, const Vector3& vel, const Vector3& front,
                       const Vector3& top) override;
    void Apply3D() override;

    Channel MusicLoad(const char* path, unsigned flags) override;
    Channel StreamCreateFile(const char* path, unsigned flags) override;
    OpenState ChannelWaitOpen(Channel channel, int milliseconds) override;
    bool MusicFree(Channel music) override;
    bool StreamFree(Channel stream) override;
    bool ChannelPlay(Channel channel) override;
    bool ChannelIsActive(Channel channel) override;
    int ChannelGetData(Channel channel, void* buffer, int bytes) override;
    bool ChannelSet3DAttributes(Channel channel, int mode, float minDistance, float maxDistance,
                                int insideAngle, int outsideAngle, int outsideVolume) override;
    bool ChannelSet3DPosition(Channel channel, const Vector3& pos, const Vector3& orientation,
                              const Vector3& vel) override;
    bool RenderRecording(double seconds) override;
    bool ChannelSetPosition(Channel channel, double seconds, int fadeInMs) override;
    double ChannelGetPosition(Channel channel) override;
    long RenderRecordingSamples(double seconds, const std::int16_t** samples) override;

    // Channels still held (opening, playing or finished but not freed).
    int ChannelCount();
    // Whether the device runs with HRTF.
    bool HrtfEnabled();

private:
    enum class Kind { Any, Music, Stream };

    bool OpenContext(const int* attributes);
    void StartThreads();
    void StopThreads();
    std::shared_ptr<CChannel> Find(Channel id, Kind kind);
    Channel CreateChannel(const char* path, unsigned flags, bool music);
    bool FreeChannel(Channel id, Kind kind);
    void OpenChannel(CChannel& ch);
    bool QueueOne(CChannel& ch);
    void Service(CChannel& ch);
    void MoveChannel(CChannel& ch);
    void WakeFeeder();
    void ServiceAll();
    void FeederLoop();
    void OpenerLoop();
    void Apply3DTo(CChannel& ch);

    ALCdevice_struct* m_device = nullptr;
    ALCcontext_struct* m_context = nullptr;
    int m_freq = 0;
    unsigned m_flags = 0;
    bool m_started = false;
    bool m_hrtf = false;
    bool m_directChannels = false;

    // Recording device.
    bool m_recording = false;
    sf_private_tag* m_wav = nullptr;
    int m_outChannels = 2;
    double m_recordedSeconds = 0.0;
    std::int64_t m_renderedFrames = 0;
    std::vector<std::int16_t> m_renderBuffer;
    std::vector<std::int16_t> m_renderedSamples;  // the last RenderRecordingSamples

    // Mixes the next `seconds` of the recording into the WAV file (when
    // open) and onto the end of `out` (when given).
    bool Render(double seconds, std::vector<std::int16_t>* out);

    // Every channel that has not been freed, in creation order.
    std::mutex m_channelsMutex;
    std::vector<std::shared_ptr<CChannel>> m_channels;
    Channel m_nextId = 1;

    // Files waiting for the opener; m_openDone tells waiters an opening ended.
    std::mutex m_openMutex;
    std::condition_variable m_openCv;
    std::condition_variable m_openDone;
    std::deque<std::shared_ptr<CChannel>> m_openQueue;

    std::mutex m_feedMutex;
    std::condition_variable m_feedCv;
    std::vector<std::shared_ptr<CChannel>> m_feedList;  // feeder thread only
    bool m_feedSoon = false;  // a channel waits for a move: feed it before the interval ends
    std::atomic<bool> m_quit{false};
    std::thread m_opener;
    std::thread m_feeder;

    // 3D settings, applied by Apply3D.
    float m_rolloff = 1.0f;
    Vector3 m_listenerPos, m_listenerVel;
    Vector3 m_listenerFront{0.0f, 0.0f, 1.0f};
    Vector3 m_listenerTop{0.0f, 1.0f, 0.0f};
};

}  // namespace vexa::sound
