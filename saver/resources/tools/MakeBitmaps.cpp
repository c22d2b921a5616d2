// Draws the saver's three bitmaps and writes them as Windows BMP files:
//   155.bmp  64 x 64, 24 bits    soft round glow for the particle sprites
//   154.bmp  256 x 256, 24 bits  ground texture: glowing grid over soft haze
//   163.bmp  256 x 128, 8 bits   the "VEXA" emblem, grey palette
//   162.bmp  350 x 147, 24 bits  the settings dialog's picture: the emblem in
//                                neon over a glowing grid, with particle trails
// The committed files are its output; run it again after changing a picture:
//   vexa_make_bitmaps saver/resources/bitmaps
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BmpFile.h"
#include "Strokes.h"

namespace {

struct Image {
    int width;
    int height;
    std::vector<float> value;  // grey 0..1, top row first
    float& at(int x, int y) { return value[static_cast<size_t>(y) * width + x]; }
};

float Smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// 24 bits: every pixel grey (B = G = R); 8 bits: palette entry i is grey level i.
bool WriteBmp(const std::string& path, Image& img, int bits) {
    std::vector<std::uint8_t> pixels;
    for (const float v : img.value) pixels.insert(pixels.end(), bits / 8, ToByte(v));
    return vexa::tools::WriteBmp(path, img.width, img.height, bits, pixels);
}

// A bright core inside a wide halo, reaching exactly black before the rim so
// the diamond's edges never show.
Image Sprite() {
    Image img{64, 64, std::vector<float>(64 * 64)};
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float dx = (x + 0.5f - 32.0f) / 32.0f;
            const float dy = (y + 0.5f - 32.0f) / 32.0f;
            const float r2 = dx * dx + dy * dy;
            const float r = std::sqrt(r2);
            const float glow = 0.9f * std::exp(-r2 / 0.02f) + 0.55f * std::exp(-r2 / 0.16f);
            img.at(x, y) = glow * (1.0f - Smoothstep(0.7f, 1.0f, r));
        }
    }
    return img;
}

// Deterministic value noise, so the generator always draws the same ground.
float Hash(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float ValueNoise(float x, float y, int period) {
    const int xi = static_cast<int>(std::floor(x));
    const int yi = static_cast<int>(std::floor(y));
    const float fx = Smoothstep(0.0f, 1.0f, x - xi);
    const float fy = Smoothstep(0.0f, 1.0f, y - yi);
    auto h = [period](int a, int b) { return Hash(((a % period) + period) % period, b % period); };
    const float top = h(xi, yi) + (h(xi + 1, yi) - h(xi, yi)) * fx;
    const float bottom = h(xi, yi + 1) + (h(xi + 1, yi + 1) - h(xi, yi + 1)) * fx;
    return top + (bottom - top) * fy;
}

// Distance of a texel centre to the nearest line of a grid with `cell` texels.
float GridDistance(float p, float cell) {
    const float m = std::fmod(p, cell);
    return std::min(m, cell - m);
}

Image Ground() {
    Image img{256, 256, std::vector<float>(256 * 256)};
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const float px = x + 0.5f;
            const float py = y + 0.5f;
            float haze = 0.0f;
            float amp = 0.5f;
            for (int octave = 0; octave < 4; ++octave) {
                const int cells = 8 << octave;
                haze += amp * ValueNoise(px * cells / 256.0f, py * cells / 256.0f, cells);
                amp *= 0.5f;
            }
            const float minor = std::min(GridDistance(px, 16.0f), GridDistance(py, 16.0f));
            const float major = std::min(GridDistance(px, 64.0f), GridDistance(py, 64.0f));
            const float lines = 0.3f * std::exp(-minor * minor / 0.8f) +
                                0.6f * std::exp(-major * major / 2.0f);
            // Softly darker towards the rim so the plane has no hard edge.
            const float ex = std::abs(px - 128.0f) / 128.0f;
            const float ey = std::abs(py - 128.0f) / 128.0f;
            const float rim = 1.0f - Smoothstep(0.7f, 1.0f, std::max(ex, ey));
            img.at(x, y) = (0.12f + 0.3f * haze + lines) * (0.15f + 0.85f * rim);
        }
    }
    return img;
}

using vexa::tools::Segment;
using vexa::tools::StrokeDistance;

