#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CCamera;
class CParticleSystem;
namespace vexa {
struct DibBitmap;
}

// Every OpenGL call of the saver lives behind these functions: the show and
// the hosts describe what to draw, this layer draws it.
namespace vexa {

// The fixed state every show context starts with: textures on, smooth
// shading, no depth test, additive blending.
void SetFixedState();

// Whether the current context draws in software (Mesa's llvmpipe,
// softpipe, swrast): every pixel then costs the CPU.
bool SoftwareRenderer();
// The same for a GL_RENDERER string.
bool IsSoftwareRenderer(const char* renderer);

// Ways of filling fewer pixels, or filling them more cheaply, that keep the
// picture; all on unless switched off (bench/bench_fill measures each).
// Set before the show's textures are made.
struct FillSavings {
    // Once faded in, the ground is opaque and drawn first, over the cleared
    // black: it replaces the pixels instead of blending with them.
    bool opaqueGround = true;
    // A sprite covers only the glow of its texture, not the black corners
    // around it, which add nothing to the picture.
    bool trimmedSprites = true;
};
void SetFillSavings(const FillSavings& savings);
const FillSavings& CurrentFillSavings();

// A texture from a bitmap as it is stored (bottom row first, rows padded
// to 4 bytes): 24-bit as BGR, 8-bit palette indices as grey levels.
unsigned CreateTexture(const DibBitmap& bitmap);
// The black border of the particle bitmap that sprites may leave out (see
// BuildSprites): what no linearly filtered sample inside it can take light
// from. 0 when the saving is off or the bitmap has light at its edge.
float SpriteTrim(const DibBitmap& bitmap);
void DeleteTexture(unsigned& texture);

// Clears a width x height surface and sets its viewport and projection.
void BeginScene(int width, int height);
void SetProjection(int width, int height);
// The model-view matrix from the camera: its place, then (RotateCamera) its turn.
void ApplyCamera(const CCamera& camera);
void RotateCamera(const CCamera& camera);
void DrawGround(unsigned texture, float fade);
// Binds the particle texture for the systems, or draws untextured.
void SetParticleTexture(unsigned texture, bool textured);
// The live particles of a system as sprites (leaving out `trim` of the
// texture's border, see SpriteTrim), or as points when asked.
void DrawSystem(const CParticleSystem& system, bool points, float trim = 0.0f);
void DrawEmblem(unsigned texture, float alpha);
// Hands the frame's commands to the driver.
void FinishFrame();

// `text` white on a black box in the lower left corner, sized for the
// surface, over what is there; the GL state is left as found.
void DrawCornerText(const std::string& text, int width, int height);
// A notice the same way in the upper left corner, its lines broken at its
// line breaks and, to fit the surface's width, at blanks.
void DrawNotice(const std::string& text, int width, int height);
// The lines of `text` at most `columns` characters long: broken at its line
// breaks, then at the last blank that fits (within a word only when none does).
std::vector<std::string> WrapText(const std::string& text, std::size_t columns);

// The current frame's rows, bottom row first: RGB, or with `withAlpha` RGBA
// (the layout drivers keep their pictures in, so the cheapest to read; a
// recording reads that). False on a GL error.
bool ReadPixels(int width, int height, std::vector<std::uint8_t>& pixels, bool withAlpha = false);

// A hidden colour buffer of its own to draw into (recording), for the
// context current at Create.
class COffscreenTarget {
public:
    ~COffscreenTarget() = default;
    // False when the driver has no framebuffer objects; the caller then
    // reads the hidden window's back buffer instead.
    bool Create(int width, int height);
    // With the context current; without one the buffers go with the context.
    void Release();
    bool Exists() const { return m_framebuffer != 0; }

private:
    unsigned m_framebuffer = 0;
    unsigned m_colorBuffer = 0;
};

// Reads from the back buffer (a hidden window without its own target).
void ReadFromBackBuffer();

// The submission of built vertex arrays: the vertex-array form DrawSystem
// uses and one begin/end per particle (kept to measure against).
struct SpriteVertex;
struct PointVertex;
void SubmitSpritesArrays(const SpriteVertex* vertices, int particles);
void SubmitSpritesImmediate(const SpriteVertex* vertices, int particles);
void SubmitPoints(const PointVertex* points, int count);

}  // namespace vexa
