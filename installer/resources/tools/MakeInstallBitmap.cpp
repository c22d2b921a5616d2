// Draws the installer dialog's picture and writes it as a Windows BMP file:
//   160.bmp  350 x 147, 24 bits  "VEXA" in neon tubes above a glowing floor
//                                grid; a helix of particles streams down into
//                                a ring of light on the floor
// The committed file is its output; run it again after changing the picture:
//   vexa_make_install_bitmap installer/resources
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BmpFile.h"
#include "Strokes.h"

namespace {

constexpr int kWidth = 350;
constexpr int kHeight = 147;
constexpr float kPi = 3.14159265f;

struct Rgb {
    float r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Picture {
    std::vector<Rgb> pixels = std::vector<Rgb>(static_cast<size_t>(kWidth) * kHeight);
    Rgb& at(int x, int y) { return pixels[static_cast<size_t>(y) * kWidth + x]; }
    // Light adds up, as the show's sprites do.
    void Add(int x, int y, Rgb c, float amount) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
        Rgb& p = at(x, y);
        p.r += c.r * amount;
        p.g += c.g * amount;
        p.b += c.b * amount;
    }
};

float Smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Deterministic noise, so the picture comes out the same every time.
float Hash(int x, int y) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

void Glow(Picture& img, float cx, float cy, float radius, Rgb colour, float strength) {
    const int reach = static_cast<int>(std::ceil(radius * 3.0f));
    for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; ++y) {
        for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; ++x) {
            const float dx = x + 0.5f - cx;
            const float dy = y + 0.5f - cy;
            img.Add(x, y, colour, strength * std::exp(-(dx * dx + dy * dy) / (radius * radius)));
        }
    }
}

using vexa::tools::Segment;
using vexa::tools::StrokeDistance;

