// The installer's dialog on Qt's offscreen platform, with stand-in actions
// that record what the dialog shows at every step: the dialog before, during
// and after an install, for each outcome, with and without the soundtrack.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include "InstallDialog.h"
#include "Payload.h"

namespace {

// Folders the actions report through Directories. Nothing is written there; the tests only compare
// the paths the dialog builds from them.
const QString kProgramDir = QStringLiteral("/test/bin/");
const QString kLibraryDir = QStringLiteral("/test/lib/vexa-saver/");
const QString kDocumentDir = QStringLiteral("/test/share/vexa-saver/");

// What the dialog shows at one moment.
struct Shown {
    // Texts of the two status labels.
    QString upper, lower;
    // -1 until Now reads the bar, so an unread Shown is never mistaken for a bar at 0.
    int minimum = -1, maximum = -1, position = -1;
    // Each flag is a widget's enabled state; soundtrackChecked is the box's check mark instead.
    bool progress = false, install = false, cancel = false, finish = false;
    bool soundtrack = false, soundtrackChecked = false, readMe = false;
    // True only while an application override cursor with the wait shape is set.
    bool waitCursor = false;
};

// One call of the actions, with what the dialog showed then.
struct Call {
    QString what;  // "101 check", "108", "register"
    // The path handed to the action.
    QString path;
    Shown shown;
};

// Implements the install actions without touching the disk. Each call is appended to calls
// together with a snapshot of the dialog at that moment, and its result comes from failing or
// registers.
class CStandInActions : public CInstallActions {
public:
    // Must be set right after the dialog is built, before any action runs, since Now reads the
    // widgets through it.
    QDialog* dialog = nullptr;
    bool soundtrack = true;
    bool registers = true;
    // Payload ids whose InstallPayloadFile call reports failure.
    QSet<int> failing;
    QList<Call> calls;
    // Changed per pass, so the opened ReadMe path shows which pass opened it.
    QString documentDir = kDocumentDir;

    bool HasSoundtrack() override { return soundtrack; }
    InstallDirectories Directories() override { return {kProgramDir, documentDir, kLibraryDir}; }
    bool InstallPayloadFile(const QString& path, int id, bool checkVersion) override {
        // The id, plus " check" when a version check is asked for, forms the step name that the
        // expected Steps compare against.
        calls.append({QString::number(id) + (checkVersion ? " check" : ""), path, Now()});
        return !failing.contains(id);
    }
    bool SetAsDefaultSaver(const QString& path) override {
        calls.append({QStringLiteral("register"), path, Now()});
        return registers;
    }
    Shown Now() const;
};

// Stops the whole run with qFatal when no widget has that object name, so a renamed widget fails
// loudly rather than through a null pointer.
template <typename T>
T* Find(const QDialog* dialog, const char* name) {
    T* widget = dialog->findChild<T*>(QLatin1String(name));
    if (!widget) qFatal("no %s in the dialog", name);
    return widget;
}

Shown CStandInActions::Now() const {
    Shown s;
    s.upper = Find<QLabel>(dialog, "upperStatus")->text();
    s.lower = Find<QLabel>(dialog, "lowerStatus")->text();
    const auto* progress = Find<QProgressBar>(dialog, "progress");
    s.minimum = progress->minimum();
    s.maximum = progress->maximum();
    s.position = progress->value();
    s.progress = progress->isEnabled();
    s.install = Find<QPushButton>(dialog, "install")->isEnabled();
    s.cancel = Find<QPushButton>(dialog, "cancel")->isEnabled();
    s.finish = Find<QPushButton>(dialog, "finish")->isEnabled();
    s.soundtrack = Find<QCheckBox>(dialog, "soundtrack")->isEnabled();
    s.soundtrackChecked = Find<QCheckBox>(dialog, "soundtrack")->isChecked();
    s.readMe = Find<QCheckBox>(dialog, "readMe")->isEnabled();
    // Only an application override cursor counts here; a cursor set on a widget does not.
    const QCursor* cursor = QApplication::overrideCursor();
    s.waitCursor = cursor && cursor->shape() == Qt::WaitCursor;
    return s;
}

// The calls of a whole install, with the upper status line and the progress
// position at each.
struct Step {
    QString what, path, upper;
    int position;
};

// Expected calls of a full install: seven fixed steps, then six melodies when the soundtrack is
// checked. lastCall cuts the list after that index, or keeps it all when negative.
QList<Step> StepsUpTo(bool soundtrack, int lastCall) {
    QList<Step> steps = {
        {"101 check", kProgramDir + "vexa-saver", "check and copy vexa-saver", 0},
        {"112 check", kLibraryDir + "vexa-saver-daemon", "check and copy vexa-saver", 0},
        {"register", kProgramDir + "vexa-saver", "set vexa-saver as default", 1},
        {"102 check", kLibraryDir + "libvexa-sound.so",
         "check and copy sound library libvexa-sound.so", 2},
        {"110 check", kLibraryDir + "libvexa-dialogs.so",
         "check and copy settings dialogs libvexa-dialogs.so", 2},
        {"111 check", kLibraryDir + "libvexa-video.so",
         "check and copy video writer libvexa-video.so", 2},
        {"108", kDocumentDir + "Vexa Saver ReadMe.html", "copy manual Vexa Saver ReadMe.html", 3},
    };
    // Melody n uses entry n - 1 of kMelodyIds and kMelodyFileNames, and its position is 3 + n, so
    // the last melody sits at 9.
    if (soundtrack) {
        for (int n = 1; n <= 6; ++n)
            steps.append({QString::number(kMelodyIds[n - 1]),
                          kDocumentDir + QLatin1String(kMelodyFileNames[n - 1]),
                          QStringLiteral("copy soundtrack melody %1").arg(n), 3 + n});
    }
    // For example, lastCall 0 keeps only the saver step, where a failing saver stops the install.
    return steps.mid(0, lastCall < 0 ? steps.size() : lastCall + 1);
}

}  // namespace

