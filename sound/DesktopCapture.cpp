#include "DesktopCapture.h"

#include <dlfcn.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexa::sound {

namespace {

using Clock = std::chrono::steady_clock;

// The monitor hands over a block every 20 ms: the level a frame measures is
// at most that old, and the thread wakes 50 times a second.
constexpr int kFragmentMs = 20;
// Samples kept for Latest: more than any frame asks for.
constexpr int kHistoryMs = 250;
// Samples older than this are no longer what the desktop plays.
constexpr auto kStale = std::chrono::milliseconds(250);

// The libpulse functions used here. libpulse is opened when the first
// capture starts rather than linked, so that the shows that never listen
// (and recordings) do not map it and the client libraries below it.
#define VEXA_PULSE_FUNCTIONS(X)                                                                  \
    X(pa_mainloop_new)                                                                           \
    X(pa_mainloop_free) X(pa_mainloop_get_api) X(pa_mainloop_iterate) X(pa_mainloop_wakeup)      \
    X(pa_proplist_new) X(pa_proplist_free) X(pa_proplist_sets) X(pa_proplist_gets)               \
    X(pa_context_new_with_proplist) X(pa_context_unref) X(pa_context_connect)                    \
    X(pa_context_disconnect) X(pa_context_get_state) X(pa_context_errno)                         \
    X(pa_context_set_state_callback) X(pa_context_set_subscribe_callback)                        \
    X(pa_context_subscribe) X(pa_context_get_sink_input_info_list)                               \
    X(pa_context_get_source_info_by_name) X(pa_operation_unref) X(pa_operation_cancel)           \
    X(pa_stream_new_with_proplist) X(pa_stream_unref) X(pa_stream_connect_record)                \
    X(pa_stream_disconnect) X(pa_stream_get_state) X(pa_stream_set_state_callback)               \
    X(pa_stream_set_read_callback) X(pa_stream_set_moved_callback) X(pa_stream_peek)             \
    X(pa_stream_drop) X(pa_stream_cork) X(pa_stream_get_device_name) X(pa_strerror)

struct PulseApi {
#define VEXA_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    VEXA_PULSE_FUNCTIONS(VEXA_PULSE_MEMBER)
#undef VEXA_PULSE_MEMBER
};

// libpulse, opened once and kept for the life of the process (it is not
// made to be unloaded); null with a reason when it cannot be had.
const PulseApi* LoadPulse(std::string& why) {
    static std::once_flag once;
    static PulseApi api;
    static const PulseApi* loaded = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        void* module = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            failure = "libpulse.so.0 cannot be loaded";
            return;
        }
        bool complete = true;
#define VEXA_PULSE_LOOKUP(name)                                                 \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(module, #name));      \
    complete = complete && api.name;
        VEXA_PULSE_FUNCTIONS(VEXA_PULSE_LOOKUP)
#undef VEXA_PULSE_LOOKUP
        if (complete)
            loaded = &api;
        else
            failure = "libpulse.so.0 lacks functions it should have";
    });
    if (!loaded) why = failure;
    return loaded;
}

void CopyReason(ListenStatus& status, const std::string& why) {
    std::snprintf(status.reason, sizeof status.reason, "%s", why.c_str());
}

}  // namespace

struct CDesktopCapture::Shared {
    Shared(int rate_, int channels_, float signalDb)
        : rate(rate_), channels(channels_),
          signalPeak(static_cast<int>(std::ceil(32768.0 * std::pow(10.0, signalDb / 20.0)))),
          ownPid(std::to_string(getpid())),
          history(static_cast<std::size_t>(rate_) * kHistoryMs / 1000 * channels_) {}

    const int rate;
    const int channels;
    const int signalPeak;  // a block whose peak reaches this carries signal
    const std::string ownPid;

    mutable std::mutex lock;
    ListenStatus status;
    bool quit = false;
    bool captureOn = true;  // what the caller wants
    pa_mainloop* loop = nullptr;  // while the thread runs it, for waking it
    decltype(&::pa_mainloop_wakeup) wakeup = nullptr;
    // The samples captured last, as a ring of whole frames.
    std::vector<std::int16_t> history;
    std::int64_t written = 0;  // frames written into the ring so far
    Clock::time_point lastBlockAt{};
    // The monitor's signal: the run of blocks at or above signalPeak that
    // goes on now, and the last such block.
    bool signalRun = false;
    Clock::time_point signalSince{};
    Clock::time_point lastSignalAt{};
    Clock::time_point captureSince{};  // when the capture was (last) switched on

    std::thread thread;

    void Fail(const std::string& why) {
        std::lock_guard<std::mutex> guard(lock);
        if (status.state == ListenState::Failed) return;
        status.state = ListenState::Failed;
        CopyReason(status, why);
    }
    bool Quitting() {
        std::lock_guard<std::mutex> guard(lock);
        return quit;
    }
    void Capture(const std::int16_t* samples, std::size_t frames);
    void Run();
};

