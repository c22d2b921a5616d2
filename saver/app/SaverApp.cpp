/*
 * Runs the saver process. InitInstance reads the Linux options first and handles help, version,
 * usage errors, XScreenSaver registration and the daemon hand-off without loading settings.
 * Otherwise it loads and resolves the settings, then runs a Linux show option or reads the classic
 * screen-saver switch and dispatches it. Run enters the entry's message loop only when a show
 * window exists, and ExitInstance opens the product site when the loop asked for it and returns
 * m_exitCode.
 */
#include "SaverApp.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "Directories.h"
#include "Messages.h"
#include "PrivateLibrary.h"
#include "ProcessStart.h"
#include "SharedLibrary.h"
#include "SystemSaverSettings.h"
#include "XScreenSaverConfig.h"

namespace {

// Set by the constructor and cleared only by the destructor of that same object, so Current yields
// the most recently constructed live app.
CSaverApp* g_app = nullptr;

constexpr const char* kDaemonProgram = "vexa-saver-daemon";

// The provider's export: registry key name, parent window, two reserved zeros.
using PwdChangePasswordFn = std::uint32_t (*)(const char*, void*, std::uint32_t, std::uint32_t);

}  // namespace

const char* ProductSiteUrl() { return VEXA_SITE_URL; }

int RegisterXScreenSaver(bool select) {
    const std::string file = vexa::XScreenSaverSettingsPath();
    const std::string program = vexa::ProgramPath();
    // Both the settings file path and this program's path must be known before the file is
    // touched; if either is missing, the run ends with status 1.
    if (file.empty() || program.empty()) {
        std::fprintf(stderr, "vexa-saver: %s\n",
                     file.empty() ? "no home directory for ~/.xscreensaver"
                                  : "can't tell where this program is");
        return 1;
    }
    const vexa::XScreenSaverRegistration r = vexa::RegisterWithXScreenSaver(file, program, select);
    if (!r.ok) {
        std::fprintf(stderr, "vexa-saver: %s\n", r.error.c_str());
        return 1;
    }
    // r.index counts from zero and the message counts from one, so index 0 reads as "entry 1".
    const std::string entry = "entry " + std::to_string(r.index + 1) + " of its programs list";
    if (!r.changed)
        std::printf("%s already runs %s (%s).\n", file.c_str(), program.c_str(), entry.c_str());
    else if (select)
        std::printf("XScreenSaver now runs only %s: %s in %s.\n", program.c_str(),
                    entry.c_str(), file.c_str());
    else
        std::printf("Added %s to XScreenSaver: %s in %s.\n", program.c_str(), entry.c_str(),
                    file.c_str());
    return 0;
}

int UnregisterXScreenSaver() {
    const std::string file = vexa::XScreenSaverSettingsPath();
    if (file.empty()) {
        std::fprintf(stderr, "vexa-saver: no home directory for ~/.xscreensaver\n");
        return 1;
    }
    const vexa::XScreenSaverRegistration r = vexa::UnregisterFromXScreenSaver(file);
    if (!r.ok) {
        std::fprintf(stderr, "vexa-saver: %s\n", r.error.c_str());
        return 1;
    }
    // A negative index means no entry was found, which still ends with status 0.
    if (r.index < 0)
        std::printf("%s does not run Vexa Saver.\n", file.c_str());
    else
        std::printf("Took Vexa Saver out of XScreenSaver's programs list in %s.\n", file.c_str());
    return 0;
}

int RunDaemon(const std::vector<std::string>& args) {
    const std::string program = vexa::ProgramPath();
    std::string tried;
    // Candidates are tried in order; a successful execv never returns, so reaching the next step
    // means that path failed, and it joins the list of tried paths.
    for (const std::string& daemon : vexa::PrivateLibraryCandidates(kDaemonProgram, program)) {
        if (daemon.find('/') == std::string::npos) continue;  // a program is never looked up by name
        // The daemon's argv is its own path, then --program with this program's path, then the
        // passed-through arguments.
        std::vector<std::string> strings = {daemon, "--program", program};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into `strings`, which must stay alive until execv; the list ends with the
        // null pointer execv requires.
        for (std::string& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(daemon.c_str(), argv.data());
        tried += (tried.empty() ? "" : ", ") + daemon;
    }
    std::fprintf(stderr, "vexa-saver: can't start the daemon: no %s (looked for %s)\n",
                 kDaemonProgram, tried.empty() ? "it beside this program" : tried.c_str());
    return 1;
}

std::string VersionText() { return std::string("Vexa Saver ") + VEXA_VERSION; }

// With nothing asked, a preview or a software renderer gives 30 and anything else 60; an asked
// value, even 0, takes precedence.
double FrameCap::For(bool softwareRenderer) const {
    return asked.value_or(preview || softwareRenderer ? 30.0 : 60.0);
}

void ChangePassword(std::uint64_t) {
    vexa::ShowMessage("No screen-saver password to change here:\nthe desktop's screen locker "
                      "asks for your login password; change that in the desktop's settings.",
                      vexa::MessageIcon::Information);
}

// The library is loaded by name and its ANSI export is looked up; if either is missing, an error
// is shown and nothing is changed.
void ChangePassword(std::uint64_t parent, const std::string& library) {
    const vexa::SharedLibrary mpr(library);
    if (!mpr.IsLoaded()) {
        vexa::ShowMessage("MPR.DLL not found:\n cannot change password.", vexa::MessageIcon::Error);
        return;
    }
    const auto change = reinterpret_cast<PwdChangePasswordFn>(mpr.Symbol("PwdChangePasswordA"));
    if (!change) {
        vexa::ShowMessage("PwdChangeProc not found:\n cannot change password.",
                          vexa::MessageIcon::Error);
        return;
    }
    // The 64-bit handle is narrowed through uintptr_t to the pointer the export takes as its
    // parent window.
    change("SCRSAVE", reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), 0, 0);
}