// "VEXA" in straight strokes with round ends, a soft halo and a fine underline.
Image Emblem() {
    Image img{256, 128, std::vector<float>(256 * 128)};
    const float top = 26.0f;
    const float bottom = 86.0f;
    const float w = 44.0f;
    const float gap = 12.0f;
    const float left = (256.0f - (4 * w + 3 * gap)) / 2.0f;
    const std::vector<Segment> strokes = vexa::tools::VexaStrokes(left, top, bottom, w, gap, 5);

    const float halfWidth = 4.5f;
    const float lineY = 104.0f;
    for (int y = 0; y < 128; ++y) {
        for (int xi = 0; xi < 256; ++xi) {
            const float px = xi + 0.5f;
            const float py = y + 0.5f;
            const float d = StrokeDistance(px, py, strokes);
            const float ink = 1.0f - Smoothstep(halfWidth - 1.0f, halfWidth + 1.0f, d);
            const float halo = 0.4f * std::exp(-std::max(d - halfWidth, 0.0f) / 6.0f);
            const float along = (px - left) / (256.0f - 2 * left);
            float line = 0.0f;
            if (along > 0.0f && along < 1.0f) {
                const float fade = 1.0f - std::pow(2.0f * along - 1.0f, 2.0f);
                line = 0.75f * fade * std::exp(-(py - lineY) * (py - lineY) / 1.2f);
            }
            img.at(xi, y) = std::max({ink, halo, line});
        }
    }
    return img;
}

struct Rgb {
    float r = 0, g = 0, b = 0;
};

struct ColourImage {
    int width;
    int height;
    std::vector<Rgb> value;  // top row first, 0..1 after ToneMap
    Rgb& at(int x, int y) { return value[static_cast<size_t>(y) * width + x]; }
    void Add(int x, int y, Rgb c, float amount) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        Rgb& p = at(x, y);
        p.r += c.r * amount;
        p.g += c.g * amount;
        p.b += c.b * amount;
    }
};

// Light adds up like the show's additive sprites; this rolls it off softly
// instead of clipping.
float ToneMap(float v) { return 1.0f - std::exp(-1.6f * std::max(v, 0.0f)); }

// A round glow of `radius` pixels around (cx, cy).
void Glow(ColourImage& img, float cx, float cy, float radius, Rgb colour, float strength) {
    const int reach = static_cast<int>(std::ceil(radius * 3.0f));
    for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; ++y) {
        for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; ++x) {
            const float dx = x + 0.5f - cx;
            const float dy = y + 0.5f - cy;
            img.Add(x, y, colour, strength * std::exp(-(dx * dx + dy * dy) / (radius * radius)));
        }
    }
}

