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

// The two desktop entries SetAsDefaultSaver writes there.
QStringList DesktopEntryFiles();

// Makes the saver at `path` the screen saver that runs: its entry in the
// programs list of ~/.xscreensaver, selected alone (the file is replaced
// atomically and the old one kept as ~/.xscreensaver.bak), then the entry
// in the screen-saver list of xfce4-screensaver and mate-screensaver
// (applications/screensavers/vexa-saver.desktop) and "Vexa Saver Settings"
// among the desktop's settings (applications/vexa-saver-settings.desktop).
// Each step runs only when the one before succeeded; true when all did.
bool SetAsDefaultSaver(const QString& path);
