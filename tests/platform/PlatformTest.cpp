/*
 * Tests the platform layer: message output, XDG directory lookup, launching the desktop opener and
 * loading shared libraries by name. Environment variables are set through ScopedEnv objects, and
 * files are written under TempDir paths, so each test controls which variables are set and which
 * directories exist. The opener tests put an xdg-open shell script on PATH and check what it
 * received or how it ended.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Directories.h"
#include "Messages.h"
#include "SharedLibrary.h"
#include "ShellOpen.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// With VEXA_MESSAGES set to stderr, every message becomes one line prefixed "Vexa Saver: ". Each
// line break and the spaces around it collapse to a single space, and trailing breaks are dropped,
// so "two\r\n  breaks\nhere\n" becomes "two breaks here".
TEST(ShowMessage, WritesOneLineToStandardErrorWhenAsked) {
    ScopedEnv messages("VEXA_MESSAGES", "stderr");
    const struct {
        const char* text;
        const char* line;
    } rows[] = {
        {"Plain text.", "Vexa Saver: Plain text.\n"},
        {"MPR.DLL not found:\n cannot change password.",
         "Vexa Saver: MPR.DLL not found: cannot change password.\n"},
        {"two\r\n  breaks\nhere\n", "Vexa Saver: two breaks here\n"},
    };
    for (const auto& row : rows) {
        testing::internal::CaptureStderr();
        vexa::ShowMessage(row.text, vexa::MessageIcon::Error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
    }
}

TEST(ShowMessage, WritesToStandardErrorWithoutADisplay) {
    // With VEXA_MESSAGES, DISPLAY and WAYLAND_DISPLAY all given as nullopt, the message is still
    // expected on standard error.
    ScopedEnv messages("VEXA_MESSAGES", std::nullopt);
    ScopedEnv display("DISPLAY", std::nullopt);
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    testing::internal::CaptureStderr();
    vexa::ShowMessage("No sound device.", vexa::MessageIcon::Warning);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vexa Saver: No sound device.\n");
}

// HOME is a temporary path containing a space, so the expected paths show it is kept as it is,
// without quoting or escaping.
class DirectoriesTest : public ::testing::Test {
protected:
    TempDir m_tmp;
    const fs::path m_home = m_tmp.path() / "ho me";
    ScopedEnv m_homeEnv{"HOME", m_home.string()};
};

TEST_F(DirectoriesTest, ConfigHomeFollowsXdgConfigHome) {
    // An unset, empty or relative value falls back to HOME plus "/.config". An absolute value is
    // used with its trailing slashes removed, so "/abs/conf ig//" gives "/abs/conf ig".
    const struct {
        std::optional<std::string> value;
        std::string expected;
    } rows[] = {
        {std::nullopt, m_home.string() + "/.config"},
        {"", m_home.string() + "/.config"},
        {"relative/dir", m_home.string() + "/.config"},
        {"/abs/conf ig//", "/abs/conf ig"},
    };
    for (const auto& row : rows) {
        ScopedEnv config("XDG_CONFIG_HOME", row.value);
        EXPECT_EQ(vexa::ConfigHome(), row.expected);
    }
    ScopedEnv config("XDG_CONFIG_HOME", "/c");
    EXPECT_EQ(vexa::SettingsFilePath("Vexa Hardware", "Vexa Saver"),
              "/c/Vexa Hardware/Vexa Saver.conf");
}

TEST_F(DirectoriesTest, StateHomeFollowsXdgStateHome) {
    const struct {
        std::optional<std::string> value;
        std::string expected;
    } rows[] = {
        {std::nullopt, m_home.string() + "/.local/state"},
        {"relative/dir", m_home.string() + "/.local/state"},
        {"/abs/state/", "/abs/state"},
    };
    for (const auto& row : rows) {
        ScopedEnv state("XDG_STATE_HOME", row.value);
        EXPECT_EQ(vexa::StateHome(), row.expected);
    }
}

// Lookup order, as the steps show: the user's data home once its vexa-saver exists, then the
// XDG_DATA_DIRS entries in order, and otherwise the user's own path. Each result ends in
// "/vexa-saver/".
TEST_F(DirectoriesTest, DataDirIsTheFirstThatExistsElseTheUsersOwn) {
    const fs::path user = m_tmp.path() / "user";
    const fs::path first = m_tmp.path() / "first";
    const fs::path second = m_tmp.path() / "sec ond";
    // The list holds a relative entry between the two absolute ones, and the second ends in a
    // slash. Both must be handled without producing a malformed path.
    ScopedEnv dirs("XDG_DATA_DIRS", first.string() + ":relative:" + second.string() + "/");
    {
        ScopedEnv data("XDG_DATA_HOME", user.string() + "/");
        EXPECT_EQ(vexa::DataDir(), user.string() + "/vexa-saver/") << "none exists";
        fs::create_directories(second / "vexa-saver");
        EXPECT_EQ(vexa::DataDir(), second.string() + "/vexa-saver/");
        fs::create_directories(first / "vexa-saver");
        EXPECT_EQ(vexa::DataDir(), first.string() + "/vexa-saver/");
        fs::create_directories(user / "vexa-saver");
        EXPECT_EQ(vexa::DataDir(), user.string() + "/vexa-saver/");
    }
    // A relative XDG_DATA_HOME is set aside. The lookup finds first until
    // HOME/.local/share/vexa-saver exists, and then that directory wins.
    ScopedEnv data("XDG_DATA_HOME", "not/absolute");
    EXPECT_EQ(vexa::DataDir(), first.string() + "/vexa-saver/");
    fs::create_directories(m_home / ".local/share/vexa-saver");
    EXPECT_EQ(vexa::DataDir(), m_home.string() + "/.local/share/vexa-saver/");
}

// A stand-in opener on PATH records its arguments.
TEST(OpenWithDesktop, StartsTheOpenerWithTheTargetAsItsOnlyArgument) {
    const TempDir bin;
    const fs::path log = bin.path() / "log";
    const fs::path opener = bin.path() / "xdg-open";
    // The script writes its argument count and each argument, every one followed by "|". It writes
    // to a .tmp file and then renames it, so the log appears complete and the poll below never
    // reads a partial file.
    WriteFile(opener, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + log.string() + ".tmp\"\nmv \"" +
                          log.string() + ".tmp\" \"" + log.string() + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");

    // The URL holds spaces and shell substitutions. The log "1|url|" shows it arrived as one
    // unaltered argument, and the absent file shows no shell expanded it.
    const std::string url = "https://example.org/a b?x=1&y=$(touch pwned);`id`";
    ASSERT_TRUE(vexa::OpenWithDesktop(url));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(log) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(log), "1|" + url + "|");
    EXPECT_FALSE(fs::exists("pwned"));

    // A target starting with "-" is refused, and so is an empty one.
    EXPECT_FALSE(vexa::OpenWithDesktop("--manual")) << "would be read as an option";
    EXPECT_FALSE(vexa::OpenWithDesktop(""));
}

TEST(OpenWithDesktop, FailsWhenThereIsNoOpener) {
    const TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    EXPECT_FALSE(vexa::OpenWithDesktop("https://example.org/"));
}

// How the opener ended is known once it has: an opener with nothing to
// open with ends with a failure (xdg-open's status 3), as one that is
// missing fails at once.
TEST(OpenWithDesktop, FollowsTheOpenerToItsEnd) {
    using vexa::OpenOutcome;
    // Exit status 0 counts as Opened. Exit status 3, death by a signal, or no opener on PATH all
    // end as Failed.
    const struct {
        const char* script;  // the stand-in xdg-open; none when null
        OpenOutcome outcome;
    } rows[] = {{"exit 0", OpenOutcome::Opened},
                {"echo 'xdg-open: no method available' >&2; exit 3", OpenOutcome::Failed},
                {"kill -9 $$", OpenOutcome::Failed},
                {nullptr, OpenOutcome::Failed}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script ? row.script : "(none)");
        const TempDir bin;
        if (row.script) {
            WriteFile(bin.path() / "xdg-open", std::string("#!/bin/sh\n") + row.script + "\n");
            fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
        }
        ScopedEnv path("PATH", bin.path().string());  // the shell's own commands only
        const auto outcome = vexa::StartOpener("https://example.org/");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // StartOpener returns at once. The outcome is polled until it leaves Running, for up to 20
        // seconds.
        while (outcome->load() == OpenOutcome::Running && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(outcome->load(), row.outcome);
    }
    // A dash-led target is already Failed when read, with no waiting.
    EXPECT_EQ(vexa::StartOpener("-x")->load(), OpenOutcome::Failed);
}

TEST(SharedLibrary, LoadsByNameAndFindsExports) {
    // A library that fails to load reports IsLoaded false, and every symbol lookup returns null.
    const vexa::SharedLibrary missing("MPR.DLL");
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.Symbol("PwdChangePasswordA"), nullptr);

    const vexa::SharedLibrary fake(FAKE_MPR_WITH_EXPORT);
    ASSERT_TRUE(fake.IsLoaded());
    EXPECT_NE(fake.Symbol("PwdChangePasswordA"), nullptr);
    EXPECT_EQ(fake.Symbol("NoSuchExport"), nullptr);
}

}  // namespace
