/*
 * Writes and reads 8-bit RGB PNG files through libpng's simplified png_image interface, which
 * converts to and from the requested format; both functions report any failure as false.
 */
#include "PngFile.h"

#include <png.h>

namespace vexa {

bool WritePng(const std::string& path, int width, int height,
              const std::vector<std::uint8_t>& rgbBottomUp) {
    // A 4x2 image needs at least 24 bytes; extra bytes are ignored.
    if (width <= 0 || height <= 0 ||
        rgbBottomUp.size() < static_cast<size_t>(width) * height * 3)
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // A negative stride hands the rows over bottom row first.
    const int stride = -width * 3;
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgbBottomUp.data(), stride,
                                           nullptr);
    png_image_free(&image);
    return ok != 0;
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    // Set after begin_read, the RGB format makes PNG_IMAGE_SIZE count 3 bytes per pixel, so a 10x4
    // image gets 120 bytes.
    rgb.resize(PNG_IMAGE_SIZE(image));
    // Stride 0 packs rows top first; on failure width and height keep their old values.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

}  // namespace vexa
