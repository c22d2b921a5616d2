/*
 * Reads the user's XScreenSaver file and takes only the pointer threshold from it. Every other
 * field keeps its default, and a missing or unreadable file leaves all defaults.
 */
#include "SystemSaverSettings.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "Directories.h"
#include "XScreenSaverConfig.h"

namespace vexa {

std::optional<int> PointerHysteresis(std::string_view text) {
    const std::optional<std::string> found = XScreenSaverSetting(text, "pointerHysteresis");
    if (!found || found->empty()) return std::nullopt;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(found->data(), found->data() + found->size(), value);
    // Trailing characters and negatives are refused: "12px" and "-3" give nothing, "12" gives 12.
    if (ec != std::errc() || ptr != found->data() + found->size() || value < 0)
        return std::nullopt;
    return value;
}

std::string XScreenSaverSettingsPath() {
    const std::string home = HomeDir();
    // An empty home gives an empty path, which ReadSystemSaverSettings treats as no file.
    return home.empty() ? std::string() : home + "/.xscreensaver";
}

SystemSaverSettings ReadSystemSaverSettings(const std::string& xscreensaverFile) {
    SystemSaverSettings settings;
    if (xscreensaverFile.empty()) return settings;
    std::ifstream in(xscreensaverFile, std::ios::binary);
    if (!in) return settings;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const auto threshold = PointerHysteresis(text)) settings.mouseThreshold = *threshold;
    return settings;
}

}  // namespace vexa
