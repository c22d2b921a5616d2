#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>

#include "Bitmaps.h"
#include "Render.h"

namespace vexa {
namespace {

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

void SetFixedState() {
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

unsigned CreateTexture(const DibBitmap& bmp) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    if (bmp.bitsPerPixel == 24) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, bmp.width, bmp.height, 0, GL_BGR, GL_UNSIGNED_BYTE,
                     bmp.pixels.data());
    } else if (bmp.bitsPerPixel == 8) {
        // The palette indices themselves become the grey levels.
        glTexImage2D(GL_TEXTURE_2D, 0, 1, bmp.width, bmp.height, 0, GL_LUMINANCE,
                     GL_UNSIGNED_BYTE, bmp.pixels.data());
    }
    return texture;
}

void DeleteTexture(unsigned& texture) {
    if (texture == 0) return;
    GLuint name = texture;
    glDeleteTextures(1, &name);
    texture = 0;
}

void BeginScene(int width, int height) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, width, height);
    SetProjection(width, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void SetProjection(int width, int height) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float aspect = static_cast<float>(height) / static_cast<float>(width);
    glFrustum(-4.0f, 4.0f, -4.0f * aspect, 4.0f * aspect, 4.0f, 4096.0f);
}

void DrawGround(unsigned texture, float fade) {
    if (texture != 0) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glBegin(GL_TRIANGLE_STRIP);
    glColor4f(0.3f, 0.6f, 0.9f, fade);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-250.0f, 0.0f, -250.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(250.0f, 0.0f, -250.0f);
    glColor4f(0.4f, 0.2f, 0.4f, fade);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-250.0f, 0.0f, 250.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(250.0f, 0.0f, 250.0f);
    glEnd();
}

void DrawEmblem(unsigned texture, float alpha) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    if (texture != 0) glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_TRIANGLE_STRIP);
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(0.5f, -0.95f, 0.5f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(0.9f, -0.95f, 0.5f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(0.5f, -0.7f, 0.5f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(0.9f, -0.7f, 0.5f);
    glEnd();
}

void SetParticleTexture(unsigned texture, bool textured) {
    glDisable(GL_TEXTURE_2D);
    if (textured && texture != 0) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
    }
}

void FinishFrame() { glFlush(); }

bool ReadPixels(int width, int height, std::vector<std::uint8_t>& pixels, bool withAlpha) {
    if (width <= 0 || height <= 0) return false;
    pixels.resize(static_cast<size_t>(width) * height * (withAlpha ? 4 : 3));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, withAlpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                 pixels.data());
    return glGetError() == GL_NO_ERROR;
}

void ReadFromBackBuffer() { glReadBuffer(GL_BACK); }

bool COffscreenTarget::Create(int width, int height) {
    FramebufferCalls& fb = Framebuffers();
    if (!fb.Load()) return false;
    GLuint framebuffer = 0;
    GLuint color = 0;
    fb.genFramebuffers(1, &framebuffer);
    fb.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    fb.genRenderbuffers(1, &color);
    fb.bindRenderbuffer(GL_RENDERBUFFER, color);
    fb.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    fb.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    m_framebuffer = framebuffer;
    m_colorBuffer = color;
    if (fb.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
    Release();
    return false;
}

void COffscreenTarget::Release() {
    if (m_framebuffer == 0) return;
    FramebufferCalls& fb = Framebuffers();
    GLuint framebuffer = m_framebuffer;
    GLuint color = m_colorBuffer;
    fb.bindFramebuffer(GL_FRAMEBUFFER, 0);
    fb.deleteFramebuffers(1, &framebuffer);
    fb.deleteRenderbuffers(1, &color);
    m_framebuffer = m_colorBuffer = 0;
}

}  // namespace vexa
