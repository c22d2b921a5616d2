#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "FpsCounter.h"
#include "Render.h"
#include "ShowConfig.h"
#include "ShowSession.h"

namespace vexa {
class IBitmapSource;
}

// How and where a saver window is made.
struct SaverWindowParams {
    std::string name = "Vexa Saver";  // title of a window of its own
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    int width = 640;
    int height = 480;
    std::uint32_t sdlFlags = 0;       // further SDL_WINDOW_* flags
    std::uint64_t foreignWindow = 0;  // draw into this existing X11 window instead
    bool offscreen = false;           // draw into a hidden width x height buffer
    bool closeOnKey = false;          // any key ends the show (the plain --window)
    // Swaps wait for the display's refresh. Off for the windows of a show
    // on several monitors: waiting for each in turn would halve the rate,
    // and the frame cap paces them.
    bool vsync = true;
    bool showFps = false;             // a frame-rate counter in the lower left corner
};

// The one window a show draws in: the operating-system window (or a foreign
// or hidden one), its OpenGL context, the swap and the window's events.
// Everything of the show itself is the session's: each OnPaint is one
// session frame, then the overlay and the swap.
class CSaverWnd {
public:
    explicit CSaverWnd(const ShowConfig& config);
    virtual ~CSaverWnd();
    CSaverWnd(const CSaverWnd&) = delete;
    CSaverWnd& operator=(const CSaverWnd&) = delete;

    // Where the bitmaps come from (the built-in ones unless changed) and
    // what the sound is told; both before Create.
    void SetBitmapSource(vexa::IBitmapSource* source) { m_bitmaps = source; }
    void SetSoundOptions(const CShowSound::Options& options) { m_soundOptions = options; }
    // Where the show's music comes from and goes (before Create).
    void SetMusicRoute(const MusicRoute& route) { m_musicRoute = route; }

    // False when the saver cannot run (after a message where one is due).
    // True may come with texture, ground or sound off for this show.
    bool Create(const SaverWindowParams& params);

    // One frame at `now` on the monotonic clock, or at a given time in
    // seconds (recording steps its own clock). A window nobody can see gets
    // the show's step but no picture. True when a picture was drawn.
    bool OnPaint(Nanoseconds now);
    bool PaintAt(float now);

    // One event between frames: notes whether the window can be seen, then
    // hands it to HandleEvent.
    void DispatchEvent(const SDL_Event& event);
    // Handles one event between frames; closing ends the show.
    virtual void HandleEvent(const SDL_Event& event);

    // Tear-down: runs once, whichever way the window goes.
    void DestroyWindow();
    bool IsAlive() const { return m_window != nullptr && !m_destroyed; }

    // A foreign window tells its size this way; one that is gone is never
    // drawn to again.
    void SetSurfaceSize(int width, int height);
    void MarkSurfaceLost() { m_surfaceLost = true; }
    void GetSurfaceSize(int& width, int& height) const;
    // A foreign window tells whether it can be seen this way; a window of
    // its own learns it from its events.
    void SetSurfaceVisible(bool visible);
    bool SurfaceVisible() const { return m_visible; }

    // The last frame as RGB rows, bottom row first. False without a frame.
    // With `withAlpha`, RGBA rows (see vexa::ReadPixels).
    bool ReadPixels(std::vector<std::uint8_t>& rgb, int& width, int& height,
                    bool withAlpha = false);

    // Recording: the sound of one frame, after the frame, as samples in
    // the format Session()->Sound().Recorded() tells (none while silent).
    std::span<const std::int16_t> RenderRecordedSound(double seconds);

    // The running show (null before Create and after the tear-down).
    const CShowSession* Session() const { return m_session.get(); }
    SDL_Window* Window() const { return m_window; }
    // Whether the context draws in software (known after Create).
    bool SoftwareRenderer() const { return m_softwareRenderer; }
    SDL_GLContext Context() const { return m_hRC; }

protected:
    const ShowConfig& Config() const { return m_config; }

    // The operating-system window with an OpenGL format, and its context;
    // null on failure. Tests replace them to see the failure paths.
    virtual SDL_Window* CreateGlWindow(const SaverWindowParams& params);
    virtual SDL_GLContext CreateContext();

    // As the window goes, after the show's tear-down and while the window
    // still exists (the full-screen window switches the display back here).
    virtual void OnDestroy() {}

    // After each frame's scene and its frame-rate counter, before the
    // buffers swap.
    virtual void DrawOverlay(int /*width*/, int /*height*/) {}

    // Before each frame (the hosted show looks whether it may take the
    // sound over here).
    virtual void BeforeFrame() {}

    CShowSession* RunningSession() { return m_session.get(); }

    SDL_Window* m_window = nullptr;
    SDL_GLContext m_hRC = nullptr;

private:
    bool CreateSurface(const SaverWindowParams& params);
    // Around the session's frame: false when nothing can be drawn; the
    // size to draw at (0 x 0 while unseen). Then the overlay and the swap.
    bool BeginPaint(int& width, int& height);
    bool EndPaint(int width, int height);

    ShowConfig m_config;
    std::unique_ptr<CShowSession> m_session;
    vexa::IBitmapSource* m_bitmaps;
    CShowSound::Options m_soundOptions;
    MusicRoute m_musicRoute;
    vexa::COffscreenTarget m_target;
    bool m_foreign = false;
    bool m_offscreen = false;
    bool m_closeOnKey = false;
    bool m_showFps = false;
    CFpsCounter m_fps;
    bool m_surfaceLost = false;
    bool m_visible = true;
    bool m_destroyed = false;
    bool m_softwareRenderer = false;
    int m_width = 0;
    int m_height = 0;
};
