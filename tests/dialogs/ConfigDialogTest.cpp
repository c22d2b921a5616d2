// The main settings dialog, the About box and the link: what each button
// opens, Reset Settings, the ReadMe page, and the link's colours.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include <QTemporaryDir>

#include <functional>

#include "AboutDialog.h"
#include "Directories.h"
#include "ConfigDialog.h"
#include "DialogTestSupport.h"
#include "HardwareDialog.h"
#include "PlayListDialog.h"
#include "StaticLink.h"
#include "SystemsDialog.h"

namespace {

// Stands in for the desktop's opener: records what it is given.
struct CStandInOpener {
    // This is the answer passed to done. Tests flip it between clicks to act as an opener that
    // fails.
    bool succeed = true;
    std::vector<std::string> opened;
    CStaticLink::Opener Function() {
        return [this](const std::string& target, const CStaticLink::Done& done) {
            opened.push_back(target);
            done(succeed);
        };
    }
};

// The text of the next box that comes up while `start` runs (closed at once);
// empty when none came within ten seconds.
QString NextBoxText(const std::function<void()>& start) {
    QString text;
    bool seen = false;
    // WithNextModal runs the first callable and hands the next modal widget to the second.
    // qWaitFor spins the event loop until the handler has seen a box, for at most 10000 ms. Only a
    // QMessageBox yields text; any other modal is closed and leaves the text empty.
    WithNextModal(
        [&] {
            start();
            (void)QTest::qWaitFor([&] { return seen; }, 10000);
        },
        [&](QWidget* box) {
            seen = true;
            if (auto* message = qobject_cast<QMessageBox*>(box)) text = message->text();
            box->close();
        });
    return text;
}

// A stand-in xdg-open on PATH (none when `script` is null) while it lives.
class CStandInDesktopOpener {
public:
    // The old PATH is saved for the destructor. PATH is then set to the temporary directory alone,
    // so with a null script no xdg-open can be found at all.
    explicit CStandInDesktopOpener(const char* script) : m_path(qgetenv("PATH")) {
        if (script) {
            QFile file(m_dir.filePath(QStringLiteral("xdg-open")));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray("#!/bin/sh\n") + script + "\n");
            // Owner read and execute are enough for the shebang script to be run.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()));
    }
    // Restoring PATH here keeps the change limited to this object's lifetime; the directory and
    // script go away with m_dir.
    ~CStandInDesktopOpener() { qputenv("PATH", m_path); }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

// Collects the "text" property of every descendant widget that inherits the named class, in
// findChildren order, for comparing button captions and label lines.
QStringList Texts(QWidget& dialog, const char* type) {
    QStringList texts;
    for (QObject* child : dialog.findChildren<QWidget*>()) {
        if (!child->inherits(type)) continue;
        texts << child->property("text").toString();
    }
    return texts;
}

// Follows the focus chain until it comes back to the dialog and keeps widgets that take Tab focus.
// Hidden and disabled ones are not skipped.
QStringList TabOrder(QWidget& dialog) {
    QStringList names;
    for (QWidget* w = dialog.nextInFocusChain(); w && w != &dialog; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) names << w->objectName();
    return names;
}

}  // namespace

class ConfigDialogTest : public QObject {
    Q_OBJECT
private slots:
    void mainDialogOffersItsButtonsInOrder();
    void buttonsOpenTheirDialogs_data();
    void buttonsOpenTheirDialogs();
    void okAndClosingStoreNothing();
    void resetStoresTheDefaults_data();
    void resetStoresTheDefaults();
    void resetThatCannotWriteSaysSo();
    void readMeOpensThePageWhenThere();
    void linkIsReachedWithTabAndPressedWithSpaceOrEnter();
    void previewRunsTheShowInAWindow();
    void linkTurnsPurpleOnlyAfterAnOpening_data();
    void linkTurnsPurpleOnlyAfterAnOpening();
    void aboutBoxNamesTheMakers();
    void mailAddressFollowsTheSite_data();
    void mailAddressFollowsTheSite();
};

void ConfigDialogTest::mainDialogOffersItsButtonsInOrder() {
    CSettingsSandbox sandbox;
    CConfigDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Vexa Saver"));
    // The link is reached with Tab too, on the bottom line before OK.
    QCOMPARE(TabOrder(dialog),
             (QStringList{"playListButton", "systemsButton", "hardwareButton", "previewButton",
                          "readMeButton", "aboutButton", "resetButton", "siteLink", "okButton"}));
    // Texts filters on QPushButton, so the site link, a CStaticLink, is missing from this list
    // even though it is in the tab order.
    QCOMPARE(Texts(dialog, "QPushButton"),
             (QStringList{"Play List...", "Systems...", "Hardware...", "Preview", "Read Me...",
                          "About...", "Reset Settings", "OK"}));
    QVERIFY(dialog.findChild<QPushButton*>("okButton")->isDefault());
    auto* picture = dialog.findChild<QLabel*>("picture");
    // The picture must keep its exact 350x147 size.
    QCOMPARE(picture->pixmap().size(), QSize(350, 147));
    auto* link = dialog.findChild<CStaticLink*>("siteLink");
    QCOMPARE(link->text(), QStringLiteral(VEXA_SITE_URL));
}

// Each row gives the button's object name, the modal's expected window title and the exact class
// name of that modal.
void ConfigDialogTest::buttonsOpenTheirDialogs_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("type");
    QTest::newRow("Play List") << "playListButton"
                               << "Play List"
                               << "CPlayListDialog";
    QTest::newRow("Systems") << "systemsButton"
                             << "Particle Systems"
                             << "CSystemsDialog";
    QTest::newRow("Hardware") << "hardwareButton"
                              << "Hardware Settings"
                              << "CHardwareDialog";
    QTest::newRow("About") << "aboutButton"
                           << "About Vexa Saver"
                           << "CAboutDialog";
}

