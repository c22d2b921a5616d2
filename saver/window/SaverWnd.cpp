#include "SaverWnd.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <new>

#include "Bitmaps.h"
#include "Messages.h"
#include "ParticleSystem.h"
#include "Random.h"
#include "Scene.h"
#include "Settings.h"
#include "ShowSettings.h"

namespace {

// Seconds per flight or morph: index 1 "Slowest" to 5 "of Light".
constexpr float kSpeedTable[6] = {0.0f, 5.0f, 3.5f, 2.5f, 1.5f, 0.5f};
// Factor for power and life: index 1 "Lowest" to 5 "Highest".
constexpr float kPowerTable[6] = {0.0f, 0.6f, 0.8f, 1.0f, 2.0f, 3.0f};
// Camera seconds by CameraSpeed; index 0 is read like "Slow".
constexpr float kCameraSpeedTable[6] = {5.0f, 8.0f, 5.0f, 3.5f, 2.5f, 1.5f};

constexpr const char* kNoBuffers = "Can't create OpenGL buffers:\nTry another display mode.";
constexpr const char* kNoContext = "Can't initialize OpenGL:\nTry another display mode.";
constexpr const char* kNoEmblem = "Can't load texture:\nVexa site emblem.";

int RandomIndex() { return vexa::Rand() % 5 + 1; }

// Framebuffer objects for the off-screen target, looked up at run time since
// OpenGL 1.1 has none of them.
struct FramebufferCalls {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;

    bool Load() {
        auto get = [](const char* core, const char* ext) {
            void* p = SDL_GL_GetProcAddress(core);
            return p ? p : SDL_GL_GetProcAddress(ext);
        };
        genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(
            get("glGenFramebuffers", "glGenFramebuffersEXT"));
        bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(
            get("glBindFramebuffer", "glBindFramebufferEXT"));
        deleteFramebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(
            get("glDeleteFramebuffers", "glDeleteFramebuffersEXT"));
        genRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(
            get("glGenRenderbuffers", "glGenRenderbuffersEXT"));
        bindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(
            get("glBindRenderbuffer", "glBindRenderbufferEXT"));
        deleteRenderbuffers = reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(
            get("glDeleteRenderbuffers", "glDeleteRenderbuffersEXT"));
        renderbufferStorage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(
            get("glRenderbufferStorage", "glRenderbufferStorageEXT"));
        framebufferRenderbuffer = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(
            get("glFramebufferRenderbuffer", "glFramebufferRenderbufferEXT"));
        checkFramebufferStatus = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(
            get("glCheckFramebufferStatus", "glCheckFramebufferStatusEXT"));
        return genFramebuffers && bindFramebuffer && deleteFramebuffers && genRenderbuffers &&
               bindRenderbuffer && deleteRenderbuffers && renderbufferStorage &&
               framebufferRenderbuffer && checkFramebufferStatus;
    }
};

FramebufferCalls& Framebuffers() {
    static FramebufferCalls calls;
    return calls;
}

}  // namespace

CSaverWnd::CSaverWnd(Settings& settings)
    : m_settings(settings), m_bitmaps(&vexa::EmbeddedBitmaps()) {}

CSaverWnd::~CSaverWnd() { DestroyWindow(); }

bool CSaverWnd::CreateSurface(const SaverWindowParams& params) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Double buffered, no depth or stencil: drawing order alone decides what is seen.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    m_foreign = params.foreignWindow != 0;
    m_offscreen = params.offscreen;
    m_closeOnKey = params.closeOnKey;
    m_width = params.width;
    m_height = params.height;
    m_window = CreateGlWindow(params);
    if (m_window) return true;
    // Tell a missing OpenGL format from a window that cannot be made at all:
    // only the first gets a message.
    if (!m_foreign) {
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
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
        return SDL_CreateWindowFrom(
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(params.foreignWindow)));
    }
    Uint32 flags = SDL_WINDOW_OPENGL | params.sdlFlags;
    if (params.offscreen) flags = (flags & ~SDL_WINDOW_SHOWN) | SDL_WINDOW_HIDDEN;
    return SDL_CreateWindow(params.name.c_str(), params.x, params.y, params.width, params.height, flags);
}

