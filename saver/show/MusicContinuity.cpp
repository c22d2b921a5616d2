/*
 * Keeps the music's place across show restarts. PlaylistDigest identifies a playlist, FormatPlace
 * and ParsePlace turn a MusicPlace into a fixed text record and back, and LoadPlace and SavePlace
 * move that record to and from a file owned by the user. CanResume is the test of a loaded place
 * against the current configuration and the wall clock. ForgetPlace removes the file once the
 * music has ended.
 */
#include "MusicContinuity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>

#include "Directories.h"
#include "ShowConfig.h"
#include "UserFile.h"

namespace {

// ParsePlace demands exactly this as the first line, and FormatPlace writes it there.
constexpr std::string_view kHeader = "Vexa Saver music place 1";
// This bounds both the text ParsePlace accepts and the bytes LoadPlace reads.
constexpr std::size_t kMaxFileBytes = 4096;
// Positions beyond a day are nonsense whatever the file says.
constexpr double kMaxPosition = 24.0 * 60.0 * 60.0;
// A clock set back a little must not throw a fresh place away.
constexpr std::int64_t kClockSlackMs = 5000;

// The whole text must be consumed, so "12x" or "" fail. Floats take fixed notation only: "1.500",
// as FormatPlace writes it, parses, while "1e3" does not.
template <class T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
    const char* end = text.data() + text.size();
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    else
        r = std::from_chars(text.data(), end, value, base);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

}  // namespace

std::uint64_t PlaylistDigest(const std::vector<std::string>& playlist) {
    // Each byte is XORed in and then multiplied, with unsigned wraparound modulo 2^64. The length
    // goes in as eight bytes, lowest byte first.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    for (const std::string& entry : playlist) {
        // The length first: {"ab", "c"} and {"a", "bc"} differ.
        const std::uint64_t length = entry.size();
        for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(length >> (8 * i)));
        for (const char c : entry) mix(static_cast<unsigned char>(c));
    }
    return hash;
}

std::int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string FormatPlace(const MusicPlace& p) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%.*s\nplaylist=%016" PRIx64
                  "\nentry=%d\nposition=%.3f\nnext=%d\nrandom=%d\n"
                  "sequence=%" PRIu32 "\nsaved=%" PRId64 "\n",
                  static_cast<int>(kHeader.size()), kHeader.data(), p.playlist, p.entry, p.position,
                  p.next, p.random ? 1 : 0, p.sequence, p.savedAt);
    return text;
}

std::optional<MusicPlace> ParsePlace(std::string_view text) {
    // A final '\n' guarantees that every find below hits a newline, so eol is never npos and eol +
    // 1 never steps past the text.
    if (text.size() > kMaxFileBytes || text.empty() || text.back() != '\n') return std::nullopt;
    std::map<std::string_view, std::string_view> values;
    bool first = true;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol + 1);
        if (first) {
            if (line != kHeader) return std::nullopt;
            first = false;
            continue;
        }
        const std::size_t equals = line.find('=');
        // An empty line, such as a doubled final newline, also has no '=' and fails here.
        if (equals == std::string_view::npos) return std::nullopt;
        if (!values.emplace(line.substr(0, equals), line.substr(equals + 1)).second)
            return std::nullopt;  // a key twice
    }
    // There must be seven distinct keys. An unknown key standing in for a known one leaves that
    // one missing, value() then gives empty text, and ParseNumber fails on it.
    if (values.size() != 7) return std::nullopt;
    MusicPlace p;
    int random = 0;
    auto value = [&](std::string_view key) {
        const auto it = values.find(key);
        return it == values.end() ? std::string_view() : it->second;
    };
    // The playlist must be exactly 16 hex digits, as the %016 format writes it.
    if (value("playlist").size() != 16 || !ParseNumber(value("playlist"), p.playlist, 16) ||
        !ParseNumber(value("entry"), p.entry) || !ParseNumber(value("position"), p.position) ||
        !ParseNumber(value("next"), p.next) || !ParseNumber(value("random"), random) ||
        !ParseNumber(value("sequence"), p.sequence) || !ParseNumber(value("saved"), p.savedAt))
        return std::nullopt;
    if (random != 0 && random != 1) return std::nullopt;
    if (!std::isfinite(p.position) || p.position < 0.0 || p.position > kMaxPosition)
        return std::nullopt;
    p.random = random != 0;
    return p;
}

bool CanResume(const MusicPlace& p, const ShowConfig& config, std::int64_t nowMs) {
    if (config.ResumeMinutes <= 0 || p.playlist != PlaylistDigest(config.Playlist)) return false;
    // Example: with ResumeMinutes 10 the limit is 600000 ms. A place saved 4 s "in the future"
    // still passes, because the slack is 5000 ms.
    const std::int64_t age = nowMs - p.savedAt;
    if (age < -kClockSlackMs || age > std::int64_t(config.ResumeMinutes) * 60 * 1000) return false;
    const int count = static_cast<int>(config.Playlist.size());
    // Both indices must lie in the current playlist or be -1.
    if (p.entry < -1 || p.entry >= count || p.next < -1 || p.next >= count) return false;
    if (p.entry == -1 && p.next == -1) return false;  // the list had ended
    return std::isfinite(p.position) && p.position >= 0.0 && p.position <= kMaxPosition;
}

std::string MusicStatePath() { return vexa::StateHome() + "/vexa-saver/music-place"; }

std::optional<MusicPlace> LoadPlace(const std::string& path) {
    // O_NOFOLLOW refuses a link at the final name. O_NONBLOCK keeps the open from waiting on a
    // FIFO, which S_ISREG then rejects.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string text;
    struct stat st {};
    // When any check fails, text stays empty and ParsePlace gives nothing.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size > 0 &&
        static_cast<std::size_t>(st.st_size) <= kMaxFileBytes) {
        // One byte more than allowed: if the file grew past kMaxFileBytes after fstat, the read
        // gets 4097 bytes and ParsePlace rejects the text.
        char buffer[kMaxFileBytes + 1];
        std::size_t got = 0;
        for (;;) {
            // EINTR retries the read. End of file or any other error stops the loop with what was
            // read, and a cut-short record fails to parse.
            const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                if (got == sizeof buffer) break;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        text.assign(buffer, got);
    }
    close(fd);
    return ParsePlace(text);
}

bool SavePlace(const std::string& path, const MusicPlace& place, std::string* error) {
    std::string why;
    const std::size_t slash = path.rfind('/');
    // A bare file name is saved in the current directory.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    // A new file in the user's own private directory, renamed over the old
    // one; a link, another account's file or anything but a regular file at
    // its name is left alone.
    const bool saved = vexa::MakeOwnDirectory(dir, why) &&
                       vexa::ReplaceUserFile(path, FormatPlace(place),
                                             {vexa::LinkAtName::Refuse, 0600, false}, &why);
    if (!saved && error) *error = why;
    return saved;
}

void ForgetPlace(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string ignored;
    // Nothing is removed unless the directory is the user's own; a bare name skips that check.
    if (slash != std::string::npos && !vexa::IsOwnDirectory(path.substr(0, slash), ignored)) return;
    vexa::CUserFile file;
    if (file.Open(path, {vexa::LinkAtName::Refuse})) file.Remove();
}