namespace {

// The connection to the sound server, on the capture's thread: every
// libpulse call and callback happens here.
class CPulseSession {
public:
    CPulseSession(const PulseApi& pa, CDesktopCapture::Shared& shared, pa_mainloop* loop)
        : m_pa(pa), m_shared(shared), m_loop(loop) {}
    ~CPulseSession() { Close(); }
    CPulseSession(const CPulseSession&) = delete;
    CPulseSession& operator=(const CPulseSession&) = delete;

    bool Connect();
    // Corks or uncorks the stream as the caller last asked.
    void ApplyCaptureWish();
    void Close();

private:
    static void OnContextState(pa_context* c, void* self);
    static void OnStreamState(pa_stream* s, void* self);
    static void OnRead(pa_stream* s, std::size_t bytes, void* self);
    static void OnMoved(pa_stream* s, void* self);
    static void OnEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index,
                        void* self);
    static void OnSource(pa_context* c, const pa_source_info* info, int eol, void* self);
    static void OnSinkInput(pa_context* c, const pa_sink_input_info* info, int eol, void* self);

    void OpenStream();
    void AskMonitoredSink();
    void AskInputs();
    void Track(pa_operation* op) {
        if (op) m_pa.pa_operation_unref(op);
    }
    std::string ContextError() const {
        return m_pa.pa_strerror(m_pa.pa_context_errno(m_context));
    }

    const PulseApi& m_pa;
    CDesktopCapture::Shared& m_shared;
    pa_mainloop* m_loop;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    bool m_corked = false;
    std::uint32_t m_sink = PA_INVALID_INDEX;  // the output whose monitor is captured
    bool m_sinkKnown = false;
    // The list of the desktop's streams: one asked at a time, again when
    // something changed meanwhile.
    bool m_listing = false;
    bool m_listAgain = false;
    std::vector<std::uint32_t> m_collected;
    std::vector<std::uint32_t> m_playing;  // the others' streams playing, as last listed
};

bool CPulseSession::Connect() {
    pa_proplist* props = m_pa.pa_proplist_new();
    m_pa.pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vexa Saver");
    m_pa.pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "vexa-saver");
    m_pa.pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "vexa-saver");
    m_context = m_pa.pa_context_new_with_proplist(m_pa.pa_mainloop_get_api(m_loop), "Vexa Saver",
                                                  props);
    m_pa.pa_proplist_free(props);
    if (!m_context) {
        m_shared.Fail("no connection to the sound server can be made");
        return false;
    }
    m_pa.pa_context_set_state_callback(m_context, OnContextState, this);
    // A screen saver never starts a sound server of its own.
    if (m_pa.pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_shared.Fail("no sound server (" + ContextError() + ")");
        return false;
    }
    return true;
}

void CPulseSession::Close() {
    if (m_stream) {
        m_pa.pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        m_pa.pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        m_pa.pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
        m_pa.pa_stream_disconnect(m_stream);
        m_pa.pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        m_pa.pa_context_set_state_callback(m_context, nullptr, nullptr);
        m_pa.pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        m_pa.pa_context_disconnect(m_context);
        m_pa.pa_context_unref(m_context);
        m_context = nullptr;
    }
}

