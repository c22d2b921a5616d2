#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "MusicContinuity.h"
#include "MusicPlayer.h"

// The music one copy of the saver publishes for the other copies on the same
// display (a screen-saver daemon runs one per monitor, and only one plays
// the sound). A small block of shared memory: the copy that plays writes
// each frame's level and where its music is; the others read them. A
// sequence counter guards the block: the writer never waits, a reader that
// meets a write under way reads again. The block is a file mapped into every
// copy, in the user's private runtime directory, where no other account can
// put one first.
class CMusicShare {
public:
    // How old a level may be and still drive a show: a few frames.
    static constexpr int kFreshMs = 250;

    // What was last published.
    struct Snapshot {
        MusicLevel level;
        bool hasPlace = false;  // the publisher was playing the playlist
        MusicPlace place;
        std::int64_t publishedAt = 0;  // steady clock, milliseconds
    };

    // The block's file for one display in the user's runtime directory
    // (`displayKey`: the display name made safe, as the sound lock forms it).
    static std::string PathFor(const std::string& runtimeDir, const std::string& displayKey);
    // Milliseconds of the steady clock, which every process shares.
    static std::int64_t NowMs();

    CMusicShare() = default;
    ~CMusicShare();
    CMusicShare(const CMusicShare&) = delete;
    CMusicShare& operator=(const CMusicShare&) = delete;

    // Joins the block at `path`, making it when it is not there. A stale
    // block (of another size or layout, that no copy uses any more) is
    // replaced. False when it cannot be had, is not this user's own private
    // block, or another version's copy still uses it: the show then goes on
    // alone.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_block != nullptr; }
    // Leaves the block; the last copy to leave removes it.
    void Close();

    // One frame's level, and where the music is (null: nowhere).
    void Publish(const MusicLevel& level, const MusicPlace* place);
    // The last publication when it is at most `maxAgeMs` old at `nowMs` and
    // holds sane values; false otherwise.
    bool Read(Snapshot& out, std::int64_t nowMs, int maxAgeMs) const;

private:
    struct Block;
    static bool Stale(int fd, const struct stat& st);
    Block* m_block = nullptr;
    int m_fd = -1;
    std::string m_path;
};
