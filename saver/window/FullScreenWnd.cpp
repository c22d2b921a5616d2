#include "FullScreenWnd.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "DisplayModes.h"
#include "Messages.h"
#include "PasswordProvider.h"
#include "SystemSaverSettings.h"

// Last: it brings in Xlib, whose macros (None among them) clash with names above.
#include <SDL_syswm.h>

namespace {

constexpr const char* kNoMode = "Can't find configured display mode.\n";
constexpr const char* kNoSwitch = "Unable to switch to configured display mode.\n";
// What to change, after either message: the mode is a setting of the Hardware dialog.
constexpr const char* kChangeMode =
    "choose another one, or \"Default\" to keep the desktop's mode, in the Hardware "
    "settings (vexa-saver /c).";

// The configured mode as the Hardware dialog shows it.
std::string ModeText(int x, int y, int bpp) {
    return std::to_string(x) + "*" + std::to_string(y) + " " + std::to_string(bpp) + "bits";
}

// The event RequestClose posts: queued behind the events already waiting.
Uint32 CloseEventType() {
    static const Uint32 type = [] {
        const Uint32 registered = SDL_RegisterEvents(1);
        return registered == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT)
                                                     : registered;
    }();
    return type;
}

std::uint64_t X11WindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<std::uint64_t>(info.info.x11.window);
}

}  // namespace

SiteLinkRect SiteLinkArea(int width, int height) {
    // Each product in double precision, truncated toward zero.
    SiteLinkRect r;
    r.left = static_cast<int>(width * 0.75);
    r.top = static_cast<int>(height * 0.85);
    r.right = static_cast<int>(width * 0.95);
    r.bottom = static_cast<int>(height * 0.975);
    return r;
}

CFullScreenWnd::CFullScreenWnd(const ShowConfig& config, int display)
    : CFullScreenWnd(config, vexa::SystemPasswordProvider(), SdlDisplayModes(display)) {}

CFullScreenWnd::CFullScreenWnd(const ShowConfig& config, vexa::IPasswordProvider& passwords,
                               IDisplayModes& display)
    : CSaverWnd(config), m_passwords(passwords), m_display(display) {}

CFullScreenWnd::~CFullScreenWnd() {
    // Here, not in the base, so that the display is switched back.
    DestroyWindow();
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        if (m_crossCursor) SDL_FreeCursor(m_crossCursor);
        if (m_arrowCursor) SDL_FreeCursor(m_arrowCursor);
    }
}

bool CFullScreenWnd::CreateFullScreen(bool vsync) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    m_switchMode = false;
    SDL_DisplayMode size = m_display.Desktop();
    if (Config().FullScreen == 1) {
        const std::optional<SDL_DisplayMode> mode = FindDisplayMode(
            m_display.Modes(), Config().ModeX, Config().ModeY, Config().ModeBpp);
        const std::string configured =
            ModeText(Config().ModeX, Config().ModeY, Config().ModeBpp);
        if (!mode) {
            vexa::ShowMessage(std::string(kNoMode) + "This display has no " + configured +
                                  " mode: " + kChangeMode,
                              vexa::MessageIcon::Error);
            return false;
        }
        if (!m_display.Test(*mode)) {
            vexa::ShowMessage(std::string(kNoSwitch) + "The display refuses " + configured +
                                  ": " + kChangeMode,
                              vexa::MessageIcon::Error);
            return false;
        }
        m_mode = *mode;
        m_switchMode = true;
        size = *mode;
    }
    // Only the window's own close ends the show: the window manager's close
    // of the last window must not turn into a quit (SDL_QUIT then means a signal).
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Every click ends the show, also one that comes with the focus.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const SDL_Rect bounds = m_display.Bounds();
    SaverWindowParams params;
    params.name = "Vexa Saver";
    params.x = bounds.x;
    params.y = bounds.y;
    params.width = size.w;
    params.height = size.h;
    params.vsync = vsync;
    if (Create(params)) return true;
    // A failure after the switch: the tear-down switches the display back.
    DestroyWindow();
    return false;
}

void CFullScreenWnd::RestoreDisplayMode() {
    if (Config().FullScreen == 1 && m_switchMode) m_display.Restore(m_window);
}

SDL_Window* CFullScreenWnd::CreateGlWindow(const SaverWindowParams& params) {
    // Hidden until it is full screen, so that the display switches once, as it shows.
    Uint32 flags =
        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
    if (!m_switchMode) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window =
        SDL_CreateWindow(params.name.c_str(), params.x, params.y, params.width, params.height, flags);
    if (!window) return nullptr;
    if (m_switchMode) m_display.Switch(window, m_mode);
    // The start cursor is where the pointer was before anybody saw the window.
    OnCreate();
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    vexa::SetMessageParent(window);
    return window;
}

void CFullScreenWnd::OnCreate() {
    m_passwordCheckActive = 0;
    m_closeRequested = 0;
    // The desktop's own screen saver and blanking stay off during the show,
    // unless whoever started it leaves them to the desktop (the daemon does).
    if (!SDL_GetHintBoolean(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, SDL_FALSE)) SDL_DisableScreenSaver();
    SDL_GetGlobalMouseState(&m_startCursor.x, &m_startCursor.y);
    const char* driver = SDL_GetCurrentVideoDriver();
    m_startCursorKnown = !(driver && std::strcmp(driver, "wayland") == 0);
    m_startTick = SDL_GetTicks();
    ReadSystemSaverSettings();
    if (!m_crossCursor) m_crossCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    if (!m_arrowCursor) m_arrowCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    SetCursor();
    SDL_ShowCursor(SDL_ENABLE);
}

