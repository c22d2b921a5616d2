#pragma once

// The sound a program played through OpenAL Soft's wave writer (ALSOFT_CONF
// with "[general] drivers = wave" and "[wave] file = ..."): 32-bit float
// samples after a short header.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Whether the samples written into `wav` so far hold any sound: the music
// has begun, not only the device.
inline bool Audible(const std::filesystem::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos || data > 256) return false;
    for (std::size_t i = data + 8; i + 4 <= bytes.size(); i += 4) {
        float v = 0;
        std::memcpy(&v, bytes.data() + i, 4);
        if (std::fabs(v) > 1e-3f) return true;
    }
    return false;
}
