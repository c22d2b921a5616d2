/*
 * Tests the editing of an XScreenSaver preferences file so that its programs list carries the
 * saver, or no longer does. RegisterInXScreenSaverText and UnregisterInXScreenSaverText work on
 * text alone and return a result with ok, changed, index, text and error. RegisterWithXScreenSaver
 * and UnregisterFromXScreenSaver make the same change to a file on disk and keep the previous
 * contents in a ".bak" beside it. Most expected texts are built by editing a sample file with
 * Replaced, so each test spells out only the difference a call should make, and ExpectSettled
 * feeds a result back in to check that a second run finds nothing to do.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "XScreenSaverConfig.h"

namespace fs = std::filesystem;

namespace {

// The macro must be defined when compiling; default.xscreensaver, registered.xscreensaver and
// hand-edited.xscreensaver are read from this folder.
const fs::path kSamples = VEXA_XSCREENSAVER_SAMPLES;

// The saver's entry for /usr/bin/vexa-saver exactly as XScreenSaver's
// settings program writes it (taken from registered.xscreensaver).
const std::string kEntry =
    "\t\t  \"Vexa Saver\" \t/usr/bin/vexa-saver --root\t\t    \\n\\\n";

// Only the first occurrence is replaced. A missing `from` fails the test, but the text comes back
// unchanged so the caller's own comparison still runs and reports too.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Registering the result again changes nothing and finds the same entry.
void ExpectSettled(const vexa::XScreenSaverRegistration& r, const std::string& program,
                   bool select) {
    // The same program and select flag are used as before, so a second pass must report no change
    // and point at the same list position.
    const auto again = vexa::RegisterInXScreenSaverText(r.text, program, select);
    EXPECT_TRUE(again.ok);
    EXPECT_FALSE(again.changed) << again.text;
    EXPECT_EQ(again.index, r.index);
}

// With no text at all, the result is a fixed header, then mode and selected lines when selecting,
// then a list holding only the saver, which is therefore at index 0.
TEST(XScreenSaverConfig, NoFileGetsAMinimalOneWithTheEntryFirst) {
    const std::string programs =
        "programs:\t\t\t\t\t\t\t\t      \\\n" + kEntry + "\n";
    const std::string header =
        "# XScreenSaver Preferences File\n"
        "# XScreenSaver's defaults hold for everything not set here.\n\n";
    for (const bool select : {false, true}) {
        const auto r = vexa::RegisterInXScreenSaverText("", "/usr/bin/vexa-saver", select);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.index, 0);
        // When selecting, "selected: 0" names the new entry, since it is the first and only one in
        // the list.
        EXPECT_EQ(r.text, header + (select ? "mode:\t\tone\nselected:\t0\n\n" : "") + programs);
        ExpectSettled(r, "/usr/bin/vexa-saver", select);
    }
}

// The new entry is added directly after the last entry of the list, whose line already ends in a
// continuation; its index, 249, is the number of entries before it, counted from 0.
TEST(XScreenSaverConfig, TheFileXScreenSaverWritesGainsTheEntryAtTheEndOfItsList) {
    const std::string text = ReadFile(kSamples / "default.xscreensaver");
    ASSERT_FALSE(text.empty());
    // 249 hacks in XScreenSaver 6.06's list; the blank line after the last one closes it.
    const std::string last = "squirtorus --root\t\t\t    \\n\\\n";
    const std::string added = Replaced(text, last, last + kEntry);

    const auto plain = vexa::RegisterInXScreenSaverText(text, "/usr/bin/vexa-saver", false);
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.index, 249);
    EXPECT_EQ(plain.text, added);
    ExpectSettled(plain, "/usr/bin/vexa-saver", false);

    const auto selected = vexa::RegisterInXScreenSaverText(text, "/usr/bin/vexa-saver", true);
    ASSERT_TRUE(selected.ok) << selected.error;
    EXPECT_EQ(selected.index, 249);
    // Selecting also turns mode from random to one and points selected, -1 before, at the new
    // index.
    EXPECT_EQ(selected.text, Replaced(Replaced(added, "mode:\t\trandom\n", "mode:\t\tone\n"),
                                      "selected:\t-1\n", "selected:\t249\n"));
    ExpectSettled(selected, "/usr/bin/vexa-saver", true);
}

// In this sample the saver's entry is the second in the list (index 1) and is marked disabled by a
// leading "-".
TEST(XScreenSaverConfig, AnEntryAlreadyThereIsReusedEnabledAndRepointed) {
    // Written by XScreenSaver's settings program after the user unticked the saver.
    const std::string text = ReadFile(kSamples / "registered.xscreensaver");
    const std::string disabled = "-\t\t  \"Vexa Saver\" \t/usr/bin/vexa-saver --root";
    ASSERT_NE(text.find(disabled), std::string::npos);

    const auto same = vexa::RegisterInXScreenSaverText(text, "/usr/bin/vexa-saver", false);
    ASSERT_TRUE(same.ok) << same.error;
    // Without selecting, a disabled entry is found and left disabled: the text comes back byte for
    // byte with changed false.
    EXPECT_FALSE(same.changed);
    EXPECT_EQ(same.index, 1);
    EXPECT_EQ(same.text, text);

    const auto selected = vexa::RegisterInXScreenSaverText(text, "/usr/bin/vexa-saver", true);
    EXPECT_EQ(selected.index, 1);
    // Selecting enables the entry by turning its "-" into a space, which keeps the columns, then
    // sets mode one and moves selected from 0 to 1.
    EXPECT_EQ(selected.text,
              Replaced(Replaced(Replaced(text, disabled, " " + disabled.substr(1)),
                                "mode:\t\trandom\n", "mode:\t\tone\n"),
                       "selected:\t0\n", "selected:\t1\n"));
    ExpectSettled(selected, "/usr/bin/vexa-saver", true);

    // Installed elsewhere since: the entry follows the program, and nothing is added.
    const std::string moved = "/home/ann/.local/bin/vexa-saver";
    // With a different program path only the path before " --root" is rewritten; the entry keeps
    // index 1 and no second entry is added.
    const auto repointed = vexa::RegisterInXScreenSaverText(text, moved, false);
    EXPECT_EQ(repointed.index, 1);
    EXPECT_EQ(repointed.text, Replaced(text, "\t/usr/bin/vexa-saver --root", "\t" + moved + " --root"));
    ExpectSettled(repointed, moved, false);
}

TEST(XScreenSaverConfig, CommentsAndContinuedLinesCountAsXScreenSaverCountsThem) {
    // Entries: Qix, Lament (over two lines), xmatrix (disabled), the "# not a
    // comment" line (inside a list it is an entry), Maze; the blank one is skipped.
    const std::string text = ReadFile(kSamples / "hand-edited.xscreensaver");
    // Maze's entry ends the list with "\n" but no trailing backslash, so registering has to add a
    // backslash before the new entry can follow it.
    const std::string last = "\t  \"Maze (small)\"\tmaze --root --grid-size 8 \\n";
    const std::string entry = "\t\t  \"Vexa Saver\" \t/usr/bin/vexa-saver --root\t\t    \\n";
    const auto r = vexa::RegisterInXScreenSaverText(text, "/usr/bin/vexa-saver", true);
    ASSERT_TRUE(r.ok) << r.error;
    // Index 5 counts the five entries listed in the comment above, from 0, with the blank line not
    // counted.
    EXPECT_EQ(r.index, 5);
    // Three edits: the list is continued and extended, mode becomes one, and selected moves from 2
    // to the new index 5.
    EXPECT_EQ(r.text, Replaced(Replaced(Replaced(text, last + "\n", last + "\\\n" + entry + "\n"),
                                        "mode:\t\trandom\n", "mode:\t\tone\n"),
                               "selected:\t2\n", "selected:\t5\n"));
    ExpectSettled(r, "/usr/bin/vexa-saver", true);
}

// Edge cases, each checked against a whole expected text. A missing list is appended as a new
// block. A list without a closing newline, or an empty list, is extended in place. Only the last
// of two lists is used. An entry that names just the program's base name is repointed and keeps
// its options. A quoted path is matched as it stands. A program path with a blank is written in
// single quotes with less padding. An empty mode line is filled in, and a selected line is added
// after the list when there was none.
TEST(XScreenSaverConfig, SmallFilesAndOddLists) {
    const std::string prog = "/usr/bin/vexa-saver";
    const std::string entry = "\t\t  \"Vexa Saver\" \t/usr/bin/vexa-saver --root\t\t    \\n";
    const std::string block = "\nprograms:\t\t\t\t\t\t\t\t      \\\n" + kEntry + "\n";
    const struct Case {
        const char* what;
        std::string text;
        std::string program;
        bool select;
        int index;
        std::string expected;
    } cases[] = {
        {"settings without a list: the chosen hack moves down by one",
         "mode:\tone\nselected:\t3\n", prog, false, 0,
         "mode:\tone\nselected:\t4\n" + block},
        {"settings without a list, selecting", "timeout:\t0:05:00", prog, true, 0,
         "timeout:\t0:05:00\nmode:\t\tone\nselected:\t0\n" + block},
        {"a one-line list without a closing newline", "programs: maze --root", prog, false, 1,
         "programs: maze --root \\n\\\n" + entry + "\n"},
        {"an empty list", "programs:\nlock: False\n", prog, false, 0,
         "programs:\\\n" + entry + "\nlock: False\n"},
        {"the last of two lists counts", "programs: a \\n\\\n b\nprograms: c\n", prog, false, 1,
         "programs: a \\n\\\n b\nprograms: c \\n\\\n" + entry + "\n"},
        {"an entry found by its program's name keeps its options",
         "programs: maze --root \\n\\\n  vexa-saver --root --fps \\n\\\n\n", prog, false, 1,
         "programs: maze --root \\n\\\n  /usr/bin/vexa-saver --root --fps \\n\\\n\n"},
        {"an entry with a quoted path", "programs: '/opt/My Saver/vexa-saver' --root\n",
         "/opt/My Saver/vexa-saver", false, 0, "programs: '/opt/My Saver/vexa-saver' --root\n"},
        {"a path with a blank is quoted", "", "/home/ann b/.local/bin/vexa-saver", false, 0,
         "# XScreenSaver Preferences File\n"
         "# XScreenSaver's defaults hold for everything not set here.\n\n"
         "programs:\t\t\t\t\t\t\t\t      \\\n"
         "\t\t  \"Vexa Saver\" \t'/home/ann b/.local/bin/vexa-saver' --root  \\n\\\n\n"},
        {"an empty mode is filled in", "mode:\nprograms: x\n", prog, true, 1,
         "mode:\t\tone\nprograms: x \\n\\\n" + entry + "\nselected:\t1\n"},
    };
    // Every case also has to settle: running it again on its own output changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = vexa::RegisterInXScreenSaverText(c.text, c.program, c.select);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.index, c.index);
        EXPECT_EQ(r.text, c.expected);
        ExpectSettled(r, c.program, c.select);
    }
}

// Taking the saver out again gives back the file as it was before it was
// registered: the file XScreenSaver writes, with the saver selected or not.
TEST(XScreenSaverConfig, UnregisteringUndoesTheRegistration) {
    // Unregistering must exactly undo registering, with or without selecting, including the mode
    // and selected lines that selecting had changed.
    const std::string text = ReadFile(kSamples / "default.xscreensaver");
    ASSERT_FALSE(text.empty());
    for (const bool select : {false, true}) {
        SCOPED_TRACE(select);
        const auto registered = vexa::RegisterInXScreenSaverText(text, "/usr/bin/vexa-saver", select);
        ASSERT_TRUE(registered.ok);
        const auto r = vexa::UnregisterInXScreenSaverText(registered.text);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.index, 249);
        EXPECT_EQ(r.text, text);
        // Once the saver is gone, a further call reports no change and index -1, so -1 means no
        // entry was found.
        const auto again = vexa::UnregisterInXScreenSaverText(r.text);
        EXPECT_FALSE(again.changed);
        EXPECT_EQ(again.index, -1);
    }
}

// Every entry of the saver goes, disabled ones too; XScreenSaver runs its
// own choice again when the saver was the one it ran, and a selection of
// another hack follows that hack.
TEST(XScreenSaverConfig, UnregisteringMovesTheSelection) {
    // In this list maze is at 0, the saver at 1, a disabled saver with extra options at 2 and
    // xmatrix at 3; both saver entries go, leaving maze and xmatrix.
    const std::string list = "programs:\t\\\n  maze --root \\n\\\n" + kEntry +
                             "- vexa-saver --root --fps \\n\\\n  xmatrix --root \\n\\\n\n";
    const std::string left = "programs:\t\\\n  maze --root \\n\\\n  xmatrix --root \\n\\\n\n";
    const struct Case {
        const char* what;
        std::string before, after;  // the settings around the list
    } cases[] = {
        {"the saver alone", "mode:\t\tone\nselected:\t1\n", "mode:\t\trandom\nselected:\t-1\n"},
        {"its disabled twin", "mode:\t\tone\nselected:\t2\n", "mode:\t\trandom\nselected:\t-1\n"},
        {"random, chosen last", "mode:\t\trandom\nselected:\t1\n",
         "mode:\t\trandom\nselected:\t-1\n"},
        {"blank stays blank", "mode:\t\tblank\nselected:\t1\n", "mode:\t\tblank\nselected:\t-1\n"},
        {"another hack after it", "mode:\t\tone\nselected:\t3\n", "mode:\t\tone\nselected:\t1\n"},
        {"another hack before it", "mode:\t\tone\nselected:\t0\n", "mode:\t\tone\nselected:\t0\n"},
        {"no selection at all", "timeout:\t0:10:00\n", "timeout:\t0:10:00\n"},
    };
    // Index 1 is the position of the first removed entry. A selection of either saver entry
    // becomes -1, and mode one turns into random while blank is kept. Selecting xmatrix (3)
    // becomes 1 because two entries before it went, and selecting maze (0) is unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = vexa::UnregisterInXScreenSaverText(c.before + list);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.index, 1);
        EXPECT_EQ(r.text, c.after + left);
    }
    // A one-line list of the saver alone is left empty.
    EXPECT_EQ(vexa::UnregisterInXScreenSaverText("programs: vexa-saver --root\nlock: False\n").text,
              "programs: \nlock: False\n");
}

// Each of these paths is refused: one with no directory, a relative one, one with a single quote,
// a backslash or a newline, and the empty string. Refusal means ok is false and error is filled,
// even though the input text has a mode line that selecting would otherwise change.
TEST(XScreenSaverConfig, PathsTheFileCannotCarryAreRefused) {
    for (const char* program : {"vexa-saver", "bin/vexa-saver", "/opt/it's/vexa-saver",
                                "/opt/back\\slash/vexa-saver", "/opt/new\nline/vexa-saver", ""}) {
        const auto r = vexa::RegisterInXScreenSaverText("mode: random\n", program, true);
        EXPECT_FALSE(r.ok) << program;
        EXPECT_FALSE(r.error.empty());
    }
}

// m_tmp is declared before m_file, so it is constructed first; m_file's initializer depends on
// that order.
class XScreenSaverFile : public ::testing::Test {
protected:
    TempDir m_tmp;
    const fs::path m_file = m_tmp.path() / ".xscreensaver";
};

// With nothing on disk there is nothing to back up, so no ".bak" appears.
TEST_F(XScreenSaverFile, AMissingFileIsWrittenWithoutABackup) {
    const auto r = vexa::RegisterWithXScreenSaver(m_file.string(), "/usr/bin/vexa-saver", true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(ReadFile(m_file), r.text);
    EXPECT_FALSE(fs::exists(m_file.string() + ".bak"));
}

// The old text goes to ".bak", the new file keeps the 0600 permissions it had, and exactly two
// entries remain in the folder: the file and its backup.
TEST_F(XScreenSaverFile, TheOldFileIsKeptAndThePermissionsStay) {
    const std::string old = ReadFile(kSamples / "default.xscreensaver");
    WriteFile(m_file, old);
    fs::permissions(m_file, fs::perms::owner_read | fs::perms::owner_write);
    const auto r = vexa::RegisterWithXScreenSaver(m_file.string(), "/usr/bin/vexa-saver", true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.index, 249);
    EXPECT_EQ(ReadFile(m_file), r.text);
    EXPECT_EQ(ReadFile(m_file.string() + ".bak"), old);
    EXPECT_EQ(fs::status(m_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // No leftovers from the atomic replacement.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_tmp.path())) ++files;
    EXPECT_EQ(files, 2);
}

// Registering and taking out again both write the same way.
TEST_F(XScreenSaverFile, ALinkedFileStaysALinkAndItsTargetChanges) {
    // Dotfile managers keep ~/.xscreensaver as a link into a repository; a
    // link in the place of the copy is replaced, never written through.
    struct Case {
        const char* what;
        std::string before;
        // The operation under test, given the path of the linked file; its result is checked the
        // same way for both cases.
        std::function<vexa::XScreenSaverRegistration(const std::string&)> change;
    };
    const std::vector<Case> cases = {
        {"registering", "mode:\t\trandom\n",
         [](const std::string& file) {
             return vexa::RegisterWithXScreenSaver(file, "/usr/bin/vexa-saver", false);
         }},
        {"unregistering", ReadFile(kSamples / "registered.xscreensaver"),
         [](const std::string& file) { return vexa::UnregisterFromXScreenSaver(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case keeps the links and backup from the first case out of the
        // second.
        TempDir tmp;
        const fs::path file = tmp.path() / ".xscreensaver";
        const fs::path target = tmp.path() / "dotfiles" / "xscreensaver";
        const fs::path other = tmp.path() / "dotfiles" / "other";
        WriteFile(target, c.before);
        WriteFile(other, "another file\n");
        fs::permissions(target, fs::perms(0600));
        fs::create_symlink(target, file);
        // ".bak" starts out as a link to an unrelated file. Afterwards it must be a plain file
        // holding the old text, and the linked file must be untouched, so the backup replaces the
        // link rather than writing through it.
        fs::create_symlink(other, file.string() + ".bak");
        const auto r = c.change(file.string());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.changed);
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(ReadFile(target), r.text);
        // The target's 0600 mode must survive the rewrite.
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));
        EXPECT_FALSE(fs::is_symlink(file.string() + ".bak"));
        EXPECT_EQ(ReadFile(file.string() + ".bak"), c.before);
        EXPECT_EQ(ReadFile(other), "another file\n");
    }
}

// The saver is already listed, so nothing is written. An unchanged inode shows the file was not
// replaced, and there is no ".bak".
TEST_F(XScreenSaverFile, AFileThatAlreadyNamesTheProgramIsNotTouched) {
    const std::string text = ReadFile(kSamples / "registered.xscreensaver");
    WriteFile(m_file, text);
    struct stat before {};
    ASSERT_EQ(stat(m_file.c_str(), &before), 0);
    const auto r = vexa::RegisterWithXScreenSaver(m_file.string(), "/usr/bin/vexa-saver", false);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.index, 1);
    struct stat after {};
    ASSERT_EQ(stat(m_file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(fs::exists(m_file.string() + ".bak"));
}

// Taken out again, the way it went in; a file without the saver, or none,
// stays as it is.
TEST_F(XScreenSaverFile, TheSaverIsTakenOutAgain) {
    // With no file, unregistering succeeds, reports no change and creates nothing.
    const auto none = vexa::UnregisterFromXScreenSaver(m_file.string());
    EXPECT_TRUE(none.ok);
    EXPECT_FALSE(none.changed);
    EXPECT_FALSE(fs::exists(m_file));

    const std::string old = ReadFile(kSamples / "default.xscreensaver");
    WriteFile(m_file, old);
    const auto in = vexa::RegisterWithXScreenSaver(m_file.string(), "/usr/bin/vexa-saver", true);
    ASSERT_TRUE(in.ok) << in.error;
    const auto out = vexa::UnregisterFromXScreenSaver(m_file.string());
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(ReadFile(m_file), old);
    // The backup holds the text from just before this change, the registered one, not the
    // original.
    EXPECT_EQ(ReadFile(m_file.string() + ".bak"), in.text);
    struct stat before {};
    ASSERT_EQ(stat(m_file.c_str(), &before), 0);
    // The third call finds no entry, and the unchanged inode shows the file was left alone.
    EXPECT_FALSE(vexa::UnregisterFromXScreenSaver(m_file.string()).changed);
    struct stat after {};
    ASSERT_EQ(stat(m_file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(XScreenSaverFile, AFileThatCannotBeReadIsAnError) {
    fs::create_directory(m_file);  // reading a directory fails for root too
    const auto r = vexa::RegisterWithXScreenSaver(m_file.string(), "/usr/bin/vexa-saver", false);
    EXPECT_FALSE(r.ok);
    // The error message names the file's path.
    EXPECT_NE(r.error.find(m_file.string()), std::string::npos) << r.error;
}

}  // namespace
