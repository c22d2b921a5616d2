// Storing the settings goes through QSettings. Only the dialogs store them:
// the show reads them (Settings.cpp) without Qt.
#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryFile>
#include <QVariant>

#include <string_view>

#include "Settings.h"
#include "SettingsFields.h"
#include "UserFile.h"

using namespace settings_fields;

namespace {

// Paths are bytes on Linux: one that is not valid UTF-8 is kept as raw bytes.
QVariant EntryValue(const std::string& path) {
    const QString text = QString::fromStdString(path);
    if (text.toStdString() == path) return text;
    return QByteArray(path.data(), static_cast<qsizetype>(path.size()));
}

}  // namespace

bool Settings::Save() {
    const auto write = [this](const QString& path) {
        QSettings store(path, QSettings::IniFormat);
        for (const Fields fields :
             {Fields(kHardwareAndEffect), Fields(kPlaylistSaveOrder), Fields(kDaemon)}) {
            for (const Field& field : fields)
                store.setValue(QLatin1String(field.key), this->*field.member);
        }
        store.setValue(QStringLiteral("Playlist/Size"), static_cast<int>(Playlist.size()));
        for (std::size_t i = 0; i < Playlist.size(); ++i)
            store.setValue(QStringLiteral("Playlist/Entry%1").arg(i + 1), EntryValue(Playlist[i]));
        // QSettings takes the file's lock and replaces the file atomically.
        store.sync();
        return store.status();
    };
    const QString path = QString::fromStdString(SettingsStorePath());
    const QSettings::Status status = write(path);
    if (status != QSettings::FormatError) return status == QSettings::NoError;
    // QSettings writes nothing over a file it cannot parse: a hand edit left a
    // line it does not know (a '#' comment, a name without '='), which Load
    // passes over. The record replaces such a file whole. The file is the
    // user's own: through a link (a dotfiles manager's) the link's target is
    // replaced beside itself and the link stays; its permissions stay too.
    vexa::CUserFile file;
    if (!file.Open(SettingsStorePath(), {vexa::LinkAtName::Follow, 0600, true})) return false;
    QTemporaryFile fresh(QString::fromStdString(file.Path()) + QStringLiteral(".XXXXXX"));
    if (!fresh.open()) return false;
    fresh.close();
    if (write(fresh.fileName()) != QSettings::NoError) return false;
    QFile written(fresh.fileName());
    if (!written.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = written.readAll();
    if (written.error() != QFileDevice::NoError) return false;
    return file.Replace(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

bool Settings::ResetSettings() {
    SetDefaults();
    return Save();
}
