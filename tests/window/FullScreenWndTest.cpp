// The full-screen window, its display modes and password step, and the pieces
// of the hosted show, on an X server of this test's own: the windows here
// cover the screen and take the focus, which must not disturb other tests.
#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "DisplayModes.h"
#include "FpsCounter.h"
#include "FullScreenWnd.h"
#include "HostedWnd.h"
#include "PasswordProvider.h"
#include "PreviewHost.h"
#include "SaverApp.h"
#include "SaverEntry.h"
#include "SystemSaverSettings.h"
#include "WindowTestSupport.h"
#include "XServer.h"

// Last: Xlib's macros (None, Bool, ...) clash with the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

// One X server for the whole program, up before SDL first looks for a display.
class OwnXServer : public testing::Environment {
public:
    void SetUp() override {
        setenv("VEXA_MESSAGES", "stderr", 1);
        // ~/.xscreensaver of the machine must not change the threshold here.
        setenv("HOME", "/nonexistent-vexa-test-home", 1);
        if (!CTestXServer::Available() || !m_server.Start("640x480x24")) return;
        setenv("DISPLAY", m_server.Display().c_str(), 1);
        s_ready = true;
    }
    void TearDown() override {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_server.Stop();
    }
    static bool s_ready;

private:
    CTestXServer m_server;
};
bool OwnXServer::s_ready = false;

const testing::Environment* const kServer = testing::AddGlobalTestEnvironment(new OwnXServer);

#define NEEDS_X_SERVER() \
    if (!OwnXServer::s_ready) GTEST_SKIP() << "needs Xvfb (" << CTestXServer::kXvfb << ")"

SDL_DisplayMode Mode(int w, int h, Uint32 format, int refresh = 60) {
    SDL_DisplayMode m{};
    m.w = w;
    m.h = h;
    m.format = format;
    m.refresh_rate = refresh;
    return m;
}

class CFakeDisplay final : public IDisplayModes {
public:
    std::vector<SDL_DisplayMode> modes;
    bool accepts = true;
    SDL_DisplayMode desktop = Mode(640, 480, SDL_PIXELFORMAT_RGB888);
    int modeLists = 0;
    int switches = 0;
    int restores = 0;
    SDL_DisplayMode switched{};

    std::vector<SDL_DisplayMode> Modes() override {
        ++modeLists;
        return modes;
    }
    bool Test(const SDL_DisplayMode&) override { return accepts; }
    SDL_DisplayMode Desktop() override { return desktop; }
    SDL_Rect Bounds() override { return {0, 0, desktop.w, desktop.h}; }
    void Switch(SDL_Window*, const SDL_DisplayMode& mode) override {
        ++switches;
        switched = mode;
    }
    void Restore(SDL_Window* window) override {
        if (window) ++restores;
    }
};

// Answers in turn (verified once they run out); `during` runs while it asks,
// as the input a real dialog would let through.
class CTestPasswords final : public vexa::IPasswordProvider {
public:
    std::vector<bool> answers;
    std::function<void()> during;
    int asked = 0;

