#include "InstallApp.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include "InstallDialog.h"

QString CInstallApp::LockPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + QLatin1Char('/') + QLatin1String(kTitle);
    return QDir::tempPath() + QLatin1Char('/') + QLatin1String(kTitle) +
           QStringLiteral("-%1").arg(getuid());
}

int CInstallApp::Run(int argc, char** argv) {
    InitInstance(argc, argv);
    return 0;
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