// Each opens modally over the main dialog; closing it stores nothing.
void ConfigDialogTest::buttonsOpenTheirDialogs() {
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, type);
    CSettingsSandbox sandbox;
    // Settings are written first so the byte comparison at the end shows that opening a dialog and
    // escaping it rewrites nothing.
    sandbox.Write("[Effect]\nSysCount=9\n[Playlist]\nSize=1\nEntry1=/m/a.xm\n");
    const QByteArray before = sandbox.Bytes();
    CConfigDialog dialog;
    dialog.show();
    QString seenTitle, seenType;
    QWidget* seenParent = nullptr;
    const bool opened = WithNextModal(
        [&] { QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton); },
        [&](QWidget* modal) {
            seenTitle = modal->windowTitle();
            // className() gives the most-derived class, so each row checks the exact dialog type.
            seenType = modal->metaObject()->className();
            seenParent = modal->parentWidget();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
    QVERIFY(opened);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenType, type);
    // The modal must be parented to the main dialog so that it opens over it.
    QCOMPARE(seenParent, &dialog);
    QCOMPARE(sandbox.Bytes(), before);
}

void ConfigDialogTest::okAndClosingStoreNothing() {
    CSettingsSandbox sandbox;
    sandbox.Write("[Hardware]\nModeX=1366\n");
    const QByteArray before = sandbox.Bytes();
    {
        CConfigDialog dialog;
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
        // OK must both accept the dialog and hide it.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }
    {
        CConfigDialog dialog;
        dialog.show();
        dialog.close();
    }
    QCOMPARE(sandbox.Bytes(), before);
    // Without a settings file, none is made.
    CSettingsSandbox empty;
    CConfigDialog dialog;
    dialog.accept();
    QVERIFY(!empty.Exists());
}

void ConfigDialogTest::resetStoresTheDefaults_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("no file yet") << QByteArray();
    // The second row sets values in every section, including ones that are hand-written rather
    // than stored by the dialog, so the reset must overwrite each one.
    QTest::newRow("every section changed, hand-written values") << QByteArray(
        "[Hardware]\nFullScreen=1\nModeX=1366\nTexture=7\nSoundFreq=32000\n"
        "[Effect]\nSysCount=9\nCameraMode=3\nSysBySound=6\n"
        "[Playlist]\nSound=2\nSoundVolume=101\nCycle=0\nRandom=0\nSize=2\n"
        "Entry1=/m/a.xm\nEntry2=/m/b.xm\n");
}

