#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Settings.h"
#include "ShowConfig.h"
#include "ShowEntry.h"

// The saver's application object: loads the settings, reads the command
// line, runs exactly one mode through the show's entry points, and on exit
// opens the product web site when the show asked for it.
class CSaverApp {
public:
    explicit CSaverApp(IShowEntry& entry);
    ~CSaverApp();
    CSaverApp(const CSaverApp&) = delete;
    CSaverApp& operator=(const CSaverApp&) = delete;

    // The process's application object, or nullptr when none exists.
    static CSaverApp* Current();

    // 1 when the show ended with its last left click on the site link area.
    int m_openSiteOnExit = 0;

    // The whole run: initialisation, the message loop while a show window
    // lives, then the exit. Returns the process exit status.
    int Run(const std::vector<std::string>& args);

    // True when a show window was made and the message loop should run.
    bool InitInstance(const std::vector<std::string>& args);
    // Returns the exit status: 0, except for usage errors (2) and a failed
    // Linux-option show (1).
    int ExitInstance();

    // The settings as stored, and the show they resolve to (after InitInstance).
    const Settings& StoredSettings() const { return m_settings; }
    const ShowConfig& Config() const { return m_config; }

private:
    bool Dispatch(SaverMode mode, std::uint64_t handle);
    bool RunLinuxOption(const LinuxOptions& options);

    IShowEntry& m_entry;
    Settings m_settings;
    ShowConfig m_config;
    FrameCap m_frameCap;  // the running show's frame-rate cap
    int m_exitCode = 0;
};

// The product web site, opened at exit after a click on the site link area.
const char* ProductSiteUrl();
// --register-xscreensaver [--select]: adds this program to ~/.xscreensaver
// and says so on standard output. Returns the exit status (1 on failure).
int RegisterXScreenSaver(bool select);
// --unregister-xscreensaver: takes it out of ~/.xscreensaver again and says
// so. Returns the exit status (1 on failure).
int UnregisterXScreenSaver();
// --daemon: replaces this process with the daemon program (beside the
// sound library), handing it `args`. Returns only when that fails: the exit
// status then.
int RunDaemon(const std::vector<std::string>& args);
// "Vexa Saver <version>"
std::string VersionText();

// The password change of /a. On Linux the desktop's screen locker owns the
// password (the user's login password), so this says where to change it.
void ChangePassword(std::uint64_t parent);
// Asks a password provider loaded from `library` by name (MPR.DLL on the
// Windows 95 family) to change the screen-saver password for the window `parent`.
void ChangePassword(std::uint64_t parent, const std::string& library);
