#include "SaverEntry.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <vector>

#include "DialogsModule.h"
#include "Directories.h"
#include "FramePacer.h"
#include "FrameSink.h"
#include "FullScreenWnd.h"
#include "HostedWnd.h"
#include "Messages.h"
#include "MusicContinuity.h"
#include "MusicShare.h"
#include "PreviewHost.h"
#include "PrivateLibrary.h"
#include "ProcessStart.h"
#include "RecordProgress.h"
#include "SaverWnd.h"
#include "ShellOpen.h"

namespace {

constexpr int kDefaultWindowWidth = 800;
constexpr int kDefaultWindowHeight = 600;

// The Linux-only modes are started by hand: say why they cannot run.
// `onScreen`: SDL falls back to a driver that shows nothing when there is no
// display; a show meant to be seen must not then run on unseen.
bool VideoForMode(const char* mode, bool onScreen = false) {
    std::string why;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
    } else if (onScreen) {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            const char* display = std::getenv("DISPLAY");
            why = display && *display ? std::string("can't open display ") + display
                                      : std::string("DISPLAY is not set");
        }
    }
    if (why.empty()) return true;
    vexa::ShowMessage(std::string("Can't ") + mode + ":\nno display to draw on (" + why + ").",
                      vexa::MessageIcon::Error);
    return false;
}

// A note for whoever reads standard error (the daemon's log).
void Note(const std::string& text) { std::fprintf(stderr, "Vexa Saver: %s\n", text.c_str()); }

// VEXA_LIVE_LOG names a file for a line per frame with the live particles:
// a debugging aid, for live shows and recordings alike.
std::string LiveLogPath() {
    const char* log = std::getenv("VEXA_LIVE_LOG");
    return log ? log : "";
}

// The X connection SDL draws `window` on; null on another system.
void* XDisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

// The shows a person watches carry their music on into the next show (a
// recording never does).
MusicRoute LiveRoute() {
    MusicRoute route;
    route.statePath = MusicStatePath();
    route.liveLogPath = LiveLogPath();
    return route;
}

// VEXA_FRAME_LOG=FILE: one line per frame of a live show, for measuring
// the pacing from outside: the monotonic clock at the frame's start and the
// show's elapsed time (seconds), and 1 when a picture was drawn, else 0.
class CFrameLog {
public:
    explicit CFrameLog(const char* path) {
        if (path && *path) m_file = std::fopen(path, "w");
    }
    ~CFrameLog() {
        if (m_file) std::fclose(m_file);
    }
    CFrameLog(const CFrameLog&) = delete;
    CFrameLog& operator=(const CFrameLog&) = delete;

    void Frame(Nanoseconds start, float elapsed, bool drawn) {
        if (!m_file) return;
        std::fprintf(m_file, "%.6f %.6f %d\n", static_cast<double>(start) / 1e9,
                     static_cast<double>(elapsed), drawn ? 1 : 0);
        std::fflush(m_file);  // read while the show runs
    }

private:
    std::FILE* m_file = nullptr;
};

}  // namespace

CSaverEntry::CSaverEntry() = default;