void CPulseSession::OnContextState(pa_context* c, void* self) {
    auto& s = *static_cast<CPulseSession*>(self);
    switch (s.m_pa.pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        s.m_pa.pa_context_set_subscribe_callback(c, OnEvent, self);
        s.Track(s.m_pa.pa_context_subscribe(
            c,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        s.OpenStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        s.m_shared.Fail("no sound server (" + s.ContextError() + ")");
        break;
    default:
        break;
    }
}

void CPulseSession::OpenStream() {
    const pa_sample_spec format{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(m_shared.rate),
                                static_cast<std::uint8_t>(m_shared.channels)};
    pa_proplist* props = m_pa.pa_proplist_new();
    m_pa.pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Listening to the desktop");
    m_stream = m_pa.pa_stream_new_with_proplist(m_context, "Listening to the desktop", &format,
                                                nullptr, props);
    m_pa.pa_proplist_free(props);
    if (!m_stream) {
        m_shared.Fail("the sound server refuses a capture (" + ContextError() + ")");
        return;
    }
    m_pa.pa_stream_set_state_callback(m_stream, OnStreamState, this);
    m_pa.pa_stream_set_read_callback(m_stream, OnRead, this);
    m_pa.pa_stream_set_moved_callback(m_stream, OnMoved, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // every field: the server's choice
    attr.fragsize = static_cast<std::uint32_t>(m_shared.rate * kFragmentMs / 1000 *
                                               m_shared.channels * 2);
    {
        std::lock_guard<std::mutex> guard(m_shared.lock);
        m_corked = !m_shared.captureOn;
    }
    // Blocks as they are played, not seconds ahead; and a listener alone
    // does not keep the sound card from its power saving.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND |
        (m_corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS));
    if (m_pa.pa_stream_connect_record(m_stream, "@DEFAULT_MONITOR@", &attr, flags) < 0)
        m_shared.Fail("the default output's monitor cannot be captured (" + ContextError() + ")");
}

void CPulseSession::OnStreamState(pa_stream* stream, void* self) {
    auto& s = *static_cast<CPulseSession*>(self);
    switch (s.m_pa.pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        s.AskMonitoredSink();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        s.m_shared.Fail("the default output's monitor cannot be captured (" + s.ContextError() +
                        ")");
        break;
    default:
        break;
    }
}

void CPulseSession::OnMoved(pa_stream*, void* self) {
    static_cast<CPulseSession*>(self)->AskMonitoredSink();
}

void CPulseSession::AskMonitoredSink() {
    const char* device = m_pa.pa_stream_get_device_name(m_stream);
    if (!device) return;
    Track(m_pa.pa_context_get_source_info_by_name(m_context, device, OnSource, this));
}

void CPulseSession::OnSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto& s = *static_cast<CPulseSession*>(self);
    if (eol < 0) {
        s.m_shared.Fail("the default output's monitor cannot be found (" + s.ContextError() + ")");
        return;
    }
    if (eol > 0 || !info) return;
    s.m_sink = info->monitor_of_sink;
    s.m_sinkKnown = true;
    s.AskInputs();
}

void CPulseSession::OnEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t,
                            void* self) {
    auto& s = *static_cast<CPulseSession*>(self);
    // A stream came, went or changed, or the default output moved: list again.
    if (s.m_sinkKnown) s.AskInputs();
}

void CPulseSession::AskInputs() {
    if (m_listing) {
        m_listAgain = true;
        return;
    }
    m_listing = true;
    m_listAgain = false;
    m_collected.clear();
    Track(m_pa.pa_context_get_sink_input_info_list(m_context, OnSinkInput, this));
}

void CPulseSession::OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol,
                                void* self) {
    auto& s = *static_cast<CPulseSession*>(self);
    if (eol == 0 && info) {
        // Another program's stream that plays into the output listened to.
        // Event sounds (a notification's chime) are not music to follow.
        const char* pid = s.m_pa.pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        const char* role = s.m_pa.pa_proplist_gets(info->proplist, PA_PROP_MEDIA_ROLE);
        const bool ours = pid && s.m_shared.ownPid == pid;
        const bool event = role && std::strcmp(role, "event") == 0;
        if (info->sink == s.m_sink && !info->corked && !ours && !event)
            s.m_collected.push_back(info->index);
        return;
    }
    s.m_listing = false;
    if (eol < 0) {
        // The list failed (the server is going away): the state callbacks tell.
        return;
    }
    std::uint32_t started = 0;
    for (const std::uint32_t index : s.m_collected)
        if (std::find(s.m_playing.begin(), s.m_playing.end(), index) == s.m_playing.end())
            ++started;
    s.m_playing = s.m_collected;
    {
        std::lock_guard<std::mutex> guard(s.m_shared.lock);
        ListenStatus& status = s.m_shared.status;
        status.othersPlaying = static_cast<int>(s.m_playing.size());
        // The streams found playing by the first listing count as started too.
        status.othersStarted += started;
        if (status.state == ListenState::Connecting) status.state = ListenState::Ready;
    }
    if (s.m_listAgain) s.AskInputs();
}

void CPulseSession::OnRead(pa_stream* stream, std::size_t, void* self) {
    auto& s = *static_cast<CPulseSession*>(self);
    const std::size_t frameBytes = static_cast<std::size_t>(s.m_shared.channels) * 2;
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (s.m_pa.pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        // A hole (data null) holds no samples; it is only dropped.
        if (data)
            s.m_shared.Capture(static_cast<const std::int16_t*>(data), bytes / frameBytes);
        s.m_pa.pa_stream_drop(stream);
    }
}

void CPulseSession::ApplyCaptureWish() {
    if (!m_stream || m_pa.pa_stream_get_state(m_stream) != PA_STREAM_READY) return;
    bool on;
    {
        std::lock_guard<std::mutex> guard(m_shared.lock);
        on = m_shared.captureOn;
    }
    if (on == !m_corked) return;
    m_corked = !on;
    Track(m_pa.pa_stream_cork(m_stream, m_corked ? 1 : 0, nullptr, nullptr));
}

}  // namespace