SDL_GLContext CSaverWnd::CreateContext() { return SDL_GL_CreateContext(m_window); }

bool CSaverWnd::CreateOffscreenTarget() {
    FramebufferCalls& fb = Framebuffers();
    if (!fb.Load()) return false;
    GLuint framebuffer = 0;
    GLuint color = 0;
    fb.genFramebuffers(1, &framebuffer);
    fb.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    fb.genRenderbuffers(1, &color);
    fb.bindRenderbuffer(GL_RENDERBUFFER, color);
    fb.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_width, m_height);
    fb.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    m_framebuffer = framebuffer;
    m_colorBuffer = color;
    if (fb.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
    fb.bindFramebuffer(GL_FRAMEBUFFER, 0);
    fb.deleteFramebuffers(1, &framebuffer);
    fb.deleteRenderbuffers(1, &color);
    m_framebuffer = m_colorBuffer = 0;
    return false;
}

void CSaverWnd::SetFixedState() {
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_POINT_SMOOTH);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);  // additive: every layer adds light
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST);
}

bool CSaverWnd::Create(const SaverWindowParams& params) {
    SanitizeShowSettings(m_settings);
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
        if (!CreateOffscreenTarget()) glReadBuffer(GL_BACK);
        SDL_GL_SetSwapInterval(0);
    } else {
        SDL_GL_SetSwapInterval(1);  // vsync where the driver offers it
    }
    SetFixedState();
    m_systemCount = m_settings.SysCount;
    if (!LoadBitmapTexture(m_particleTexture, kParticleBitmap)) m_settings.Texture = 0;
    if (!LoadBitmapTexture(m_groundTexture, kGroundBitmap)) m_settings.Ground = 0;
    if (!LoadBitmapTexture(m_emblemTexture, kEmblemBitmap)) {
        vexa::ShowMessage(kNoEmblem, vexa::MessageIcon::Error);
        return false;
    }
    CreateSystems();
    SetUpCamera();
    m_sound.Start(m_settings, m_soundOptions);
    m_soundStarted = true;
    return true;
}

bool CSaverWnd::LoadBitmapTexture(unsigned& name, int resourceId) {
    const std::optional<vexa::DibBitmap> bmp = m_bitmaps ? m_bitmaps->Load(resourceId)
                                                         : std::nullopt;
    if (!bmp) return false;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    name = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    if (bmp->bitsPerPixel == 24) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, bmp->width, bmp->height, 0, GL_BGR, GL_UNSIGNED_BYTE,
                     bmp->pixels.data());
    } else if (bmp->bitsPerPixel == 8) {
        // The palette indices themselves become the grey levels.
        glTexImage2D(GL_TEXTURE_2D, 0, 1, bmp->width, bmp->height, 0, GL_LUMINANCE,
                     GL_UNSIGNED_BYTE, bmp->pixels.data());
    }
    return true;
}

void CSaverWnd::CreateSystems() {
    for (int i = 0; i < m_systemCount; ++i) {
        try {
            m_systems[i] = new CParticleSystem();
        } catch (const std::bad_alloc&) {
            // Without memory for another pool the show goes on with fewer systems.
            m_systemCount = i;
            break;
        }
        CParticleSystem& s = *m_systems[i];
        const int m = m_settings.SysMorphSpeed == 0 ? RandomIndex() : m_settings.SysMorphSpeed;
        const int morph = m_settings.SysMorph == 2 ? vexa::Rand() % 2 : m_settings.SysMorph;
        s.SetMorphing(morph, kSpeedTable[m], 2.0f * kSpeedTable[m]);
        const int v = m_settings.SysMoveSpeed == 0 ? RandomIndex() : m_settings.SysMoveSpeed;
        s.m_pathTime = kSpeedTable[v];
        const int bySound = m_settings.SysBySound;
        m_syncWithSound[i] = bySound == 0 ? 0 : bySound <= 3 ? vexa::Rand() % 2 : 1;
        const int l = m_settings.SysLife == 0 ? RandomIndex() : m_settings.SysLife;
        const int p = m_settings.SysPower == 0 ? RandomIndex() : m_settings.SysPower;
        s.m_emissionScale = kPowerTable[p];
        s.m_lifeScale = kPowerTable[l];
        s.m_speedScale = kPowerTable[p];
        s.m_ground = m_settings.Ground != 0;
    }
}

