// Carrying the music on: the place a show keeps for the next one (its text,
// when it may be taken up, its file), and the block through which the copy
// that plays shares its music with the other copies on the display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "MusicContinuity.h"
#include "MusicShare.h"
#include "ShowConfig.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

MusicPlace SomePlace() {
    MusicPlace p;
    p.playlist = PlaylistDigest({"/m/a.xm", "/m/b.mp3"});
    p.entry = 1;
    p.position = 83.25;
    p.next = -1;
    p.random = true;
    p.sequence = 4000000000u;
    p.savedAt = 1700000000123;
    return p;
}

void ExpectSame(const MusicPlace& a, const MusicPlace& b) {
    EXPECT_EQ(a.playlist, b.playlist);
    EXPECT_EQ(a.entry, b.entry);
    EXPECT_DOUBLE_EQ(a.position, b.position);
    EXPECT_EQ(a.next, b.next);
    EXPECT_EQ(a.random, b.random);
    EXPECT_EQ(a.sequence, b.sequence);
    EXPECT_EQ(a.savedAt, b.savedAt);
}

}  // namespace

TEST(MusicPlace, DigestCountsEntriesAndTheirOrder) {
    const std::vector<std::string> list = {"/m/a.xm", "/m/b.mp3"};
    EXPECT_EQ(PlaylistDigest(list), PlaylistDigest({"/m/a.xm", "/m/b.mp3"}));
    for (const std::vector<std::string>& other : {std::vector<std::string>{"/m/b.mp3", "/m/a.xm"},
                                                  {"/m/a.xm"},
                                                  {"/m/a.xm", "/m/b.mp3", ""},
                                                  {"/m/a.x", "m/m/b.mp3"},
                                                  {"/m/a.xm", "/m/b.mp4"},
                                                  {}})
        EXPECT_NE(PlaylistDigest(list), PlaylistDigest(other));
}

TEST(MusicPlace, TextRoundTripAndDamagedTexts) {
    const MusicPlace place = SomePlace();
    const std::string text = FormatPlace(place);
    EXPECT_LT(text.size(), 200u);
    const std::optional<MusicPlace> back = ParsePlace(text);
    ASSERT_TRUE(back);
    ExpectSame(*back, place);

    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::string damaged[] = {
        "",
        "garbage\n",
        text.substr(0, text.size() - 1),             // cut short
        text.substr(0, text.size() / 2),             // cut in the middle
        replaced("music place 1", "music place 2"),  // another format
        replaced("entry=1", "entry=one"),
        replaced("entry=1", "entry=1 "),
        replaced("entry=1", "entry=99999999999"),
        replaced("position=83.250", "position=nan"),
        replaced("position=83.250", "position=-1.000"),
        replaced("position=83.250", "position=1e9"),
        replaced("random=1", "random=2"),
        replaced("playlist=", "playlist=0"),
        replaced("sequence=4000000000", "sequence=4294967296"),
        replaced("saved=", "saved=x"),
        replaced("next=-1\n", ""),  // a key missing
        text + "next=2\n",          // a key twice
        text + "extra=1\n",
        text + std::string(5000, '#'),
        std::string("\0", 1) + text,
    };
    for (const std::string& t : damaged) EXPECT_FALSE(ParsePlace(t)) << t;
}