void CDesktopCapture::Shared::Capture(const std::int16_t* samples, std::size_t frames) {
    if (frames == 0) return;
    const std::size_t count = frames * static_cast<std::size_t>(channels);
    int peak = 0;
    for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(lock);
    if (!captureOn) return;  // the last blocks before the cork took effect
    const std::size_t ringFrames = history.size() / static_cast<std::size_t>(channels);
    // Only the newest ringFrames frames matter when a block is longer than the ring.
    std::size_t skip = frames > ringFrames ? frames - ringFrames : 0;
    for (std::size_t f = skip; f < frames; ++f) {
        const std::size_t slot = static_cast<std::size_t>((written + static_cast<std::int64_t>(f - skip)) %
                                                          static_cast<std::int64_t>(ringFrames));
        std::memcpy(history.data() + slot * channels, samples + f * channels,
                    static_cast<std::size_t>(channels) * sizeof(std::int16_t));
    }
    written += static_cast<std::int64_t>(frames - skip);
    lastBlockAt = now;
    if (peak >= signalPeak) {
        if (!signalRun) {
            signalRun = true;
            const auto length = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(frames) / rate));
            signalSince = now - length;
        }
        lastSignalAt = now;
    } else {
        signalRun = false;
    }
}

void CDesktopCapture::Shared::Run() {
    std::string why;
    const PulseApi* pa = LoadPulse(why);
    if (!pa) {
        Fail(why);
        return;
    }
    pa_mainloop* mainLoop = pa->pa_mainloop_new();
    if (!mainLoop) {
        Fail("libpulse cannot make a main loop");
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        loop = mainLoop;
        wakeup = pa->pa_mainloop_wakeup;
    }
    {
        CPulseSession session(*pa, *this, mainLoop);
        if (session.Connect()) {
            while (!Quitting()) {
                session.ApplyCaptureWish();
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (status.state == ListenState::Failed) break;
                }
                if (pa->pa_mainloop_iterate(mainLoop, 1, nullptr) < 0) break;
            }
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        loop = nullptr;
    }
    pa->pa_mainloop_free(mainLoop);
}

CDesktopCapture::CDesktopCapture(int rate, int channels, float signalDb)
    : m_shared(std::make_unique<Shared>(std::clamp(rate, 8000, 192000), std::clamp(channels, 1, 2),
                                        signalDb)) {
    m_shared->captureSince = Clock::now();
    Shared* shared = m_shared.get();
    m_shared->thread = std::thread([shared] { shared->Run(); });
}

CDesktopCapture::~CDesktopCapture() {
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->quit = true;
        if (m_shared->loop) m_shared->wakeup(m_shared->loop);
    }
    if (m_shared->thread.joinable()) m_shared->thread.join();
}

void CDesktopCapture::Status(ListenStatus& out) const {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(m_shared->lock);
    const Shared& s = *m_shared;
    out = s.status;
    out.signalSeconds = 0.0;
    out.quietSeconds = 0.0;
    if (!s.captureOn) return;
    const bool fresh = s.written > 0 && now - s.lastBlockAt <= kStale;
    if (fresh && s.signalRun) {
        out.signalSeconds = std::chrono::duration<double>(s.lastBlockAt - s.signalSince).count();
    } else {
        // Quiet since the last block with signal, or since the capture began;
        // a monitor that sends nothing (a suspended output) is quiet too.
        const Clock::time_point from = std::max(s.lastSignalAt, s.captureSince);
        out.quietSeconds = std::chrono::duration<double>(now - from).count();
    }
}

bool CDesktopCapture::Failed() const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->status.state == ListenState::Failed;
}

void CDesktopCapture::SetCapture(bool on) {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    Shared& s = *m_shared;
    if (s.captureOn == on) return;
    s.captureOn = on;
    if (on) {
        // What was heard before the pause says nothing about now.
        s.captureSince = Clock::now();
        s.signalRun = false;
        s.written = 0;
    }
    if (s.loop) s.wakeup(s.loop);
}

int CDesktopCapture::Latest(void* buffer, int bytes) const {
    if (!buffer || bytes <= 0) return 0;
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(m_shared->lock);
    const Shared& s = *m_shared;
    if (!s.captureOn || s.written == 0 || now - s.lastBlockAt > kStale) return 0;
    const std::int64_t ringFrames = static_cast<std::int64_t>(s.history.size()) / s.channels;
    const std::int64_t frames =
        std::min({static_cast<std::int64_t>(bytes) / 2 / s.channels, s.written, ringFrames});
    auto* out = static_cast<std::int16_t*>(buffer);
    for (std::int64_t f = 0; f < frames; ++f) {
        const std::int64_t slot = (s.written - frames + f) % ringFrames;
        std::memcpy(out + f * s.channels, s.history.data() + slot * s.channels,
                    static_cast<std::size_t>(s.channels) * sizeof(std::int16_t));
    }
    return static_cast<int>(frames * s.channels * 2);
}

}  // namespace vexa::sound
