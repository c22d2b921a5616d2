#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexa {

// The system's own screen-saver settings that a full-screen show honours.
struct SystemSaverSettings {
    int passwordDelay = 0;   // seconds after the start in which no password is asked
    int mouseThreshold = 3;  // pixels the pointer may move before the show ends
};

// The pointerHysteresis value of an XScreenSaver settings file's text:
// nothing when the file does not set it, or sets it to something other than
// a whole number from 0 up.
std::optional<int> PointerHysteresis(std::string_view text);

// The user's XScreenSaver settings file: ~/.xscreensaver.
std::string XScreenSaverSettingsPath();

// The settings as the system has them; defaults where it says nothing.
SystemSaverSettings ReadSystemSaverSettings(const std::string& xscreensaverFile);

}  // namespace vexa
