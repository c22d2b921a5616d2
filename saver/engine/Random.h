#pragma once

#include <cstdint>

// The show's one random generator. Every random choice of the saver draws
// from it, so the order of draws is part of each algorithm. The rule is the
// classic linear congruential one (glibc's rand() differs and is never used):
//   state = state * 214013 + 2531011 (mod 2^32), value = (state >> 16) & 0x7FFF
namespace vexa {

constexpr int kRandMax = 32767;

void SeedRandom(std::uint32_t seed);
// Seeds from the monotonic millisecond clock, as a show does at start-up.
void SeedRandomFromClock();
std::uint32_t RandomState();

// 0 .. 32767
int Rand();

// A sequence of its own that follows the same rule, for a part of the show
// that must be able to carry its draws over into the next show (the
// playlist's random order).
class CRandomSequence {
public:
    explicit CRandomSequence(std::uint32_t state = 1) : m_state(state) {}
    // 0 .. 32767
    int Next();
    std::uint32_t State() const { return m_state; }

private:
    std::uint32_t m_state;
};

}  // namespace vexa

// (first - second) / 32767 with the two draws taken in that order:
// triangular in [-1, 1], peaking at 0.
float SignedRandom();