class InstallDialogTest : public QObject {
    Q_OBJECT
private slots:
    void before();
    void installs_data();
    void installs();
    void finishOpensTheReadMeOnlyWhenAsked();
    void cancelEndsWithoutInstalling();
};

// For both payloads, checks the dialog before any click: its texts, default button and picture
// size, with no action called yet.
void InstallDialogTest::before() {
    for (bool soundtrack : {true, false}) {
        CStandInActions actions;
        actions.soundtrack = soundtrack;
        CInstallDialog dialog(actions);
        actions.dialog = &dialog;
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Vexa Screen Saver Install"));
        const Shown s = actions.Now();
        QCOMPARE(s.upper, QStringLiteral("This will install Vexa Screen Saver v1.1"));
        QCOMPARE(s.lower, QStringLiteral("Press \"Install\" button to continue..."));
        // The ReadMe box is usable from the start.
        QVERIFY(s.install && s.cancel && !s.finish && !s.progress && s.readMe && !s.waitCursor);
        // Without a soundtrack in the payload its box is off and stays off.
        QCOMPARE(s.soundtrack, soundtrack);
        QCOMPARE(s.soundtrackChecked, soundtrack);
        QVERIFY(Find<QCheckBox>(&dialog, "readMe")->isChecked());
        QCOMPARE(Find<QCheckBox>(&dialog, "soundtrack")->text(),
                 QStringLiteral("Install soundtrack ~800 Kbytes"));
        QCOMPARE(Find<QCheckBox>(&dialog, "readMe")->text(),
                 QStringLiteral("Open \"ReadMe\" after install"));
        QCOMPARE(Find<QPushButton>(&dialog, "install")->text(), QStringLiteral("Install..."));
        QVERIFY(Find<QPushButton>(&dialog, "install")->isDefault());
        QCOMPARE(Find<QPushButton>(&dialog, "cancel")->text(), QStringLiteral("Cancel"));
        QCOMPARE(Find<QPushButton>(&dialog, "finish")->text(), QStringLiteral("Finish"));
        const QPixmap picture = Find<QLabel>(&dialog, "picture")->pixmap();
        QCOMPARE(picture.size(), QSize(350, 147));
        // Showing the dialog alone must not start any action.
        QVERIFY(actions.calls.isEmpty());
    }
}

