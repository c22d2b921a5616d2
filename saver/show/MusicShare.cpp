#include "MusicShare.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>

namespace {

// Bumped whenever the block's words change meaning: a reader ignores a
// block written by another layout.
constexpr std::uint64_t kLayout = 0x56584D5300000001ull;  // "VXMS", 1

// Bounds far beyond anything a player measures (a level is at most about
// 15): anything else did not come from a player.
constexpr float kMaxLevel = 1000.0f;

using Word = std::atomic<std::uint64_t>;
static_assert(Word::is_always_lock_free, "the block is shared between processes");

std::uint64_t FromFloat(float v) { return std::bit_cast<std::uint32_t>(v); }
float ToFloat(std::uint64_t w) { return std::bit_cast<float>(static_cast<std::uint32_t>(w)); }

bool Sane(float v) { return std::isfinite(v) && v >= 0.0f && v <= kMaxLevel; }

}  // namespace

// Every word is atomic, so the two sides never race on plain memory; the
// sequence word is odd while a publication is being written.
struct CMusicShare::Block {
    Word sequence;
    Word layout;  // the second word: Stale reads it
    Word publishedAt;
    Word measured;
    Word level, emission, life, speed;
    Word hasPlace;
    Word playlist, entry, position, next, random, randomSequence, savedAt;
};

std::string CMusicShare::PathFor(const std::string& runtimeDir, const std::string& displayKey) {
    return runtimeDir + "/vexa-saver-music-" + displayKey;
}

std::int64_t CMusicShare::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CMusicShare::~CMusicShare() { Close(); }

bool CMusicShare::Open(const std::string& path) {
    Close();
    if (path.empty()) return false;
    // A copy leaving as the last one may remove the file meanwhile, and a
    // stale block is removed here: then the block is made afresh.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        struct stat st {};
        // Only this user's own private block: anything else is neither read
        // nor written.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            (st.st_mode & 0077) != 0) {
            close(fd);
            return false;
        }
        if (Stale(fd, st)) {
            // Left by a copy that was killed, or by another version. Every
            // copy in holds a shared lock: when the exclusive one can be
            // had, nobody uses it any more.
            const bool unused = flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (unused) unlink(path.c_str());
            close(fd);
            if (unused) continue;
            return false;
        }
        // Every copy holds a shared lock while it is in; the one leaving
        // last is the one that gets the exclusive lock.
        if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
            close(fd);
            usleep(1000);  // a copy is removing it right now
            continue;
        }
        const int again = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat now {};
        const bool same = again >= 0 && fstat(again, &now) == 0 && now.st_ino == st.st_ino &&
                          now.st_dev == st.st_dev;
        if (again >= 0) close(again);
        if (!same) {
            close(fd);
            continue;
        }
        // A new block reads as zeros: nothing published yet.
        if (fstat(fd, &st) != 0 || (st.st_size == 0 && ftruncate(fd, sizeof(Block)) != 0) ||
            (st.st_size != 0 && st.st_size != static_cast<off_t>(sizeof(Block)))) {
            close(fd);
            return false;
        }
        void* mapped = mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            close(fd);
            return false;
        }
        m_block = static_cast<Block*>(mapped);
        m_fd = fd;
        m_path = path;
        return true;
    }
    return false;
}

bool CMusicShare::Stale(int fd, const struct stat& st) {
    if (st.st_size == 0) return false;
    if (st.st_size != static_cast<off_t>(sizeof(Block))) return true;
    // Another layout of the same size: its layout word says so once
    // anything was published in it.
    std::uint64_t layout = 0;
    if (pread(fd, &layout, sizeof layout, sizeof(Word)) != sizeof layout) return true;
    return layout != 0 && layout != kLayout;
}

void CMusicShare::Close() {
    if (m_block) munmap(m_block, sizeof(Block));
    m_block = nullptr;
    if (m_fd >= 0) {
        // The kernel drops this copy's shared lock before trying for the
        // exclusive one, so of copies leaving together the last succeeds.
        if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) unlink(m_path.c_str());
        close(m_fd);
    }
    m_fd = -1;
    m_path.clear();
}

