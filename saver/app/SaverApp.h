#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"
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

    // Set by the full-screen window: 1 when the last left click fell in the site link area.
    int m_openSiteOnExit = 0;

    // The whole run: initialisation, the message loop while a show window
    // lives, then the exit. Returns the process exit status.
    int Run(const std::vector<std::string>& args);

    // True when a show window was made and the message loop should run.
    bool InitInstance(const std::vector<std::string>& args);
    // Returns the exit status: 0, except for usage errors (2) and a failed
    // Linux-option show (1).
    int ExitInstance();

private:
    bool Dispatch(SaverMode mode, std::uint64_t handle);
    bool RunLinuxOption(const LinuxOptions& options);

    IShowEntry& m_entry;
    int m_exitCode = 0;
};

// The product web site, opened at exit after a click on the site link area.
const char* ProductSiteUrl();
// "Vexa Saver <version>"
std::string VersionText();

// The password change of /a. On Linux the desktop's screen locker owns the
// password (the user's login password), so this says where to change it.
void ChangePassword(std::uint64_t parent);
// Asks a password provider loaded from `library` by name (MPR.DLL on the
// Windows 95 family) to change the screen-saver password for the window `parent`.
void ChangePassword(std::uint64_t parent, const std::string& library);
