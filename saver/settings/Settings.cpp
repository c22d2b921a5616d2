#include "Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "Directories.h"
#include "IniText.h"
#include "SettingsFields.h"
#include "Soundtrack.h"

using namespace settings_fields;

namespace {

std::string g_organisation = "Vexa Hardware";
const char* const kApplication = "Vexa Saver";

// A value that is missing or not a whole 32-bit number gives the fallback.
int ReadInt(const vexa::CIniText& ini, const std::string& key, int fallback) {
    const std::string* raw = ini.Raw(key);
    if (!raw) return fallback;
    return vexa::IniInt(*raw).value_or(fallback);
}

// The number N of a value named "Entry<N>" as "Entry%d" forms it, or 0.
long long EntryIndex(std::string_view key) {
    if (key.substr(0, 5) != "Entry") return 0;
    const std::string_view digits = key.substr(5);
    if (digits.empty() || digits.size() > 10 || digits.front() == '0') return 0;
    long long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The whole settings file in one read. Only a regular file counts, and it is
// opened without waiting, so a FIFO or device planted there cannot hold the
// show up. Nothing when there is no such file.
std::optional<std::string> ReadSnapshot(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string text;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        close(fd);
        return text;
    }
    close(fd);
    return std::nullopt;
}

}  // namespace

int DaemonIdleMinutes(const Settings& settings) {
    constexpr int kMaxIdleMinutes = 720;
    const int minutes = settings.IdleMinutes;
    return minutes >= 1 && minutes <= kMaxIdleMinutes ? minutes : Settings{}.IdleMinutes;
}

void SetRegistryKey(const std::string& organisation) { g_organisation = organisation; }

std::string SettingsStorePath() { return vexa::SettingsFilePath(g_organisation, kApplication); }

bool Settings::Load(bool forEditing) {
    WindowsDir = vexa::DataDir();
    SetDefaults();
    ReadStored();
    // A show with nothing to play plays the soundtrack: no settings, a Size
    // of 0 or below, or only empty or missing entries. The dialogs show the
    // list as stored.
    if (!forEditing && Playlist.empty()) AddDefaultPlaylist();
    return true;
}

void Settings::ReadStored() {
    const std::optional<std::string> text = ReadSnapshot(SettingsStorePath());
    if (!text || text->empty()) return;
    // Parsed once, from the bytes of that one snapshot: nothing is written,
    // so a read-only or full disk does not matter to a show.
    const vexa::CIniText ini(*text);
    for (const Fields fields :
         {Fields(kHardwareAndEffect), Fields(kPlaylistLoadOrder), Fields(kDaemon)}) {
        for (const Field& field : fields)
            this->*field.member = ReadInt(ini, field.key, this->*field.member);
    }

    const int size = ReadInt(ini, "Playlist/Size", 0);
    if (size <= 0) return;
    // Only the entries that exist are looked at, so a huge "Size" costs
    // nothing; the result is that of reading Entry1 to Entry<Size> in turn.
    std::vector<long long> indices;
    for (const std::string& key : ini.Keys("Playlist")) {
        const long long index = EntryIndex(key);
        if (index >= 1 && index <= size) indices.push_back(index);
    }
    std::sort(indices.begin(), indices.end());
    for (long long index : indices) {
        // Bytes name the file as written, whatever the locale.
        std::string path = vexa::IniPath(*ini.Raw("Playlist/Entry" + std::to_string(index)));
        if (!path.empty()) Playlist.push_back(std::move(path));
    }
}

bool Settings::SetDefaults() {
    std::string windowsDir = std::move(WindowsDir);
    *this = Settings{};
    WindowsDir = std::move(windowsDir);
    return true;
}

void Settings::AddDefaultPlaylist() {
    for (const char* name : vexa::kSoundtrackFiles) Playlist.push_back(WindowsDir + name);
}
