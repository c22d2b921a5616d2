#include "RunConfigDialog.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>
#include <memory>

#include "ConfigDialog.h"
#include "Messages.h"
#include "Settings.h"

// Last: Xlib's macros clash with Qt's headers.
#include <X11/Xlib.h>

namespace vexa {
namespace {

// Qt ends the process when its display cannot be opened: look first.
bool DisplayReachable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((platform && *platform) || (wayland && *wayland)) return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

int RunConfigDialog() {
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) {
        if (!DisplayReachable()) {
            ShowMessage("Can't show the settings:\nno display to show them on.\nThey are kept in " +
                            SettingsStorePath(),
                        MessageIcon::Error);
            return 1;
        }
        static int argc = 1;
        static char name[] = "vexa-saver";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    // Lets the desktop match the windows with the "Vexa Saver Settings" entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("vexa-saver-settings"));
    if (QGuiApplication::windowIcon().isNull())
        QGuiApplication::setWindowIcon(
            QIcon::fromTheme(QStringLiteral("preferences-desktop-screensaver")));
    CConfigDialog dialog;
    dialog.exec();
    return 0;
}

}  // namespace vexa
