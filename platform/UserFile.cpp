/*
 * Reads, replaces and removes one account's file through a descriptor of its directory, so later
 * steps use the directory Open checked rather than walking the path again. Open resolves links by
 * the rules, checks ownership (for root, the home owner's) and records the existing file's mode,
 * group, device and inode. Read compares the inode with those. Replace writes a random hidden
 * sibling, syncs it and renames it over the name. MakeOwnDirectory and IsOwnDirectory work by path
 * alone.
 */
#include "UserFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace vexa {
namespace {

// Links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

// "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string DirOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// "a/" gives an empty name, which Open refuses.
std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six letters or digits nobody can guess, for the name of a new file.
std::string RandomSuffix() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the kernel's generator: the name only has to be new, and
        // O_EXCL makes sure of that.
        auto seed = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid());
        for (unsigned char& b : bytes) {
            // A linear congruential step; the top byte is taken because the low bits of such a
            // generator repeat quickly.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string suffix;
    // sizeof kLetters - 1 leaves out the terminating NUL, so each byte picks one of 62 characters.
    for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

CUserFile::~CUserFile() { Close(); }

// Resetting m_dir to -1 makes a second call, from Open or the destructor, do nothing.
void CUserFile::Close() {
    if (m_dir >= 0) close(m_dir);
    m_dir = -1;
}

// Always returns false, so callers can return it directly; FailErrno appends the text for the
// current errno.
bool CUserFile::Fail(const std::string& what) {
    m_error = what;
    return false;
}

bool CUserFile::FailErrno(const std::string& what) {
    return Fail(what + ": " + std::strerror(errno));
}

// Before a file is found, this is the mode a new file would get.
mode_t CUserFile::Mode() const { return m_exists ? m_mode : m_rules.mode; }

bool CUserFile::Open(const std::string& path, const UserFileRules& rules) {
    // A second Open on the same object starts over from here.
    Close();
    m_rules = rules;
    m_exists = false;
    m_error.clear();
    m_shown = path;
    if (path.empty()) return Fail("no file name");

    // Root acts for whoever owns the directory that holds the name.
    const uid_t euid = geteuid();
    uid_t account = euid;
    // Root's stat of the directory that holds the name decides whose file this is: for a file in a
    // user's home, account becomes that user.
    if (euid == 0) {
        struct stat home {};
        if (stat(DirOf(path).c_str(), &home) != 0) return FailErrno("Can't write " + path);
        account = home.st_uid;
    }

    std::string target = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) break;
            return FailErrno("Can't write " + target);
        }
        // Stops at a non-link, or at a link that Replace mode will overwrite in place.
        if (!S_ISLNK(st.st_mode) || rules.link == LinkAtName::Replace) break;
        if (rules.link == LinkAtName::Refuse) return Fail(path + " is a symbolic link: left alone");
        // After 40 links have been followed, one more fails with ELOOP.
        if (links == kMaxLinks) {
            errno = ELOOP;
            return FailErrno("Can't write " + path);
        }
        char to[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), to, sizeof to);
        // A result that fills the buffer may be cut short, so it is refused rather than used
        // truncated.
        if (n < 0 || n == static_cast<ssize_t>(sizeof to)) return FailErrno("Can't write " + target);
        const std::string link(to, static_cast<std::size_t>(n));
        // A relative target is taken from the link's own directory: a/l pointing at b gives a/b.
        target = link.front() == '/' ? link : DirOf(target) + "/" + link;
    }
    m_shown = target;
    m_name = NameOf(target);
    // A path ending in "/" or naming "." or ".." has no name to replace.
    if (m_name.empty() || m_name == "." || m_name == "..") return Fail(target + " is no file name");

    // From here on everything goes through m_dir, so a directory renamed or swapped later does not
    // redirect reads and writes.
    m_dir = open(DirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dir < 0) return FailErrno("Can't write " + target);
    struct stat dir {};
    if (fstat(m_dir, &dir) != 0) return FailErrno("Can't write " + target);
    // Root follows a link only as far as the account's own directories.
    if (euid == 0 && dir.st_uid != account)
        return Fail(target + " is in a directory of another account: left alone");
    m_owner = account;
    // -1 leaves the group unchosen; root gives a new file the directory's group.
    m_group = euid == 0 ? dir.st_gid : static_cast<gid_t>(-1);

    struct stat st {};
    // The name is examined without following it, so a link here is one Replace mode overwrites or
    // one that appeared after the loop, which is refused.
    if (fstatat(m_dir, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing file is accepted: Read gives empty text and Replace creates it.
        if (errno == ENOENT) return true;
        return FailErrno("Can't write " + target);
    }
    if (S_ISLNK(st.st_mode)) {
        if (rules.link == LinkAtName::Replace) return true;
        return Fail(target + " is a symbolic link: left alone");
    }
    if (!S_ISREG(st.st_mode)) return Fail(target + " is not a regular file: left alone");
    if (st.st_uid != account) return Fail(target + " belongs to another account: left alone");
    m_exists = true;
    // Only the permission bits, set-id and sticky included, are kept for Replace to reuse.
    m_mode = st.st_mode & 07777;
    m_group = st.st_gid;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    return true;
}

std::optional<std::string> CUserFile::Read(std::size_t maxBytes) {
    if (m_dir < 0) {
        if (m_error.empty()) m_error = "no file";
        return std::nullopt;
    }
    if (!m_exists) return std::string();
    const int fd =
        openat(m_dir, m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        FailErrno("Can't read " + m_shown);
        return std::nullopt;
    }
    std::string text;
    struct stat st {};
    // The device and inode must match Open's, so a file replaced since Open is not read as the one
    // that was checked.
    bool ok = fstat(fd, &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
    if (!ok) {
        Fail(m_shown + " changed while it was read");
    } else if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        ok = Fail(m_shown + " is too large");
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
                // The file can grow while it is read, so the limit is checked again as the text
                // grows.
                if (text.size() > maxBytes) {
                    ok = Fail(m_shown + " is too large");
                    break;
                }
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0) ok = FailErrno("Can't read " + m_shown);
                break;
            }
        }
    }
    close(fd);
    if (!ok) return std::nullopt;
    return text;
}

