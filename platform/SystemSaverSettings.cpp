#include "SystemSaverSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vexa {
namespace {

constexpr std::string_view kBlanks = " \t\r";

std::string_view Trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::optional<int> PointerHysteresis(std::string_view text) {
    // Resource lines "name: value"; a backslash at the end of a line joins
    // the next one to it (the programs list does this), and a later setting
    // of a name wins over an earlier one.
    std::optional<std::string_view> found;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (true) {
            end = text.find('\n', end);
            if (end == std::string_view::npos) {
                end = text.size();
                break;
            }
            const std::string_view line = text.substr(pos, end - pos);
            const std::size_t last = line.find_last_not_of('\r');
            if (last == std::string_view::npos || line[last] != '\\') break;
            ++end;
        }
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (Trim(line.substr(0, colon)) == "pointerHysteresis")
            found = Trim(line.substr(colon + 1));
    }
    if (!found || found->empty()) return std::nullopt;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(found->data(), found->data() + found->size(), value);
    if (ec != std::errc() || ptr != found->data() + found->size() || value < 0)
        return std::nullopt;
    return value;
}

std::string XScreenSaverSettingsPath() {
    const char* home = std::getenv("HOME");
    std::string dir = home && *home ? home : "";
    if (dir.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) dir = pw->pw_dir;
    }
    return dir.empty() ? std::string() : dir + "/.xscreensaver";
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