void CMusicShare::Publish(const MusicLevel& level, const MusicPlace* place) {
    if (!m_block) return;
    Block& b = *m_block;
    constexpr auto relaxed = std::memory_order_relaxed;
    std::uint64_t seq = b.sequence.load(relaxed);
    seq += seq & 1;  // a writer that died half way left it odd
    b.sequence.store(seq + 1, relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    b.layout.store(kLayout, relaxed);
    b.publishedAt.store(static_cast<std::uint64_t>(NowMs()), relaxed);
    b.measured.store(level.measured ? 1 : 0, relaxed);
    b.level.store(FromFloat(level.level), relaxed);
    b.emission.store(FromFloat(level.emission), relaxed);
    b.life.store(FromFloat(level.life), relaxed);
    b.speed.store(FromFloat(level.speed), relaxed);
    b.hasPlace.store(place ? 1 : 0, relaxed);
    if (place) {
        b.playlist.store(place->playlist, relaxed);
        b.entry.store(static_cast<std::uint64_t>(static_cast<std::int64_t>(place->entry)), relaxed);
        b.position.store(std::bit_cast<std::uint64_t>(place->position), relaxed);
        b.next.store(static_cast<std::uint64_t>(static_cast<std::int64_t>(place->next)), relaxed);
        b.random.store(place->random ? 1 : 0, relaxed);
        b.randomSequence.store(place->sequence, relaxed);
        b.savedAt.store(static_cast<std::uint64_t>(place->savedAt), relaxed);
    }
    b.sequence.store(seq + 2, std::memory_order_release);
}

bool CMusicShare::Read(Snapshot& out, std::int64_t nowMs, int maxAgeMs) const {
    if (!m_block) return false;
    const Block& b = *m_block;
    constexpr auto relaxed = std::memory_order_relaxed;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::uint64_t before = b.sequence.load(std::memory_order_acquire);
        if (before & 1) continue;  // being written: the writer takes microseconds
        Snapshot s;
        const std::uint64_t layout = b.layout.load(relaxed);
        s.publishedAt = static_cast<std::int64_t>(b.publishedAt.load(relaxed));
        const std::uint64_t measured = b.measured.load(relaxed);
        s.level.level = ToFloat(b.level.load(relaxed));
        s.level.emission = ToFloat(b.emission.load(relaxed));
        s.level.life = ToFloat(b.life.load(relaxed));
        s.level.speed = ToFloat(b.speed.load(relaxed));
        const std::uint64_t hasPlace = b.hasPlace.load(relaxed);
        s.place.playlist = b.playlist.load(relaxed);
        const auto entry = static_cast<std::int64_t>(b.entry.load(relaxed));
        s.place.position = std::bit_cast<double>(b.position.load(relaxed));
        const auto next = static_cast<std::int64_t>(b.next.load(relaxed));
        const std::uint64_t random = b.random.load(relaxed);
        const std::uint64_t sequence = b.randomSequence.load(relaxed);
        s.place.savedAt = static_cast<std::int64_t>(b.savedAt.load(relaxed));
        std::atomic_thread_fence(std::memory_order_acquire);
        if (b.sequence.load(relaxed) != before) continue;

        if (before == 0 || layout != kLayout) return false;  // nothing published (by us)
        const std::int64_t age = nowMs - s.publishedAt;
        if (age < 0 || age > maxAgeMs) return false;
        if (measured > 1 || hasPlace > 1 || !Sane(s.level.level) || !Sane(s.level.emission) ||
            !Sane(s.level.life) || !Sane(s.level.speed))
            return false;
        s.level.measured = measured != 0;
        s.hasPlace = hasPlace != 0;
        if (s.hasPlace) {
            if (entry < -1 || entry > 1000000 || next < -1 || next > 1000000 || random > 1 ||
                sequence > 0xFFFFFFFFull || !std::isfinite(s.place.position) ||
                s.place.position < 0.0)
                return false;
            s.place.entry = static_cast<int>(entry);
            s.place.next = static_cast<int>(next);
            s.place.random = random != 0;
            s.place.sequence = static_cast<std::uint32_t>(sequence);
        } else {
            s.place = MusicPlace{};
        }
        out = s;
        return true;
    }
    return false;
}
