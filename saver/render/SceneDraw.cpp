/*
 * Holds the OpenGL calls behind the render layer: the fixed blend and shading state, the check for
 * a software rasterizer, textures made from stored bitmaps and the sprite trim measured from their
 * black border. It also covers the per-frame projection, the ground and emblem quads and the
 * read-back of finished frames. Fill savings live in one process-wide record that SpriteTrim and
 * DrawGround consult, so SetFillSavings must come before textures are made. The off-screen target
 * looks up its framebuffer entry points at run time and, once complete, leaves its framebuffer
 * bound so drawing and ReadPixels use it.
 */
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <string>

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
        // Each call is looked up under its core name first and, failing that, under its EXT name,
        // so drivers with only the extension still qualify.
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
        // True only when all nine were found; Create then gives up and the target stays absent.
        // The lookup runs again on every Create.
        return genFramebuffers && bindFramebuffer && deleteFramebuffers && genRenderbuffers &&
               bindRenderbuffer && deleteRenderbuffers && renderbufferStorage &&
               framebufferRenderbuffer && checkFramebufferStatus;
    }
};

// One record for the process, default-constructed with every saving on until SetFillSavings
// replaces it.
FillSavings& Savings() {
    static FillSavings savings;
    return savings;
}

FramebufferCalls& Framebuffers() {
    static FramebufferCalls calls;
    return calls;
}

}  // namespace

void SetFillSavings(const FillSavings& savings) { Savings() = savings; }
const FillSavings& CurrentFillSavings() { return Savings(); }

void SetFixedState() {
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_POINT_SMOOTH);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // With GL_ONE as destination factor, a colour of alpha a adds a times its RGB to what is
    // there: e.g. red 0.8 at alpha 0.5 adds 0.4 to red.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);  // additive: every layer adds light
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST);
}

bool IsSoftwareRenderer(const char* renderer) {
    if (!renderer) return false;
    std::string name(renderer);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Matched as substrings of the lower-cased name, so any case and any text around the name
    // still match.
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (name.find(software) != std::string::npos) return true;
    return false;
}