void CFullScreenWnd::ReadSystemSaverSettings() {
    const vexa::SystemSaverSettings system =
        vexa::ReadSystemSaverSettings(vexa::XScreenSaverSettingsPath());
    m_passwordDelay = system.passwordDelay;
    m_mouseThreshold = system.mouseThreshold;
}

void CFullScreenWnd::OnDestroy() {
    vexa::SetMessageParent(nullptr);
    RestoreDisplayMode();
}

void CFullScreenWnd::SetCursor() {
    SDL_Cursor* cursor = m_passwordCheckActive ? m_arrowCursor : m_crossCursor;
    if (cursor) SDL_SetCursor(cursor);
}

void CFullScreenWnd::RequestClose() {
    m_closeRequested = 1;
    SDL_Event close{};
    close.type = CloseEventType();
    close.user.windowID = m_window ? SDL_GetWindowID(m_window) : 0;
    SDL_PushEvent(&close);
}

void CFullScreenWnd::HandleEvent(const SDL_Event& event) {
    if (!IsAlive()) return;
    const Uint32 id = SDL_GetWindowID(m_window);
    if (event.type == CloseEventType()) {
        if (event.user.windowID == id) OnClose();
        return;
    }
    switch (event.type) {
    case SDL_QUIT:
        // SIGTERM or SIGINT: not a close of the window; the show ends at once.
        DestroyWindow();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID != id) break;  // news of a window that is gone
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            OnClose();  // the window manager's close: ignored unless the window asked
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            if (m_oneOfSeveral)
                m_focusLostAt = SDL_GetTicks() | 1u;  // looked at before each frame
            else if (!m_passwordCheckActive)
                RequestClose();
        }
        break;
    case SDL_KEYDOWN:
        // Every key counts, modifier keys included.
        if (!m_passwordCheckActive) RequestClose();
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (m_passwordCheckActive || (event.button.windowID != 0 && event.button.windowID != id))
            break;
        if (event.button.button == SDL_BUTTON_LEFT)
            OnLButtonDown(event.button.x, event.button.y);
        else if (event.button.button == SDL_BUTTON_MIDDLE ||
                 event.button.button == SDL_BUTTON_RIGHT)
            RequestClose();
        break;
    case SDL_MOUSEMOTION: {
        // Another window of the show sees its own moves.
        if (m_passwordCheckActive || (event.motion.windowID != 0 && event.motion.windowID != id))
            break;
        int wx = 0, wy = 0;
        if (m_window) SDL_GetWindowPosition(m_window, &wx, &wy);
        if (!m_startCursorKnown) {
            m_startCursor = {wx + event.motion.x, wy + event.motion.y};
            m_startCursorKnown = true;
        } else if (MovedBeyondThreshold(wx + event.motion.x, wy + event.motion.y)) {
            RequestClose();
        }
        break;
    }
    default:
        break;
    }
}

void CFullScreenWnd::BeforeFrame() {
    if (m_focusLostAt == 0) return;
    // Another window of this show took the focus: nothing has ended.
    if (SDL_GetKeyboardFocus() != nullptr) {
        m_focusLostAt = 0;
    } else if (SDL_GetTicks() - m_focusLostAt >= kFocusGraceMs) {
        m_focusLostAt = 0;
        if (!m_passwordCheckActive) RequestClose();
    }
}

void CFullScreenWnd::OnLButtonDown(int x, int y) {
    int width = 0, height = 0;
    if (m_window) SDL_GetWindowSize(m_window, &width, &height);
    const bool inSiteLink = SiteLinkArea(width, height).Contains(x, y);
    m_openSiteOnExit = inSiteLink;
    RequestClose();
}

bool CFullScreenWnd::MovedBeyondThreshold(int screenX, int screenY) const {
    return std::abs(screenX - m_startCursor.x) > m_mouseThreshold ||
           std::abs(screenY - m_startCursor.y) > m_mouseThreshold;
}

void CFullScreenWnd::OnClose() {
    if (!IsAlive() || !m_closeRequested) return;
    // A second close posted before the first was handled must not get past
    // a password step that is still open.
    if (m_passwordCheckActive) return;
    const std::uint32_t elapsed = SDL_GetTicks() - m_startTick;
    const std::uint32_t delay = static_cast<std::uint32_t>(m_passwordDelay) * 1000u;
    if (elapsed > delay && !VerifyPassword()) return;  // refused: the show goes on
    DestroyWindow();
}

bool CFullScreenWnd::VerifyPassword() {
    m_passwordCheckActive = 1;
    SetCursor();
    const bool verified = m_passwords.VerifyPassword(X11WindowOf(m_window));
    m_passwordCheckActive = 0;
    SetCursor();
    SDL_GetGlobalMouseState(&m_startCursor.x, &m_startCursor.y);
    return verified;
}