void CSaverWnd::SetUpCamera() {
    const float seconds = kCameraSpeedTable[m_settings.CameraSpeed];
    m_camera.SetMode(m_settings.CameraMode, seconds, 2.0f * seconds);
    if (m_settings.CameraMode == CCamera::kFixed) m_camera.JumpToView(-1);
}

void CSaverWnd::OnPaint() { PaintAt(CFrameClock::SecondsFromMilliseconds(SDL_GetTicks64())); }

void CSaverWnd::PaintAt(float now) {
    if (!IsAlive() || m_surfaceLost) return;
    const float dt = m_clock.Tick(now);
    if (SDL_GL_MakeCurrent(m_window, m_hRC) != 0) return;
    vexa::SceneFrame frame;
    GetSurfaceSize(frame.width, frame.height);
    frame.elapsed = m_clock.Elapsed();
    frame.dt = dt;
    frame.ground = m_settings.Ground != 0;
    frame.texture = m_settings.Texture != 0;
    vexa::SceneTextures textures{m_particleTexture, m_groundTexture, m_emblemTexture};
    vexa::DrawScene(frame, m_camera, m_systems, m_systemCount, textures);
    DrawOverlay(frame.width, frame.height);
    glFlush();
    if (!m_offscreen && frame.width > 0 && frame.height > 0) SDL_GL_SwapWindow(m_window);
    if (m_settings.Sound != 0)
        m_sound.MusicStep(m_settings, m_systems, m_syncWithSound, m_systemCount);
}

void CSaverWnd::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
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

void CSaverWnd::GetSurfaceSize(int& width, int& height) const {
    if (m_foreign || m_offscreen || !m_window) {
        width = m_width;
        height = m_height;
    } else {
        SDL_GL_GetDrawableSize(m_window, &width, &height);
    }
}

bool CSaverWnd::ReadPixels(std::vector<std::uint8_t>& rgb, int& width, int& height) {
    if (!IsAlive() || m_surfaceLost || SDL_GL_MakeCurrent(m_window, m_hRC) != 0) return false;
    GetSurfaceSize(width, height);
    if (width <= 0 || height <= 0) return false;
    rgb.resize(static_cast<size_t>(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return glGetError() == GL_NO_ERROR;
}

void CSaverWnd::DestroyWindow() {
    if (m_destroyed) return;
    m_destroyed = true;
    for (int i = 0; i < m_systemCount; ++i) {
        delete m_systems[i];
        m_systems[i] = nullptr;
    }
    if (m_soundStarted && m_settings.Sound != 0) m_sound.Stop(m_settings);
    if (m_hRC) {
        // A foreign window that is gone can no longer take the context; its
        // textures and buffers go with the context then.
        if (!m_surfaceLost && SDL_GL_MakeCurrent(m_window, m_hRC) == 0) {
            for (unsigned* texture : {&m_particleTexture, &m_groundTexture, &m_emblemTexture}) {
                if (*texture != 0) {
                    GLuint name = *texture;
                    glDeleteTextures(1, &name);
                    *texture = 0;
                }
            }
            if (m_framebuffer != 0) {
                FramebufferCalls& fb = Framebuffers();
                GLuint framebuffer = m_framebuffer;
                GLuint color = m_colorBuffer;
                fb.bindFramebuffer(GL_FRAMEBUFFER, 0);
                fb.deleteFramebuffers(1, &framebuffer);
                fb.deleteRenderbuffers(1, &color);
                m_framebuffer = m_colorBuffer = 0;
            }
            SDL_GL_MakeCurrent(m_window, nullptr);
        }
        SDL_GL_DeleteContext(m_hRC);
        m_hRC = nullptr;
    }
    OnDestroy();
    if (m_window) {
        SDL_DestroyWindow(m_window);  // a foreign window stays; only SDL's hold on it goes
        m_window = nullptr;
    }
}
