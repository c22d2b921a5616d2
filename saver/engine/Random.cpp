#include "Random.h"

#include <chrono>

namespace vexa {
namespace {
std::uint32_t g_state = 1;
}

void SeedRandom(std::uint32_t seed) { g_state = seed; }

void SeedRandomFromClock() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    SeedRandom(static_cast<std::uint32_t>(ms.count()));
}

std::uint32_t RandomState() { return g_state; }

int Rand() {
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>((g_state >> 16) & 0x7FFFu);
}

}  // namespace vexa

float SignedRandom() {
    const float first = static_cast<float>(vexa::Rand());
    const float second = static_cast<float>(vexa::Rand());
    return (first - second) / 32767.0f;
}