bool SoftwareRenderer() {
    return IsSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

unsigned CreateTexture(const DibBitmap& bmp) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // No mipmaps: with llvmpipe they cost more than they save (the level of
    // detail per pixel), and they blur the far end of the ground.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Rows padded to 4 bytes match OpenGL's default unpack alignment of 4, so the stored pixels
    // upload as they are, bottom row first as texture row 0.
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

float SpriteTrim(const DibBitmap& bmp) {
    if (!Savings().trimmedSprites || bmp.width <= 0 || bmp.height <= 0) return 0.0f;
    // Only 8- and 24-bit bitmaps are measured; any other depth gets no trim.
    const int bytes = bmp.bitsPerPixel / 8;
    if (bytes != 1 && bytes != 3) return 0.0f;
    // Stored rows are padded to 4 bytes: e.g. width 10 at 3 bytes is 30, rounded up to 32.
    const size_t stride = (static_cast<size_t>(bmp.width) * bytes + 3) & ~size_t{3};
    // Bounds start inverted, so x1 still at -1 after the scan means no lit texel was found.
    int x0 = bmp.width, x1 = -1, y0 = bmp.height, y1 = -1;
    for (int y = 0; y < bmp.height; ++y) {
        const std::uint8_t* row = bmp.pixels.data() + stride * y;
        for (int x = 0; x < bmp.width; ++x) {
            bool lit = false;
            // A texel counts as lit when any of its channels is nonzero.
            for (int c = 0; c < bytes; ++c) lit = lit || row[x * bytes + c] != 0;
            if (!lit) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return 0.0f;  // all black: nothing to gain
    // A linear sample reads the texels whose centres lie within one texel of
    // it: the lit texels' centres, widened by a texel, centred on the middle.
    const auto half = [](int lo, int hi, int size) {
        // Half the extent, in texture coordinates about the centre, that filtering can take light
        // from: e.g. width 64 lit from x 16 to 47 gives max(0.5 - 16.5/64, 47.5/64 - 0.5) + 1/64 =
        // 0.2578, so the trim is 0.5 - 0.2578 = 0.2422.
        return std::max(0.5 - (lo + 0.5) / size, (hi + 0.5) / size - 0.5) + 1.0 / size;
    };
    // The larger reach of the two axes is used, so the same trim holds on every side.
    const double reach = std::max(half(x0, x1, bmp.width), half(y0, y1, bmp.height));
    // A reach of 0.5 or more means light gets to the edge, and nothing may be left out.
    return reach >= 0.5 ? 0.0f : static_cast<float>(0.5 - reach);
}

void DeleteTexture(unsigned& texture) {
    // Zero stands for no texture, so a second call does nothing; resetting the name keeps it from
    // being deleted twice.
    if (texture == 0) return;
    GLuint name = texture;
    glDeleteTextures(1, &name);
    texture = 0;
}

void BeginScene(int width, int height) {
    // Depth is cleared too, to the 1.0 that SetFixedState set, even though the depth test is off.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, width, height);
    SetProjection(width, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void SetProjection(int width, int height) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Height over width keeps the near plane's horizontal half-width at 4, equal to the near
    // distance, for a 90-degree horizontal view: e.g. 800 x 600 gives a vertical extent of plus or
    // minus 3.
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
    // Faded in, the ground adds all of its light to the cleared black it is
    // drawn on first: writing it is the same, without reading the black back.
    const bool opaque = Savings().opaqueGround && fade >= 1.0f;
    if (opaque) glDisable(GL_BLEND);
    // A 500 by 500 square on y = 0 centred on the origin, blue-tinted along z = -250 and purple
    // along z = +250, with smooth shading blending between them.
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
    // Blending goes back on for the additive layers drawn after the ground.
    if (opaque) glEnable(GL_BLEND);
}

void DrawEmblem(unsigned texture, float alpha) {
    // Identity matrices make the vertices screen coordinates from -1 to 1, so the emblem sits at x
    // 0.5 to 0.9, y -0.95 to -0.7, the lower right. Both matrices are left as identity, so later
    // 3D drawing needs its projection set again.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    // With texture 0 the texture already bound is used.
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
    // Disabled first, so a zero texture or textured set to false draws plain vertex colour.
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
    // Alignment 1 keeps rows unpadded to match the size reserved above: e.g. width 10 in RGB is 30
    // bytes per row, not 32. The setting stays in place after the call.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, withAlpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                 pixels.data());
    // Any pending error, whether raised by this read or left over from an earlier call, makes this
    // false.
    return glGetError() == GL_NO_ERROR;
}

void ReadFromBackBuffer() { glReadBuffer(GL_BACK); }

bool COffscreenTarget::Create(int width, int height) {
    FramebufferCalls& fb = Framebuffers();
    if (!fb.Load()) return false;
    GLuint framebuffer = 0;
    GLuint color = 0;
    fb.genFramebuffers(1, &framebuffer);
    // The framebuffer stays bound on success, so drawing after Create goes into its colour buffer
    // instead of the window.
    fb.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    fb.genRenderbuffers(1, &color);
    fb.bindRenderbuffer(GL_RENDERBUFFER, color);
    fb.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    fb.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    m_framebuffer = framebuffer;
    m_colorBuffer = color;
    // An incomplete framebuffer is released again and reported as false.
    if (fb.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
    Release();
    return false;
}

void COffscreenTarget::Release() {
    // No framebuffer means nothing to release, so repeated calls do nothing.
    if (m_framebuffer == 0) return;
    FramebufferCalls& fb = Framebuffers();
    GLuint framebuffer = m_framebuffer;
    GLuint color = m_colorBuffer;
    // The default framebuffer is bound back first, so drawing returns to the window.
    fb.bindFramebuffer(GL_FRAMEBUFFER, 0);
    fb.deleteFramebuffers(1, &framebuffer);
    fb.deleteRenderbuffers(1, &color);
    m_framebuffer = m_colorBuffer = 0;
}

}  // namespace vexa
