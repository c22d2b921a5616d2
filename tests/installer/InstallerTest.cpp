// The installer's parts below its dialog: packing version texts, reading
// them from the binaries' package notes, installing payload files with and
// without the version check (also when a write fails halfway), registering
// the saver, and the lock that keeps a second installer from running.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QLockFile>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "InstallApp.h"
#include "InstallRecord.h"
#include "Payload.h"
#include "Registration.h"
#include "RunProgram.h"
#include "TestSupport.h"
#include "VersionInfo.h"
#include "XScreenSaverConfig.h"

namespace fs = std::filesystem;

namespace {

const fs::path kVersioned = VEXA_VERSIONED_DIR;
const fs::path kSamples = VEXA_XSCREENSAVER_SAMPLES;

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

std::string Resource(int id) {
    QFile file(QStringLiteral(":/payload/%1").arg(id));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

std::uint32_t PackedFileVersion(const fs::path& path) {
    std::uint32_t packed = 0xDEADBEEF;
    QueryVersionString(Q(path), QStringLiteral("FileVersion"), nullptr, 0, &packed);
    return packed;
}

fs::perms Mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------- versions

TEST(PackVersionString, PacksOneBytePerComponentAsPercentIReadsIt) {
    const struct {
        const char* text;
        std::uint32_t packed;
    } cases[] = {
        {"1.00", 0x01000000},
        {"2.1.3", 0x02010300},
        {"1, 0, 1, 0", 0x01000100},
        {"1.1", 0x01010000},
        {"1.256", 0x01000000},      // low 8 bits only
        {"1.2.3.4.5", 0x01020304},  // up to the fourth component
        {"1.5.", 0x01050000},       // a trailing separator
        {"2.beta.7", 0x02000000},   // a non-numeric component ends the reading
        {"0x10.1", 0x10010000},     // hexadecimal
        {"010.1", 0x08010000},      // octal
        {"08", 0x00000000},         // octal, read up to the 8
        {"1.2rc1.3", 0x01020300},   // reading a component stops at what does not fit
        {"-1", 0xFF000000},
        {"", 0},
        {"beta", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackVersionString(c.text), c.packed) << '"' << c.text << '"';
    }
}

TEST(QueryVersionString, ReadsThePackageNoteOfABinary) {
    char text[16] = "unchanged";
    std::uint32_t packed = 0;
    EXPECT_EQ(QueryVersionString(Q(kVersioned / "version_commas.so"), QStringLiteral("FileVersion"),
                                 text, sizeof text, &packed),
              10u);
    EXPECT_STREQ(text, "1, 0, 1, 0");
    EXPECT_EQ(packed, 0x01000100u);

    // A short buffer gets what fits and its NUL; other keys of the note.
    char shortText[3];
    EXPECT_EQ(QueryVersionString(Q(kVersioned / "version_commas.so"), QStringLiteral("FileVersion"),
                                 shortText, sizeof shortText, nullptr),
              2u);
    EXPECT_STREQ(shortText, "1,");
    EXPECT_EQ(QueryVersionString(Q(kVersioned / "version_1_1.so"), QStringLiteral("name"), text,
                                 sizeof text, nullptr),
              10u);
    EXPECT_STREQ(text, "vexa-saver");
    EXPECT_EQ(PackedFileVersion(kVersioned / "version_1_1.so"), 0x01010000u);
}

TEST(QueryVersionString, AFileWithoutTheNoteOrTheKeyPacksToZero) {
    TempDir dir;
    WriteFile(dir.path() / "text", "FileVersion 9.9\n");
    WriteFile(dir.path() / "short-elf",
              "\x7f"
              "ELF");
    for (const fs::path& path : {kVersioned / "version_none.so", dir.path() / "text",
                                 dir.path() / "short-elf", dir.path() / "missing", dir.path()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(PackedFileVersion(path), 0u);
    }
    char text[8] = "x";
    std::uint32_t packed = 1;
    EXPECT_EQ(QueryVersionString(Q(kVersioned / "version_1_1.so"), QStringLiteral("ProductVersion"),
                                 text, sizeof text, &packed),
              0u);
    EXPECT_EQ(packed, 0u);
}

// A binary already in memory reads as the same file on disk does, and one
// cut short before its notes as no note at all.
TEST(QueryVersionString, ReadsTheNoteOfABinaryInMemory) {
    for (const char* name : {"version_1_1.so", "version_commas.so", "version_none.so"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadFile(kVersioned / name);
        const QByteArray image(bytes.data(), static_cast<qsizetype>(bytes.size()));
        char fromFile[32] = "", fromMemory[32] = "";
        std::uint32_t packedFile = 1, packedMemory = 2;
        EXPECT_EQ(QueryVersionString(image, QStringLiteral("FileVersion"), fromMemory,
                                     sizeof fromMemory, &packedMemory),
                  QueryVersionString(Q(kVersioned / name), QStringLiteral("FileVersion"), fromFile,
                                     sizeof fromFile, &packedFile));
        EXPECT_STREQ(fromMemory, fromFile);
        EXPECT_EQ(packedMemory, packedFile);
        for (const qsizetype cut : {0, 3, 64}) {
            std::uint32_t packed = 1;
            QueryVersionString(image.left(cut), QStringLiteral("FileVersion"), nullptr, 0, &packed);
            EXPECT_EQ(packed, 0u) << cut;
        }
    }
}

// What the build writes into every binary it makes, as readelf reads it too.
TEST(VersionNote, EveryBuiltBinaryCarriesTheProjectVersion) {
    const std::string version = VEXA_VERSION;
    std::string fileVersion = version;
    for (auto dots = std::count(version.begin(), version.end(), '.'); dots < 3; ++dots)
        fileVersion += ".0";
    EXPECT_EQ(fileVersion, "1.1.0.0");  // the release the About box and the installer name
    for (const char* binary : {VEXA_SAVER_BIN, VEXA_SOUND_LIBRARY, VEXA_INSTALLER_BIN}) {
        SCOPED_TRACE(binary);
        char text[32] = "";
        QueryVersionString(QString::fromUtf8(binary), QStringLiteral("FileVersion"), text,
                           sizeof text, nullptr);
        EXPECT_EQ(text, fileVersion);
        if (access("/usr/bin/readelf", X_OK) == 0) {
            const ProgramResult notes = RunProgram({"/usr/bin/readelf", "--notes", binary});
            EXPECT_NE(
                notes.out.find("Packaging Metadata: {\"type\":\"deb\",\"name\":\"vexa-saver\","
                               "\"version\":\"" +
                               version + "\",\"FileVersion\":\"" + fileVersion + "\"}"),
                std::string::npos)
                << notes.out;
        }
    }
}

// The ReadMe page shows the options as the program prints them; a new
// option without its line on the page fails here.
TEST(ReadMe, ListsTheOptionsAsTheProgramPrintsThem) {
    std::string page = ReadFile(VEXA_README);
    const std::string open = "<pre id=\"help\">";
    const std::size_t start = page.find(open);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = page.find("</pre>", start);
    std::string shown = page.substr(start + open.size(), end - start - open.size());
    for (const auto& [entity, text] :
         {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (std::size_t at; (at = shown.find(entity)) != std::string::npos;)
            shown.replace(at, entity.size(), text);
    }
    const ProgramResult help = RunProgram({VEXA_SAVER_BIN, "--help"});
    ASSERT_EQ(help.exitCode, 0);
    EXPECT_EQ(shown, help.out);
}

// ---------------------------------------------------------------- payload

class PayloadTest : public testing::Test {
protected:
    fs::path Target() const { return m_dir.path() / "bin" / "vexa-saver"; }
    void SetUp() override { fs::create_directories(Target().parent_path()); }
    TempDir m_dir;
};

TEST_F(PayloadTest, WritesTheFileWithItsMode) {
    EXPECT_TRUE(InstallPayloadFile(Q(Target()), kPayloadSaver, true));
    EXPECT_EQ(ReadFile(Target()), Resource(kPayloadSaver));
    EXPECT_EQ(Mode(Target()), fs::perms(0755));
    const fs::path page = m_dir.path() / "Vexa Saver ReadMe.html";
    EXPECT_TRUE(InstallPayloadFile(Q(page), kPayloadReadMe, false));
    EXPECT_EQ(ReadFile(page), Resource(kPayloadReadMe));
    EXPECT_EQ(Mode(page), fs::perms(0644));
    EXPECT_EQ(Entries(Target().parent_path()), std::vector<std::string>{"vexa-saver"});
}

// The payload's 101 carries 1.00, its 102 no version at all.
TEST_F(PayloadTest, AHigherInstalledVersionStaysAnEqualOrLowerOneIsReplaced) {
    const struct {
        const char* existing;
        int id;
        bool checkVersion;
        bool stays;
    } cases[] = {
        {"version_1_1.so", kPayloadSaver, true, true},          // newer stays
        {"version_1_00_other.so", kPayloadSaver, true, false},  // equal is replaced
        {"version_0_9.so", kPayloadSaver, true, false},         // lower is replaced
        {"version_none.so", kPayloadSaver, true, false},        // none is replaced
        {"version_1_1.so", kPayloadSaver, false, false},        // no check: replaced
        {"version_0_9.so", kPayloadSoundLibrary, true, true},   // a payload without version loses
        {"version_none.so", kPayloadSoundLibrary, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.existing) + " id " + std::to_string(c.id) +
                     (c.checkVersion ? " checked" : " unchecked"));
        fs::remove(Target());
        fs::copy_file(kVersioned / c.existing, Target());
        ScopedEnv tmp("TMPDIR", (m_dir.path() / "tmp").string());
        fs::create_directories(m_dir.path() / "tmp");
        EXPECT_TRUE(InstallPayloadFile(Q(Target()), c.id, c.checkVersion));
        EXPECT_EQ(ReadFile(Target()), c.stays ? ReadFile(kVersioned / c.existing) : Resource(c.id));
        // The temporary copy for the check is gone, and so is any other.
        EXPECT_TRUE(fs::is_empty(m_dir.path() / "tmp"));
        EXPECT_EQ(Entries(Target().parent_path()), std::vector<std::string>{"vexa-saver"});
    }
}

// The carried version is read from the bytes the installer already holds:
// with no temporary directory to write to (full, read-only, not there), an
// older installed saver is still replaced and a newer one still stays.
TEST_F(PayloadTest, TheCarriedVersionNeedsNoTemporaryFile) {
    WriteFile(m_dir.path() / "a file", "not a directory");
    for (const fs::path& tmp : {m_dir.path() / "a file", m_dir.path() / "none"}) {
        SCOPED_TRACE(tmp);
        ScopedEnv env("TMPDIR", tmp.string());
        for (const auto& [existing, stays] :
             {std::pair{"version_0_9.so", false}, std::pair{"version_1_1.so", true}}) {
            fs::remove(Target());
            fs::copy_file(kVersioned / existing, Target());
            EXPECT_TRUE(InstallPayloadFile(Q(Target()), kPayloadSaver, true));
            const bool replaced = ReadFile(Target()) == Resource(kPayloadSaver);
            EXPECT_EQ(replaced, !stays) << existing;
        }
    }
}

TEST_F(PayloadTest, ADirectoryAtTheTargetOrAMissingPayloadFails) {
    fs::create_directories(Target() / "inside");
    EXPECT_FALSE(InstallPayloadFile(Q(Target()), kPayloadSaver, true));
    EXPECT_FALSE(InstallPayloadFile(Q(Target()), kPayloadSaver, false));
    EXPECT_TRUE(fs::is_directory(Target() / "inside"));

    const fs::path melody = m_dir.path() / "melody.mo3";
    EXPECT_FALSE(HasPayload(kPayloadMelody2));
    EXPECT_FALSE(InstallPayloadFile(Q(melody), kPayloadMelody2, false));
    EXPECT_FALSE(fs::exists(melody));
    EXPECT_FALSE(InstallPayloadFile(Q(m_dir.path() / "no-such-dir" / "x"), kPayloadReadMe, false));
}

// A write that fails halfway (a full disk, the file-size limit) leaves the
// old file as it was, and no half-written file beside it.
class InterruptedWrite : public PayloadTest {
protected:
    void Check(const fs::path& dir) {
        const fs::path melody = dir / kMelodyFileNames[0];
        const std::string old(3000, 'o');
        WriteFile(melody, old);
        ASSERT_GT(Resource(kPayloadMelody1).size(), 100000u);
        EXPECT_FALSE(InstallPayloadFile(Q(melody), kPayloadMelody1, false));
        EXPECT_EQ(ReadFile(melody), old);
        EXPECT_EQ(Entries(dir), std::vector<std::string>{kMelodyFileNames[0]});
    }
};

TEST_F(InterruptedWrite, FileSizeLimit) {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = 50000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const fs::path dir = m_dir.path() / "limited";
    fs::create_directories(dir);
    Check(dir);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
}

TEST_F(InterruptedWrite, FullFileSystem) {
    const fs::path small = m_dir.path() / "small";
    fs::create_directories(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root: " << strerror(errno);
    Check(small);
    umount2(small.c_str(), MNT_DETACH);
}

// ---------------------------------------------------------------- registration

// As root the installer registers for everyone, below /usr/local; the
// tests register as the user nobody then, in a home of their own.
class RegistrationTest : public testing::Test {
protected:
    void SetUp() override {
        fs::permissions(m_dir.path(), fs::perms(0755));
        fs::create_directories(m_home);
    }
    // SetAsDefaultSaver(program) as the user who owns the home.
    bool Register(const std::string& program) {
        if (geteuid() != 0) return SetAsDefaultSaver(QString::fromStdString(program));
        for (const auto& entry : fs::recursive_directory_iterator(m_home))
            lchown(entry.path().c_str(), kNobody, kNobody);
        lchown(m_home.c_str(), kNobody, kNobody);
        const pid_t pid = fork();
        if (pid == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(3);
            _exit(SetAsDefaultSaver(QString::fromStdString(program)) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::string Settings() const { return ReadFile(m_home / ".xscreensaver"); }
    fs::path Applications() const { return m_home / ".local" / "share" / "applications"; }

    static constexpr uid_t kNobody = 65534;
    TempDir m_dir;
    const fs::path m_home = m_dir.path() / "home";
    ScopedEnv m_homeEnv{"HOME", m_home.string()};
    ScopedEnv m_dataEnv{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv m_configEnv{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(RegistrationTest, SelectsTheSaverInEverySampleFileAndAddsTheDesktopEntries) {
    const std::string program = (m_home / ".local" / "bin" / "vexa-saver").string();
    const struct {
        std::optional<fs::path> sample;
        int index;
    } cases[] = {
        {std::nullopt, 0},
        {fs::path(), 0},  // an empty file
        {kSamples / "default.xscreensaver", 249},
        {kSamples / "registered.xscreensaver", 1},
        {kSamples / "hand-edited.xscreensaver", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample ? c.sample->string() : "no file");
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        std::string before;
        if (c.sample) {
            before = c.sample->empty() ? "" : ReadFile(*c.sample);
            WriteFile(m_home / ".xscreensaver", before);
        }
        EXPECT_TRUE(Register(program));
        // Registering again would change nothing: the file names the saver
        // and selects it alone.
        const auto again = vexa::RegisterInXScreenSaverText(Settings(), program, true);
        EXPECT_TRUE(again.ok);
        EXPECT_FALSE(again.changed) << Settings();
        EXPECT_EQ(again.index, c.index);
        EXPECT_EQ(fs::exists(m_home / ".xscreensaver.bak"), c.sample.has_value());
        if (fs::exists(m_home / ".xscreensaver.bak")) {
            EXPECT_EQ(ReadFile(m_home / ".xscreensaver.bak"), before);
        }

        const std::string saver = ReadFile(Applications() / "screensavers" / "vexa-saver.desktop");
        EXPECT_NE(saver.find("\nExec=" + program + " --root\n"), std::string::npos) << saver;
        EXPECT_NE(saver.find("\nTryExec=" + program + "\n"), std::string::npos) << saver;
        const std::string settings = ReadFile(Applications() / "vexa-saver-settings.desktop");
        EXPECT_NE(settings.find("Name=Vexa Saver Settings\n"), std::string::npos) << settings;
        EXPECT_NE(settings.find("\nExec=" + program + " /c\n"), std::string::npos) << settings;
        // The daemon starts with the session: the autostart entry and the unit.
        const std::string autostart =
            ReadFile(m_home / ".config" / "autostart" / "vexa-saver-daemon.desktop");
        EXPECT_NE(autostart.find("\nExec=" + program + " --daemon\n"), std::string::npos) << autostart;
        EXPECT_NE(autostart.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
        EXPECT_EQ(autostart.find("OnlyShowIn"), std::string::npos) << "every desktop runs it";
        const std::string unit =
            ReadFile(m_home / ".config" / "systemd" / "user" / "vexa-saver.service");
        EXPECT_NE(unit.find("\nExecStart=\"" + program + "\" --daemon\n"), std::string::npos) << unit;
        EXPECT_NE(unit.find("\nWantedBy=graphical-session.target\n"), std::string::npos) << unit;
        // Every placeholder of the templates was filled in.
        for (const std::string* text : {&saver, &settings, &autostart, &unit})
            EXPECT_EQ(text->find('@'), std::string::npos) << *text;
    }
}

TEST_F(RegistrationTest, AProgramPathWithBlanksIsQuotedOnTheExecLine) {
    const std::string program = m_home.string() + "/My \"Apps\"/vexa-saver";
    EXPECT_TRUE(Register(program));
    const std::string saver = ReadFile(Applications() / "screensavers" / "vexa-saver.desktop");
    EXPECT_NE(
        saver.find("\nExec=\"" + m_home.string() + "/My \\\\\"Apps\\\\\"/vexa-saver\" --root\n"),
        std::string::npos)
        << saver;
    EXPECT_NE(saver.find("\nTryExec=" + program + "\n"), std::string::npos) << saver;
    // systemd's own quoting: quotes and backslashes escaped, nothing expanded.
    const std::string unit =
        ReadFile(m_home / ".config" / "systemd" / "user" / "vexa-saver.service");
    EXPECT_NE(unit.find("\nExecStart=\"" + m_home.string() + "/My \\\"Apps\\\"/vexa-saver\" --daemon\n"),
              std::string::npos)
        << unit;
}

TEST_F(RegistrationTest, AFailedStepStopsTheRest) {
    // XScreenSaver's file cannot be read: nothing else is written.
    fs::create_directories(m_home / ".xscreensaver");
    EXPECT_FALSE(Register(m_home.string() + "/bin/vexa-saver"));
    EXPECT_FALSE(fs::exists(Applications()));
    // The entries cannot be written: failure after the registration.
    fs::remove_all(m_home / ".xscreensaver");
    WriteFile(Applications(), "a file where the folder should be");
    EXPECT_FALSE(Register(m_home.string() + "/bin/vexa-saver"));
    EXPECT_TRUE(fs::exists(m_home / ".xscreensaver"));
}

TEST(InstallDirectories, PerUserInTheHomeAsRootForEveryone) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    const InstallDirectories dirs = FindInstallDirectories();
    if (geteuid() == 0) {
        EXPECT_EQ(dirs.program, QStringLiteral("/usr/local/bin/"));
        EXPECT_EQ(dirs.document, QStringLiteral("/usr/local/share/vexa-saver/"));
        EXPECT_EQ(dirs.library, QStringLiteral("/usr/local/lib/vexa-saver/"));
        EXPECT_EQ(ApplicationsDirectory(), QStringLiteral("/usr/local/share/applications/"));
    } else {
        EXPECT_EQ(dirs.program, Q(dir.path() / ".local" / "bin") + "/");
        EXPECT_EQ(dirs.document, Q(dir.path() / "data" / "vexa-saver") + "/");
        EXPECT_EQ(dirs.library, Q(dir.path() / ".local" / "lib" / "vexa-saver") + "/");
        EXPECT_EQ(ApplicationsDirectory(), Q(dir.path() / "data" / "applications") + "/");
    }
}

// ---------------------------------------------------------------- one at a time

// The real installer, with no display: it would fail to show its dialog,
// so an exit with status 0 and no word means it ended before trying.
// ---------------------------------------------------------------- record

// What an install notes is what an uninstall takes away again, and nothing
// else: not a file the user put in a folder it made, not a file changed
// into a link or a folder, not a path outside the folders it writes into.
TEST(InstallRecord, AnUninstallRemovesWhatTheInstallWroteAndNothingElse) {
    const TempDir tmp;
    const fs::path home = tmp.path() / "home";
    const fs::path bin = home / ".local" / "bin", data = home / ".local" / "share" / "vexa-saver";
    const fs::path mine = home / "mine.txt";
    const QString recordFile = Q(data / "installed-files");
    const QStringList places = {Q(bin), Q(data)};
    const auto install = [&] {
        CInstallRecord record(recordFile);
        ASSERT_TRUE(record.MakeFolder(Q(data)));
        ASSERT_TRUE(record.MakeFolder(Q(bin)));
        for (const fs::path& file : {bin / "vexa-saver", data / "page.html", data / "song.mo3",
                                     data / "now a link", data / "now a folder"}) {
            WriteFile(file, "installed");
            ASSERT_TRUE(record.NoteFile(Q(file)));
        }
    };
    fs::create_directories(home);
    WriteFile(mine, "the user's own");

    // Installed twice, removed once: the home is as it was.
    install();
    install();
    const CInstallRecord read(recordFile);
    EXPECT_EQ(read.Files().size(), 5);
    EXPECT_EQ(read.Folders(),
              (QStringList{Q(home / ".local"), Q(home / ".local" / "share"), Q(data), Q(bin)}));
    UninstallReport report = RemoveRecorded(recordFile, places);
    EXPECT_EQ(report.removed.size(), 6 + 4);  // the files, the record, the folders
    EXPECT_TRUE(report.left.isEmpty());
    EXPECT_TRUE(report.failed.isEmpty());
    EXPECT_EQ(Entries(home), std::vector<std::string>{"mine.txt"});
    // Nothing recorded: nothing removed.
    EXPECT_TRUE(RemoveRecorded(recordFile, places).removed.isEmpty());

    // Since the install: a link and a folder where files were, a file of
    // the user's own beside the program, a record edited to name another.
    install();
    {
        CInstallRecord record(recordFile);
        ASSERT_TRUE(record.NoteFile(Q(mine)));
    }
    fs::remove(data / "now a link");
    fs::create_symlink(mine, data / "now a link");
    fs::remove(data / "now a folder");
    fs::create_directories(data / "now a folder");
    WriteFile(bin / "other-program", "the user's own");
    report = RemoveRecorded(recordFile, places);
    EXPECT_EQ(report.removed, (QStringList{Q(bin / "vexa-saver"), Q(data / "page.html"),
                                           Q(data / "song.mo3"), recordFile}));
    EXPECT_EQ(report.left, (QStringList{Q(data / "now a link"), Q(data / "now a folder"), Q(mine)}));
    EXPECT_TRUE(report.failed.isEmpty());
    EXPECT_EQ(ReadFile(mine), "the user's own");
    EXPECT_TRUE(fs::is_symlink(data / "now a link"));
    EXPECT_EQ(ReadFile(bin / "other-program"), "the user's own");
}

TEST(SingleInstance, ASecondInstallerEndsSilentlyWhileTheLockIsHeld) {
    TempDir runtime;
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
    const Env noDisplay = {{"XDG_RUNTIME_DIR", runtime.path().string()},
                           {"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"QT_QPA_PLATFORM", std::nullopt}};
    ASSERT_EQ(CInstallApp::LockPath(), Q(runtime.path() / "Vexa Saver Install"));
    {
        QLockFile lock(CInstallApp::LockPath());
        ASSERT_TRUE(lock.tryLock(0));
        const ProgramResult second = RunProgram({VEXA_INSTALLER_BIN}, noDisplay);
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_EQ(second.out, "");
        EXPECT_EQ(second.err, "");
    }
    // A lock left behind by an installer that died does not count.
    WriteFile(runtime.path() / "Vexa Saver Install", "999999999\nvexa-saver-install\n\n");
    const ProgramResult after = RunProgram({VEXA_INSTALLER_BIN}, noDisplay);
    EXPECT_NE(after.exitCode, 0) << "it went on to open the display, which is not there";
    EXPECT_NE(after.err, "");
}

}  // namespace