CSaverApp::CSaverApp(IShowEntry& entry) : m_entry(entry) { g_app = this; }

CSaverApp::~CSaverApp() {
    if (g_app == this) g_app = nullptr;
}

CSaverApp* CSaverApp::Current() { return g_app; }

int CSaverApp::Run(const std::vector<std::string>& args) {
    // The loop runs only when InitInstance made a show window, and its ShowExit decides whether
    // ExitInstance opens the site.
    if (InitInstance(args)) m_openSiteOnExit = m_entry.RunMessageLoop(m_frameCap).openSite ? 1 : 0;
    return ExitInstance();
}

bool CSaverApp::InitInstance(const std::vector<std::string>& args) {
    m_openSiteOnExit = 0;
    // (The three-dimensional dialog controls are a Windows look: nothing to turn on here.)
    SetRegistryKey("Vexa Hardware");

    // The Linux options are read first: --help and --version touch no
    // settings, and --seed must seed the generator before the settings draw from it.
    const LinuxOptions options = ParseLinuxOptions(args, std::getenv("XSCREENSAVER_WINDOW"));
    // Each of these actions ends the run without a show: InitInstance returns false and the exit
    // code tells the outcome (2 for a usage error).
    switch (options.action) {
    case LinuxOptions::Action::Help:
        std::fputs(UsageText().c_str(), stdout);
        return false;
    case LinuxOptions::Action::Version:
        std::printf("%s\n", VersionText().c_str());
        return false;
    case LinuxOptions::Action::Error:
        std::fprintf(stderr, "vexa-saver: %s\n", options.error.c_str());
        m_exitCode = 2;
        return false;
    case LinuxOptions::Action::RegisterXScreenSaver:
        m_exitCode = RegisterXScreenSaver(options.select);
        return false;
    case LinuxOptions::Action::UnregisterXScreenSaver:
        m_exitCode = UnregisterXScreenSaver();
        return false;
    case LinuxOptions::Action::Daemon:
        m_exitCode = RunDaemon(options.daemonArgs);
        return false;
    default:
        break;
    }

    // The --record seed, when one is given, is passed to Resolve together with the loaded
    // settings.
    std::optional<std::uint32_t> seed;
    if (options.record.haveSeed) seed = options.record.seed;
    m_settings.Load(false);
    m_config = Resolve(m_settings, seed);
    if (options.listen) m_config.Sound = 3;  // for this run only

    if (options.action != LinuxOptions::Action::None) return RunLinuxOption(options);

    // Only when there is no Linux option are the arguments joined back into one command line and
    // read as /s, /c, /p and so on; ParseCommandLine fills handle for the switches that carry a
    // window.
    std::uint64_t handle = 0;
    const SaverMode mode = ParseCommandLine(BuildCommandLine(args), handle);
    return Dispatch(mode, handle);
}

// Returns true only for a Saver or Preview that created its window; every other mode has already
// done its work by the time it returns.
bool CSaverApp::Dispatch(SaverMode mode, std::uint64_t handle) {
    switch (mode) {
    case SaverMode::None:
        return false;
    case SaverMode::Configure:
        // No show loop looks at a stop request here: signals end the dialogs as usual.
        vexa::DefaultStopSignals();
        // The dialogs load the settings again for editing; the handle is not used.
        m_entry.RunConfigure();
        return false;
    case SaverMode::ChangePassword:
        vexa::DefaultStopSignals();
        ChangePassword(handle);
        return false;
    case SaverMode::Preview:
        // The preview runs silent; the stored value is left alone.
        m_config.Sound = 0;
        // With no parent window there is nothing to draw into: end like a failed creation.
        if (handle == 0) return false;
        // Nothing is asked, so the preview gets the preview default of 30 frames a second.
        m_frameCap = {std::nullopt, true};
        return m_entry.CreatePreview(m_config, handle);
    case SaverMode::Saver:
        m_frameCap = {std::nullopt, false};
        // A show that cannot start is a failure (exit status 1), as for --window.
        if (m_entry.CreateFullScreen(m_config)) return true;
        m_exitCode = 1;
        return false;
    }
    return false;
}

// Record runs to completion inside the call and never enters the message loop; Window and Hosted
// return whether their window exists, and a failure sets exit status 1.
bool CSaverApp::RunLinuxOption(const LinuxOptions& options) {
    bool running = false;
    switch (options.action) {
    case LinuxOptions::Action::Window:
        m_frameCap = {options.maxFps, false};
        running =
            m_entry.CreateWindowed(m_config, options.width, options.height, options.showFps);
        break;
    case LinuxOptions::Action::Record:
        if (!m_entry.Record(m_config, options.record)) m_exitCode = 1;
        return false;
    case LinuxOptions::Action::Hosted:
        // A settings program's preview (an explicit window id) plays no
        // music; the daemon's run does.
        if (options.explicitWindow) m_config.Sound = 0;
        // Only an explicit window id counts as a preview when choosing the frame cap's default.
        m_frameCap = {options.maxFps, options.explicitWindow};
        running = m_entry.CreateHosted(m_config, options.window, options.showFps);
        break;
    default:
        return false;
    }
    if (!running) m_exitCode = 1;
    return running;
}

// The site opens only after the loop has ended; the status gathered so far is then returned.
int CSaverApp::ExitInstance() {
    if (m_openSiteOnExit) m_entry.OpenUrl(ProductSiteUrl());
    return m_exitCode;
}
