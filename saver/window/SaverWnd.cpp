/*
 * Drives one show window through its life. CreateSurface sets the OpenGL attributes and makes the
 * window, which is its own, foreign or hidden. Create then adds the context, picks the swap
 * interval and starts the session. Each OnPaint or PaintAt wraps one session frame between
 * BeginPaint and EndPaint. DispatchEvent tracks visibility for a window of its own before
 * HandleEvent, which tears the window down on quit, on close, or on any key when asked.
 * DestroyWindow runs once and frees GPU objects only when the context can still be made current.
 */
#include "SaverWnd.h"

#include "Bitmaps.h"
#include "Messages.h"

namespace {

// Shown when windows can be made but not with this OpenGL format; kNoContext is shown when the
// window exists but its context fails.
constexpr const char* kNoBuffers = "Can't create OpenGL buffers:\nTry another display mode.";
constexpr const char* kNoContext = "Can't initialize OpenGL:\nTry another display mode.";

// Used when the bitmap source was set to null, so Start always gets a source; every Load yields no
// bitmap.
class NoBitmaps final : public vexa::IBitmapSource {
public:
    std::optional<vexa::DibBitmap> Load(int) override { return std::nullopt; }
};

}  // namespace

CSaverWnd::CSaverWnd(const ShowConfig& config)
    : m_config(config), m_bitmaps(&vexa::EmbeddedBitmaps()) {}

CSaverWnd::~CSaverWnd() { DestroyWindow(); }

bool CSaverWnd::CreateSurface(const SaverWindowParams& params) {
    // Video is initialised only when nothing has done it yet; a failure here ends Create without a
    // message.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Double buffered, no depth or stencil: drawing order alone decides what is seen.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    // These are stored before the window exists, so a failed attempt still leaves GetSurfaceSize
    // and DispatchEvent with the requested values.
    m_foreign = params.foreignWindow != 0;
    m_offscreen = params.offscreen;
    m_closeOnKey = params.closeOnKey;
    m_showFps = params.showFps;
    m_width = params.width;
    m_height = params.height;
    m_window = CreateGlWindow(params);
    if (m_window) return true;
    // Tell a missing OpenGL format from a window that cannot be made at all:
    // only the first gets a message.
    if (!m_foreign) {
        // A hidden 1x1 window without SDL_WINDOW_OPENGL: if even this fails, windows cannot be
        // made at all and no message is shown.
        SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
        if (probe) {
            SDL_DestroyWindow(probe);
            vexa::ShowMessage(kNoBuffers, vexa::MessageIcon::Error);
        }
    }
    return false;
}

SDL_Window* CSaverWnd::CreateGlWindow(const SaverWindowParams& params) {
    if (params.foreignWindow != 0) {
        // The hint makes SDL prepare OpenGL for a window it did not create; the 64-bit id is
        // passed through uintptr_t as the pointer SDL expects.
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
        return SDL_CreateWindowFrom(
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(params.foreignWindow)));
    }
    Uint32 flags = SDL_WINDOW_OPENGL | params.sdlFlags;
    // An off-screen window is always hidden, even when the extra flags ask for SDL_WINDOW_SHOWN.
    if (params.offscreen) flags = (flags & ~SDL_WINDOW_SHOWN) | SDL_WINDOW_HIDDEN;
    return SDL_CreateWindow(params.name.c_str(), params.x, params.y, params.width, params.height, flags);
}

SDL_GLContext CSaverWnd::CreateContext() { return SDL_GL_CreateContext(m_window); }

bool CSaverWnd::Create(const SaverWindowParams& params) {
    if (!CreateSurface(params)) return false;
    m_hRC = CreateContext();
    if (!m_hRC) {
        vexa::ShowMessage(kNoContext, vexa::MessageIcon::Error);
        return false;
    }
    SDL_GL_MakeCurrent(m_window, m_hRC);
    if (m_offscreen) {
        // Frames are read back from a buffer of their own; without one, the
        // hidden window's back buffer serves.
        if (!m_target.Create(m_width, m_height)) vexa::ReadFromBackBuffer();
        // Off-screen frames are never swapped (see EndPaint), so waiting for the display would
        // only slow the recording.
        SDL_GL_SetSwapInterval(0);
    } else if (!params.vsync) {
        SDL_GL_SetSwapInterval(0);
    } else if (SDL_GL_SetSwapInterval(-1) != 0) {
        // Vsync where the driver offers it: adaptive (a late frame is shown
        // at once rather than a whole refresh later), else plain.
        SDL_GL_SetSwapInterval(1);
    }
    vexa::SetFixedState();
    m_softwareRenderer = vexa::SoftwareRenderer();
    // The session is made only once the context is current, so whatever Start sets up belongs to
    // this context; it takes the sound options and music route set before Create.
    m_session = std::make_unique<CShowSession>(m_config, m_soundOptions, m_musicRoute);
    NoBitmaps none;
    return m_session->Start(m_bitmaps ? *m_bitmaps : none);
}

