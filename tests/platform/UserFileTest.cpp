// The one way a user's file is replaced: what stands at its name decides
// what may happen, the new text arrives whole or not at all, and root leaves
// nothing of its own in another account's home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "UserFile.h"

namespace fs = std::filesystem;
using vexa::LinkAtName;

namespace {

constexpr uid_t kOther = 65534;

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
};
Owner OwnerOf(const fs::path& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return {st.st_uid, st.st_gid};
}

// The new files the writer makes beside the old ones start with a dot.
std::size_t WorkFiles(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string()[0] == '.';
    return n;
}

std::size_t Entries(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

void WriteWithMode(const fs::path& path, const std::string& text, mode_t mode) {
    WriteFile(path, text);
    chmod(path.c_str(), mode);
}

}  // namespace

class UserFile : public testing::Test {
protected:
    fs::path Name() const { return m_tmp.path() / "file"; }
    fs::path Other() const { return m_tmp.path() / "elsewhere" / "other"; }
    TempDir m_tmp;
};

// What stands at the name, the rule for a link there, and what must come of it.
TEST_F(UserFile, WhatStandsAtTheNameDecides) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& name, const fs::path& other)> scene;
        vexa::UserFileRules rules;
        bool written;
        const char* at;  // "name": the name holds the new text; "other": the link's target does
        bool linkStays;
        mode_t mode;  // of the file written
    };
    const auto link = [](const fs::path& name, const fs::path& other) {
        WriteWithMode(other, "other's", 0640);
        fs::create_symlink(other, name);
    };
    const Case cases[] = {
        {"nothing there",
         [](auto&, auto&) {},
         {LinkAtName::Refuse, 0600, true},
         true,
         "name",
         false,
         0600},
        {"an own file keeps its mode",
         [](const fs::path& name, auto&) { WriteWithMode(name, "old", 0644); },
         {LinkAtName::Refuse, 0600, true},
         true,
         "name",
         false,
         0644},
        {"an own file made private",
         [](const fs::path& name, auto&) { WriteWithMode(name, "old", 0444); },
         {LinkAtName::Refuse, 0600, false},
         true,
         "name",
         false,
         0600},
        {"a link refused", link, {LinkAtName::Refuse, 0600, true}, false, "", true, 0},
        {"a link followed", link, {LinkAtName::Follow, 0600, true}, true, "other", true, 0640},
        {"a link that leads nowhere yet",
         [](const fs::path& name, const fs::path& other) {
             fs::create_directories(other.parent_path());
             fs::create_symlink(other, name);
         },
         {LinkAtName::Follow, 0644, true},
         true,
         "other",
         true,
         0644},
        {"relative links in a row",
         [](const fs::path& name, const fs::path& other) {
             WriteWithMode(other, "other's", 0600);
             fs::create_symlink("elsewhere/hop", name);
             fs::create_symlink("other", other.parent_path() / "hop");
         },
         {LinkAtName::Follow, 0644, true},
         true,
         "other",
         true,
         0600},
        {"a link replaced", link, {LinkAtName::Replace, 0644, true}, true, "name", false, 0644},
        {"a directory",
         [](const fs::path& name, auto&) { fs::create_directories(name); },
         {LinkAtName::Follow, 0600, true},
         false,
         "",
         false,
         0},
        {"a FIFO",  // never waited on
         [](const fs::path& name, auto&) { mkfifo(name.c_str(), 0600); },
         {LinkAtName::Follow, 0600, true},
         false,
         "",
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Name());
        fs::remove_all(Other().parent_path());
        fs::create_directories(Other().parent_path());
        c.scene(Name(), Other());
        const bool linkBefore = fs::is_symlink(Name());
        const std::string otherBefore = ReadFile(Other());
        std::string error;
        const bool written = vexa::ReplaceUserFile(Name().string(), "new text", c.rules, &error);
        EXPECT_EQ(written, c.written) << error;
        EXPECT_EQ(written, error.empty()) << error;
        EXPECT_EQ(fs::is_symlink(Name()), c.linkStays);
        if (!written) {
            EXPECT_EQ(fs::is_symlink(Name()), linkBefore);
            EXPECT_EQ(ReadFile(Other()), otherBefore) << "written through";
            continue;
        }
        const fs::path file = std::string(c.at) == "name" ? Name() : Other();
        EXPECT_EQ(ReadFile(file), "new text");
        EXPECT_EQ(ModeOf(file), c.mode);
        if (file == Name() && fs::exists(Other())) {
            EXPECT_EQ(ReadFile(Other()), otherBefore);
        }
        EXPECT_EQ(WorkFiles(m_tmp.path()) + WorkFiles(Other().parent_path()), 0u)
            << "a work file was left behind";
    }
}

