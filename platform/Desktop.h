#pragma once

#include <cstdint>

namespace vexa {

// The X11 window that has the keyboard focus, or 0 (no display, no focus).
std::uint64_t ForegroundWindow();

}  // namespace vexa
