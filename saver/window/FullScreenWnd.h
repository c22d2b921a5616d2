#pragma once

#include <SDL.h>

#include <cstdint>

#include "SaverWnd.h"

class IDisplayModes;
namespace vexa {
class IPasswordProvider;
}

// The rectangle of the site link in a window of the given size: a click
// there opens the product web site once the show has ended. Right and
// bottom are outside it.
struct SiteLinkRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
};
SiteLinkRect SiteLinkArea(int width, int height);

// The window of a full-screen show: a saver window that covers the screen,
// stays on top and ends the show on a key, a click, a move of the mouse or
// the loss of the focus, after the password step where one is due.
class CFullScreenWnd : public CSaverWnd {
public:
    // On display `display` (the first unless given).
    explicit CFullScreenWnd(const ShowConfig& config, int display = 0);
    CFullScreenWnd(const ShowConfig& config, vexa::IPasswordProvider& passwords,
                   IDisplayModes& display);

    // One of several windows of one show, a window per monitor: the focus
    // moving between them ends nothing; only its leaving them all does
    // (within kFocusGraceMs, as the next window takes it).
    void SetOneOfSeveral(bool several) { m_oneOfSeveral = several; }
    static constexpr std::uint32_t kFocusGraceMs = 250;
    ~CFullScreenWnd() override;

    // Switches the display to the configured mode where FullScreen asks for
    // it, then creates the window over the whole screen. False (after a
    // message where one is due) when the show cannot run; the desktop's mode
    // is back by then. `vsync`: as SaverWindowParams::vsync.
    bool CreateFullScreen(bool vsync = true);
    // Switches the display back to the desktop's mode after a switch.
    void RestoreDisplayMode();

    void HandleEvent(const SDL_Event& event) override;

    // Marks the close as the window's own and posts the close; it is handled
    // after the event at hand.
    void RequestClose();
    // The close: ignored unless the window asked for it; after the grace
    // period only once the password is verified.
    void OnClose();

    int m_passwordCheckActive = 0;  // 1 while the password is asked: input ends nothing
    int m_closeRequested = 0;       // 1 once the window asked itself to close
    SDL_Point m_startCursor{};      // screen pixels, at creation and after each password step
    std::uint32_t m_startTick = 0;  // milliseconds, at creation
    int m_passwordDelay = 0;        // seconds of grace
    int m_mouseThreshold = 3;       // pixels

    // True when the last left click fell in the site link area: the product
    // web site opens once the show has ended.
    bool OpenSiteOnExit() const { return m_openSiteOnExit; }

protected:
    SDL_Window* CreateGlWindow(const SaverWindowParams& params) override;
    void OnDestroy() override;
    void BeforeFrame() override;

private:
    void OnCreate();
    void ReadSystemSaverSettings();
    bool VerifyPassword();
    void OnLButtonDown(int x, int y);
    bool MovedBeyondThreshold(int screenX, int screenY) const;
    void SetCursor();

    vexa::IPasswordProvider& m_passwords;
    IDisplayModes& m_display;
    bool m_switchMode = false;
    SDL_DisplayMode m_mode{};
    SDL_Cursor* m_crossCursor = nullptr;
    SDL_Cursor* m_arrowCursor = nullptr;
    bool m_openSiteOnExit = false;
    bool m_oneOfSeveral = false;
    std::uint32_t m_focusLostAt = 0;  // ticks when the focus left (0: it has not)
    // Wayland tells no global pointer position: the first move sets the start.
    bool m_startCursorKnown = true;
};
