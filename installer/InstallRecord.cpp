/*
 * Keeps a plain-text list of the files and folders an install wrote, and removes them again on
 * uninstall. The constructor reads any list already there. NoteFile, NoteFolder and MakeFolder add
 * to it, and after each addition Save rewrites the whole file. RemoveRecorded reads the list and
 * deletes the recorded regular files below the given places. It then deletes the record itself,
 * and last the empty recorded folders, innermost first. Below and OnTheWay are the checks that
 * keep every removal within those places.
 */
#include "InstallRecord.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

constexpr const char* kHeader =
    "# What vexa-saver-install wrote; \"vexa-saver-install --uninstall\" removes it again.\n";

// Gives the cleaned path with exactly one trailing slash, so "/a/b" and "/a/b/" both become
// "/a/b/". A prefix test against it then cannot match a sibling such as "/a/bc".
QString Folder(QString path) {
    path = QDir::cleanPath(path);
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// Whether `path` is an absolute, clean path strictly below one of `places`.
bool Below(const QString& path, const QStringList& places) {
    // The clean-path test rejects a path like "/a/../etc/x", so ".." cannot climb out of a place
    // it starts with. The size test makes the place itself never count.
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path) return false;
    return std::any_of(places.begin(), places.end(), [&](const QString& place) {
        const QString folder = Folder(place);
        return path.startsWith(folder) && path.size() > folder.size();
    });
}

// Whether the folder `path` lies on the way to one of `places` (made for it)
// or below one.
bool OnTheWay(const QString& path, const QStringList& places) {
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path) return false;
    return Below(path, places) || std::any_of(places.begin(), places.end(), [&](const QString& p) {
               // A folder is on the way when its slashed form prefixes a place. With place
               // "/h/.local/lib/vexa-saver/", the folder "/h/.local" passes, but "/h/.localx" does
               // not.
               return Folder(p).startsWith(Folder(path));
           });
}

}  // namespace

// A missing or unreadable record leaves both lists empty. Lines ending in '/' are folders, stored
// without the slash.
CInstallRecord::CInstallRecord(QString file) : m_file(std::move(file)) {
    QFile in(m_file);
    if (!in.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : in.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QString path = QFile::decodeName(line);
        if (path.endsWith(QLatin1Char('/')))
            m_folders << path.chopped(1);
        else
            m_files << path;
    }
}

// Cleaning comes before the duplicate test, so "/a//b" and "/a/b" count once. The record is
// rewritten even when nothing new was added.
bool CInstallRecord::NoteFile(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (!m_files.contains(clean)) m_files << clean;
    return Save();
}

bool CInstallRecord::NoteFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (!m_folders.contains(clean)) m_folders << clean;
    return Save();
}

bool CInstallRecord::MakeFolder(const QString& folder) {
    // From the outermost missing parent inwards, each noted as it is made.
    QStringList missing;
    // Walks upward to the first existing ancestor. For "/h/.local/lib/v" with only "/h/.local"
    // present, missing becomes ["/h/.local/lib", "/h/.local/lib/v"]. The "/" test ends the loop
    // because the parent of "/" is "/" again.
    for (QString dir = QDir::cleanPath(folder); !QFileInfo::exists(dir);
         dir = QFileInfo(dir).path()) {
        missing.prepend(dir);
        if (dir == QLatin1String("/")) break;
    }
    for (const QString& dir : missing) {
        // A folder that appeared meanwhile, so that mkdir fails but it is a directory, still
        // counts as made and is noted.
        if (!QDir().mkdir(dir) && !QFileInfo(dir).isDir()) return false;
        NoteFolder(dir);
    }
    return QFileInfo(folder).isDir();
}

bool CInstallRecord::Save() const {
    // The record lives where the install writes its data; that folder is
    // noted before anything is written into it.
    QDir().mkpath(QFileInfo(m_file).path());
    // QSaveFile writes a temporary file and renames it on commit, so a failed save leaves the
    // previous record whole.
    QByteArray text = kHeader;
    for (const QString& file : m_files) text += QFile::encodeName(file) + '\n';
    for (const QString& folder : m_folders) text += QFile::encodeName(folder) + "/\n";
    QSaveFile out(m_file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther);
    return out.write(text) == text.size() && out.commit();
}

UninstallReport RemoveRecorded(const QString& recordFile, const QStringList& places) {
    UninstallReport report;
    if (!QFileInfo::exists(recordFile)) return report;
    const CInstallRecord record(recordFile);
    for (const QString& file : record.Files()) {
        struct stat st {};
        const QByteArray name = QFile::encodeName(file);
        // lstat looks at a link itself, not at its target. An entry already gone lands in none of
        // the report's lists.
        if (lstat(name.constData(), &st) != 0) continue;  // gone already
        // A recorded path that is now a directory or a link, or that lies outside the places, is
        // reported as left.
        if (!Below(file, places) || !S_ISREG(st.st_mode)) {
            report.left << file;
        } else if (unlink(name.constData()) == 0) {
            report.removed << file;
        } else {
            report.failed << file;
        }
    }
    // The record goes before the folders because it lives in one of them, which could not be
    // removed while still holding it.
    if (QFile::remove(recordFile))
        report.removed << recordFile;
    else
        report.failed << recordFile;
    // The innermost first; a folder that holds something else stays.
    QStringList folders = record.Folders();
    // Longest path first: a child's path is always longer than its parent's, so children are tried
    // before parents. A non-empty folder just fails rmdir unreported.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders) {
        const QByteArray name = QFile::encodeName(folder);
        if (!OnTheWay(folder, places)) continue;
        if (rmdir(name.constData()) == 0) report.removed << folder + QLatin1Char('/');
    }
    return report;
}
