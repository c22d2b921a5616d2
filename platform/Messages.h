#pragma once

#include <string>

namespace vexa {

enum class MessageIcon {
    Error,    // start-up failures that end the program (stop icon)
    Warning,  // sound problems that only turn sound down or off (exclamation)
};

// Shows a message box captioned "Vexa Saver" with no owner window. With no
// display, or with VEXA_MESSAGES=stderr, writes one line
// "Vexa Saver: <text>" to standard error instead and never blocks.
void ShowMessage(const std::string& text, MessageIcon icon);

}  // namespace vexa
