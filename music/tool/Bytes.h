// Little-endian byte building for the module writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vexa::music {

// Appends every value low byte first: U16(0x1234) adds 0x34 then 0x12, and U32 adds its low half,
// then its high half, the same way.
struct Bytes {
    std::vector<std::uint8_t> data;

    void U8(std::uint8_t v) { data.push_back(v); }
    void U16(std::uint16_t v) {
        U8(std::uint8_t(v));
        U8(std::uint8_t(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(std::uint16_t(v));
        U16(std::uint16_t(v >> 16));
    }
    void Raw(const void* p, size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    }
    void Str0(const std::string& s) {
        Raw(s.data(), s.size());
        U8(0);
    }
    // Put16 and Put32 overwrite bytes already appended, to patch a size or offset written earlier
    // as a placeholder; bytes at through at + 1 (at + 3 for Put32) must already exist.
    void Put16(size_t at, std::uint16_t v) {
        data[at] = std::uint8_t(v);
        data[at + 1] = std::uint8_t(v >> 8);
    }
    void Put32(size_t at, std::uint32_t v) {
        Put16(at, std::uint16_t(v));
        Put16(at + 2, std::uint16_t(v >> 16));
    }
};

}  // namespace vexa::music
