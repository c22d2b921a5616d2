#include "InstallApp.h"

#include <QApplication>
#include <QLockFile>

#include <cstdio>
#include <memory>
#include <string>

#include "Directories.h"
#include "InstallDialog.h"

QString CInstallApp::LockPath() {
    std::string why;
    const std::string runtime = vexa::RuntimeDir(&why);
    if (runtime.empty()) {
        std::fprintf(stderr, "vexa-saver-install: no lock against a second copy: %s\n",
                     why.c_str());
        return {};
    }
    return QString::fromStdString(runtime) + QLatin1Char('/') + QLatin1String(kTitle);
}

int CInstallApp::Run(int argc, char** argv) {
    InitInstance(argc, argv);
    return 0;
}

bool CInstallApp::InitInstance(int argc, char** argv) {
    // Taken before anything else, so that a second copy ends without
    // touching the display.
    const QString path = LockPath();
    std::unique_ptr<QLockFile> lock;
    if (!path.isEmpty()) {
        lock = std::make_unique<QLockFile>(path);
        // Only a holder that has died frees the lock: an installer left
        // open for a long time still holds it.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0) && lock->error() == QLockFile::LockFailedError) return false;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(kTitle));
    CSystemInstallActions actions;
    CInstallDialog dialog(actions);
    dialog.exec();
    return false;
}