void ConfigDialogTest::resetStoresTheDefaults() {
    QFETCH(QByteArray, stored);
    CSettingsSandbox sandbox;
    // For the empty row nothing is written beforehand, so the reset itself must create the file.
    if (!stored.isEmpty()) sandbox.Write(stored);
    CConfigDialog dialog;
    QTest::mouseClick(dialog.findChild<QPushButton*>("resetButton"), Qt::LeftButton);

    const Settings after = sandbox.Stored();
    Settings defaults;
    defaults.SetDefaults();
    // Pointers to int members let one loop compare every numeric setting with a fresh instance
    // given SetDefaults.
    for (int Settings::*field :
         {&Settings::ModeX,         &Settings::ModeY,        &Settings::ModeBpp,
          &Settings::FullScreen,    &Settings::Texture,      &Settings::Ground,
          &Settings::CameraMode,    &Settings::CameraSpeed,  &Settings::SysCount,
          &Settings::SysMorph,      &Settings::SysMoveSpeed, &Settings::SysMorphSpeed,
          &Settings::SysPower,      &Settings::SysLife,      &Settings::SysBySound,
          &Settings::Sound,         &Settings::SoundFreq,    &Settings::SoundBits,
          &Settings::SoundChannels, &Settings::SoundVolume,  &Settings::Random,
          &Settings::Cycle,         &Settings::ResumeMinutes})
        QCOMPARE(after.*field, defaults.*field);
    QVERIFY(after.Playlist.empty());
    // The playlist size must be written out as 0 in the file, not merely left out.
    QVERIFY(sandbox.Bytes().contains("Size=0"));
    // The show then plays the soundtrack.
    Settings show;
    // Load(false) is expected to give six entries even though Size=0 was stored.
    show.Load(false);
    QCOMPARE(show.Playlist.size(), size_t(6));
}

void ConfigDialogTest::resetThatCannotWriteSaysSo() {
    CSettingsSandbox sandbox;
    CConfigDialog dialog;
    dialog.show();
    // Writing is blocked only after the dialog is built and shown, so only the reset's save runs
    // into it.
    sandbox.BlockWriting();
    QString text;
    QVERIFY(WithNextModal(
        [&] { QTest::mouseClick(dialog.findChild<QPushButton*>("resetButton"), Qt::LeftButton); },
        [&](QWidget* box) {
            text = static_cast<QMessageBox*>(box)->text();
            box->close();
        }));
    // The message names the settings file path, and the dialog stays open after the failure.
    QCOMPARE(text, "Can't save the settings:\n" + sandbox.FilePath());
    QVERIFY(dialog.isVisible());
}

