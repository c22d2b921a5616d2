/*
 * A small linear congruential generator that gives numbers from 0 to 32767. One global state is
 * shared by all the random calls of the engine, and CRandomSequence keeps its own separate state.
 */
#include "Random.h"

#include <chrono>

namespace vexa {
namespace {
std::uint32_t g_state = 1;

int Step(std::uint32_t& state) {
    state = state * 214013u + 2531011u;
    // Only bits 16 to 30 of the state are returned.
    return static_cast<int>((state >> 16) & 0x7FFFu);
}
}  // namespace

void SeedRandom(std::uint32_t seed) { g_state = seed; }

void SeedRandomFromClock() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    SeedRandom(static_cast<std::uint32_t>(ms.count()));
}

std::uint32_t RandomState() { return g_state; }

int Rand() { return Step(g_state); }

int CRandomSequence::Next() { return Step(m_state); }

}  // namespace vexa

float SignedRandom() {
    // Two separate statements fix the order of the two draws; in one expression the order of the
    // two calls would be unspecified.
    const float first = static_cast<float>(vexa::Rand());
    const float second = static_cast<float>(vexa::Rand());
    // The result lies between -1 and 1 and, as the difference of two draws, clusters toward zero.
    // Each call uses up two draws of the global state.
    return (first - second) / 32767.0f;
}