bool CUserFile::Replace(std::string_view bytes) {
    // Before a successful Open this keeps Open's error, or says there is no file.
    if (m_dir < 0) return Fail(m_error.empty() ? "no file" : m_error);
    const std::string what = "Can't write " + m_shown;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // A hidden name in the same directory, such as .settings.aB3xY9, so the rename stays on
        // one filesystem.
        temp = "." + m_name + "." + RandomSuffix();
        fd =
            openat(m_dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is retried, up to 100 times; any other error stops at once.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return FailErrno(what);

    // Any failure from here on leaves the old file as it was.
    const auto abandon = [&] {
        // errno is kept across close and unlinkat so the message names the failure that caused the
        // abandon.
        const int error = errno;
        if (fd >= 0) close(fd);
        unlinkat(m_dir, temp.c_str(), 0);
        errno = error;
        return FailErrno(what);
    };
    const mode_t mode = m_exists && m_rules.keepMode ? m_mode : m_rules.mode;
    if (geteuid() == 0) {
        // Root must hand the file to the account; a failed chown abandons rather than leaving a
        // root-owned file in the user's directory.
        if (fchown(fd, m_owner, m_group) != 0) return abandon();
    } else if (m_exists) {
        // The old file's group where the user may give it; else the user's own.
        (void)fchown(fd, static_cast<uid_t>(-1), m_group);
    }
    // After the change of owner, which clears the set-id bits.
    if (fchmod(fd, mode) != 0) return abandon();
    // write may take fewer bytes than asked, so the loop continues from done until every byte is
    // written.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero return would loop forever, so it is treated as an I/O error.
            if (n == 0) errno = EIO;
            return abandon();
        }
        done += static_cast<std::size_t>(n);
    }
    // The text on the disk before its name is: after a crash the name holds
    // the old file or the new one, whole.
    if (fdatasync(fd) != 0) return abandon();
    const int closing = fd;
    // fd is cleared first so that abandon, if close fails, does not close it a second time.
    fd = -1;
    if (close(closing) != 0) return abandon();
    // The rename replaces the name in one step; a link at the name is replaced, not followed.
    if (renameat(m_dir, temp.c_str(), m_dir, m_name.c_str()) != 0) return abandon();

    struct stat st {};
    // The new inode is recorded so a later Read on this object accepts the file it just wrote.
    if (fstatat(m_dir, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    m_exists = true;
    m_mode = mode;
    return true;
}

bool CUserFile::Remove() {
    if (m_dir < 0) return Fail(m_error.empty() ? "no file" : m_error);
    // Nothing to remove counts as success.
    if (!m_exists) return true;
    if (unlinkat(m_dir, m_name.c_str(), 0) != 0) return FailErrno("Can't remove " + m_shown);
    m_exists = false;
    return true;
}

bool ReplaceUserFile(const std::string& path, std::string_view bytes, const UserFileRules& rules,
                     std::string* error) {
    CUserFile file;
    const bool ok = file.Open(path, rules) && file.Replace(bytes);
    // error is only written on failure, and only when a pointer is given.
    if (!ok && error) *error = file.Error();
    return ok;
}

bool MakeOwnDirectory(const std::string& dir, std::string& error) {
    if (dir.empty()) {
        error = "no directory name";
        return false;
    }
    const uid_t euid = geteuid();
    // "/a/b" builds "/a" then "/a/b"; "x/y" builds "./x" then "./x/y".
    std::string made = dir.front() == '/' ? "" : ".";
    for (std::size_t start = 0; start < dir.size();) {
        std::size_t end = dir.find('/', start);
        if (end == std::string::npos) end = dir.size();
        const std::string part = dir.substr(start, end - start);
        start = end + 1;
        // Doubled slashes and "." parts add nothing.
        if (part.empty() || part == ".") continue;
        const std::string parent = made.empty() ? "/" : made;
        made += "/" + part;
        struct stat st {};
        // Anything already there, even a link or a file, is passed over; only the final directory
        // is judged at the end.
        if (lstat(made.c_str(), &st) == 0) continue;
        if (errno != ENOENT) {
            error = "Can't use " + made + ": " + std::strerror(errno);
            return false;
        }
        // Root makes nothing that would be root's inside another user's home.
        struct stat above {};
        // Root makes directories only inside ones root owns, so under a home owned by a user it
        // stops.
        if (euid == 0 && (stat(parent.c_str(), &above) != 0 || above.st_uid != 0)) {
            error = "Can't make " + made + " as root in a directory of another account";
            return false;
        }
        // EEXIST is accepted for a directory made by someone else between the lstat and the mkdir.
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "Can't make " + made + ": " + std::strerror(errno);
            return false;
        }
    }
    return IsOwnDirectory(dir, error);
}

bool IsOwnDirectory(const std::string& dir, std::string& error) {
    struct stat st {};
    // lstat, not stat, so a link at dir is seen as a link and refused rather than followed.
    if (lstat(dir.c_str(), &st) != 0) {
        error = "Can't use " + dir + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        error = dir + " is a symbolic link: left alone";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + " is not a directory: left alone";
        return false;
    }
    // Compared with the effective user, so a process running as root passes only for root's own
    // directories.
    if (st.st_uid != geteuid()) {
        error = dir + " belongs to another account: left alone";
        return false;
    }
    return true;
}

}  // namespace vexa