// Every write and the flush are checked: a write that fails half way (here
// the file size limit, as a full disk would) leaves the old file byte for
// byte and no work file.
TEST_F(UserFile, AFailedWriteLeavesTheOldFileAsItWas) {
    const std::string old = "the old text, kept whole\n";
    WriteWithMode(Name(), old, 0640);
    const int status = ExitStatusOnAFullDisk([&] {
        std::string error;
        const bool written = vexa::ReplaceUserFile(Name().string(), std::string(4096, 'x'),
                                                   {LinkAtName::Refuse, 0600, true}, &error);
        return written ? 1 : error.find("Can't write") == 0 ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "the failure went unnoticed";
    EXPECT_EQ(ReadFile(Name()), old);
    EXPECT_EQ(ModeOf(Name()), 0640u);
    EXPECT_EQ(Entries(m_tmp.path()), 1u) << "a work file was left behind";
}

TEST_F(UserFile, ReadsOnlyWhatOpenFound) {
    WriteFile(Name(), "0123456789");
    vexa::CUserFile file;
    ASSERT_TRUE(file.Open(Name().string(), {LinkAtName::Refuse}));
    EXPECT_EQ(file.Read(10), "0123456789");
    EXPECT_FALSE(file.Read(9)) << "longer than asked for";
    EXPECT_NE(file.Error().find("too large"), std::string::npos) << file.Error();
    WriteFile(m_tmp.path() / "swap", "planted");
    fs::rename(m_tmp.path() / "swap", Name());
    EXPECT_FALSE(file.Read(100)) << "a file put in its place meanwhile";

    vexa::CUserFile missing;
    ASSERT_TRUE(missing.Open((m_tmp.path() / "none").string(), {LinkAtName::Refuse}));
    EXPECT_FALSE(missing.Exists());
    EXPECT_EQ(missing.Read(100), "") << "no file reads as empty";
}

// Root writing into a home of another account: the files it leaves there
// are that account's, with the old file's permissions; a link out of that
// account's files, or a file of a third account, is left alone.
TEST_F(UserFile, RootWritesForTheOwnerOfTheHome) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act for another account";
    const fs::path home = m_tmp.path() / "home";
    fs::create_directories(home);
    ASSERT_EQ(chown(home.c_str(), kOther, kOther), 0);
    const fs::path file = home / ".xscreensaver";

    ASSERT_TRUE(vexa::ReplaceUserFile(file.string(), "first", {LinkAtName::Follow, 0644, true}));
    EXPECT_EQ(OwnerOf(file).uid, kOther);
    EXPECT_EQ(OwnerOf(file).gid, static_cast<gid_t>(kOther));
    EXPECT_EQ(ModeOf(file), 0644u);
    chmod(file.c_str(), 0640);
    ASSERT_TRUE(vexa::ReplaceUserFile(file.string(), "second", {LinkAtName::Follow, 0644, true}));
    EXPECT_EQ(ReadFile(file), "second");
    EXPECT_EQ(OwnerOf(file).uid, kOther);
    EXPECT_EQ(ModeOf(file), 0640u);

    // The account's own link into its own files is followed.
    const fs::path dotfiles = home / "dotfiles";
    fs::create_directories(dotfiles);
    ASSERT_EQ(chown(dotfiles.c_str(), kOther, kOther), 0);
    WriteFile(dotfiles / "xscreensaver", "linked");
    ASSERT_EQ(chown((dotfiles / "xscreensaver").c_str(), kOther, kOther), 0);
    fs::remove(file);
    fs::create_symlink(dotfiles / "xscreensaver", file);
    ASSERT_TRUE(vexa::ReplaceUserFile(file.string(), "third", {LinkAtName::Follow, 0644, true}));
    EXPECT_EQ(ReadFile(dotfiles / "xscreensaver"), "third");
    EXPECT_EQ(OwnerOf(dotfiles / "xscreensaver").uid, kOther);

    // A link to root's files, or to a directory of root's, is not.
    const fs::path precious = m_tmp.path() / "precious";
    for (const fs::path& target : {precious, m_tmp.path() / "new-in-roots-directory"}) {
        SCOPED_TRACE(target);
        fs::remove(precious);
        WriteFile(precious, "root's own");
        fs::remove(file);
        fs::create_symlink(target, file);
        std::string error;
        EXPECT_FALSE(
            vexa::ReplaceUserFile(file.string(), "x", {LinkAtName::Follow, 0644, true}, &error));
        EXPECT_NE(error.find("left alone"), std::string::npos) << error;
        EXPECT_EQ(ReadFile(precious), "root's own");
        EXPECT_FALSE(fs::exists(m_tmp.path() / "new-in-roots-directory"));
    }
    // A file of a third account in the home stays as it is.
    fs::remove(file);
    WriteFile(file, "third account's");
    ASSERT_EQ(chown(file.c_str(), kOther - 1, kOther - 1), 0);
    EXPECT_FALSE(vexa::ReplaceUserFile(file.string(), "x", {LinkAtName::Follow, 0644, true}));
    EXPECT_EQ(ReadFile(file), "third account's");
}

TEST_F(UserFile, OwnDirectoriesAreMadePrivateAndCheckedAfterwards) {
    std::string error;
    const fs::path state = m_tmp.path() / "state" / "vexa-saver";
    ASSERT_TRUE(vexa::MakeOwnDirectory(state.string(), error)) << error;
    EXPECT_EQ(ModeOf(state), 0700u);
    EXPECT_EQ(ModeOf(state.parent_path()), 0700u);
    EXPECT_TRUE(vexa::MakeOwnDirectory(state.string(), error)) << "made once, then kept";

    const fs::path linked = m_tmp.path() / "linked";
    fs::create_symlink(state, linked);
    EXPECT_FALSE(vexa::MakeOwnDirectory(linked.string(), error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    WriteFile(m_tmp.path() / "plain", "x");
    EXPECT_FALSE(vexa::MakeOwnDirectory((m_tmp.path() / "plain").string(), error));

    if (geteuid() == 0) {
        ASSERT_EQ(chown(state.c_str(), kOther, kOther), 0);
        EXPECT_FALSE(vexa::MakeOwnDirectory(state.string(), error)) << "another account's";
        // Nothing of root's is made in another account's directory.
        EXPECT_FALSE(vexa::MakeOwnDirectory((state / "deeper").string(), error));
        EXPECT_FALSE(fs::exists(state / "deeper"));
    }
}