Picture Draw() {
    Picture img;
    const float horizon = 100.0f;
    const Rgb magenta{1.0f, 0.2f, 0.75f};
    const Rgb cyan{0.15f, 0.85f, 1.0f};
    const Rgb orange{1.0f, 0.55f, 0.15f};
    const Rgb white{1.0f, 1.0f, 1.0f};

    // Night sky, a dark floor, a magenta haze along the horizon.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float py = y + 0.5f;
            const float sky = std::clamp(py / horizon, 0.0f, 1.0f);
            img.at(x, y) = py < horizon
                               ? Rgb{0.02f + 0.05f * sky, 0.01f + 0.02f * sky, 0.08f + 0.09f * sky}
                               : Rgb{0.03f, 0.01f, 0.06f};
            img.Add(x, y, magenta, 0.3f * std::exp(-(py - horizon) * (py - horizon) / 30.0f));
        }
    }
    for (int i = 0; i < 60; ++i)
        Glow(img, Hash(i, 3) * kWidth, Hash(i, 7) * (horizon - 6.0f), 0.6f, {0.7f, 0.8f, 1.0f},
             0.2f + 0.5f * Hash(i, 9));

    // The floor grid in perspective, brightest near the viewer.
    const float cx = kWidth / 2.0f;
    for (int y = static_cast<int>(horizon); y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float below = y + 0.5f - horizon;
            const float depth = 36.0f / below;
            const float across =
                std::abs(std::fmod(depth + 0.5f, 1.0f) - 0.5f) * below * below / 36.0f;
            const float lateral = (x + 0.5f - cx) * depth / 50.0f;
            const float along = std::abs(std::fmod(lateral + 100.5f, 1.0f) - 0.5f) * 50.0f / depth;
            const float line = std::exp(-across * across / 0.5f) + std::exp(-along * along / 0.5f);
            const float fade = Smoothstep(0.0f, 30.0f, below);
            img.Add(x, y, cyan, 0.45f * std::min(line, 1.2f) * fade);
        }
    }

    // A ring of light lying on the floor, where the particles land.
    const float ringX = cx, ringY = 124.0f, ringA = 50.0f, ringB = 10.0f;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float dx = (x + 0.5f - ringX) / ringA;
            const float dy = (y + 0.5f - ringY) / ringB;
            const float d = std::abs(std::sqrt(dx * dx + dy * dy) - 1.0f) * ringB;
            const float inside = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            img.Add(x, y, Mix(orange, magenta, std::clamp(0.5f + dx * 0.5f, 0.0f, 1.0f)),
                    1.3f * std::exp(-d * d / 1.5f) + 0.35f * std::exp(-d / 5.0f));
            img.Add(x, y, orange, 0.35f * inside);
        }
    }

    // Two strands of particles winding down from the letters into the ring,
    // cyan at the top, white-hot where they land; the near side is brighter.
    for (int strand = 0; strand < 2; ++strand) {
        for (int k = 0; k < 300; ++k) {
            const float s = k / 300.0f;
            const float angle = 3.5f * 2.0f * kPi * s + strand * kPi + 0.25f * Hash(k, strand + 1);
            const float radius = (34.0f - 14.0f * s) * (0.92f + 0.16f * Hash(k, strand + 2));
            const float x = cx + radius * std::cos(angle);
            const float y = 66.0f + 56.0f * s + 0.25f * radius * std::sin(angle) +
                            1.5f * (Hash(k, strand + 4) - 0.5f);
            const float front = 0.45f + 0.55f * (0.5f + 0.5f * std::sin(angle));
            const Rgb colour =
                s < 0.6f ? Mix(cyan, magenta, s / 0.6f) : Mix(magenta, white, (s - 0.6f) / 0.4f);
            Glow(img, x, y, (0.8f + 1.4f * Hash(k, strand + 5)) * front, colour,
                 (0.45f + 0.6f * s) * front);
        }
    }
    // A faint beam of light down the middle of the helix.
    for (int y = 60; y < 124; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float dx = x + 0.5f - cx;
            const float t = (y - 60.0f) / 64.0f;
            img.Add(x, y, Mix(cyan, magenta, t), 0.22f * t * std::exp(-dx * dx / 60.0f));
        }
    }

    // "VEXA": a white-hot core in a tube shading from magenta to cyan, with a
    // wide halo, and a fine line under it as on the emblem.
    const float w = 36.0f, gap = 11.0f;
    const float span = 4 * w + 3 * gap;
    const float left = (kWidth - span) / 2.0f;
    const std::vector<Segment> strokes = vexa::tools::VexaStrokes(left, 12.0f, 50.0f, w, gap, 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float d = StrokeDistance(px, py, strokes);
            const Rgb tube = Mix(magenta, cyan, std::clamp((px - left) / span, 0.0f, 1.0f));
            img.Add(x, y, white, 1.2f * (1.0f - Smoothstep(0.8f, 1.9f, d)));
            img.Add(x, y, tube,
                    1.4f * (1.0f - Smoothstep(2.0f, 3.8f, d)) +
                        0.5f * std::exp(-std::max(d - 2.5f, 0.0f) / 6.0f));
            const float along = (px - left) / span;
            if (along > 0.0f && along < 1.0f) {
                const float fade = 1.0f - std::pow(2.0f * along - 1.0f, 2.0f);
                img.Add(x, y, {0.9f, 0.7f, 1.0f},
                        0.8f * fade * std::exp(-(py - 57.5f) * (py - 57.5f) / 1.0f));
            }
        }
    }

    // Light rolls off softly instead of clipping.
    for (Rgb& p : img.pixels)
        p = {1.0f - std::exp(-1.6f * p.r), 1.0f - std::exp(-1.6f * p.g),
             1.0f - std::exp(-1.6f * p.b)};
    return img;
}

std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

bool WriteBmp(const std::string& path, Picture& img) {
    std::vector<std::uint8_t> pixels;
    for (const Rgb& p : img.pixels)
        pixels.insert(pixels.end(), {ToByte(p.b), ToByte(p.g), ToByte(p.r)});
    return vexa::tools::WriteBmp(path, kWidth, kHeight, 24, pixels);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    Picture picture = Draw();
    if (!WriteBmp(dir + "/160.bmp", picture)) {
        std::fprintf(stderr, "vexa_make_install_bitmap: cannot write %s/160.bmp\n", dir.c_str());
        return 1;
    }
    return 0;
}