// Both paints return false when nothing was drawn, including every frame while the window is
// unseen, since the size is then 0 x 0.
bool CSaverWnd::OnPaint(Nanoseconds now) {
    int width = 0, height = 0;
    if (!BeginPaint(width, height)) return false;
    m_session->Frame(now, width, height);
    return EndPaint(width, height);
}

bool CSaverWnd::PaintAt(float now) {
    int width = 0, height = 0;
    if (!BeginPaint(width, height)) return false;
    m_session->FrameAt(now, width, height);
    return EndPaint(width, height);
}

// The context is made current before BeforeFrame and the session frame, because both may draw; a
// lost foreign surface or a failed MakeCurrent skips the frame entirely.
bool CSaverWnd::BeginPaint(int& width, int& height) {
    if (!IsAlive() || m_surfaceLost || !m_session) return false;
    if (SDL_GL_MakeCurrent(m_window, m_hRC) != 0) return false;
    BeforeFrame();
    GetSurfaceSize(width, height);
    // Unseen, the show steps on (music, clock, systems) over an empty surface.
    if (!m_visible) width = height = 0;
    return true;
}

bool CSaverWnd::EndPaint(int width, int height) {
    // A zero size, whether unseen or a foreign window never told its size, skips the counter,
    // overlay and swap.
    if (width <= 0 || height <= 0) return false;
    if (m_showFps) {
        m_fps.Frame(SDL_GetTicks64());
        vexa::DrawCornerText(m_fps.Text(), width, height);
    }
    vexa::DrawNotice(m_session->Notice(), width, height);
    DrawOverlay(width, height);
    vexa::FinishFrame();
    // Off-screen frames stay in the buffer for ReadPixels instead of being swapped away.
    if (!m_offscreen) SDL_GL_SwapWindow(m_window);
    return true;
}

void CSaverWnd::DispatchEvent(const SDL_Event& event) {
    // Only this window's own events change visibility; a foreign window learns it through
    // SetSurfaceVisible, and an off-screen one keeps its value.
    if (event.type == SDL_WINDOWEVENT && !m_foreign && !m_offscreen && m_window &&
        event.window.windowID == SDL_GetWindowID(m_window)) {
        switch (event.window.event) {
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            m_visible = false;
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
            m_visible = true;
            break;
        default:
            break;
        }
    }
    HandleEvent(event);
}

void CSaverWnd::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
    // SDL_QUIT ends every window that receives it, while a close request ends only the window
    // whose ID it carries.
    case SDL_QUIT:
        DestroyWindow();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE && m_window &&
            event.window.windowID == SDL_GetWindowID(m_window))
            DestroyWindow();
        break;
    case SDL_KEYDOWN:
        if (m_closeOnKey) DestroyWindow();
        break;
    default:
        break;
    }
}

void CSaverWnd::SetSurfaceSize(int width, int height) {
    m_width = width;
    m_height = height;
}

void CSaverWnd::SetSurfaceVisible(bool visible) { m_visible = visible; }

void CSaverWnd::GetSurfaceSize(int& width, int& height) const {
    // A window of its own asks for the drawable size, which can exceed the window size on
    // high-density displays; the other windows use the stored size.
    if (m_foreign || m_offscreen || !m_window) {
        width = m_width;
        height = m_height;
    } else {
        SDL_GL_GetDrawableSize(m_window, &width, &height);
    }
}

bool CSaverWnd::ReadPixels(std::vector<std::uint8_t>& rgb, int& width, int& height,
                           bool withAlpha) {
    if (!IsAlive() || m_surfaceLost || SDL_GL_MakeCurrent(m_window, m_hRC) != 0) return false;
    GetSurfaceSize(width, height);
    return vexa::ReadPixels(width, height, rgb, withAlpha);
}

std::span<const std::int16_t> CSaverWnd::RenderRecordedSound(double seconds) {
    // Before Create or after the tear-down, an empty span.
    if (!m_session) return {};
    return m_session->RenderRecordedSound(seconds);
}

void CSaverWnd::DestroyWindow() {
    // The destructor and the event handlers may both get here; the flag makes every later call do
    // nothing.
    if (m_destroyed) return;
    m_destroyed = true;
    // A foreign window that is gone can no longer take the context; its
    // textures and buffers go with the context then.
    const bool current = m_hRC && !m_surfaceLost && SDL_GL_MakeCurrent(m_window, m_hRC) == 0;
    if (m_session) {
        // The session learns whether its GL objects can still be deleted, and it goes before the
        // context that owns them.
        m_session->Stop(current);
        m_session.reset();
    }
    if (m_hRC) {
        if (current) {
            m_target.Release();
            SDL_GL_MakeCurrent(m_window, nullptr);
        }
        SDL_GL_DeleteContext(m_hRC);
        m_hRC = nullptr;
    }
    // At this point the session and context are gone but m_window still exists, which is the order
    // OnDestroy relies on.
    OnDestroy();
    if (m_window) {
        SDL_DestroyWindow(m_window);  // a foreign window stays; only SDL's hold on it goes
        m_window = nullptr;
    }
}
