#include "Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <span>

#include "Directories.h"
#include "Soundtrack.h"

namespace {

std::string g_organisation = "Vexa Hardware";
const char* const kApplication = "Vexa Saver";

struct Field {
    const char* key;  // "section/value name"
    int Settings::*member;
};
using Fields = std::span<const Field>;

// The "Hardware" and "Effect" values, in the order both Load and Save use.
constexpr Field kHardwareAndEffect[] = {
    {"Hardware/ModeX", &Settings::ModeX},
    {"Hardware/ModeY", &Settings::ModeY},
    {"Hardware/ModeBpp", &Settings::ModeBpp},
    {"Hardware/FullScreen", &Settings::FullScreen},
    {"Hardware/Texture", &Settings::Texture},
    {"Hardware/SoundFreq", &Settings::SoundFreq},
    {"Hardware/SoundBits", &Settings::SoundBits},
    {"Hardware/SoundChannels", &Settings::SoundChannels},
    {"Effect/Ground", &Settings::Ground},
    {"Effect/SysCount", &Settings::SysCount},
    {"Effect/SysMorph", &Settings::SysMorph},
    {"Effect/SysMoveSpeed", &Settings::SysMoveSpeed},
    {"Effect/SysMorphSpeed", &Settings::SysMorphSpeed},
    {"Effect/SysPower", &Settings::SysPower},
    {"Effect/SysLife", &Settings::SysLife},
    {"Effect/CameraMode", &Settings::CameraMode},
    {"Effect/CameraSpeed", &Settings::CameraSpeed},
    {"Effect/SysBySound", &Settings::SysBySound},
};

// The "Playlist" values: Load reads "SoundVolume" before "Sound", Save writes "Sound" first.
// "ResumeMinutes" is set by hand only; the dialogs keep it as they found it.
constexpr Field kPlaylistLoadOrder[] = {
    {"Playlist/SoundVolume", &Settings::SoundVolume},
    {"Playlist/Sound", &Settings::Sound},
    {"Playlist/Cycle", &Settings::Cycle},
    {"Playlist/Random", &Settings::Random},
    {"Playlist/ResumeMinutes", &Settings::ResumeMinutes},
};
constexpr Field kPlaylistSaveOrder[] = {kPlaylistLoadOrder[1], kPlaylistLoadOrder[0],
                                        kPlaylistLoadOrder[2], kPlaylistLoadOrder[3],
                                        kPlaylistLoadOrder[4]};

// "[Daemon]": set by hand (or by a future dialog); the dialogs keep it as they found it.
constexpr Field kDaemon[] = {
    {"Daemon/IdleMinutes", &Settings::IdleMinutes},
};

QString StorePath() { return QString::fromStdString(SettingsStorePath()); }

// A value that is missing or not a whole 32-bit number gives the fallback.
int ReadInt(const QSettings& store, const QString& key, int fallback) {
    bool ok = false;
    const int value = store.value(key).toString().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The values of one [section] exactly as written in the file. Read by hand
// because QSettings keeps no raw text: it splits an unquoted value at commas,
// cuts it at a semicolon and drops inner quotes, all of which a hand-written
// path may hold.
std::map<QString, QString> ReadRawSection(const QByteArray& text, const QString& section) {
    std::map<QString, QString> values;
    const QString header = '[' + section + ']';
    bool inSection = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('[')) {
            inSection = line == header;
            continue;
        }
        if (!inSection || line.startsWith(';') || line.startsWith('#')) continue;
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) values[line.left(equals).trimmed()] = line.mid(equals + 1).trimmed();
    }
    return values;
}

// The number N of a value named "Entry<N>" as "Entry%d" forms it, or 0.
long long EntryIndex(const QString& key) {
    if (!key.startsWith(QLatin1String("Entry"))) return 0;
    const QString digits = key.mid(5);
    if (digits.isEmpty() || digits.size() > 10 || digits.front() == '0') return 0;
    for (QChar c : digits)
        if (c < '0' || c > '9') return 0;
    return digits.toLongLong();
}

std::string ReadEntry(const QSettings& store, const QString& key,
                      const std::map<QString, QString>& raw) {
    const QVariant value = store.value(key);
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray().toStdString();
    // QSettings quotes or escapes whatever it cannot write plainly, so an
    // unquoted value with no escape in it means its text exactly as it stands,
    // as a person editing the file by hand expects.
    if (const auto it = raw.find(key.mid(key.indexOf('/') + 1)); it != raw.end()) {
        const QString& text = it->second;
        if (!text.startsWith('"') && !text.startsWith('@') && !text.contains('\\'))
            return text.toStdString();
    }
    return value.toString().toStdString();
}