// The settings dialog's picture: "VEXA" as neon tubes, shading from magenta
// to cyan, above a glowing perspective grid, with particle trails sweeping
// through the scene and a few stars.
ColourImage DialogPicture() {
    const int width = 350;
    const int height = 147;
    ColourImage img{width, height, std::vector<Rgb>(static_cast<size_t>(width) * height)};
    const float horizon = 96.0f;
    const Rgb magenta{1.0f, 0.2f, 0.75f};
    const Rgb cyan{0.15f, 0.85f, 1.0f};
    const Rgb orange{1.0f, 0.55f, 0.15f};

    // Night sky above, dark floor below, a haze along the horizon.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float py = y + 0.5f;
            const float sky = std::clamp(py / horizon, 0.0f, 1.0f);
            Rgb& p = img.at(x, y);
            if (py < horizon) {
                p = {0.02f + 0.06f * sky, 0.01f + 0.02f * sky, 0.07f + 0.1f * sky};
            } else {
                p = {0.03f, 0.01f, 0.06f};
            }
            const float haze = std::exp(-(py - horizon) * (py - horizon) / 40.0f);
            p.r += 0.35f * haze * magenta.r;
            p.g += 0.35f * haze * magenta.g;
            p.b += 0.35f * haze * magenta.b;
        }
    }
    for (int i = 0; i < 70; ++i) {
        const float x = Hash(i, 11) * width;
        const float y = Hash(i, 23) * (horizon - 8.0f);
        Glow(img, x, y, 0.6f, {0.7f, 0.8f, 1.0f}, 0.25f + 0.5f * Hash(i, 37));
    }

    // The grid: lines at equal steps on the floor, seen from above it.
    const float cx = width / 2.0f;
    for (int y = static_cast<int>(horizon); y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float px = x + 0.5f;
            const float py = y + 0.5f;
            const float below = py - horizon;
            if (below <= 0.0f) continue;
            const float depth = 40.0f / below;  // floor distance of this row
            const float step = 1.0f;
            // Screen distance to the nearest line across and along the view.
            const float across = std::abs(std::fmod(depth + 0.5f * step, step) - 0.5f * step);
            const float acrossPx = across * below * below / 40.0f;
            const float lateral = (px - cx) * depth / 60.0f;
            const float along = std::abs(std::fmod(lateral + 100.5f, 1.0f) - 0.5f);
            const float alongPx = along * 60.0f / depth;
            const float line = std::exp(-acrossPx * acrossPx / 0.5f) +
                               std::exp(-alongPx * alongPx / 0.5f);
            const float fade = Smoothstep(0.0f, 30.0f, below);
            img.Add(x, y, cyan, 0.55f * std::min(line, 1.2f) * fade);
            img.Add(x, y, magenta, 0.12f * std::min(line, 1.0f) * (1.0f - fade));
        }
    }

    // Particle trails: emitters sweeping on wide curves, each leaving dots
    // that grow fainter behind it.
    const Rgb trailColours[] = {orange, magenta, cyan};
    for (int t = 0; t < 3; ++t) {
        for (int k = 0; k < 220; ++k) {
            const float s = k / 220.0f;
            const float phase = 1.7f * t;
            const float x = 20.0f + s * (width - 40.0f) + 14.0f * std::sin(9.0f * s + phase);
            const float y = 60.0f + 26.0f * std::sin(5.0f * s + phase) * (0.6f + 0.4f * t / 2.0f) +
                            5.0f * (Hash(k, t) - 0.5f);
            const float life = 0.25f + 0.75f * s;
            const float size = 0.7f + 1.6f * Hash(k, t + 5) * life;
            Glow(img, x, y, size, trailColours[t], 0.5f * life);
        }
    }

    // "VEXA": a white-hot core in a coloured tube with a wide halo.
    const float w = 46.0f;
    const float gap = 14.0f;
    const float left = (width - (4 * w + 3 * gap)) / 2.0f;
    const std::vector<Segment> strokes = vexa::tools::VexaStrokes(left, 16.0f, 70.0f, w, gap, 5);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float px = x + 0.5f;
            const float py = y + 0.5f;
            const float d = StrokeDistance(px, py, strokes);
            const float across = std::clamp((px - left) / (4 * w + 3 * gap), 0.0f, 1.0f);
            const Rgb tube{magenta.r + (cyan.r - magenta.r) * across,
                           magenta.g + (cyan.g - magenta.g) * across,
                           magenta.b + (cyan.b - magenta.b) * across};
            const float core = 1.0f - Smoothstep(1.0f, 2.2f, d);
            const float body = 1.0f - Smoothstep(2.5f, 4.5f, d);
            const float halo = std::exp(-std::max(d - 3.0f, 0.0f) / 7.0f);
            img.Add(x, y, {1.0f, 1.0f, 1.0f}, 1.2f * core);
            img.Add(x, y, tube, 1.4f * body + 0.55f * halo);
        }
    }
    // A fine line under the letters, as on the emblem.
    for (int x = 0; x < width; ++x) {
        const float along = (x + 0.5f - left) / (4 * w + 3 * gap);
        if (along <= 0.0f || along >= 1.0f) continue;
        const float fade = 1.0f - std::pow(2.0f * along - 1.0f, 2.0f);
        for (int y = 76; y < 86; ++y) {
            const float dy = y + 0.5f - 80.5f;
            img.Add(x, y, {0.9f, 0.7f, 1.0f}, 0.9f * fade * std::exp(-dy * dy / 1.0f));
        }
    }

    for (Rgb& p : img.value) p = {ToneMap(p.r), ToneMap(p.g), ToneMap(p.b)};
    return img;
}

bool WriteColourBmp(const std::string& path, ColourImage& img) {
    std::vector<std::uint8_t> pixels;
    for (const Rgb& p : img.value)
        pixels.insert(pixels.end(), {ToByte(p.b), ToByte(p.g), ToByte(p.r)});
    return vexa::tools::WriteBmp(path, img.width, img.height, 24, pixels);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    Image sprite = Sprite();
    Image ground = Ground();
    Image emblem = Emblem();
    ColourImage picture = DialogPicture();
    const bool ok = WriteBmp(dir + "/155.bmp", sprite, 24) &&
                    WriteBmp(dir + "/154.bmp", ground, 24) &&
                    WriteBmp(dir + "/163.bmp", emblem, 8) &&
                    WriteColourBmp(dir + "/162.bmp", picture);
    if (!ok) {
        std::fprintf(stderr, "vexa_make_bitmaps: cannot write the bitmaps into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
