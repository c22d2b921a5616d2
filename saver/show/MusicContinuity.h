#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ShowConfig;

// Where a show's music was: what the next show needs to carry on from there
// instead of starting the playlist again (a screen-saver daemon restarts its
// show every few minutes).
struct MusicPlace {
    std::uint64_t playlist = 0;  // PlaylistDigest of the playlist it played
    int entry = -1;              // the entry playing (index in that playlist); -1: none
    double position = 0.0;       // seconds into `entry`
    int next = -1;               // with no entry playing: the entry to start next
    bool random = false;         // random order: `sequence` carries on its draws
    std::uint32_t sequence = 0;
    std::int64_t savedAt = 0;  // wall clock, milliseconds since 1970
};

// A digest of the entries and their order (FNV-1a, 64 bits).
std::uint64_t PlaylistDigest(const std::vector<std::string>& playlist);

// Milliseconds since 1970 by the wall clock: the only clock two runs share.
std::int64_t WallClockMs();

// The state file's text, and back. Parsing gives nothing for anything but
// one complete record of this format.
std::string FormatPlace(const MusicPlace& place);
std::optional<MusicPlace> ParsePlace(std::string_view text);

// Whether a show of `config` starting at `nowMs` carries on from `place`:
// the same playlist, at most ResumeMinutes later, and a place inside it.
bool CanResume(const MusicPlace& place, const ShowConfig& config, std::int64_t nowMs);

// <StateHome>/vexa-saver/music-place
std::string MusicStatePath();

// The place kept at `path`: only a small regular file of this user's own,
// never read through a link; nothing when there is none or it is damaged.
std::optional<MusicPlace> LoadPlace(const std::string& path);
// Replaces the file at `path` atomically (readable by the user alone),
// making its directory (0700) when needed. The directory must be the user's
// own and not a link; a link, a file of another account or anything but a
// regular file at `path` is left alone. False, with `error` saying why,
// when the place was not saved; the old file then stays as it was.
bool SavePlace(const std::string& path, const MusicPlace& place, std::string* error = nullptr);
// The music has ended: the next show starts as it would anyway.
void ForgetPlace(const std::string& path);