CSaverEntry::~CSaverEntry() {
    DestroyWindows();
    m_host.reset();
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void CSaverEntry::RunConfigure() {
    namespace dialogs = vexa::dialogs;
    std::string error;
    const std::unique_ptr<vexa::SharedLibrary> module = vexa::LoadModule(
        dialogs::kModuleFileName, dialogs::kInterfaceSymbol, dialogs::kModuleInterface, error);
    const auto run =
        module ? reinterpret_cast<dialogs::RunFn>(module->Symbol(dialogs::kRunSymbol)) : nullptr;
    if (!run) {
        vexa::ShowMessage("Can't show the settings:\nthe settings dialogs " +
                              (error.empty() ? std::string(dialogs::kModuleFileName) : error) + ".",
                          vexa::MessageIcon::Error);
        return;
    }
    run();
}

bool CSaverEntry::CreatePreview(const ShowConfig& given, std::uint64_t parent) {
    ShowConfig config = given;
    config.Sound = 0;  // a preview never opens the sound device
    if (parent == 0) return false;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    auto host = std::make_unique<CPreviewHost>();
    if (!host->Open(parent)) return false;
    SaverWindowParams params;
    params.name = "Preview";
    params.foreignWindow = host->Child();
    params.width = host->Width();
    params.height = host->Height();
    auto wnd = std::make_unique<CSaverWnd>(config);
    if (!wnd->Create(params)) return false;
    m_host = std::move(host);
    m_main = std::move(wnd);
    return true;
}

bool CSaverEntry::CreateFullScreen(const ShowConfig& config) {
    // On a Wayland desktop the show runs natively, unless the user chose a
    // video driver; XWayland only where that fails.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (!wayland || !*wayland || (chosen && *chosen)) {
        if (!VideoForMode("run full screen", true)) return false;
        return CreateFullScreenWindows(config);
    }
    std::string why;
    {
        vexa::CMessageCapture quiet;  // what fails here is said once XWayland runs the show
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            why = SDL_GetError();
        } else if (CreateFullScreenWindows(config)) {
            const std::size_t outputs = 1 + m_others.size();
            Note("the show runs natively on Wayland (" + std::to_string(outputs) +
                 (outputs == 1 ? " output)" : " outputs)"));
            return true;
        } else {
            why = quiet.Text().empty() ? SDL_GetError() : quiet.Text();
        }
    }
    DestroyWindows();
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        vexa::ShowMessage("Can't run full screen:\nWayland failed (" + why +
                              ") and there is no XWayland (DISPLAY is not set).",
                          vexa::MessageIcon::Error);
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (!VideoForMode("run full screen", true) || !CreateFullScreenWindows(config)) return false;
    Note("the show runs through XWayland: native Wayland failed (" + why + ")");
    return true;
}

bool CSaverEntry::CreateFullScreenWindows(const ShowConfig& config) {
    const int displays = std::max(1, SDL_GetNumVideoDisplays());
    const bool several = displays > 1;
    MusicRoute route = LiveRoute();
    // One music: the first window plays it and publishes its level, the
    // others follow (silent, and on their own without the block).
    if (several && config.Sound != 0) {
        const std::string own = vexa::RuntimeDir();
        if (!own.empty() &&
            m_share.Open(CMusicShare::PathFor(own, "show-" + std::to_string(getpid()))))
            route.share = &m_share;
    }
    for (int i = 0; i < displays; ++i) {
        ShowConfig own = config;
        if (i > 0) own.FullScreen = 0;  // the display mode switches on the first monitor only
        auto wnd = std::make_unique<CFullScreenWnd>(own, i);
        MusicRoute r = route;
        r.follow = i > 0;
        wnd->SetMusicRoute(r);
        wnd->SetOneOfSeveral(several);
        if (!wnd->CreateFullScreen(!several)) return false;
        if (i == 0) {
            m_fullScreen = wnd.get();
            m_main = std::move(wnd);
        } else {
            m_others.push_back(std::move(wnd));
        }
    }
    return true;
}

bool CSaverEntry::AllAlive() const {
    if (!m_main || !m_main->IsAlive()) return false;
    for (const auto& wnd : m_others)
        if (!wnd->IsAlive()) return false;
    return true;
}

void CSaverEntry::DestroyWindows() {
    // The followers first: the music's owner keeps its place last.
    m_others.clear();
    m_fullScreen = nullptr;
    m_main.reset();
    m_share.Close();
}

bool CSaverEntry::CreateWindowed(const ShowConfig& config, int width, int height,
                                 bool showFps) {
    if (!VideoForMode("open a window", true)) return false;
    SaverWindowParams params;
    params.width = width > 0 ? width : kDefaultWindowWidth;
    params.height = height > 0 ? height : kDefaultWindowHeight;
    params.sdlFlags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    params.closeOnKey = true;
    params.showFps = showFps;
    auto wnd = std::make_unique<CSaverWnd>(config);
    wnd->SetMusicRoute(LiveRoute());
    if (!wnd->Create(params)) return false;
    m_main = std::move(wnd);
    return true;
}

