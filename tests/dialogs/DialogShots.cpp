// Pictures of every settings dialog, for looking at their layout:
//   QT_QPA_PLATFORM=offscreen [QT_SCALE_FACTOR=2] dialog_shots OUTDIR
// writes OUTDIR/<dialog>.png and prints each dialog's size, its tab order
// and any control drawn smaller than it needs.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QTextStream>
#include <QTimer>

#include <functional>

#include <cstdio>

#include "AboutDialog.h"
#include "ConfigDialog.h"
#include "DialogTestSupport.h"
#include "HardwareDialog.h"
#include "PlayListDialog.h"
#include "StaticLink.h"
#include "SystemsDialog.h"

namespace {

// Prints the title and size, then the names in tab order, keeping only visible, enabled widgets
// that take Tab focus. Then, for each visible label, button or combo box, it reports any whose
// width or height is below minimumSizeHint. For example, a button 80x20 that needs 96x20 is listed
// as clipped.
void Describe(QWidget& dialog, const QString& name) {
    QTextStream out(stdout);
    out << name << ": \"" << dialog.windowTitle() << "\" " << dialog.width() << "x"
        << dialog.height() << "\n  tab order:";
    for (QWidget* w = dialog.nextInFocusChain(); w && w != &dialog; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&dialog) && w->isEnabled())
            out << " " << w->objectName();
    }
    out << "\n";
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&dialog) ||
            !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
              qobject_cast<QComboBox*>(w)))
            continue;
        const QSize need = w->minimumSizeHint();
        if (w->width() < need.width() || w->height() < need.height())
            out << "  clipped: " << w->objectName() << " " << w->width() << "x" << w->height()
                << " needs " << need.width() << "x" << need.height() << "\n";
    }
}

void Shoot(QWidget& dialog, const QString& dir, const QString& name) {
    dialog.show();
    // Handling pending events before grab lets layout and painting settle. Hiding afterwards keeps
    // each shot independent of the one before.
    QApplication::processEvents();
    dialog.grab().save(dir + "/" + name + ".png");
    Describe(dialog, name);
    dialog.hide();
}

// The box that comes up while `start` runs, pictured, then closed.
void ShootNextBox(const std::function<void()>& start, const QString& dir, const QString& name) {
    // Polls every 10 ms because start() may block inside a modal's own event loop. The timer still
    // fires there, pictures the box and closes it, which lets start() return. Stopping first makes
    // it picture only one box.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) return;
        poll.stop();
        QApplication::processEvents();
        box->grab().save(dir + "/" + name + ".png");
        Describe(*box, name);
        box->close();
    });
    poll.start(10);
    start();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication removes the Qt options it recognises from argv, so this check only counts what
    // is left.
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_shots OUTDIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    // The sample playlist mixes short and very long paths so the shots show how long entries are
    // laid out.
    CSettingsSandbox sandbox;
    sandbox.Write(
        "[Hardware]\nFullScreen=1\nModeX=1024\nModeY=768\nModeBpp=32\n"
        "[Playlist]\nSound=2\nSoundVolume=70\nSize=5\n"
        "Entry1=/home/ann/Music/Dravok/Harbours of stillness (extended mix).mo3\n"
        "Entry2=/home/ann/Music/modules/electro.s3m\n"
        "Entry3=/home/ann/Music/Selvan/Tidewater.flac\n"
        "Entry4=/home/ann/Music/fanfare.wav\n"
        "Entry5=/home/ann/Music/Collections/The complete recordings of the harbour band, "
        "1998 to 2004/Disc 7 (live at the lanterns)/17 - Paper moons over the courtyard "
        "(extended).flac\n");
    CConfigDialog config;
    Shoot(config, dir, "config");
    // The site link with the keyboard focus (Tab reaches it before OK).
    config.show();
    // Making the dialog the active window lets setFocus and the sent Tab key take effect under the
    // offscreen platform.
    QApplication::setActiveWindow(&config);
    config.findChild<QWidget*>("resetButton")->setFocus();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &tab);
    Shoot(config, dir, "config-link-focused");
    // Read Me where the page is not installed: where it would be.
    config.show();
    // The sandbox has no ReadMe page, so OnReadMe brings up the box that names where it would be.
    ShootNextBox([&] { config.OnReadMe(); }, dir, "readme-missing");
    config.hide();
    CAboutDialog about;
    Shoot(about, dir, "about");
    CHardwareDialog hardware;
    Shoot(hardware, dir, "hardware");
    CSystemsDialog systems;
    Shoot(systems, dir, "systems");
    CPlayListDialog playList;
    Shoot(playList, dir, "playlist");
    // Add's file dialog (Qt's own, as on desktops without a native one).
    QFileDialog files(nullptr, QString(), QDir::homePath(),
                      CPlayListDialog::FileFilters().join(";;"));
    files.setFileMode(QFileDialog::ExistingFiles);
    files.setOptions(QFileDialog::HideNameFilterDetails | QFileDialog::DontUseNativeDialog);
    Shoot(files, dir, "add-files");
    // After the shot, each filter that the type combo box offers is printed.
    for (QComboBox* box : files.findChildren<QComboBox*>("fileTypeCombo"))
        for (int i = 0; i < box->count(); ++i)
            QTextStream(stdout) << "  filter: " << box->itemText(i) << "\n";
    // Every step has already run without entering app.exec(), so the program just returns.
    return 0;
}