TEST(MusicPlace, CarriesOnOnlyIntoTheSamePlaylistSoonAfter) {
    ShowConfig config;
    config.Playlist = {"/m/a.xm", "/m/b.mp3"};
    config.ResumeMinutes = 5;
    const MusicPlace place = SomePlace();
    const std::int64_t saved = place.savedAt;
    struct Case {
        const char* what;
        std::int64_t now;
        int entry, next;
        std::vector<std::string> playlist;
        int minutes;
        bool resumes;
    } cases[] = {
        {"at once", saved, 1, -1, config.Playlist, 5, true},
        {"at the limit", saved + 5 * 60000, 1, -1, config.Playlist, 5, true},
        {"past the limit", saved + 5 * 60000 + 1, 1, -1, config.Playlist, 5, false},
        {"a longer limit", saved + 60 * 60000, 1, -1, config.Playlist, 60, true},
        {"never (0)", saved, 1, -1, config.Playlist, 0, false},
        {"clock set back a little", saved - 2000, 1, -1, config.Playlist, 5, true},
        {"saved in the future", saved - 60000, 1, -1, config.Playlist, 5, false},
        {"another order", saved, 1, -1, {"/m/b.mp3", "/m/a.xm"}, 5, false},
        {"an entry more", saved, 1, -1, {"/m/a.xm", "/m/b.mp3", "/m/c.it"}, 5, false},
        {"between entries", saved, -1, 0, config.Playlist, 5, true},
        {"the list had ended", saved, -1, -1, config.Playlist, 5, false},
        {"entry out of the list", saved, 2, -1, config.Playlist, 5, false},
        {"next out of the list", saved, -1, 2, config.Playlist, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MusicPlace p = place;
        p.entry = c.entry;
        p.next = c.next;
        ShowConfig cfg = config;
        cfg.ResumeMinutes = c.minutes;
        cfg.Playlist = c.playlist;
        EXPECT_EQ(CanResume(p, cfg, c.now), c.resumes);
    }
}

class PlaceFile : public testing::Test {
protected:
    TempDir m_tmp;
    ScopedEnv m_state{"XDG_STATE_HOME", (m_tmp.path() / "st ate").string()};
};

// Written whole and private, under the XDG state directory, and read back;
// nothing is read from a file that is not a small regular one of the user's
// own, and nothing waits.
TEST_F(PlaceFile, KeptPrivatelyAndReadOnlyFromASafeFile) {
    const std::string path = MusicStatePath();
    EXPECT_EQ(path, (m_tmp.path() / "st ate" / "vexa-saver" / "music-place").string());
    EXPECT_FALSE(LoadPlace(path));
    ASSERT_TRUE(SavePlace(path, SomePlace()));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_LT(st.st_size, 256);
    ASSERT_EQ(stat(fs::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::optional<MusicPlace> back = LoadPlace(path);
    ASSERT_TRUE(back);
    ExpectSame(*back, SomePlace());
    // Saved again over a read-only copy left by hand: replaced, still private.
    chmod(path.c_str(), 0444);
    MusicPlace later = SomePlace();
    later.position = 1.5;
    ASSERT_TRUE(SavePlace(path, later));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_DOUBLE_EQ(LoadPlace(path)->position, 1.5);
    ForgetPlace(path);
    EXPECT_FALSE(fs::exists(path));

    const fs::path real = m_tmp.path() / "real";
    WriteFile(real, FormatPlace(SomePlace()));
    fs::create_symlink(real, path);
    EXPECT_FALSE(LoadPlace(path)) << "read through a link";
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(LoadPlace(path)) << "a FIFO";
    fs::remove(path);
    WriteFile(path, FormatPlace(SomePlace()) + std::string(5000, '\n'));
    EXPECT_FALSE(LoadPlace(path)) << "too large";
    if (geteuid() == 0) {
        WriteFile(path, FormatPlace(SomePlace()));
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(LoadPlace(path)) << "another user's";
    }
}

TEST_F(PlaceFile, SaveFailsWhereNothingCanBeWritten) {
    WriteFile(m_tmp.path() / "file", "x");
    EXPECT_FALSE(
        SavePlace((m_tmp.path() / "file" / "vexa-saver" / "music-place").string(), SomePlace()));
}

// The place is the user's own file in the user's own directory: a link, a
// file of another account or anything but a regular file at its name, and a
// state directory that is a link or not the user's, are left alone; the
// reason is told.
TEST_F(PlaceFile, NeverSavedThroughALinkOrIntoAnotherAccountsFiles) {
    const std::string path = MusicStatePath();
    const fs::path dir = fs::path(path).parent_path();
    const fs::path victim = m_tmp.path() / "victim.txt";
    struct Case {
        const char* what;
        std::function<void()> scene;
        bool rootOnly;
    };
    const Case cases[] = {
        {"a link to another file", [&] { fs::create_symlink(victim, path); }, false},
        {"a link to a file not there yet",
         [&] { fs::create_symlink(m_tmp.path() / "new.txt", path); }, false},
        {"the directory a link",
         [&] {
             fs::remove(dir);
             fs::create_directories(m_tmp.path() / "away");
             fs::create_directory_symlink(m_tmp.path() / "away", dir);
         },
         false},
        {"a FIFO", [&] { mkfifo(path.c_str(), 0600); }, false},
        {"another account's file",
         [&] {
             WriteFile(path, "someone else's");
             ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
         },
         true},
        {"another account's directory", [&] { ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootOnly && geteuid() != 0) continue;
        fs::remove_all(dir);
        fs::remove_all(m_tmp.path() / "away");
        fs::create_directories(dir);
        WriteFile(victim, "precious\n");
        c.scene();
        std::string error;
        EXPECT_FALSE(SavePlace(path, SomePlace(), &error));
        EXPECT_NE(error.find("left alone"), std::string::npos) << error;
        EXPECT_EQ(ReadFile(victim), "precious\n");
        EXPECT_FALSE(fs::exists(m_tmp.path() / "new.txt"));
        EXPECT_TRUE(!fs::exists(m_tmp.path() / "away") || fs::is_empty(m_tmp.path() / "away"));
    }
}

// A save that cannot be written whole (the file size limit here, a full disk
// in life) is noticed and leaves the old place byte for byte.
TEST_F(PlaceFile, AFailedSaveLeavesTheOldPlace) {
    const std::string path = MusicStatePath();
    ASSERT_TRUE(SavePlace(path, SomePlace()));
    const std::string old = ReadFile(path);
    const int status = ExitStatusOnAFullDisk([&] {
        MusicPlace later = SomePlace();
        later.position = 99.5;
        return SavePlace(path, later) ? 1 : 0;
    });
    EXPECT_EQ(status, 0) << "the failed save went unnoticed";
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()),
                            fs::directory_iterator()),
              1)
        << "a work file was left behind";
}

class MusicShareTest : public testing::Test {
protected:
    TempDir m_tmp;
    const std::string m_name = CMusicShare::PathFor(m_tmp.path().string(), "_0");
};

// What the copy that plays publishes is what the others read, while it is
// fresh; the last copy to leave removes the block.
TEST_F(MusicShareTest, PublishedMusicReachesTheOtherCopies) {
    CMusicShare owner, follower;
    ASSERT_TRUE(owner.Open(m_name));
    ASSERT_TRUE(follower.Open(m_name));
    CMusicShare::Snapshot got;
    EXPECT_FALSE(follower.Read(got, CMusicShare::NowMs(), 1000)) << "nothing published yet";

    MusicLevel level;
    level.measured = true;
    level.level = 0.75f;
    level.emission = 0.43f;
    level.life = 0.64f;
    level.speed = 1.825f;
    owner.Publish(level, nullptr);
    const std::int64_t now = CMusicShare::NowMs();
    ASSERT_TRUE(follower.Read(got, now, 1000));
    EXPECT_TRUE(got.level.measured);
    EXPECT_EQ(got.level.level, 0.75f);
    EXPECT_EQ(got.level.emission, 0.43f);
    EXPECT_EQ(got.level.life, 0.64f);
    EXPECT_EQ(got.level.speed, 1.825f);
    EXPECT_FALSE(got.hasPlace);
    EXPECT_FALSE(follower.Read(got, now + 1001, 1000)) << "stale";

    const MusicPlace place = SomePlace();
    owner.Publish(MusicLevel{}, &place);
    ASSERT_TRUE(follower.Read(got, CMusicShare::NowMs(), 1000));
    EXPECT_FALSE(got.level.measured);
    ASSERT_TRUE(got.hasPlace);
    ExpectSame(got.place, place);

    owner.Close();
    EXPECT_TRUE(fs::exists(m_name)) << "a copy is still in";
    follower.Close();
    EXPECT_FALSE(fs::exists(m_name)) << "the last copy left it behind";
    ASSERT_TRUE(owner.Open(m_name));  // and it is made afresh
    EXPECT_FALSE(owner.Read(got, CMusicShare::NowMs(), 1000));
}

// A block that is not the user's own private one is never joined; insane
// values are not taken; a writer that died half way blocks nothing.
TEST_F(MusicShareTest, ForeignOrDamagedBlocksAreNotFollowed) {
    EXPECT_EQ(m_name, (m_tmp.path() / "vexa-saver-music-_0").string());
    int fd = open(m_name.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0644);
    CMusicShare share;
    EXPECT_FALSE(share.Open(m_name)) << "readable by others";
    close(fd);
    fs::remove(m_name);
    fs::create_symlink(m_tmp.path() / "elsewhere", m_name);
    EXPECT_FALSE(share.Open(m_name)) << "a link";
    EXPECT_FALSE(fs::exists(m_tmp.path() / "elsewhere"));
    fs::remove(m_name);
    EXPECT_FALSE(share.Open("")) << "no runtime directory";

    ASSERT_TRUE(share.Open(m_name));
    CMusicShare reader;
    ASSERT_TRUE(reader.Open(m_name));
    MusicLevel level;
    level.level = std::numeric_limits<float>::quiet_NaN();
    share.Publish(level, nullptr);
    CMusicShare::Snapshot got;
    EXPECT_FALSE(reader.Read(got, CMusicShare::NowMs(), 1000));
    level.level = -1.0f;
    share.Publish(level, nullptr);
    EXPECT_FALSE(reader.Read(got, CMusicShare::NowMs(), 1000));

    // The first word is the sequence: odd is a write under way.
    fd = open(m_name.c_str(), O_RDWR);
    void* mapped = mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* sequence = static_cast<std::atomic<std::uint64_t>*>(mapped);
    sequence->store(sequence->load() + 1);
    EXPECT_FALSE(reader.Read(got, CMusicShare::NowMs(), 1000));
    level.level = 0.5f;
    share.Publish(level, nullptr);  // the next copy to play starts afresh
    EXPECT_TRUE(reader.Read(got, CMusicShare::NowMs(), 1000));
    EXPECT_EQ(sequence->load() % 2, 0u);
    munmap(mapped, 8);
    close(fd);
}

// A block left by a copy that was killed, or by another version (another
// size, another layout), is replaced once no copy uses it; one that a live
// copy of another version still uses is left to it.
TEST_F(MusicShareTest, AStaleBlockIsReplaced) {
    struct Case {
        const char* what;
        off_t size;
        std::uint64_t layout;  // the second word
    };
    const Case cases[] = {
        {"a larger block", 1 << 20, 0},
        {"a smaller block", 24, 0},
        {"another layout", 0, 0x56584D5300000000ull},
    };
    MusicLevel level;
    level.level = 0.25f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The size of the current block, as one of its copies made it.
        {
            CMusicShare current;
            ASSERT_TRUE(current.Open(m_name));
            const int keep = open(m_name.c_str(), O_RDONLY);
            current.Close();
            struct stat st {};
            fstat(keep, &st);
            close(keep);
            fs::remove(m_name);
            int fd = open(m_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, c.size ? c.size : st.st_size), 0);
            ASSERT_EQ(pwrite(fd, &c.layout, 8, 8), 8);
            // Held by a live copy of that other version: left to it.
            ASSERT_EQ(flock(fd, LOCK_SH), 0);
            CMusicShare refused;
            EXPECT_FALSE(refused.Open(m_name));
            EXPECT_TRUE(fs::exists(m_name));
            close(fd);  // that copy was killed
        }
        CMusicShare owner, follower;
        ASSERT_TRUE(owner.Open(m_name)) << "the stale block stayed in the way";
        ASSERT_TRUE(follower.Open(m_name));
        owner.Publish(level, nullptr);
        CMusicShare::Snapshot got;
        ASSERT_TRUE(follower.Read(got, CMusicShare::NowMs(), 1000));
        EXPECT_EQ(got.level.level, 0.25f);
    }
}

// A reader never sees half of one publication and half of another.
TEST_F(MusicShareTest, ReadsAreNeverTorn) {
    CMusicShare writer, reader;
    ASSERT_TRUE(writer.Open(m_name));
    ASSERT_TRUE(reader.Open(m_name));
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        MusicPlace place;
        for (int i = 0; !stop; i = (i + 1) % 1000) {
            MusicLevel level;
            level.level = level.emission = level.life = level.speed = float(i);
            place.entry = place.next = i;
            place.position = i;
            writer.Publish(level, &place);
        }
    });
    // Reads until 1001 have come through while the publisher writes on (no
    // clock: a loaded machine may not run the publisher for a while).
    int reads = 0, torn = 0;
    while (reads <= 1000) {
        CMusicShare::Snapshot s;
        if (!reader.Read(s, CMusicShare::NowMs(), 1000)) continue;
        ++reads;
        const float v = s.level.level;
        torn += s.level.emission != v || s.level.life != v || s.level.speed != v ||
                s.place.entry != int(v) || s.place.next != int(v) || s.place.position != v;
    }
    stop = true;
    publisher.join();
    EXPECT_GT(reads, 1000);
    EXPECT_EQ(torn, 0);
}
