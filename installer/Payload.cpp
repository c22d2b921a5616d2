#include "Payload.h"

#include <sys/stat.h>

#include <QFile>
#include <QSaveFile>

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

namespace {

// The new file is written beside the old one and renamed over it on commit:
// a full disk or any other write error leaves the old file as it was, and a
// running copy of the old program keeps its own file.
bool WriteInstalledFile(const QString& path, int id, const QByteArray& data) {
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

}  // namespace

bool ExtractResourceToFile(const QString& path, int id) {
    QByteArray data;
    return ReadPayload(id, data) && WriteInstalledFile(path, id, data);
}

bool InstallPayloadFile(const QString& path, int id, bool checkVersion) {
    QByteArray data;
    if (!ReadPayload(id, data)) return false;
    if (EntryExists(path) && checkVersion) {
        // The carried version is read from the payload's bytes in memory:
        // nothing is written to read it, so nothing can fail to be.
        std::uint32_t installed = 0, carried = 0;
        QueryVersionString(data, QStringLiteral("FileVersion"), nullptr, 0, &carried);
        QueryVersionString(path, QStringLiteral("FileVersion"), nullptr, 0, &installed);
        if (installed > carried) return true;
    }
    return WriteInstalledFile(path, id, data);
}