// A failing saver stops the install at its first call. Any other failing payload lets the install
// run to the end.
void InstallDialogTest::installs_data() {
    QTest::addColumn<bool>("hasSoundtrack");
    QTest::addColumn<bool>("soundtrackChecked");
    QTest::addColumn<QList<int>>("failing");
    QTest::addColumn<bool>("registers");
    QTest::addColumn<int>("lastCall");  // index of the last call made; -1: all
    QTest::addColumn<QString>("outcome");

    const QString success = QStringLiteral("Installation was completed successfuly.");
    const QString failed = QStringLiteral("Installation was failed!");
    const QString problems = QStringLiteral("Installation completed, but with problems!");
    QTest::newRow("success with soundtrack")
        << true << true << QList<int>{} << true << -1 << success;
    QTest::newRow("success, soundtrack unchecked")
        << true << false << QList<int>{} << true << -1 << success;
    QTest::newRow("success, no soundtrack carried")
        << false << false << QList<int>{} << true << -1 << success;
    // Failing kPayloadSaver stops after call 0 and reports failure, whatever the soundtrack box
    // says.
    QTest::newRow("saver fails") << true << true << QList<int>{kPayloadSaver} << true << 0
                                 << failed;
    QTest::newRow("saver fails, no soundtrack")
        << true << false << QList<int>{kPayloadSaver} << true << 0 << failed;
    // Failure of any other payload that counts ends with the problems text.
    QTest::newRow("library fails")
        << true << true << QList<int>{kPayloadSoundLibrary} << true << -1 << problems;
    QTest::newRow("daemon fails")
        << true << true << QList<int>{kPayloadDaemon} << true << -1 << problems;
    QTest::newRow("a module fails")
        << true << false << QList<int>{kPayloadVideo} << true << -1 << problems;
    QTest::newRow("ReadMe fails, no soundtrack")
        << true << false << QList<int>{kPayloadReadMe} << true << -1 << problems;
    // Failed melodies and a failed registration do not count.
    QTest::newRow("melodies and registration fail")
        << true << true << QList<int>{kPayloadMelody1, kPayloadMelody6} << false << -1 << success;
}

// The install runs within the click: all calls are already recorded when mouseClick returns, so
// the dialog's state during the install is read from the snapshots taken at each call.
void InstallDialogTest::installs() {
    QFETCH(bool, hasSoundtrack);
    QFETCH(bool, soundtrackChecked);
    QFETCH(QList<int>, failing);
    QFETCH(bool, registers);
    QFETCH(int, lastCall);
    QFETCH(QString, outcome);

    CStandInActions actions;
    actions.soundtrack = hasSoundtrack;
    actions.registers = registers;
    actions.failing = QSet<int>(failing.begin(), failing.end());
    CInstallDialog dialog(actions);
    actions.dialog = &dialog;
    dialog.show();
    // Waits until the window is exposed, so the click reaches a shown button.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Set after show, so the install uses the row's choice and not the state the dialog starts
    // with.
    Find<QCheckBox>(&dialog, "soundtrack")->setChecked(soundtrackChecked);

    QTest::mouseClick(Find<QPushButton>(&dialog, "install"), Qt::LeftButton);

    // During: every step with its text and position, Install and Cancel off,
    // the bar on, the wait cursor up, Finish still off.
    const int maximum = soundtrackChecked ? 10 : 4;
    // maximum is 4 without the soundtrack and 10 with it, one more than the last melody's position
    // of 9.
    const QList<Step> steps = StepsUpTo(soundtrackChecked, lastCall);
    QCOMPARE(actions.calls.size(), steps.size());
    for (int i = 0; i < steps.size(); ++i) {
        const Call& call = actions.calls[i];
        const Shown& s = call.shown;
        QCOMPARE(call.what, steps[i].what);
        QCOMPARE(call.path, steps[i].path);
        QCOMPARE(s.upper, steps[i].upper);
        // The bar's position before each action runs: 0 for the saver and daemon, 1 for
        // registration, 2 for the libraries and 3 for the manual.
        QCOMPARE(s.position, steps[i].position);
        QCOMPARE(s.minimum, 0);
        QCOMPARE(s.maximum, maximum);
        QCOMPARE(s.lower, QStringLiteral("Press \"Install\" button to continue..."));
        // The ReadMe box stays usable while installing.
        QVERIFY(!s.install && !s.cancel && !s.finish && s.progress && s.waitCursor && s.readMe);
    }

    // After: the outcome, Finish and the ReadMe box alone usable.
    const Shown s = actions.Now();
    QCOMPARE(s.upper, outcome);
    QCOMPARE(s.lower, QStringLiteral("Press \"Finish\" to exit..."));
    // A full install ends at the maximum; one stopped at the saver leaves the bar at 0.
    QCOMPARE(s.position, lastCall < 0 ? maximum : 0);
    // The soundtrack box is off after the install even when it was usable before.
    QVERIFY(!s.install && !s.cancel && s.finish && !s.progress && !s.soundtrack && s.readMe);
    QVERIFY(!s.waitCursor);
    QVERIFY(Find<QPushButton>(&dialog, "finish")->isDefault());
    // Installing does not close the dialog; Finish still has to be pressed.
    QVERIFY(dialog.isVisible());
}

