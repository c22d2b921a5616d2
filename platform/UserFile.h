#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The files the saver keeps for a user (the music place, the settings file,
// ~/.xscreensaver) are read and replaced here, one way for all of them:
// checked before they are touched, replaced in one step, never written
// through a link nobody asked to follow.
namespace vexa {

// What becomes of a symbolic link found at a file's name.
enum class LinkAtName {
    Refuse,   // the file is left alone: nothing is read or written
    Follow,   // the file is what the link points at, replaced beside itself; the link stays
    Replace,  // the new file takes the link's place; nothing is written through it
};

struct UserFileRules {
    LinkAtName link = LinkAtName::Refuse;
    mode_t mode = 0600;    // the permissions of a new file
    bool keepMode = true;  // a file that is replaced keeps its permissions (else `mode`)
};

// One file of one account: found and checked by Open, then read and replaced
// through the directory it was found in, so that a directory swapped
// meanwhile changes nothing. The account is the running user's; a process
// running as root acts for the owner of the directory that holds the name
// (another user's home), and every file it leaves there is that owner's. A
// file of another account, anything but a regular file, and for root a link
// leading out of that account's directories, are left alone.
class CUserFile {
public:
    CUserFile() = default;
    ~CUserFile();
    CUserFile(const CUserFile&) = delete;
    CUserFile& operator=(const CUserFile&) = delete;

    // False, with Error() saying why, when the file may not be used.
    bool Open(const std::string& path, const UserFileRules& rules);
    bool Exists() const { return m_exists; }
    // The permissions of the file found (or of a new one).
    mode_t Mode() const;
    // The file written: the link's target when a link is followed.
    const std::string& Path() const { return m_shown; }

    // The whole file when it is at most `maxBytes` long; nothing (and
    // Error()) otherwise, or when it changed since Open.
    std::optional<std::string> Read(std::size_t maxBytes);
    // Writes `bytes` into a new file beside the old one (every write, the
    // flush and the close checked), then renames it over the name. On any
    // failure the old file stays byte for byte and false is returned.
    bool Replace(std::string_view bytes);
    // Removes the file found (nothing when there was none).
    bool Remove();

    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& what);
    bool FailErrno(const std::string& what);
    void Close();

    UserFileRules m_rules;
    std::string m_shown;  // the path of the file itself, for messages
    std::string m_name;   // its name in m_dir
    int m_dir = -1;
    bool m_exists = false;
    mode_t m_mode = 0;
    uid_t m_owner = 0;  // the account the file belongs to
    gid_t m_group = static_cast<gid_t>(-1);
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::string m_error;
};

// Replaces `path` with `bytes` (Open, then Replace). False, with `error`
// set when given, when it may not or could not be written.
bool ReplaceUserFile(const std::string& path, std::string_view bytes, const UserFileRules& rules,
                     std::string* error = nullptr);

// Makes the directory `dir` with its missing parents (mode 0700, as the
// XDG rules ask for), then checks that `dir` is a directory of the running
// user's own and not a link. As root, nothing is made inside a directory of
// another account. False, with `error`, otherwise.
bool MakeOwnDirectory(const std::string& dir, std::string& error);
// The check alone: `dir` is a directory of the running user's own, not a link.
bool IsOwnDirectory(const std::string& dir, std::string& error);

}  // namespace vexa
