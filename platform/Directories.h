#pragma once

#include <string>

// Where the saver keeps its files, following the XDG base directory rules.
namespace vexa {

// $HOME, else the home directory of the user in the password database. No trailing '/'.
std::string HomeDir();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. No trailing '/'.
std::string ConfigHome();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. No trailing '/'.
std::string DataHome();

// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state. No trailing '/'.
std::string StateHome();

// The settings file of `organisation` / `application`, where QSettings keeps
// it natively on Linux: <ConfigHome>/<organisation>/<application>.conf
std::string SettingsFilePath(const std::string& organisation, const std::string& application);

// The data directory (ReadMe and soundtrack): $XDG_DATA_HOME/vexa-saver/
// (default ~/.local/share/vexa-saver/) if it exists, else the first
// vexa-saver/ under $XDG_DATA_DIRS (default /usr/local/share:/usr/share)
// that exists, else <program directory>/../share/vexa-saver/ (an install under
// any prefix, and the build tree) if it exists, else the first of them all.
// Always ends in '/'.
std::string DataDir();

// The running program's own file, links resolved (/proc/self/exe); "" when
// the system does not say.
std::string ProgramPath();

}  // namespace vexa