    bool VerifyPassword(std::uint64_t) override {
        ++asked;
        if (during) during();
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// Counts the windows it makes; can fail the context as a broken driver would.
class CTestFullScreenWnd final : public CFullScreenWnd {
public:
    using CFullScreenWnd::CFullScreenWnd;
    int windowsMade = 0;
    bool noContext = false;

protected:
    SDL_Window* CreateGlWindow(const SaverWindowParams& params) override {
        ++windowsMade;
        return CFullScreenWnd::CreateGlWindow(params);
    }
    SDL_GLContext CreateContext() override {
        return noContext ? nullptr : CFullScreenWnd::CreateContext();
    }
};

class FullScreen : public testing::Test {
protected:
    void SetUp() override {
        settings = QuietSettings(1);
        settings.FullScreen = 0;
    }

    bool Create() {
        // Nothing left over from an earlier window.
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            SDL_PumpEvents();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
        wnd = std::make_unique<CTestFullScreenWnd>(Resolve(settings, 7u), passwords, display);
        return wnd->CreateFullScreen();
    }
    // Creates the show and lets the events of its start pass.
    void Start() {
        ASSERT_TRUE(Create());
        Pump();
        ASSERT_TRUE(wnd->IsAlive()) << "the start alone ended the show";
        wnd->m_passwordDelay = 0;
        wnd->m_startTick = SDL_GetTicks() - 10000;  // past any grace period
    }
    // Delivers the queued events, as the message loop does between frames.
    void Pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) wnd->HandleEvent(e);
    }
    void Send(const SDL_Event& e) {
        wnd->HandleEvent(e);
        Pump();
    }
    static SDL_Event Key(SDL_Keycode key) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        return e;
    }
    static SDL_Event Click(Uint8 button, int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = button;
        e.button.state = SDL_PRESSED;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    SDL_Event WindowEvent(SDL_WindowEventID id) const {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = id;
        e.window.windowID = wnd ? SDL_GetWindowID(wnd->Window()) : 0;
        return e;
    }
    SDL_Event MoveBy(int dx, int dy) const {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(wnd->Window(), &wx, &wy);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = wnd->m_startCursor.x - wx + dx;
        e.motion.y = wnd->m_startCursor.y - wy + dy;
        return e;
    }

    Settings settings;
    CFakeDisplay display;
    CTestPasswords passwords;
    std::unique_ptr<CTestFullScreenWnd> wnd;
};

TEST(SiteLink, AreaIsTruncatedFromTheWindowSize) {
    struct Case {
        int w, h, left, top, right, bottom;
    };
    for (const Case& c : {Case{1024, 768, 768, 652, 972, 748}, Case{640, 480, 480, 408, 608, 468},
                          Case{1, 1, 0, 0, 0, 0}, Case{1920, 1080, 1440, 918, 1824, 1053}}) {
        const SiteLinkRect r = SiteLinkArea(c.w, c.h);
        EXPECT_EQ(r.left, c.left) << c.w;
        EXPECT_EQ(r.top, c.top) << c.w;
        EXPECT_EQ(r.right, c.right) << c.w;
        EXPECT_EQ(r.bottom, c.bottom) << c.w;
    }
    const SiteLinkRect r = SiteLinkArea(1024, 768);
    EXPECT_TRUE(r.Contains(768, 652));
    EXPECT_TRUE(r.Contains(971, 747));
    EXPECT_FALSE(r.Contains(972, 700));
    EXPECT_FALSE(r.Contains(800, 748));
    EXPECT_FALSE(r.Contains(767, 700));
    EXPECT_FALSE(r.Contains(800, 651));
}

TEST(DisplayModes, FirstMatchInListOrderWith24BitColourIn32BitPixelsAs32) {
    EXPECT_EQ(ModeBitsPerPixel(SDL_PIXELFORMAT_RGB888), 32);
    EXPECT_EQ(ModeBitsPerPixel(SDL_PIXELFORMAT_ARGB8888), 32);
    EXPECT_EQ(ModeBitsPerPixel(SDL_PIXELFORMAT_RGB24), 24);
    EXPECT_EQ(ModeBitsPerPixel(SDL_PIXELFORMAT_RGB565), 16);

    const std::vector<SDL_DisplayMode> modes = {
        Mode(1280, 1024, SDL_PIXELFORMAT_RGB888, 75), Mode(640, 480, SDL_PIXELFORMAT_RGB565, 60),
        Mode(640, 480, SDL_PIXELFORMAT_RGB888, 75), Mode(640, 480, SDL_PIXELFORMAT_RGB888, 60)};
    const auto found = FindDisplayMode(modes, 640, 480, 32);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->refresh_rate, 75);  // the first of the two; the rate is not asked for
    EXPECT_EQ(FindDisplayMode(modes, 640, 480, 16)->format,
              static_cast<Uint32>(SDL_PIXELFORMAT_RGB565));
    EXPECT_FALSE(FindDisplayMode(modes, 640, 480, 24));
    EXPECT_FALSE(FindDisplayMode(modes, 1280, 1024, 16));
    EXPECT_FALSE(FindDisplayMode({}, 640, 480, 32));
}