// The page through the opener; where that cannot be, a word with its path.
void ConfigDialogTest::readMeOpensThePageWhenThere() {
    CSettingsSandbox sandbox;
    CStandInOpener opener;
    CConfigDialog dialog;
    dialog.SetOpener(opener.Function());
    dialog.show();
    auto* readMe = dialog.findChild<QPushButton*>("readMeButton");
    // The page path is the data directory plus a fixed file name. No file exists yet, so the box
    // shows the path and the opener is never called.
    const std::string page = sandbox.DataDir() + "Vexa Saver ReadMe.html";
    const QString shown = QString::fromStdString(page);
    QCOMPARE(NextBoxText([&] { QTest::mouseClick(readMe, Qt::LeftButton); }),
             "The ReadMe page is not installed; it would be here:\n" + shown);
    QVERIFY(opener.opened.empty());

    // An empty file is enough for the dialog to treat the page as installed.
    QFile file(shown);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QTest::mouseClick(readMe, Qt::LeftButton);
    QCOMPARE(opener.opened, std::vector<std::string>{page});
    // A successful opening brings up no box.
    QVERIFY(!QApplication::activeModalWidget());
    const QString unopened =
        "No program here opens the ReadMe page. Open it in a web browser:\n" + shown;
    // When the opener answers false it is still called, which makes two calls, and its failure
    // shows the "open it in a web browser" message.
    opener.succeed = false;
    QCOMPARE(NextBoxText([&] { QTest::mouseClick(readMe, Qt::LeftButton); }), unopened);
    QCOMPARE(opener.opened.size(), size_t(2));

    // The desktop's own opener: none at all, one that finds no browser
    // (xdg-open's status 3, after it started), one that opens it.
    CConfigDialog desktop;
    desktop.show();
    auto* button = desktop.findChild<QPushButton*>("readMeButton");
    for (const char* script : {static_cast<const char*>(nullptr), "exit 3"}) {
        CStandInDesktopOpener xdgOpen(script);
        QCOMPARE(NextBoxText([&] { QTest::mouseClick(button, Qt::LeftButton); }), unopened);
    }
    CStandInDesktopOpener xdgOpen("exit 0");
    // With a successful opener no box comes, so this call waits the full ten seconds before it
    // returns an empty string.
    QCOMPARE(NextBoxText([&] { QTest::mouseClick(button, Qt::LeftButton); }), QString());
}

void ConfigDialogTest::linkIsReachedWithTabAndPressedWithSpaceOrEnter() {
    CSettingsSandbox sandbox;
    CConfigDialog dialog;
    CStandInOpener opener;
    dialog.SetOpener(opener.Function());
    dialog.show();
    // Waiting until the window is exposed lets focus changes and key clicks reach its widgets.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* link = dialog.findChild<CStaticLink*>("siteLink");
    // Focus starts on Reset Settings so that a single Tab should land on the link.
    dialog.findChild<QPushButton*>("resetButton")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), link);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(link, key);
    // Space, Return and Enter each open the link once, giving three openings.
    QCOMPARE(opener.opened.size(), size_t(3));
    QVERIFY(link->IsVisited());
    // Enter on the link opened it; it did not press OK.
    QVERIFY(dialog.isVisible());
    // Other keys do nothing.
    QTest::keyClick(link, Qt::Key_A);
    QCOMPARE(opener.opened.size(), size_t(3));
}

// Preview starts this program's show in a window; a start that fails says so.
void ConfigDialogTest::previewRunsTheShowInAWindow() {
    CSettingsSandbox sandbox;
    CConfigDialog dialog;
    // The starter records every argv it is given; `starts` decides whether it reports success.
    std::vector<std::vector<std::string>> started;
    bool starts = true;
    dialog.SetProgramStarter([&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return starts;
    });
    dialog.show();
    auto* preview = dialog.findChild<QPushButton*>("previewButton");
    QTest::mouseClick(preview, Qt::LeftButton);
    const std::vector<std::string> command = {vexa::ProgramPath(), "--window"};
    // The static PreviewCommand must match what the click actually passed: the program path
    // followed by --window.
    QCOMPARE(CConfigDialog::PreviewCommand(), command);
    QCOMPARE(started, std::vector<std::vector<std::string>>{command});
    QVERIFY(!QApplication::activeModalWidget());
    starts = false;
    // The error message joins the command's arguments with spaces.
    QCOMPARE(NextBoxText([&] { QTest::mouseClick(preview, Qt::LeftButton); }),
             "Can't start the preview:\n" + QString::fromStdString(vexa::ProgramPath()) +
                 " --window");
    // The failed start was still attempted, so two commands were recorded.
    QCOMPARE(started.size(), size_t(2));
}

