#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

// Writes 8-bit RGB pixels, bottom row first as OpenGL reads them, as a PNG.
bool WritePng(const std::string& path, int width, int height,
              const std::vector<std::uint8_t>& rgbBottomUp);

// Reads a PNG as 8-bit RGB, top row first. False when it cannot be read.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgb);

}  // namespace vexa
