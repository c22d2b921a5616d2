/*
 * Turns the BMP files linked into the program into DibBitmap values, leaving the pixel bytes
 * exactly as the file stores them. EmbeddedBitmaps hands out one shared source. Its Load looks up
 * a resource number in a fixed table of linker symbol pairs, where each pair marks where a file
 * begins and ends. It then passes that byte range to ParseBmp, which checks the headers and copies
 * out the padded rows.
 */
#include "Bitmaps.h"

// The embedded files (EmbeddedBitmaps.s, made by the build).
extern "C" {
extern const std::uint8_t vexa_bitmap_154[], vexa_bitmap_154_end[];
extern const std::uint8_t vexa_bitmap_155[], vexa_bitmap_155_end[];
extern const std::uint8_t vexa_bitmap_163[], vexa_bitmap_163_end[];
}

namespace vexa {
namespace {

std::uint32_t Le32(std::span<const std::uint8_t> d, size_t at) {
    // The top byte is widened before the shift because a byte of 0x80 or more shifted 24 places
    // inside an int would overflow into the sign bit.
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (std::uint32_t(d[at + 3]) << 24);
}
unsigned Le16(std::span<const std::uint8_t> d, size_t at) { return d[at] | (d[at + 1] << 8); }

class CEmbeddedBitmaps final : public IBitmapSource {
public:
    std::optional<DibBitmap> Load(int resourceId) override {
        struct File {
            int id;
            const std::uint8_t* begin;
            const std::uint8_t* end;
        };
        static const File kFiles[] = {
            {154, vexa_bitmap_154, vexa_bitmap_154_end},
            {155, vexa_bitmap_155, vexa_bitmap_155_end},
            {163, vexa_bitmap_163, vexa_bitmap_163_end},
        };
        for (const File& f : kFiles)
            if (f.id == resourceId)
                return ParseBmp({f.begin, static_cast<size_t>(f.end - f.begin)});
        // Unknown numbers give an empty result rather than an error, so callers must handle a
        // missing bitmap.
        return std::nullopt;
    }
};

}  // namespace

// Hand-read rather than through QImage: the rows must stay exactly as stored
// (bottom-up, padded) and 8-bit pixels must stay palette indices.
std::optional<DibBitmap> ParseBmp(std::span<const std::uint8_t> file) {
    // The minimum size is the 14-byte file header plus the 40-byte BITMAPINFOHEADER.
    if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
    const std::uint32_t offset = Le32(file, 10);
    const std::uint32_t headerSize = Le32(file, 14);
    // Larger headers (later versions) are accepted, but they must fit inside the data.
    if (headerSize < 40 || 14 + static_cast<size_t>(headerSize) > file.size()) return std::nullopt;
    const auto width = static_cast<std::int32_t>(Le32(file, 18));
    const auto height = static_cast<std::int32_t>(Le32(file, 22));
    const unsigned bits = Le16(file, 28);
    const std::uint32_t compression = Le32(file, 30);
    // Top-down (negative height) and compressed bitmaps are not ours.
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536 || compression != 0 ||
        bits == 0 || bits > 32)
        return std::nullopt;
    // Each row is padded up to a multiple of 4 bytes. For example, width 350 at 24 bits gives
    // (8400 + 31) / 32 = 263 words, so the stride is 1052 bytes instead of 1050.
    const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    const size_t bytes = stride * static_cast<size_t>(height);
    // The offset is checked first so that the subtraction cannot wrap around.
    if (offset > file.size() || file.size() - offset < bytes) return std::nullopt;
    DibBitmap bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.bitsPerPixel = static_cast<int>(bits);
    // Only the pixel rows are copied. Any palette between the header and `offset` is not kept.
    bmp.pixels.assign(file.begin() + offset, file.begin() + offset + bytes);
    return bmp;
}

IBitmapSource& EmbeddedBitmaps() {
    // It is built on the first call, and every caller shares this one object.
    static CEmbeddedBitmaps source;
    return source;
}

}  // namespace vexa