bool CSaverEntry::CreateHosted(const ShowConfig& given, std::uint64_t window, bool showFps) {
    ShowConfig config = given;
    // Nobody can click a message box away behind the host's window: the host
    // shows standard error instead.
    setenv("VEXA_MESSAGES", "stderr", 1);
    if (window == 0) {
        const char* given = std::getenv("XSCREENSAVER_WINDOW");
        std::string why = "XSCREENSAVER_WINDOW is not set";
        if (given && *given) {
            // Quoted as given, but kept to one short line.
            std::string shown(given, strnlen(given, 40));
            for (char& c : shown)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
            why = "XSCREENSAVER_WINDOW is set, but \"" + shown + "\" is not a window id";
        }
        vexa::ShowMessage("Can't find the screen saver's window:\n" + why +
                              " (--root is for XScreenSaver; use /s for a full-screen show).",
                          vexa::MessageIcon::Error);
        return false;
    }
    // A host that strips the environment (as some do) still leaves the
    // user's sound server to be found.
    const std::string runtimeDir = UserRuntimeDir(std::getenv("XDG_RUNTIME_DIR"), getuid());
    if (!runtimeDir.empty()) setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 0);
    // The host decides about blanking and power saving, not the show.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (!VideoForMode("draw into the screen saver's window")) return false;
    SDL_EnableScreenSaver();
    if (IsRootWindow(window)) {
        vexa::ShowMessage("Can't draw into the root window itself:\ngive the window of a screen "
                          "saver.",
                          vexa::MessageIcon::Error);
        return false;
    }
    auto host = std::make_unique<CPreviewHost>();
    if (!host->Open(window)) {
        char text[96];
        std::snprintf(text, sizeof text, "Can't draw into window 0x%llx:\nthere is no such window.",
                      static_cast<unsigned long long>(window));
        vexa::ShowMessage(text, vexa::MessageIcon::Error);
        return false;
    }
    SaverWindowParams params;
    params.foreignWindow = host->Child();
    params.width = host->Width();
    params.height = host->Height();
    params.showFps = showFps;
    auto wnd = std::make_unique<CHostedWnd>(config);
    // One show per display plays sound; the others follow its music.
    if (config.Sound != 0) {
        const char* display = std::getenv("DISPLAY");
        // The lock and the shared block live where no other account can
        // take them first.
        std::string why;
        const std::string own = vexa::RuntimeDir(&why);
        if (own.empty())
            std::fprintf(stderr, "vexa-saver: every copy plays its own sound: %s\n", why.c_str());
        wnd->ShareSound(
            SoundLockPath(own, display),
            own.empty() ? std::string() : CMusicShare::PathFor(own, DisplayKey(display)),
            LiveRoute());
    } else {
        wnd->SetMusicRoute(LiveRoute());
    }
    if (!wnd->Create(params)) return false;
    m_host = std::move(host);
    m_main = std::move(wnd);
    return true;
}

bool CSaverEntry::Record(const ShowConfig& config, const RecordOptions& options) {
    if (options.fps <= 0 || options.width <= 0 || options.height <= 0 ||
        !(options.seconds > 0.0)) {
        vexa::ShowMessage("Can't record:\nseconds, frame rate and size must be positive.",
                          vexa::MessageIcon::Error);
        return false;
    }
    // The sound is mixed off line: OpenAL Soft is not to look for the
    // user's sound server (a test connection that may start one and leaves
    // its files in $TMPDIR). Set while this is the only thread.
    setenv("ALSOFT_DRIVERS", "null", 1);
    // A folder gets PNG frames and sound.wav, a video file both in one.
    std::string error;
    std::unique_ptr<vexa::record::IFrameSink> sink =
        vexa::record::MakeFrameSink(options.dir, error);
    if (!sink || !sink->Open({options.width, options.height, options.fps})) {
        vexa::ShowMessage(sink ? sink->Error() : error, vexa::MessageIcon::Error);
        return false;
    }
    if (!VideoForMode("record")) return false;
    CSaverWnd wnd(config);
    CShowSound::Options sound;
    sound.record = true;
    wnd.SetSoundOptions(sound);
    MusicRoute route;
    route.liveLogPath = LiveLogPath();
    wnd.SetMusicRoute(route);
    SaverWindowParams params;
    params.width = options.width;
    params.height = options.height;
    params.offscreen = true;
    if (!wnd.Create(params)) return false;
    // The sound track, when the show has sound: each frame's samples go to
    // the sink as they are made.
    if (const auto recorded = wnd.Session()->Sound().Recorded();
        recorded && !sink->StartSound({recorded->rate, recorded->channels, recorded->bits})) {
        vexa::ShowMessage(sink->Error(), vexa::MessageIcon::Error);
        return false;
    }

    const long frames = std::lround(options.seconds * options.fps);
    const double step = 1.0 / options.fps;
    auto progress = vexa::record::CRecordProgress::ForStandardError(frames);
    std::vector<std::uint8_t> pixels;
    bool stopped = false;
    bool failed = false;
    long done = 0;
    while (done < frames) {
        SDL_Event event;
        while (vexa::PollEvent(&event))
            if (event.type == SDL_QUIT) stopped = true;
        if (stopped) break;
        // A fixed step: frame k shows the show k / fps seconds after its start.
        wnd.PaintAt(static_cast<float>(static_cast<double>(done) / options.fps));
        const std::span<const std::int16_t> samples = wnd.RenderRecordedSound(step);
        int w = 0, h = 0;
        if ((!samples.empty() && !sink->AddSound(samples)) || !wnd.ReadPixels(pixels, w, h, true) ||
            !sink->AddFrame(pixels)) {
            failed = true;
            break;
        }
        progress.Update(++done);
    }
    // A recording that was stopped keeps what it has.
    wnd.DestroyWindow();
    const bool finished = sink->Finish() && !failed;
    progress.Finish(done, stopped || !finished);
    if (!finished) {
        vexa::ShowMessage(sink->Error().empty()
                              ? "Can't record:\nthe show's picture cannot be read back."
                              : sink->Error(),
                          vexa::MessageIcon::Error);
        return false;
    }
    return !stopped;
}

