#include "Registration.h"

#include <unistd.h>

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include "Directories.h"
#include "SystemSaverSettings.h"
#include "XScreenSaverConfig.h"

namespace {

bool IsRoot() { return geteuid() == 0; }

QString WithSlash(QString dir) {
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

// A string value of a desktop entry: backslashes and line breaks escaped.
QString DesktopString(QString text) {
    text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    text.replace(QLatin1String("\n"), QLatin1String("\\n"));
    return text;
}

// One argument of an Exec line: quoted when it holds a reserved character,
// with ", `, $ and \ escaped inside the quotes.
QString ExecArgument(const QString& argument) {
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool plain = !argument.isEmpty();
    for (QChar c : argument) plain = plain && !kReserved.contains(c);
    if (plain) return DesktopString(argument);
    QString quoted;
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return DesktopString(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

// The entry from its template: every place that names the program gets
// `program`, as an Exec argument on the Exec line and as a plain string elsewhere.
QString DesktopEntry(const QString& templateText, const QString& program) {
    static const QStringList kPlaceholders = {QStringLiteral("@VEXA_HACK_PATH@"),
                                              QStringLiteral("@VEXA_PROGRAM_PATH@"),
                                              QStringLiteral("@VEXA_PROGRAM@")};
    QStringList lines = templateText.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const QString value = line.startsWith(QLatin1String("Exec=")) ? ExecArgument(program)
                                                                      : DesktopString(program);
        for (const QString& placeholder : kPlaceholders) line.replace(placeholder, value);
        // The installer carries no icon files: the desktop's own saver icon.
        line.replace(QStringLiteral("@VEXA_ICON@"), QStringLiteral("preferences-desktop-screensaver"));
    }
    return lines.join(QLatin1Char('\n'));
}

// One argument of a systemd unit's command line: in double quotes, with
// backslashes and quotes escaped, and $ and % (variables and specifiers)
// doubled, so that the path stands as it is.
QString UnitArgument(const QString& argument) {
    QString quoted;
    for (QChar c : argument) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) quoted += QLatin1Char('\\');
        if (c == QLatin1Char('$') || c == QLatin1Char('%')) quoted += c;
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The unit from its template: the program's full path on its command line.
QString UnitFile(const QString& templateText, const QString& program) {
    QString text = templateText;
    text.replace(QStringLiteral("@VEXA_PROGRAM_PATH@"), UnitArgument(program));
    return text;
}

bool WriteTemplate(const QString& templateResource, const QString& file, const QString& program,
                   QString (*fill)(const QString&, const QString&)) {
    QFile in(templateResource);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = fill(QString::fromUtf8(in.readAll()), program).toUtf8();
    if (!QDir().mkpath(QFileInfo(file).path())) return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther);
    return out.write(text) == text.size() && out.commit();
}

}  // namespace

InstallDirectories FindInstallDirectories() {
    if (IsRoot())
        return {QStringLiteral("/usr/local/bin/"), QStringLiteral("/usr/local/share/vexa-saver/"),
                QStringLiteral("/usr/local/lib/vexa-saver/")};
    const QString home = QString::fromStdString(vexa::HomeDir());
    return {WithSlash(home + QStringLiteral("/.local/bin")),
            WithSlash(QString::fromStdString(vexa::DataHome()) + QStringLiteral("/vexa-saver")),
            WithSlash(home + QStringLiteral("/.local/lib/vexa-saver"))};
}

QString ApplicationsDirectory() {
    if (IsRoot()) return QStringLiteral("/usr/local/share/applications/");
    return WithSlash(QString::fromStdString(vexa::DataHome()) + QStringLiteral("/applications"));
}

QString AutostartDirectory() {
    if (IsRoot()) return QStringLiteral("/etc/xdg/autostart/");
    return WithSlash(QString::fromStdString(vexa::ConfigHome()) + QStringLiteral("/autostart"));
}

QString UserUnitDirectory() {
    if (IsRoot()) return QStringLiteral("/usr/local/lib/systemd/user/");
    return WithSlash(QString::fromStdString(vexa::ConfigHome()) + QStringLiteral("/systemd/user"));
}

QStringList EntryFiles() {
    const QString applications = ApplicationsDirectory();
    return {applications + QStringLiteral("screensavers/vexa-saver.desktop"),
            applications + QStringLiteral("vexa-saver-settings.desktop"),
            AutostartDirectory() + QStringLiteral("vexa-saver-daemon.desktop"),
            UserUnitDirectory() + QStringLiteral("vexa-saver.service")};
}

bool SetAsDefaultSaver(const QString& path) {
    const std::string settings = vexa::XScreenSaverSettingsPath();
    if (settings.empty()) return false;
    const vexa::XScreenSaverRegistration registered =
        vexa::RegisterWithXScreenSaver(settings, path.toStdString(), true);
    if (!registered.ok) {
        // The dialog's status tells of the files only: the step is skipped
        // with a line here.
        std::fprintf(stderr, "vexa-saver-install: XScreenSaver is left as it was: %s\n",
                     registered.error.c_str());
        return false;
    }
    const QStringList entries = EntryFiles();
    return WriteTemplate(QStringLiteral(":/installer/vexa-saver.desktop.in"), entries[0], path,
                         DesktopEntry) &&
           WriteTemplate(QStringLiteral(":/installer/vexa-saver-settings.desktop.in"), entries[1],
                         path, DesktopEntry) &&
           WriteTemplate(QStringLiteral(":/installer/vexa-saver-daemon.desktop.in"), entries[2],
                         path, DesktopEntry) &&
           WriteTemplate(QStringLiteral(":/installer/vexa-saver.service.in"), entries[3], path,
                         UnitFile);
}