// Puts a shell script named xdg-open first on PATH that appends its arguments to a log. It then
// runs Install and Finish with the ReadMe box off and on, and checks that only the checked pass
// opened a page.
void InstallDialogTest::finishOpensTheReadMeOnlyWhenAsked() {
    // A stand-in opener that notes what it is given.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("opened"));
    const QString opener = dir.filePath(QStringLiteral("xdg-open"));
    QFile script(opener);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // "$*" joins all arguments into one line, so each opening adds exactly one line to the log.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.toUtf8() + "'\n");
    script.close();
    // Owner read, write and execute; the execute bit lets the dialog run it.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Prepended, so this script is found before any other xdg-open.
    qputenv("PATH", dir.path().toUtf8() + ":" + qgetenv("PATH"));

    for (bool open : {false, true}) {
        CStandInActions actions;
        // A different document folder per pass lets the log tell the passes apart.
        actions.documentDir = open ? QStringLiteral("/opened/") : QStringLiteral("/not opened/");
        CInstallDialog dialog(actions);
        actions.dialog = &dialog;
        dialog.show();
        QTest::mouseClick(Find<QPushButton>(&dialog, "install"), Qt::LeftButton);
        // The box may still be changed after the install.
        Find<QCheckBox>(&dialog, "readMe")->setChecked(open);
        QTest::mouseClick(Find<QPushButton>(&dialog, "finish"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }
    // The opener runs on its own; the unchecked Finish came first, so its
    // line would be there by the time the checked one's is.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
    QFile opened(log);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    // Exactly one line, from the checked pass: the unchecked pass never ran the opener.
    QCOMPARE(opened.readAll(), QByteArray("/opened/Vexa Saver ReadMe.html\n"));

    // An opener that finds no browser (xdg-open's status 3), and none at all:
    // a word that says where the page is, then the end.
    const QByteArray path = qgetenv("PATH");
    // First an opener that exits with 3, then none at all: the empty text leaves the script
    // removed and not written again.
    for (const char* failing : {"#!/bin/sh\nexit 3\n", ""}) {
        QFile::remove(opener);
        if (*failing) {
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(failing);
            script.close();
            // Read and execute only this time.
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        // PATH is now the temporary folder alone, so no other xdg-open can be found.
        qputenv("PATH", dir.path().toUtf8());
        CStandInActions actions;
        actions.documentDir = QStringLiteral("/unopened/");
        CInstallDialog dialog(actions);
        actions.dialog = &dialog;
        dialog.show();
        QTest::mouseClick(Find<QPushButton>(&dialog, "install"), Qt::LeftButton);
        QString said;
        // Finish raises a modal message box whose event loop keeps mouseClick from returning. The
        // 10 ms timer fires inside that loop, records the box's text and closes the box, so the
        // click can return.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            said = box->text();
            box->close();
        });
        poll.start(10);
        QTest::mouseClick(Find<QPushButton>(&dialog, "finish"), Qt::LeftButton);
        poll.stop();
        // The message gives the full ReadMe path, so the page can be opened by hand.
        QCOMPARE(said, QStringLiteral("No program here opens the ReadMe page. Open it in a web "
                                      "browser:\n/unopened/Vexa Saver ReadMe.html"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }
    // Restores PATH for anything run after this test.
    qputenv("PATH", path);
}

// Cancel before installing rejects the dialog and calls no action.
void InstallDialogTest::cancelEndsWithoutInstalling() {
    CStandInActions actions;
    CInstallDialog dialog(actions);
    actions.dialog = &dialog;
    dialog.show();
    QTest::mouseClick(Find<QPushButton>(&dialog, "cancel"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QVERIFY(actions.calls.isEmpty());
}

// QTEST_MAIN creates the QApplication that the widgets and the override cursor need.
QTEST_MAIN(InstallDialogTest)
#include "InstallDialogTest.moc"
