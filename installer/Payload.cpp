#include "Payload.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include "VersionInfo.h"

namespace {

QString ResourcePath(int id) { return QStringLiteral(":/payload/%1").arg(id); }

bool IsProgram(int id) {
    return id == kPayloadSaver || id == kPayloadSoundLibrary || id == kPayloadDialogs ||
           id == kPayloadVideo || id == kPayloadDaemon;
}

// Any directory entry at all, a dangling symbolic link included.
bool EntryExists(const QString& path) {
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool ReadPayload(int id, QByteArray& data) {
    QFile resource(ResourcePath(id));
    if (!resource.open(QIODevice::ReadOnly)) return false;
    data = resource.readAll();
    return data.size() == resource.size();
}

}  // namespace

bool HasPayload(int id) { return QFile::exists(ResourcePath(id)); }

bool ExtractResourceToFile(const QString& path, int id) {
    QByteArray data;
    if (!ReadPayload(id, data)) return false;
    // The new file is written beside the old one and renamed over it on
    // commit: a full disk or any other write error leaves the old file as it
    // was, and a running copy of the old program keeps its own file.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions executable =
        QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (!out.setPermissions(IsProgram(id) ? readable | executable : readable)) return false;
    if (out.write(data) != data.size()) return false;
    return out.commit();
}

bool InstallPayloadFile(const QString& path, int id, bool checkVersion) {
    if (EntryExists(path) && checkVersion) {
        // The payload's version is read from a copy: a private file with a
        // name nobody can guess, removed when this block ends. Without the
        // copy the payload counts as unversioned, and a versioned file stays.
        std::uint32_t installed = 0, carried = 0;
        QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/scsXXXXXX"));
        if (copy.open()) {
            QByteArray data;
            if (ReadPayload(id, data)) copy.write(data);
            copy.flush();
            QueryVersionString(copy.fileName(), QStringLiteral("FileVersion"), nullptr, 0,
                               &carried);
        }
        QueryVersionString(path, QStringLiteral("FileVersion"), nullptr, 0, &installed);
        if (installed > carried) return true;
    }
    return ExtractResourceToFile(path, id);
}
