#pragma once

#include <QString>
#include <QStringList>

// Where the installer puts things, and making the installed saver the one
// the desktop runs.

struct InstallDirectories {
    QString program;   // the saver; ends in '/'
    QString document;  // the ReadMe page and the soundtrack; ends in '/'
    QString library;   // the sound library, found by the saver from its own place; ends in '/'
};

// For a user: ~/.local/bin/, $XDG_DATA_HOME/vexa-saver/ (the data directory
// the saver looks in first) and ~/.local/lib/vexa-saver/. As root, for
// everyone: /usr/local/bin/, /usr/local/share/vexa-saver/ and
// /usr/local/lib/vexa-saver/.
InstallDirectories FindInstallDirectories();

// The record of what the installs wrote (InstallRecord.h), kept in the
// document directory.
inline constexpr const char* kInstallRecordFileName = "installed-files";

// Where the desktop entries go: $XDG_DATA_HOME/applications/ for a user,
// /usr/local/share/applications/ as root. Ends in '/'.
QString ApplicationsDirectory();

// Where the daemon's autostart entry and systemd user unit go: for a user
// $XDG_CONFIG_HOME/autostart/ and $XDG_CONFIG_HOME/systemd/user/, as root
// /etc/xdg/autostart/ and /usr/local/lib/systemd/user/. Each ends in '/'.
QString AutostartDirectory();
QString UserUnitDirectory();

// The desktop entries, the autostart entry and the user unit SetAsDefaultSaver
// writes, in the folders above.
QStringList EntryFiles();

// Makes the saver at `path` the screen saver that runs: its entry in the
// programs list of ~/.xscreensaver, selected alone (the file is replaced
// atomically and the old one kept as ~/.xscreensaver.bak), then the entry
// in the screen-saver list of xfce4-screensaver and mate-screensaver
// (applications/screensavers/vexa-saver.desktop) and "Vexa Saver Settings"
// among the desktop's settings (applications/vexa-saver-settings.desktop),
// then what starts the daemon with the session on every other desktop: the
// autostart entry vexa-saver-daemon.desktop and the systemd user unit
// vexa-saver.service. Each step runs only when the one before succeeded;
// true when all did.
bool SetAsDefaultSaver(const QString& path);
