/*
 * Checks that Settings reads and writes its INI file through QSettings, under temporary XDG
 * directories whose names hold characters an INI file or a shell treats specially. The fixture
 * points XDG_CONFIG_HOME and XDG_DATA_HOME into one temporary tree and resets the registry key, so
 * the store lands at File() and the default playlist under DataDir(). Load(false) prepares a show
 * and fills an empty playlist with the soundtrack files, while Load(true) prepares the dialogs and
 * leaves it empty; neither draws a random value. The cases cover round trips, hand-edited and
 * malformed files, links and permissions, files that are not regular, and writers in forked
 * processes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "Random.h"
#include "Settings.h"
#include "Soundtrack.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Pairs a key name with its field so a loop can set or compare each integer field and name it on
// failure.
struct NamedField {
    const char* name;
    int Settings::*member;
};

// Only int fields fit the pointer type, so the playlist and WindowsDir are compared on their own.
const NamedField kFields[] = {
    {"ModeX", &Settings::ModeX},           {"ModeY", &Settings::ModeY},
    {"ModeBpp", &Settings::ModeBpp},       {"FullScreen", &Settings::FullScreen},
    {"Texture", &Settings::Texture},       {"Ground", &Settings::Ground},
    {"CameraMode", &Settings::CameraMode}, {"CameraSpeed", &Settings::CameraSpeed},
    {"SysCount", &Settings::SysCount},     {"SysMorph", &Settings::SysMorph},
    {"SysMoveSpeed", &Settings::SysMoveSpeed}, {"SysMorphSpeed", &Settings::SysMorphSpeed},
    {"SysPower", &Settings::SysPower},     {"SysLife", &Settings::SysLife},
    {"SysBySound", &Settings::SysBySound}, {"Sound", &Settings::Sound},
    {"SoundFreq", &Settings::SoundFreq},   {"SoundBits", &Settings::SoundBits},
    {"SoundChannels", &Settings::SoundChannels}, {"SoundVolume", &Settings::SoundVolume},
    {"Random", &Settings::Random},         {"Cycle", &Settings::Cycle},
    {"ResumeMinutes", &Settings::ResumeMinutes}, {"IdleMinutes", &Settings::IdleMinutes},
};

// DefaultPlaylist prefixes each of these names with DataDir().
const auto& kDefaultNames = vexa::kSoundtrackFiles;

class SettingsTest : public ::testing::Test {
protected:
    // Runs before every test, so a test that renames the key cannot move the file for the next
    // one.
    void SetUp() override { SetRegistryKey("Vexa Hardware"); }

    // Must match SettingsStorePath for the key set in SetUp, which the registry-key test checks.
    fs::path File() const { return m_config / "Vexa Hardware" / "Vexa Saver.conf"; }
    // Writes the settings file by hand. QSettings keeps a parsed copy of a file
    // while its size and modification time stay the same, so each rewrite
    // gets a time of its own.
    void WriteSettings(const std::string& text) {
        WriteFile(File(), text);
        // Each write is stamped one second further ahead than the last, so two rewrites within the
        // same second still differ in time and the cached copy is dropped.
        fs::last_write_time(File(), fs::file_time_type::clock::now() + std::chrono::seconds(++m_writes));
    }
    std::vector<std::string> DefaultPlaylist() const {
        std::vector<std::string> list;
        for (const char* name : kDefaultNames) list.push_back(DataDir() + name);
        return list;
    }
    // The trailing slash lets a file name be appended directly; a show load stores this as
    // WindowsDir.
    std::string DataDir() const { return (m_data / "vexa-saver").string() + "/"; }

    // Counts WriteSettings calls to give each rewrite its own modification time.
    int m_writes = 0;
    // Members are built in declaration order, so m_tmp exists before the paths below are formed
    // from it and before the environment is pointed at them.
    TempDir m_tmp;
    // Every character that has a meaning somewhere in an INI file or a shell.
    const fs::path m_config = m_tmp.path() / "con fig, ä;#=\"x'";
    const fs::path m_data = m_tmp.path() / "da ta";
    // Set for the fixture's lifetime, so Settings finds its file only under m_config.
    ScopedEnv m_configEnv{"XDG_CONFIG_HOME", m_config.string()};
    ScopedEnv m_dataEnv{"XDG_DATA_HOME", m_data.string()};
    // Points the system data path at a directory that is never created, so the default playlist
    // can come only from m_data.
    ScopedEnv m_dataDirsEnv{"XDG_DATA_DIRS", (m_tmp.path() / "none").string()};
};

// With no file a show load succeeds, returns the defaults field for field with the soundtrack
// files as playlist, and creates no file.
TEST_F(SettingsTest, WithNoFileAShowGetsTheDefaultsAndTheDefaultPlaylist) {
    vexa::SeedRandom(77);
    Settings s;
    ASSERT_TRUE(s.Load(false));
    const Settings defaults;
    for (const NamedField& f : kFields) EXPECT_EQ(s.*f.member, defaults.*f.member) << f.name;
    EXPECT_EQ(s.FullScreen, 0) << "the desktop's mode is kept unless asked";
    // SeedRandom(77) leaves the state at 77, so any draw during Load would change it.
    EXPECT_EQ(vexa::RandomState(), 77u) << "loading draws nothing";
    EXPECT_EQ(s.WindowsDir, DataDir());
    EXPECT_EQ(s.Playlist, DefaultPlaylist());
    EXPECT_FALSE(fs::exists(File())) << "loading must write nothing";
}

// Stored 0 for the count and move speed stays 0 for the dialogs instead of being drawn.
TEST_F(SettingsTest, WithNoFileTheDialogsGetTheStoredChoicesAndNoPlaylist) {
    vexa::SeedRandom(77);
    Settings s;
    ASSERT_TRUE(s.Load(true));
    EXPECT_EQ(s.SysCount, 0);
    EXPECT_EQ(s.SysMoveSpeed, 0);
    EXPECT_TRUE(s.Playlist.empty());
    EXPECT_EQ(vexa::RandomState(), 77u) << "an editing load draws nothing";
}

TEST_F(SettingsTest, EveryFieldAndAwkwardPathsSurviveARoundTrip) {
    Settings out;
    int value = 7;
    // Distinct values 7, 8, 9 and on make a swapped key show up as a mismatch.
    for (const NamedField& f : kFields) out.*f.member = value++;
    // A negative value checks that the sign survives the text form.
    out.ModeX = -12;
    out.Playlist = {
        "/music/with space/Artist, Title.mp3",
        "/music/semi;colon #hash =equals.xm",
        "/music/\"double\" and 'single' quotes.ogg",
        "/music/Ünïcödé Ωμέγα 音楽.flac",
        " leading and trailing ",
        "@at the start",
        "/music/back\\slash\ttab\nnewline.it",
        "/music/[section]%percent.mod",
        std::string("/music/latin1 caf\xe9.mp3"),  // not UTF-8: kept as bytes
    };
    ASSERT_TRUE(out.Save());

    const std::string text = ReadFile(File());
    EXPECT_NE(text.find("[Hardware]\n"), std::string::npos);
    EXPECT_NE(text.find("ModeX=-12\n"), std::string::npos) << "integers as decimal text";
    // Size counts all nine playlist entries, including the one that is not UTF-8 and the one
    // holding a newline.
    EXPECT_NE(text.find("Size=9\n"), std::string::npos);

    Settings in;
    ASSERT_TRUE(in.Load(true));
    for (const NamedField& f : kFields) EXPECT_EQ(in.*f.member, out.*f.member) << f.name;
    EXPECT_EQ(in.Playlist, out.Playlist);
}

// Sound is read from the [Playlist] section, spaces around "=" are allowed, a ";" line is skipped,
// an empty entry is dropped, quotes around a whole value are removed and commas never split a
// path.
TEST_F(SettingsTest, AHandWrittenFileReadsAsItsAuthorMeantIt) {
    const std::string text =
        "[Playlist]\n"
        "Sound=2\n"
        "Size=6\n"
        "Entry1=/music/Artist, Title.mp3\n"
        "Entry2=/music/Rock; Live.xm\n"
        "Entry3=\n"
        "Entry4=/music/Ünïcödé \"best\" #1 = great.ogg\n"
        "Entry5=\"/music/quoted, on purpose.mod\"\n"
        "Entry6=/music/a,b,,c.it\n"
        "; written by hand\n"
        "[Hardware]\n"
        "ModeX = 1024\n"
        "ModeY=768\n"
        "FullScreen=5\n"
        "SoundFreq=lots\n"
        "\n"
        "[Effect]\n"
        "SysBySound=2\n"
        "SysCount=4\n"
        "CameraMode=99999999999\n";
    // As a Linux editor saves it, and as a Windows one does (byte order mark, CR LF).
    std::string windows = "\xEF\xBB\xBF";
    // Builds the Windows form: a byte order mark, then every LF replaced by CR LF.
    for (char c : text) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& file : {text, windows}) {
        WriteSettings(file);
        Settings s;
        // Load's return value is not checked here, only the fields it fills.
        s.Load(false);
        EXPECT_EQ(s.ModeX, 1024);
        EXPECT_EQ(s.ModeY, 768);
        EXPECT_EQ(s.FullScreen, 5) << "values are not range-checked";
        EXPECT_EQ(s.SoundFreq, 44100) << "an unreadable value gives the default";
        // 99999999999 needs more than 32 bits, so CameraMode keeps its default 2 rather than a
        // cut-down value.
        EXPECT_EQ(s.CameraMode, 2) << "a number beyond 32 bits is unreadable";
        EXPECT_EQ(s.SysBySound, 2);
        EXPECT_EQ(s.SysCount, 4);
        EXPECT_EQ(s.Sound, 2);
        const std::vector<std::string> expected = {
            "/music/Artist, Title.mp3",
            "/music/Rock; Live.xm",
            "/music/Ünïcödé \"best\" #1 = great.ogg",
            "/music/quoted, on purpose.mod",
            "/music/a,b,,c.it",
        };
        EXPECT_EQ(s.Playlist, expected);
    }
}

// Size sets how many numbered entries are looked at: entries past it are ignored, missing or empty
// ones are skipped, and a missing, unreadable, zero or negative Size yields no entries, which a
// show load replaces with the soundtrack files.
TEST_F(SettingsTest, SizeBoundsThePlaylistRead) {
    struct Case {
        const char* playlist;  // the [Playlist] section
        bool forEditing;
        std::vector<std::string> expected;  // "<default>" stands for the six default files
    };
    const Case cases[] = {
        {"Size=3\nEntry1=/a\nEntry2=\nEntry3=/c\n", false, {"/a", "/c"}},
        {"Size=3\nEntry2=/b\n", false, {"/b"}},
        {"Size=0\nEntry1=/old\nEntry2=/old2\n", false, {"<default>"}},
        {"Size=0\nEntry1=/old\n", true, {}},
        {"Entry1=/no size\n", false, {"<default>"}},
        {"Size=many\nEntry1=/x\n", false, {"<default>"}},
        // An empty resulting list plays the soundtrack; the dialogs show it empty.
        {"Size=-1\nEntry1=/x\n", false, {"<default>"}},
        {"Size=-1\nEntry1=/x\n", true, {}},
        {"Size=2\n", false, {"<default>"}},
        {"Size=2\nEntry1=\nEntry3=/beyond\n", false, {"<default>"}},
        {"Size=2\n", true, {}},
        {"Size=2\nEntry1=/a\nEntry2=/b\nEntry3=/left over\n", true, {"/a", "/b"}},
        // Far more than exist: only what exists is read, in number order,
        // and only names "Entry%d" forms.
        {"Size=2147483647\nEntry10=/ten\nEntry5=/five\nEntry1=/one\nEntry01=/no\n"
         "Entry0=/no\nEntry-1=/no\nEntry2x=/no\nentry3=/no\n",
         false,
         {"/one", "/five", "/ten"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playlist);
        WriteSettings(std::string("[Playlist]\n") + c.playlist);
        Settings s;
        s.Load(c.forEditing);
        std::vector<std::string> expected = c.expected;
        // The marker is swapped for the real soundtrack paths, which depend on DataDir.
        if (expected == std::vector<std::string>{"<default>"}) expected = DefaultPlaylist();
        EXPECT_EQ(s.Playlist, expected);
        // Each case then starts from no file, so nothing from one case's section reaches the next.
        fs::remove(File());
    }
}

// ResetSettings resets the fields and also saves them, writing Size=0 so the stored playlist is
// empty.
TEST_F(SettingsTest, ResetSettingsStoresDefaultsWithAnEmptyPlaylist) {
    Settings s;
    s.ModeX = 1280;
    s.Playlist = {"/a", "/b", "/c"};
    ASSERT_TRUE(s.Save());
    s.WindowsDir = "/kept/";
    ASSERT_TRUE(s.ResetSettings());
    EXPECT_EQ(s.WindowsDir, "/kept/") << "SetDefaults leaves WindowsDir";
    EXPECT_TRUE(s.Playlist.empty());

    const std::string text = ReadFile(File());
    EXPECT_NE(text.find("Size=0\n"), std::string::npos);
    // 640 is the value reset gives ModeX, replacing the 1280 saved before.
    EXPECT_NE(text.find("ModeX=640\n"), std::string::npos);

    Settings show;
    show.Load(false);
    // Stored Size=0 reads as an empty list, which a show load replaces.
    EXPECT_EQ(show.Playlist, DefaultPlaylist()) << "the next show plays the default files";
    Settings dialog;
    dialog.Load(true);
    EXPECT_TRUE(dialog.Playlist.empty()) << "the play list dialog opens empty";
}

// QSettings refuses to write over a file it cannot parse; a line a person
// may well add by hand must not make every later save fail.
TEST_F(SettingsTest, SaveReplacesAHandEditedFileWithLinesItDoesNotKnow) {
    // A comment line and a key with no "=" are the two kinds of line tried; with each the save
    // must still rewrite the file.
    for (const char* line : {"# my favourites\n", "Entry7\n"}) {
        SCOPED_TRACE(line);
        // Entry1 follows the odd line, so the known keys must still load around it.
        WriteSettings(std::string("[Playlist]\nSize=1\n") + line + "Entry1=/music/a.mp3\n");
        Settings s;
        s.Load(true);
        s.Playlist.push_back("/music/b.mp3");
        s.ModeX = 1024;
        ASSERT_TRUE(s.Save());
        Settings again;
        again.Load(true);
        EXPECT_EQ(again.Playlist, (std::vector<std::string>{"/music/a.mp3", "/music/b.mp3"}));
        EXPECT_EQ(again.ModeX, 1024);
        // The directory must hold only the settings file, so any file written beside it during the
        // save is gone.
        EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), fs::directory_iterator()), 1)
            << "no temporary file is left behind";
    }
}

// A file name is bytes: a hand-written path that is not UTF-8 (a shell on a
// Latin-1 system writes é as the one byte E9) names the file exactly as
// written, quoted or not, whatever the locale.
TEST_F(SettingsTest, HandWrittenBytesNameTheFileAsWritten) {
    // The entries mix quoted and unquoted values and paths with commas; every one must come back
    // byte for byte.
    WriteSettings(
        "[Playlist]\n"
        "Size=4\n"
        "Entry1=/music/lat\xe9n.mod\n"
        "Entry2=\"/music/caf\xe9, live.xm\"\n"
        "Entry3=/music/\xff\xfe raw, with a comma.it\n"
        "Entry4=/music/\xc3\xa9t\xc3\xa9.mod\n");
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        // The locale changes for the whole process, and each run must read the same bytes.
        std::setlocale(LC_ALL, locale);
        Settings s;
        s.Load(true);
        EXPECT_EQ(s.Playlist, (std::vector<std::string>{
                                  "/music/lat\xe9n.mod",
                                  "/music/caf\xe9, live.xm",
                                  "/music/\xff\xfe raw, with a comma.it",
                                  "/music/\xc3\xa9t\xc3\xa9.mod",
                              }));
    }
}

// Loading reads the file once and writes nothing anywhere: a show starts
// with its settings when no temporary file can be made (a full or
// read-only disk).
TEST_F(SettingsTest, LoadingWritesNothingAndNeedsNoTemporaryDirectory) {
    // One file with a [Hardware] value and a one-entry playlist is read under three TMPDIR
    // settings: an empty directory, a path that does not exist and the settings file itself, which
    // is not a directory.
    WriteSettings("[Hardware]\nModeX=1024\n[Playlist]\nSize=1\nEntry1=/music/a.mod\n");
    const fs::path temp = m_tmp.path() / "temp";
    fs::create_directories(temp);
    for (const fs::path& tmpdir : {temp, m_tmp.path() / "no such directory", File()}) {
        SCOPED_TRACE(tmpdir);
        ScopedEnv env("TMPDIR", tmpdir.string());
        Settings s;
        s.Load(false);
        EXPECT_EQ(s.ModeX, 1024);
        EXPECT_EQ(s.Playlist, std::vector<std::string>{"/music/a.mod"});
        // The temporary directory staying empty shows that Load wrote nothing there.
        EXPECT_TRUE(fs::is_empty(temp));
    }
    // After all three loads the config directory still holds only the settings file.
    EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), fs::directory_iterator()),
              1);
}

// The settings file is the user's own. When a save must replace it whole
// (a hand edit QSettings cannot parse), a link to it (a dotfiles
// manager's) stays a link and what it points at is replaced beside itself;
// the file keeps its permissions.
TEST_F(SettingsTest, AWholeFileSaveKeepsALinkAndThePermissions) {
    // The target lives outside the config directory, as a dotfiles tree would hold it.
    const fs::path dotfiles = m_tmp.path() / "dotfiles";
    const fs::path target = dotfiles / "vexa.conf";
    struct Case {
        const char* what;
        bool linked;
        fs::perms mode;
    };
    const Case cases[] = {
        {"a plain file readable by all", false, fs::perms(0644)},
        {"a link to a private file", true, fs::perms(0600)},
        {"a link to a file readable by all", true, fs::perms(0644)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both directories are cleared so every case builds its own file, link and mode from
        // scratch.
        fs::remove_all(dotfiles);
        fs::remove_all(File().parent_path());
        const fs::path file = c.linked ? target : File();
        // The "#" line is one QSettings will not parse, so the save below must replace the whole
        // file.
        WriteFile(file, "[Playlist]\n# my favourites\nSize=1\nEntry1=/music/a.mp3\n");
        // replace sets exactly this mode rather than adding to the one the file was created with.
        fs::permissions(file, c.mode, fs::perm_options::replace);
        if (c.linked) {
            fs::create_directories(File().parent_path());
            fs::create_symlink(target, File());
        }
        Settings s;
        s.Load(true);
        s.Playlist.push_back("/music/b.mp3");
        ASSERT_TRUE(s.Save());
        // The path Settings uses is still a link when it was one, and a plain file when it was
        // not.
        EXPECT_EQ(fs::is_symlink(File()), c.linked);
        // In the linked cases file is the link's target, so the mode is checked on the real data.
        EXPECT_EQ(fs::status(file).permissions(), c.mode);
        Settings again;
        again.Load(true);
        EXPECT_EQ(again.Playlist, (std::vector<std::string>{"/music/a.mp3", "/music/b.mp3"}));
        // The new entry must be in the target itself, not in a file put where the link was.
        EXPECT_NE(ReadFile(file).find("Entry2=/music/b.mp3"), std::string::npos);
        // Any other entry in either directory would be a leftover temporary file.
        for (const fs::path& dir : {File().parent_path(), dotfiles}) {
            if (!fs::exists(dir)) continue;
            for (const auto& e : fs::directory_iterator(dir))
                EXPECT_TRUE(e.path() == file || e.path() == File()) << "left behind: " << e.path();
        }
    }
}

// Only a regular file is read, and never waited on: a FIFO, a directory or a
// device in the settings file's place reads as no file at all.
TEST_F(SettingsTest, ANonRegularFileReadsAsNoFileWithoutBlocking) {
    // The parent directory is made first, since no file has been saved yet.
    fs::create_directories(File().parent_path());
    ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
    Settings s;
    ASSERT_TRUE(s.Load(false));  // a blocking open would hang here
    EXPECT_EQ(s.Playlist, DefaultPlaylist());
    EXPECT_EQ(s.ModeX, Settings{}.ModeX);
    fs::remove(File());

    // A directory in the file's place reads as no file, so the dialogs get an empty list.
    fs::create_directories(File());
    Settings d;
    ASSERT_TRUE(d.Load(true));
    EXPECT_TRUE(d.Playlist.empty());
    fs::remove(File());

    // Following this link finds a character device, which must read as no file and leave SoundFreq
    // at its default.
    fs::create_symlink("/dev/zero", File());
    Settings z;
    ASSERT_TRUE(z.Load(true));
    EXPECT_EQ(z.SoundFreq, Settings{}.SoundFreq);
}

// A config path below a regular file cannot be created, so Save must return false.
TEST_F(SettingsTest, SaveReportsAFileThatCannotBeWritten) {
    WriteFile(m_tmp.path() / "plain file", "not a directory");
    ScopedEnv config("XDG_CONFIG_HOME", (m_tmp.path() / "plain file" / "sub").string());
    Settings s;
    EXPECT_FALSE(s.Save());
}

// SettingsStorePath follows the key; setting it back lets File() check the fixture's own path.
TEST_F(SettingsTest, SetRegistryKeyNamesTheDirectory) {
    SetRegistryKey("Other Maker");
    EXPECT_EQ(SettingsStorePath(), (m_config / "Other Maker" / "Vexa Saver.conf").string());
    SetRegistryKey("Vexa Hardware");
    EXPECT_EQ(SettingsStorePath(), File().string());
}

// Two processes store different records into one file as fast as they can
// while a third keeps loading it: every load must see one whole record.
TEST_F(SettingsTest, ConcurrentWritersNeverLeaveATornFile) {
    const std::vector<std::string> listA = {"/a/one.mp3", "/a/two.mp3", "/a/three.mp3"};
    // Forty longer entries make the two records differ in size, so a torn mix would equal neither
    // list.
    const std::vector<std::string> listB = [] {
        std::vector<std::string> list;
        for (int i = 0; i < 40; ++i) list.push_back("/b/a much longer path, number " + std::to_string(i));
        return list;
    }();
    {
        // A first save makes the file exist before the writers start, so the reader never finds it
        // missing.
        Settings first;
        first.Playlist = listA;
        ASSERT_TRUE(first.Save());
    }

    constexpr int kSaves = 150;
    std::vector<pid_t> writers;
    for (const std::vector<std::string>* list : {&listA, &listB}) {
        // Each child saves its own record repeatedly and reports through its exit status whether
        // every save succeeded.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Settings s;
            s.Playlist = *list;
            s.ModeX = list == &listA ? 800 : 1024;
            bool ok = true;
            // Save comes before && so it runs on every pass, even after a failure.
            for (int i = 0; i < kSaves; ++i) ok = s.Save() && ok;
            // _exit skips atexit handlers and static destructors, which belong to the parent's
            // test run.
            _exit(ok ? 0 : 1);
        }
        writers.push_back(pid);
    }

    int loads = 0;
    std::vector<int> statuses(writers.size(), -1);
    // The loop runs at least once and goes on until every writer has been reaped.
    for (bool running = true; running;) {
        // A whole file is never empty and ends with a newline; a half-written one could fail
        // either check.
        const std::string text = ReadFile(File());
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(text.back(), '\n');
        Settings s;
        s.Load(true);
        ASSERT_TRUE(s.Playlist == listA || s.Playlist == listB)
            << "a load saw " << s.Playlist.size() << " entries";
        ++loads;
        running = false;
        for (std::size_t k = 0; k < writers.size(); ++k) {
            if (statuses[k] != -1) continue;
            // With WNOHANG waitpid returns the pid only once the child has exited, storing its
            // status; otherwise the slot is set back to -1 so it is polled again and the loop
            // continues.
            if (waitpid(writers[k], &statuses[k], WNOHANG) != writers[k]) {
                statuses[k] = -1;
                running = true;
            }
        }
    }
    // Both children must have exited normally with status 0, meaning all their saves succeeded.
    for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(loads, 0);
    Settings last;
    last.Load(true);
    EXPECT_TRUE(last.Playlist == listA || last.Playlist == listB);
}

}  // namespace

namespace {

// DaemonIdleMinutes uses the stored value only within 1 to 720, both ends included; 0, 721 and
// negatives give 10.
TEST(DaemonIdleMinutes, OutsideOneTo720MinutesTheDefaultStands) {
    const struct {
        int stored;
        int used;
    } cases[] = {{10, 10}, {1, 1}, {720, 720}, {0, 10}, {721, 10}, {-5, 10}};
    for (const auto& c : cases) {
        Settings s;
        s.IdleMinutes = c.stored;
        EXPECT_EQ(DaemonIdleMinutes(s), c.used) << c.stored;
    }
}

}  // namespace