TEST(SystemSaverSettings, PointerHysteresisFromTheXScreenSaverFile) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"timeout:\t0:10:00\npointerHysteresis:\t10\nlock:\tFalse\n", 10},
        {"pointerHysteresis: 0\n", 0},
        {"  pointerHysteresis :  25  \r\n", 25},
        {"pointerHysteresis: 5\npointerHysteresis: 7\n", 7},  // the later one wins
        {"timeout: 0:10:00\n", std::nullopt},
        {"pointerHysteresis: -4\n", std::nullopt},
        {"pointerHysteresis: lots\n", std::nullopt},
        {"pointerHysteresis: 12px\n", std::nullopt},
        // A line continued from the programs list is not a setting of its own.
        {"programs: \\\n  pointerHysteresis: 40 \\n\\\n\nmode: one\n", std::nullopt},
        {"", std::nullopt},
        // Read as XScreenSaver reads its file: names in any case, comment
        // lines left out, a backslash joining two lines.
        {"PointerHysteresis: 6\n", 6},
        {"pointerHysteresis: 5\n# pointerHysteresis: 8\n! pointerHysteresis: 9\n", 5},
        {"; pointerHysteresis: 8\n", std::nullopt},
        {"pointerHysteresis: 1\\\n2\n", 12},
    };
    for (const Case& c : cases) EXPECT_EQ(vexa::PointerHysteresis(c.text), c.value) << c.text;

    const fs::path file = fs::temp_directory_path() / ("vexa-xss-" + std::to_string(getpid()));
    std::ofstream(file) << "pointerHysteresis:\t9\n";
    EXPECT_EQ(vexa::ReadSystemSaverSettings(file.string()).mouseThreshold, 9);
    EXPECT_EQ(vexa::ReadSystemSaverSettings(file.string()).passwordDelay, 0);
    fs::remove(file);
    EXPECT_EQ(vexa::ReadSystemSaverSettings(file.string()).mouseThreshold, 3);
}

TEST(Passwords, LinuxVerifiesWithoutAsking) {
    EXPECT_TRUE(vexa::SystemPasswordProvider().VerifyPassword(0));
}

TEST_F(FullScreen, MissingModeShowsItsMessageAndMakesNoWindow) {
    NEEDS_X_SERVER();
    settings.FullScreen = 1;
    settings.ModeX = 1280;
    settings.ModeY = 1024;
    settings.ModeBpp = 16;
    display.modes = {Mode(640, 480, SDL_PIXELFORMAT_RGB888), Mode(1280, 1024, SDL_PIXELFORMAT_RGB888)};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Create());
    EXPECT_EQ(SaverMessages(testing::internal::GetCapturedStderr()),
              "Vexa Saver: Can't find configured display mode. This display has no 1280*1024 "
              "16bits mode: choose another one, or \"Default\" to keep the desktop's mode, in "
              "the Hardware settings (vexa-saver /c).\n");
    EXPECT_EQ(wnd->windowsMade, 0);
    EXPECT_EQ(display.switches, 0);
}

TEST_F(FullScreen, RefusedModeShowsTheSecondMessageAndMakesNoWindow) {
    NEEDS_X_SERVER();
    settings.FullScreen = 1;
    display.modes = {Mode(640, 480, SDL_PIXELFORMAT_RGB888)};
    display.accepts = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Create());
    EXPECT_EQ(SaverMessages(testing::internal::GetCapturedStderr()),
              "Vexa Saver: Unable to switch to configured display mode. The display refuses "
              "640*480 32bits: choose another one, or \"Default\" to keep the desktop's mode, "
              "in the Hardware settings (vexa-saver /c).\n");
    EXPECT_EQ(wnd->windowsMade, 0);
    EXPECT_EQ(display.switches, 0);
}

