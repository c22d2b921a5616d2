#include "InstallApp.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <cstdio>
#include <string_view>

#include "InstallDialog.h"
#include "InstallRecord.h"
#include "Registration.h"
#include "SystemSaverSettings.h"
#include "XScreenSaverConfig.h"

QString CInstallApp::LockPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + QLatin1Char('/') + QLatin1String(kTitle);
    return QDir::tempPath() + QLatin1Char('/') + QLatin1String(kTitle) +
           QStringLiteral("-%1").arg(getuid());
}

int CInstallApp::Run(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--uninstall") {
            QLockFile lock(LockPath());
            lock.setStaleLockTime(0);
            if (!lock.tryLock(0)) {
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
    InitInstance(argc, argv);
    return 0;
}

int CInstallApp::Uninstall() {
    const InstallDirectories dirs = FindInstallDirectories();
    const QString record = dirs.document + QLatin1String(kInstallRecordFileName);
    const QStringList places = {dirs.program,           dirs.library,         dirs.document,
                                ApplicationsDirectory(), AutostartDirectory(), UserUnitDirectory()};
    int status = 0;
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
        if (!report.failed.isEmpty()) status = 1;
    }
    const std::string settings = vexa::XScreenSaverSettingsPath();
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
    std::fflush(stdout);
    return status;
}

bool CInstallApp::InitInstance(int argc, char** argv) {
    // Taken before anything else, so that a second copy ends without
    // touching the display.
    QLockFile lock(LockPath());
    // Only a holder that has died frees the lock: an installer left open
    // for a long time still holds it.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) return false;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(kTitle));
    CSystemInstallActions actions;
    CInstallDialog dialog(actions);
    dialog.exec();
    return false;
}