void ConfigDialogTest::linkTurnsPurpleOnlyAfterAnOpening_data() {
    QTest::addColumn<QList<bool>>("openings");  // what the opener answers, click by click
    QTest::addColumn<bool>("visited");
    QTest::newRow("opened") << QList<bool>{true} << true;
    QTest::newRow("failed") << QList<bool>{false} << false;
    QTest::newRow("failed, then opened") << QList<bool>{false, true} << true;
    // Visited latches: one success is enough, and a later failure does not undo it.
    QTest::newRow("opened, then failed: stays visited") << QList<bool>{true, false} << true;
}

void ConfigDialogTest::linkTurnsPurpleOnlyAfterAnOpening() {
    QFETCH(QList<bool>, openings);
    QFETCH(bool, visited);
    CSettingsSandbox sandbox;
    CConfigDialog dialog;
    CStandInOpener opener;
    dialog.SetOpener(opener.Function());
    dialog.show();
    auto* link = dialog.findChild<CStaticLink*>("siteLink");
    QVERIFY(link->font().underline());
    // The link starts underlined and pure blue, before any click.
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    for (bool answer : openings) {
        // Each click uses the answer that was set just before it.
        opener.succeed = answer;
        QTest::mouseClick(link, Qt::LeftButton);
    }
    QCOMPARE(opener.opened.size(), size_t(openings.size()));
    for (const std::string& target : opener.opened) QCOMPARE(target, std::string(VEXA_SITE_URL));
    QCOMPARE(link->IsVisited(), visited);
    // Purple replaces blue only when the link has been visited, and the underline stays either
    // way.
    QCOMPARE(link->palette().color(QPalette::WindowText),
             visited ? QColor(128, 0, 128) : QColor(0, 0, 255));
    QVERIFY(link->font().underline());
    // A right click opens nothing.
    QTest::mouseClick(link, Qt::RightButton);
    QCOMPARE(opener.opened.size(), size_t(openings.size()));
}

void ConfigDialogTest::aboutBoxNamesTheMakers() {
    CSettingsSandbox sandbox;
    CAboutDialog about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Vexa Saver"));
    const QStringList lines = Texts(about, "QLabel");
    // The first label must be the version line.
    QCOMPARE(lines.front(), QStringLiteral("Version 1.1 (2005, May 22)"));
    QVERIFY(lines.contains(QStringLiteral("Based on particle systems code by")));
    const QString all = lines.join('\n');
    // Each library name only needs to appear somewhere in the joined label text.
    for (const char* library :
         {"SDL2", "OpenAL Soft", "libopenmpt", "libsndfile", "Qt", "FFmpeg", "libpng"})
        QVERIFY2(all.contains(library), library);
    QVERIFY(all.contains("2000-2005"));
    auto* link = about.findChild<CStaticLink*>("mailLink");
    // The mail link's text is built from the site URL by MailAddress, so the two cannot drift
    // apart.
    QCOMPARE(link->text(), CAboutDialog::MailAddress(QStringLiteral(VEXA_SITE_URL)));
    CStandInOpener opener;
    about.SetOpener(opener.Function());
    about.show();
    QTest::mouseClick(link, Qt::LeftButton);
    // The opener receives the link's own text as its target.
    QCOMPARE(opener.opened, std::vector<std::string>{link->text().toStdString()});
    QVERIFY(link->IsVisited());
    // A new About box starts unvisited again.
    CAboutDialog again;
    QVERIFY(!again.findChild<CStaticLink*>("mailLink")->IsVisited());
}

void ConfigDialogTest::mailAddressFollowsTheSite_data() {
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("mail");
    QTest::newRow("www host") << "https://www.vexa-hardware.example/saver/"
                              << "mailto:saver@vexa-hardware.example";
    QTest::newRow("bare host") << "http://example.org"
                               << "mailto:saver@example.org";
}

void ConfigDialogTest::mailAddressFollowsTheSite() {
    QFETCH(QString, site);
    QFETCH(QString, mail);
    QCOMPARE(CAboutDialog::MailAddress(site), mail);
}

// QTEST_MAIN builds the application and runs every private slot. Each _data slot feeds the test of
// the same name, row by row.
QTEST_MAIN(ConfigDialogTest)
#include "ConfigDialogTest.moc"