TEST_F(FullScreen, FoundModeIsSwitchedToAndRestoredWhenTheWindowGoes) {
    NEEDS_X_SERVER();
    settings.FullScreen = 1;
    settings.ModeX = 320;
    settings.ModeY = 240;
    display.modes = {Mode(640, 480, SDL_PIXELFORMAT_RGB888, 60),
                     Mode(320, 240, SDL_PIXELFORMAT_RGB888, 85),
                     Mode(320, 240, SDL_PIXELFORMAT_RGB888, 60)};
    ASSERT_TRUE(Create());
    EXPECT_EQ(display.switches, 1);
    EXPECT_EQ(display.switched.refresh_rate, 85);
    int w = 0, h = 0;
    SDL_GetWindowSize(wnd->Window(), &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(display.restores, 0);
    wnd->DestroyWindow();
    EXPECT_EQ(display.restores, 1);
}

TEST_F(FullScreen, FailureAfterTheSwitchRestoresTheDesktopMode) {
    NEEDS_X_SERVER();
    settings.FullScreen = 1;
    display.modes = {Mode(640, 480, SDL_PIXELFORMAT_RGB888)};
    wnd = std::make_unique<CTestFullScreenWnd>(Resolve(settings, 7u), passwords, display);
    wnd->noContext = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(wnd->CreateFullScreen());
    EXPECT_EQ(SaverMessages(testing::internal::GetCapturedStderr()),
              "Vexa Saver: Can't initialize OpenGL: Try another display mode.\n");
    EXPECT_EQ(display.switches, 1);
    EXPECT_EQ(display.restores, 1);
    EXPECT_FALSE(wnd->IsAlive());
}

TEST_F(FullScreen, DesktopModeStaysWithoutFullScreenSetting) {
    NEEDS_X_SERVER();
    display.modes = {Mode(640, 480, SDL_PIXELFORMAT_RGB888)};
    Start();
    EXPECT_EQ(display.modeLists, 0);
    EXPECT_EQ(display.switches, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(wnd->Window(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The desktop's own screen saver stays off while the show runs.
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    EXPECT_EQ(wnd->m_mouseThreshold, 3);
    wnd->DestroyWindow();
    EXPECT_EQ(display.restores, 0);
}

TEST_F(FullScreen, KeysClicksAndFocusLossEndTheShowAfterTheCurrentEvent) {
    NEEDS_X_SERVER();
    const SDL_Event inputs[] = {Key(SDLK_a),
                                Key(SDLK_LSHIFT),
                                Key(SDLK_RCTRL),
                                Key(SDLK_LGUI),
                                Click(SDL_BUTTON_MIDDLE, 5, 5),
                                Click(SDL_BUTTON_RIGHT, 5, 5),
                                Click(SDL_BUTTON_LEFT, 5, 5),
                                SDL_Event{}};  // the loss of the focus, made for each window
    int closes = 0;
    for (SDL_Event input : inputs) {
        Start();
        if (input.type == 0) input = WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        wnd->HandleEvent(input);
        // Posted, not handled at once.
        EXPECT_EQ(wnd->m_closeRequested, 1);
        EXPECT_TRUE(wnd->IsAlive());
        Pump();
        EXPECT_FALSE(wnd->IsAlive()) << "event type " << input.type;
        // Past the grace period every close takes the password step once.
        EXPECT_EQ(passwords.asked, ++closes);
    }
}

TEST_F(FullScreen, WindowManagerCloseAloneIsIgnored) {
    NEEDS_X_SERVER();
    Start();
    Send(WindowEvent(SDL_WINDOWEVENT_CLOSE));
    EXPECT_TRUE(wnd->IsAlive());
    EXPECT_EQ(wnd->m_closeRequested, 0);
    // Wheel turns and releases end nothing either.
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    Send(wheel);
    SDL_Event release = Click(SDL_BUTTON_LEFT, 5, 5);
    release.type = SDL_MOUSEBUTTONUP;
    Send(release);
    EXPECT_TRUE(wnd->IsAlive());
}

TEST_F(FullScreen, MouseMovesBeyondTheThresholdEndTheShow) {
    NEEDS_X_SERVER();
    struct Case {
        int threshold, dx, dy;
        bool ends;
    };
    for (const Case& c : {Case{3, 3, -3, false}, Case{3, 4, 0, true}, Case{3, 0, -4, true},
                          Case{10, 10, 10, false}, Case{10, -11, 0, true}, Case{0, 1, 0, true}}) {
        Start();
        wnd->m_mouseThreshold = c.threshold;
        Send(MoveBy(c.dx, c.dy));
        EXPECT_EQ(wnd->IsAlive(), !c.ends) << c.threshold << " " << c.dx << "," << c.dy;
    }
}

TEST_F(FullScreen, LeftClickMarksTheSiteLinkAndALaterClickElsewhereClearsIt) {
    NEEDS_X_SERVER();
    const SiteLinkRect area = SiteLinkArea(640, 480);
    Start();
    passwords.answers = {false, false};  // keep the show going between the clicks
    Send(Click(SDL_BUTTON_LEFT, area.left, area.top));
    EXPECT_TRUE(wnd->OpenSiteOnExit());
    Send(Click(SDL_BUTTON_LEFT, area.left - 1, area.top));
    EXPECT_FALSE(wnd->OpenSiteOnExit());
    Send(Click(SDL_BUTTON_LEFT, area.right - 1, area.bottom - 1));
    EXPECT_TRUE(wnd->OpenSiteOnExit());
    EXPECT_FALSE(wnd->IsAlive());
    // A middle click elsewhere leaves the mark as it was.
    Start();
    passwords.answers = {false};
    Send(Click(SDL_BUTTON_LEFT, area.left, area.top));
    Send(Click(SDL_BUTTON_MIDDLE, 0, 0));
    EXPECT_TRUE(wnd->OpenSiteOnExit());
}

TEST_F(FullScreen, NoPasswordWithinTheGracePeriod) {
    NEEDS_X_SERVER();
    Start();
    wnd->m_passwordDelay = 3600;
    wnd->m_startTick = SDL_GetTicks();
    passwords.answers = {false};
    Send(Key(SDLK_SPACE));
    EXPECT_FALSE(wnd->IsAlive());
    EXPECT_EQ(passwords.asked, 0);
}

TEST_F(FullScreen, RefusedPasswordKeepsTheShowAndTheMarkAndAsksAgain) {
    NEEDS_X_SERVER();
    Start();
    passwords.answers = {false, true};
    const SiteLinkRect area = SiteLinkArea(640, 480);
    Send(Click(SDL_BUTTON_LEFT, area.left + 1, area.top + 1));
    EXPECT_EQ(passwords.asked, 1);
    EXPECT_TRUE(wnd->IsAlive());
    EXPECT_EQ(wnd->m_closeRequested, 1);
    EXPECT_EQ(wnd->m_passwordCheckActive, 0);
    EXPECT_TRUE(wnd->OpenSiteOnExit());
    // The cursor position after the step is the new start: no move ends the show by itself.
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    EXPECT_EQ(wnd->m_startCursor.x, x);
    EXPECT_EQ(wnd->m_startCursor.y, y);

    // With the mark still set, the window manager's close now takes the
    // password step like the window's own; the verified password ends the show.
    Send(WindowEvent(SDL_WINDOWEVENT_CLOSE));
    EXPECT_EQ(passwords.asked, 2);
    EXPECT_FALSE(wnd->IsAlive());
    EXPECT_TRUE(wnd->OpenSiteOnExit());
}

TEST_F(FullScreen, InputDuringThePasswordStepEndsNothing) {
    NEEDS_X_SERVER();
    Start();
    passwords.answers = {false};
    passwords.during = [this] {
        EXPECT_EQ(wnd->m_passwordCheckActive, 1);
        // Input, a second posted close and a lost focus while the dialog is up.
        wnd->HandleEvent(Key(SDLK_a));
        wnd->HandleEvent(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
        Pump();
    };
    Send(Key(SDLK_RETURN));
    EXPECT_EQ(passwords.asked, 1);
    EXPECT_TRUE(wnd->IsAlive());
    Pump();
    EXPECT_TRUE(wnd->IsAlive());
    EXPECT_EQ(passwords.asked, 1);
}

TEST_F(FullScreen, SecondCloseWhileThePasswordIsAskedDoesNotGetPastIt) {
    NEEDS_X_SERVER();
    Start();
    passwords.answers = {false};
    passwords.during = [this] {
        // A close posted by an earlier input arrives while the dialog is up.
        wnd->OnClose();
    };
    Send(Key(SDLK_a));
    EXPECT_TRUE(wnd->IsAlive());
    EXPECT_EQ(passwords.asked, 1);
}

TEST_F(FullScreen, SignalQuitEndsTheShowWithoutThePasswordStep) {
    NEEDS_X_SERVER();
    Start();
    passwords.answers = {false};
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Send(quit);
    EXPECT_FALSE(wnd->IsAlive());
    EXPECT_EQ(passwords.asked, 0);
}

TEST_F(FullScreen, ThresholdComesFromTheXScreenSaverFile) {
    NEEDS_X_SERVER();
    const fs::path home = fs::temp_directory_path() / ("vexa-home-" + std::to_string(getpid()));
    fs::create_directories(home);
    std::ofstream(home / ".xscreensaver") << "mode:\tone\npointerHysteresis:\t40\n";
    const std::string oldHome = std::getenv("HOME");
    setenv("HOME", home.c_str(), 1);
    ASSERT_TRUE(Create());
    setenv("HOME", oldHome.c_str(), 1);
    fs::remove_all(home);
    EXPECT_EQ(wnd->m_mouseThreshold, 40);
    EXPECT_EQ(wnd->m_passwordDelay, 0);
}

TEST(FpsCounter, CountsFramesOverEachSecond) {
    CFpsCounter fps;
    EXPECT_EQ(fps.Text(), "FPS: 0.0");
    fps.Frame(5000);
    for (int i = 1; i <= 30; ++i) fps.Frame(5000 + i * 33);  // 30 frames in 990 ms
    EXPECT_EQ(fps.Text(), "FPS: 0.0");
    fps.Frame(6000);  // the 31st, at 1000 ms
    EXPECT_EQ(fps.Text(), "FPS: 31.0 32.3ms");
    for (int i = 1; i <= 12; ++i) fps.Frame(6000 + i * 125);  // 12 frames in 1.5 s
    EXPECT_EQ(fps.Text(), "FPS: 8.0 125.0ms");
}

class CCounterWnd final : public CSaverWnd {
public:
    using CSaverWnd::CSaverWnd;

protected:
    void DrawOverlay(int width, int height) override {
        vexa::DrawCornerText("FPS: 30.0 33.3ms", width, height);
    }
};

// White on black in the lower left corner; in a preview one screen pixel per
// font pixel (7 rows of text), larger on a large surface.
TEST(FpsCounter, TextIsDrawnWhiteOnBlackInTheLowerLeftCornerSizedForTheSurface) {
    NEEDS_X_SERVER();
    const struct {
        int width, height;
        int textRows;  // rows with white in them: 7 font rows of `scale` pixels
        int maxWidth;  // 16 glyphs of 6 font pixels, less the last gap
    } sizes[] = {{200, 150, 7, 95}, {320, 240, 7, 95}, {640, 480, 14, 190}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.height);
        Settings settings = QuietSettings(1);
        settings.Ground = 0;
        CCounterWnd wnd(Resolve(settings, 7u));
        SaverWindowParams params;
        params.offscreen = true;
        params.width = size.width;
        params.height = size.height;
        ASSERT_TRUE(wnd.Create(params));
        wnd.PaintAt(0.0f);
        std::vector<std::uint8_t> rgb;
        int w = 0, h = 0;
        ASSERT_TRUE(wnd.ReadPixels(rgb, w, h));
        int white = 0, whiteElsewhere = 0, top = -1, right = -1;
        for (int y = 0; y < h; ++y)  // bottom row first
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                if (p[0] != 255 || p[1] != 255 || p[2] != 255) continue;
                if (x < w / 2 && y < h / 4) {
                    ++white;
                    top = std::max(top, y);
                    right = std::max(right, x);
                } else {
                    ++whiteElsewhere;
                }
            }
        EXPECT_GT(white, 100);
        EXPECT_EQ(whiteElsewhere, 0);
        const int margin = size.textRows == 7 ? 4 : 8;
        EXPECT_EQ(top, margin + size.textRows - 1);
        EXPECT_EQ(right, margin + size.maxWidth - 1);
        // The additive blending the show relies on is back after the text.
        GLint blend = 0;
        glGetIntegerv(GL_BLEND, &blend);
        EXPECT_EQ(blend, GL_TRUE);
    }
}

TEST(SoundLock, OnlyOneShowPerDisplayTakesIt) {
    const fs::path dir = fs::temp_directory_path() / ("vexa-lock-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = SoundLockPath(dir.string(), ":5.1");
    EXPECT_EQ(path, (dir / "vexa-saver-sound-_5.lock").string());
    EXPECT_EQ(SoundLockPath(dir.string(), ":5"), path);  // the screen number does not count
    // Always in the user's private runtime directory; none without one.
    EXPECT_EQ(SoundLockPath("/run/user/7", "host/unix:12.0"),
              "/run/user/7/vexa-saver-sound-host_unix_12.lock");
    EXPECT_EQ(SoundLockPath("/run/user/7", nullptr), "/run/user/7/vexa-saver-sound-none.lock");
    EXPECT_EQ(SoundLockPath("", ":0"), "");
    {
        CSoundLock first, second;
        EXPECT_EQ(first.TryLock(path), CSoundLock::Result::Taken);
        EXPECT_EQ(second.TryLock(path), CSoundLock::Result::HeldByAnother);
    }
    CSoundLock again;
    EXPECT_EQ(again.TryLock(path), CSoundLock::Result::Taken);  // released with its holder
    // A link planted in its place is not followed.
    const std::string planted = (dir / "planted.lock").string();
    fs::create_symlink(dir / "elsewhere", planted);
    CSoundLock linked;
    EXPECT_EQ(linked.TryLock(planted), CSoundLock::Result::Failed);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    fs::remove_all(dir);
}

TEST(RuntimeDir, StrippedEnvironmentFindsTheUsersOwnPrivateDirectory) {
    const fs::path base = fs::temp_directory_path() / ("vexa-run-" + std::to_string(getpid()));
    const uid_t uid = getuid();
    const fs::path mine = base / std::to_string(uid);
    fs::create_directories(mine);
    EXPECT_EQ(UserRuntimeDir("/run/user/77", uid, base.string()), "/run/user/77");
    fs::permissions(mine, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(UserRuntimeDir(nullptr, uid, base.string()), mine.string());
    EXPECT_EQ(UserRuntimeDir("", uid, base.string()), mine.string());
    fs::permissions(mine, fs::perms::owner_all | fs::perms::others_read, fs::perm_options::replace);
    EXPECT_EQ(UserRuntimeDir(nullptr, uid, base.string()), "");  // not private
    EXPECT_EQ(UserRuntimeDir(nullptr, uid + 1, base.string()), "");  // none for that user
    fs::remove_all(base);
}

int g_programErrors = 0;
int ProgramHandler(Display*, XErrorEvent*) {
    ++g_programErrors;
    return 0;
}

// The host of a preview takes the X errors about the foreign window (which
// its owner may destroy at any moment) only while it works on it: errors of
// every other request still reach the program's own handler, which is set
// again as soon as each of the host's calls is done.
TEST(PreviewHost, TakesOnlyTheForeignWindowsErrorsAndGivesTheHandlerBack) {
    NEEDS_X_SERVER();
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    const XErrorHandler before = XSetErrorHandler(ProgramHandler);
    const auto handlerIsTheProgramsOwn = [] {
        return XSetErrorHandler(ProgramHandler) == ProgramHandler;
    };
    const auto requestFails = [&] {
        XWindowAttributes attr;
        XGetWindowAttributes(dpy, 0x7ffffff, &attr);  // no such window
        XSync(dpy, False);
    };
    {
        CPreviewHost none;
        EXPECT_FALSE(none.Open(0x7fffffe));
        EXPECT_TRUE(handlerIsTheProgramsOwn());
    }
    EXPECT_EQ(g_programErrors, 0) << "the foreign window's error reached the program";

    const Window parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 64, 48, 0, 0, 0);
    XMapWindow(dpy, parent);
    XSync(dpy, False);
    {
        CPreviewHost host;
        ASSERT_TRUE(host.Open(parent));
        EXPECT_TRUE(handlerIsTheProgramsOwn());
        requestFails();
        EXPECT_EQ(g_programErrors, 1) << "another request's error was swallowed";
        host.Poll();
        host.Pending();
        EXPECT_TRUE(handlerIsTheProgramsOwn());

        XDestroyWindow(dpy, parent);
        XSync(dpy, False);
        for (int i = 0; i < 500 && host.Poll(); ++i) usleep(10000);
        EXPECT_FALSE(host.Poll()) << "the parent's end went unnoticed";
        EXPECT_TRUE(handlerIsTheProgramsOwn());
    }
    EXPECT_TRUE(handlerIsTheProgramsOwn());
    requestFails();
    EXPECT_EQ(g_programErrors, 2);
    XSetErrorHandler(before);
    XCloseDisplay(dpy);
}

TEST(Hosted, DrawsIntoAChildOfTheHostsWindowAndLeavesBlankingToTheHost) {
    NEEDS_X_SERVER();
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    const Window host =
        XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 150, 0, 0, 0);
    XMapWindow(dpy, host);
    XSync(dpy, False);
    Settings settings = QuietSettings(1);
    {
        CSaverEntry entry;
        ASSERT_TRUE(entry.CreateHosted(Resolve(settings, 7u), host, true));
        EXPECT_TRUE(SDL_IsScreenSaverEnabled());
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        ASSERT_TRUE(XQueryTree(dpy, host, &root, &parent, &children, &count));
        EXPECT_EQ(count, 1u);
        if (children) XFree(children);
    }
    // The bare root window is never drawn into; nor is a window that is not there.
    {
        CSaverEntry entry;
        const ShowConfig config = Resolve(settings, 7u);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(entry.CreateHosted(config, DefaultRootWindow(dpy), false));
        EXPECT_FALSE(entry.CreateHosted(config, 0, false));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Vexa Saver: Can't draw into the root window itself:"), std::string::npos)
            << err;
        EXPECT_NE(err.find("Vexa Saver: Can't find the screen saver's window: XSCREENSAVER_WINDOW "
                           "is not set"),
                  std::string::npos)
            << err;
    }
    XDestroyWindow(dpy, host);
    XCloseDisplay(dpy);
}

}  // namespace