// The whole settings file in one read. Only a regular file counts, and it is
// opened without waiting, so a FIFO or device planted there cannot hold the
// show up. Nothing when there is no such file.
std::optional<QByteArray> ReadSnapshot(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    QByteArray text;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        close(fd);
        return text;
    }
    close(fd);
    return std::nullopt;
}

// Paths are bytes on Linux: one that is not valid UTF-8 is kept as raw bytes.
QVariant EntryValue(const std::string& path) {
    const QString text = QString::fromStdString(path);
    if (text.toStdString() == path) return text;
    return QByteArray(path.data(), static_cast<qsizetype>(path.size()));
}

}  // namespace

int DaemonIdleMinutes(const Settings& settings) {
    constexpr int kMaxIdleMinutes = 720;
    const int minutes = settings.IdleMinutes;
    return minutes >= 1 && minutes <= kMaxIdleMinutes ? minutes : Settings{}.IdleMinutes;
}

void SetRegistryKey(const std::string& organisation) { g_organisation = organisation; }

std::string SettingsStorePath() { return vexa::SettingsFilePath(g_organisation, kApplication); }

bool Settings::Load(bool forEditing) {
    WindowsDir = vexa::DataDir();
    SetDefaults();
    ReadStored();
    // A show with nothing to play plays the soundtrack: no settings, a Size
    // of 0 or below, or only empty or missing entries. The dialogs show the
    // list as stored.
    if (!forEditing && Playlist.empty()) AddDefaultPlaylist();
    return true;
}

void Settings::ReadStored() {
    const std::optional<QByteArray> text = ReadSnapshot(SettingsStorePath());
    if (!text || text->isEmpty()) return;
    // QSettings decodes the values (quotes, escapes, byte arrays) from a
    // private copy of that one snapshot; the hand-written entries come from
    // the same bytes.
    QTemporaryFile copy;
    if (!copy.open() || copy.write(*text) != text->size() || !copy.flush()) return;
    QSettings store(copy.fileName(), QSettings::IniFormat);
    for (const Fields fields :
         {Fields(kHardwareAndEffect), Fields(kPlaylistLoadOrder), Fields(kDaemon)}) {
        for (const Field& field : fields)
            this->*field.member = ReadInt(store, QLatin1String(field.key), this->*field.member);
    }

    const int size = ReadInt(store, QStringLiteral("Playlist/Size"), 0);
    if (size <= 0) return;
    // Only the entries that exist are looked at, so a huge "Size" costs
    // nothing; the result is that of reading Entry1 to Entry<Size> in turn.
    std::vector<long long> indices;
    store.beginGroup(QStringLiteral("Playlist"));
    for (const QString& key : store.childKeys()) {
        const long long index = EntryIndex(key);
        if (index >= 1 && index <= size) indices.push_back(index);
    }
    store.endGroup();
    std::sort(indices.begin(), indices.end());

    const auto raw = ReadRawSection(*text, QStringLiteral("Playlist"));
    for (long long index : indices) {
        std::string path = ReadEntry(store, QStringLiteral("Playlist/Entry%1").arg(index), raw);
        if (!path.empty()) Playlist.push_back(std::move(path));
    }
}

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
    const QString path = StorePath();
    const QSettings::Status status = write(path);
    if (status != QSettings::FormatError) return status == QSettings::NoError;
    // QSettings writes nothing over a file it cannot parse: a hand edit left a
    // line it does not know (a '#' comment, a name without '='), which Load
    // passes over. The record replaces such a file whole, still atomically.
    QTemporaryFile fresh(path + QStringLiteral(".XXXXXX"));
    if (!fresh.open()) return false;
    fresh.close();
    if (write(fresh.fileName()) != QSettings::NoError) return false;
    fresh.setAutoRemove(false);
    if (std::rename(QFile::encodeName(fresh.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        QFile::remove(fresh.fileName());
        return false;
    }
    return true;
}

bool Settings::SetDefaults() {
    std::string windowsDir = std::move(WindowsDir);
    *this = Settings{};
    WindowsDir = std::move(windowsDir);
    return true;
}

bool Settings::ResetSettings() {
    SetDefaults();
    return Save();
}

void Settings::AddDefaultPlaylist() {
    for (const char* name : vexa::kSoundtrackFiles) Playlist.push_back(WindowsDir + name);
}
