// Pictures of the installer's dialog, for looking at it:
//   QT_QPA_PLATFORM=offscreen [QT_SCALE_FACTOR=2] installer_shots OUTDIR
// writes OUTDIR/before.png, during.png (at the third melody), success.png,
// problems.png and failed.png, with stand-in actions that touch nothing.
#include <QApplication>
#include <QDir>

#include <cstdio>

#include "InstallDialog.h"
#include "Payload.h"

namespace {

// Each install step succeeds except the payload whose id equals failing, which makes the dialog
// end in the outcome named by Shoot.
class CPictureActions : public CInstallActions {
public:
    QDialog* dialog = nullptr;
    QString dir;
    int failing = 0;
    bool HasSoundtrack() override { return true; }
    InstallDirectories Directories() override {
        return {"/home/you/.local/bin/", "/home/you/.local/share/vexa-saver/"};
    }
    bool InstallPayloadFile(const QString&, int id, bool) override {
        // Only the run where no payload fails saves this picture, taken from inside the install
        // step so the dialog shows its progress at that point.
        if (id == kPayloadMelody3 && failing == 0) dialog->grab().save(dir + "/during.png");
        return id != failing;
    }
    bool SetAsDefaultSaver(const QString&) override { return true; }
};

void Shoot(const QString& dir, const QString& name, int failing) {
    CPictureActions actions;
    actions.dir = dir;
    actions.failing = failing;
    CInstallDialog dialog(actions);
    // This must be set before OnInstall runs, because InstallPayloadFile grabs through this
    // pointer.
    actions.dialog = &dialog;
    dialog.show();
    // Lets the shown dialog lay itself out and paint before it is grabbed.
    QApplication::processEvents();
    if (failing < 0) {
        dialog.grab().save(dir + "/" + name + ".png");
        std::printf("dialog %dx%d\n", dialog.width(), dialog.height());
        return;
    }
    // Invoked by name, so OnInstall must be a slot or invokable, or nothing happens.
    QMetaObject::invokeMethod(&dialog, "OnInstall");
    QApplication::processEvents();
    dialog.grab().save(dir + "/" + name + ".png");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: installer_shots OUTDIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // Creates any missing parents; otherwise every save would fail.
    QDir().mkpath(dir);
    Shoot(dir, "before", -1);
    Shoot(dir, "success", 0);
    Shoot(dir, "problems", kPayloadSoundLibrary);
    Shoot(dir, "failed", kPayloadSaver);
    return 0;
}
