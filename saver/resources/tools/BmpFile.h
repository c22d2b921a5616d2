#pragma once

// Writes the Windows BMP files the picture tools draw (saver and installer):
// a BITMAPINFOHEADER, 72 dpi, rows bottom-up and padded to 4 bytes, as the
// saver reads them. Written by hand: the format is a few fixed fields, and
// the committed files must come out byte for byte the same on every build.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vexa::tools {

// `pixels`: width x height pixels, top row first, bits / 8 bytes each: blue,
// green, red for 24 bits; for 8 bits an index into a grey palette (entry i
// is grey level i).
inline bool WriteBmp(const std::string& path, int width, int height, int bits,
                     const std::vector<std::uint8_t>& pixels) {
    const auto put16 = [](std::vector<std::uint8_t>& out, unsigned v) {
        out.push_back(v & 0xFF);
        out.push_back((v >> 8) & 0xFF);
    };
    const auto put32 = [&](std::vector<std::uint8_t>& out, std::uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    };
    const int pixelBytes = bits / 8;
    const int stride = (width * pixelBytes + 3) & ~3;
    const std::uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(stride) * height;
    if ((bits != 8 && bits != 24) ||
        pixels.size() != static_cast<std::size_t>(width) * height * pixelBytes)
        return false;
    std::vector<std::uint8_t> out{'B', 'M'};
    put32(out, offset + imageBytes);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));  // positive: bottom row first
    put16(out, 1);
    put16(out, static_cast<unsigned>(bits));
    put32(out, 0);  // BI_RGB
    put32(out, imageBytes);
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, bits == 8 ? 256 : 0);
    put32(out, 0);
    for (std::uint32_t i = 0; i < paletteBytes / 4; ++i) {
        for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * width * pixelBytes;
        out.insert(out.end(), row, row + width * pixelBytes);
        out.insert(out.end(), static_cast<std::size_t>(stride - width * pixelBytes), 0);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace vexa::tools
