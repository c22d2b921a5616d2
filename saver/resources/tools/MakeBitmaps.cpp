// Draws the saver's three bitmaps and writes them as Windows BMP files:
//   155.bmp  64 x 64, 24 bits    soft round glow for the particle sprites
//   154.bmp  256 x 256, 24 bits  ground texture: glowing grid over soft haze
//   163.bmp  256 x 128, 8 bits   the "VEXA" emblem, grey palette
// The committed files are its output; run it again after changing a picture:
//   vexa_make_bitmaps saver/resources/bitmaps
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// 24 bits: every pixel grey (B = G = R); 8 bits: palette entry i is grey level i.
bool WriteBmp(const std::string& path, Image& img, int bits) {
    const int stride = ((img.width * bits / 8) + 3) & ~3;
    const std::uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(stride) * img.height;
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageBytes);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(img.width));
    Put32(out, static_cast<std::uint32_t>(img.height));  // positive: bottom row first
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(bits));
    Put32(out, 0);  // BI_RGB
    Put32(out, imageBytes);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, bits == 8 ? 256 : 0);
    Put32(out, 0);
    for (std::uint32_t i = 0; i < paletteBytes / 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(0);
    }
    for (int y = img.height - 1; y >= 0; --y) {
        const size_t rowStart = out.size();
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t v = ToByte(img.at(x, y));
            for (int c = 0; c < bits / 8; ++c) out.push_back(v);
        }
        while (out.size() - rowStart < static_cast<size_t>(stride)) out.push_back(0);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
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

struct Segment {
    float x0, y0, x1, y1;
};

float SegmentDistance(float px, float py, const Segment& s) {
    const float vx = s.x1 - s.x0;
    const float vy = s.y1 - s.y0;
    const float t = std::clamp(((px - s.x0) * vx + (py - s.y0) * vy) / (vx * vx + vy * vy),
                               0.0f, 1.0f);
    const float dx = px - (s.x0 + t * vx);
    const float dy = py - (s.y0 + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

// "VEXA" in straight strokes with round ends, a soft halo and a fine underline.
Image Emblem() {
    Image img{256, 128, std::vector<float>(256 * 128)};
    const float top = 26.0f;
    const float bottom = 86.0f;
    const float w = 44.0f;
    const float gap = 12.0f;
    const float left = (256.0f - (4 * w + 3 * gap)) / 2.0f;
    std::vector<Segment> strokes;
    float x = left;
    // V
    strokes.push_back({x + 2, top, x + w / 2, bottom});
    strokes.push_back({x + w / 2, bottom, x + w - 2, top});
    x += w + gap;
    // E
    strokes.push_back({x + 5, top, x + 5, bottom});
    strokes.push_back({x + 5, top, x + w - 2, top});
    strokes.push_back({x + 5, (top + bottom) / 2, x + w - 8, (top + bottom) / 2});
    strokes.push_back({x + 5, bottom, x + w - 2, bottom});
    x += w + gap;
    // X
    strokes.push_back({x + 2, top, x + w - 2, bottom});
    strokes.push_back({x + w - 2, top, x + 2, bottom});
    x += w + gap;
    // A
    strokes.push_back({x + 2, bottom, x + w / 2, top});
    strokes.push_back({x + w / 2, top, x + w - 2, bottom});
    const float barY = top + 0.64f * (bottom - top);
    const float barHalf = (w / 2 - 2) * 0.64f;
    strokes.push_back({x + w / 2 - barHalf, barY, x + w / 2 + barHalf, barY});

    const float halfWidth = 4.5f;
    const float lineY = 104.0f;
    for (int y = 0; y < 128; ++y) {
        for (int xi = 0; xi < 256; ++xi) {
            const float px = xi + 0.5f;
            const float py = y + 0.5f;
            float d = 1e9f;
            for (const Segment& s : strokes) d = std::min(d, SegmentDistance(px, py, s));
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

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    Image sprite = Sprite();
    Image ground = Ground();
    Image emblem = Emblem();
    const bool ok = WriteBmp(dir + "/155.bmp", sprite, 24) &&
                    WriteBmp(dir + "/154.bmp", ground, 24) &&
                    WriteBmp(dir + "/163.bmp", emblem, 8);
    if (!ok) {
        std::fprintf(stderr, "vexa_make_bitmaps: cannot write the bitmaps into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
