#pragma once

#include <string>

namespace vexa {

// Hands `target` (a web address or a file) to the desktop's opener, xdg-open,
// started directly without a shell. True when the opener started; its own
// outcome is not awaited. A target starting with '-' is refused, since the
// opener would read it as an option.
bool OpenWithDesktop(const std::string& target);

}  // namespace vexa
