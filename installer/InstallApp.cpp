/*
 * Runs the installer: Run scans the arguments, --uninstall removes what the install record lists
 * and the saver's XScreenSaver entry without a dialog, --help prints the usage, and otherwise
 * InitInstance shows the install dialog. The uninstall and the dialog both take a lock file in the
 * private runtime directory before doing anything else, so a second copy stops there. When there
 * is no such directory, they run without a lock.
 */
#include "InstallApp.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "Directories.h"
#include "InstallDialog.h"
#include "InstallRecord.h"
#include "Registration.h"
#include "SystemSaverSettings.h"
#include "XScreenSaverConfig.h"

QString CInstallApp::LockPath() {
    std::string why;
    const std::string runtime = vexa::RuntimeDir(&why);
    if (runtime.empty()) {
        std::fprintf(stderr, "vexa-saver-install: no lock against a second copy: %s\n",
                     why.c_str());
        // An empty path tells TakeLock to let the copy run with no lock.
        return {};
    }
    return QString::fromStdString(runtime) + QLatin1Char('/') + QLatin1String(kTitle);
}

namespace {

// False when another copy holds the lock. With no private place for it
// (said on standard error) the copy goes on without one.
bool TakeLock(const QString& path, std::unique_ptr<QLockFile>& lock) {
    if (path.isEmpty()) return true;
    lock = std::make_unique<QLockFile>(path);
    // Only a holder that has died frees the lock: an installer left open
    // for a long time still holds it.
    lock->setStaleLockTime(0);
    // tryLock(0) does not wait; any failure other than another holder, such as an unwritable
    // directory, also lets the copy go on.
    return lock->tryLock(0) || lock->error() != QLockFile::LockFailedError;
}

}  // namespace

int CInstallApp::Run(int argc, char** argv) {
    // The first recognized argument decides and the others are ignored: "--help --uninstall"
    // prints the usage, while "x --uninstall" uninstalls.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--uninstall") {
            // The lock stays held until Uninstall returns.
            std::unique_ptr<QLockFile> lock;
            if (!TakeLock(LockPath(), lock)) {
                std::fprintf(stderr, "vexa-saver-install: another copy is running\n");
                return 1;
            }
            return Uninstall();
        }
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "Usage: vexa-saver-install [--uninstall]\n\n"
                "Installs Vexa Saver for the user who runs it (as root: for everyone,\n"
                "below /usr/local) and makes it the screen saver XScreenSaver runs.\n\n"
                "  --uninstall   remove what the installs wrote, and the saver's entry\n"
                "                in ~/.xscreensaver\n"
                "  -h, --help    show this help and exit\n");
            return 0;
        }
    }
    // The exit status is 0 even when InitInstance stops because another copy holds the lock.
    InitInstance(argc, argv);
    return 0;
}

int CInstallApp::Uninstall() {
    const InstallDirectories dirs = FindInstallDirectories();
    const QString record = dirs.document + QLatin1String(kInstallRecordFileName);
    const QStringList places = {dirs.program,           dirs.library,         dirs.document,
                                ApplicationsDirectory(), AutostartDirectory(), UserUnitDirectory()};
    int status = 0;
    // Without a record no file is removed, but the XScreenSaver entry is still taken out below.
    if (!QFileInfo::exists(record)) {
        std::printf("No record of an install in %s: no files removed.\n",
                    QFile::encodeName(dirs.document).constData());
    } else {
        const UninstallReport report = RemoveRecorded(record, places);
        for (const QString& path : report.removed)
            std::printf("Removed %s\n", QFile::encodeName(path).constData());
        for (const QString& path : report.left)
            std::printf("Left %s: not what the install wrote\n", QFile::encodeName(path).constData());
        for (const QString& path : report.failed)
            std::fprintf(stderr, "vexa-saver-install: can't remove %s\n",
                         QFile::encodeName(path).constData());
        // Files left in place do not change the status; only failed removals make it 1.
        if (!report.failed.isEmpty()) status = 1;
    }
    const std::string settings = vexa::XScreenSaverSettingsPath();
    // An empty settings path skips the unregistering without a message.
    if (!settings.empty()) {
        const vexa::XScreenSaverRegistration r = vexa::UnregisterFromXScreenSaver(settings);
        if (!r.ok) {
            std::fprintf(stderr, "vexa-saver-install: %s\n", r.error.c_str());
            status = 1;
        } else if (r.changed) {
            std::printf("Took Vexa Saver out of XScreenSaver's programs list in %s.\n",
                        settings.c_str());
        }
    }
    // Flushed so the report is written out before the status is returned.
    std::fflush(stdout);
    return status;
}

bool CInstallApp::InitInstance(int argc, char** argv) {
    // Taken before anything else, so that a second copy ends without
    // touching the display.
    std::unique_ptr<QLockFile> lock;
    // The lock lives until this function returns, so it covers the whole time the dialog runs.
    if (!TakeLock(LockPath(), lock)) return false;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(kTitle));
    CSystemInstallActions actions;
    CInstallDialog dialog(actions);
    dialog.exec();
    return false;
}