ShowExit CSaverEntry::RunMessageLoop(const FrameCap& cap) {
    ShowExit exit;
    CFrameLog log(std::getenv("VEXA_FRAME_LOG"));
    CFramePacer pacer;
    const Nanoseconds period =
        CFramePacer::PeriodFor(cap.For(m_main && m_main->SoftwareRenderer()));
    // Drawing into another program's window: what the frames and the
    // tear-down do to it once its owner destroyed it must not end the
    // program. Only errors about that window are taken, until the end of
    // the show; one sync then collects the last of them.
    std::optional<CForeignWindowCalls> foreign;
    if (m_host && m_main)
        foreign.emplace(XDisplayOf(m_main->Window()),
                        std::initializer_list<std::uint64_t>{m_host->Parent(), m_host->Child()});
    while (AllAlive()) {
        SDL_Event event;
        while (vexa::PollEvent(&event)) {
            m_main->DispatchEvent(event);
            for (const auto& wnd : m_others) wnd->DispatchEvent(event);
        }
        if (m_host) {
            if (!m_host->Poll()) {
                m_main->MarkSurfaceLost();
                m_main->DestroyWindow();
                break;
            }
            m_main->SetSurfaceSize(m_host->Width(), m_host->Height());
            m_main->SetSurfaceVisible(m_host->Visible());
        }
        if (!AllAlive()) break;
        int w = 0, h = 0;
        m_main->GetSurfaceSize(w, h);
        bool visible = m_main->SurfaceVisible() && w > 0 && h > 0;
        for (const auto& wnd : m_others) visible = visible || wnd->SurfaceVisible();
        pacer.SetVisible(visible);

        const Nanoseconds now = MonotonicNow();
        if (!pacer.IsDue(now)) {
            WaitForFrame(pacer.Due(), visible);
            continue;  // events first: they may have ended the show or shown the window
        }
        pacer.FrameStarted(now, period);
        // The show steps by the interval between frame starts, as measured.
        const bool drawn = m_main->OnPaint(now);
        for (const auto& wnd : m_others) wnd->OnPaint(now);
        pacer.FrameEnded(MonotonicNow());
        if (const CShowSession* session = m_main->Session())
            log.Frame(now, session->Clock().Elapsed(), drawn);
    }
    if (m_fullScreen) exit.openSite = m_fullScreen->OpenSiteOnExit();
    for (const auto& wnd : m_others) exit.openSite = exit.openSite || wnd->OpenSiteOnExit();
    DestroyWindows();
    foreign.reset();
    m_host.reset();
    return exit;
}

void CSaverEntry::WaitForFrame(Nanoseconds due, bool visible) {
    // In view, a precise sleep; events wait for the next frame (a period at most).
    if (visible) {
        SleepUntil(due);
        return;
    }
    // Out of view, the notice that it shows again ends the wait early.
    if (m_host) {
        if (!m_host->Pending()) SleepUntil(due, m_host->ConnectionFd());
        return;
    }
    const Nanoseconds left = due - MonotonicNow();
    if (left <= 0) return;
    SDL_Event event;
    const int ms = static_cast<int>((left + 999'999) / 1'000'000);
    if (SDL_WaitEventTimeout(&event, ms)) m_main->DispatchEvent(event);
}

void CSaverEntry::OpenUrl(const std::string& url) { vexa::OpenWithDesktop(url); }
