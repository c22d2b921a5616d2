#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vexa {

// A device-independent bitmap as its file stores it: bottom row first, each
// row padded to 4 bytes (what OpenGL unpacks by default, bottom-left origin).
// 24-bit pixels are B, G, R; 8-bit pixels are palette indices.
struct DibBitmap {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<std::uint8_t> pixels;
};

// Reads an uncompressed Windows BMP (BITMAPINFOHEADER or later, bottom-up).
// Empty when the data is not such a bitmap or is cut short.
std::optional<DibBitmap> ParseBmp(std::span<const std::uint8_t> file);

// Where the saver's bitmap resources (155, 154, 163, ...) come from. The
// show asks for them by number; tests hand in a source that lacks some.
class IBitmapSource {
public:
    virtual ~IBitmapSource() = default;
    virtual std::optional<DibBitmap> Load(int resourceId) = 0;
};

// The bitmaps built into the program.
IBitmapSource& EmbeddedBitmaps();

}  // namespace vexa
