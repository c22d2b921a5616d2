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

// The user's private directory for locks, shared blocks and other runtime
// files, where no other account can put or take anything:
// $XDG_RUNTIME_DIR when it is a directory of the user's own that nobody else
// may write into; else <$TMPDIR, default /tmp>/vexa-saver-<uid>, made
// (0700) when missing, and used only when it is a directory of the user's
// own, not a link, that nobody else may use. Empty, with `error` saying
// why, when another account's file or link stands in its place. No
// trailing '/'.
std::string RuntimeDir(std::string* error = nullptr);

// The running program's own file, links resolved (/proc/self/exe); "" when
// the system does not say.
std::string ProgramPath();

}  // namespace vexa
