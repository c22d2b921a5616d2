// The Particle Systems dialog: ten lists whose position is the stored value.
#include <QComboBox>
#include <QLabel>
#include <QSet>
#include <QTest>

#include "DialogTestSupport.h"
#include "SystemsDialog.h"

namespace {

// One row of the table that drives every test here. Its position in `entries` is the integer the
// dialog loads and stores, so entries are compared in order and never sorted.
struct ListCase {
    const char* list;   // object name
    const char* label;  // its label's text
    const char* field;  // stored value name
    // INI section heading that the key is written under; every row uses Effect.
    const char* section;
    // Int member of Settings that is read back through sandbox.Stored() after OK, so one test body
    // checks any of the ten lists.
    int Settings::*member;
    QStringList entries;
};

// Shared by the morphing, travel and camera speed lists, so position 0 is Random in all three.
const QStringList kSpeeds = {"Random", "Slowest", "Slow", "Normal", "Quick", "of Light"};

// The order of these rows is the index carried in the "list" column of loadAndStoreEachValue_data.
const ListCase kLists[] = {
    {"countList",
     "Systems count:",
     "SysCount",
     "Effect",
     &Settings::SysCount,
     {"Random", "One", "Two", "Three", "Four", "Five"}},
    {"morphList",
     "System morphing:",
     "SysMorph",
     "Effect",
     &Settings::SysMorph,
     {"Never", "Always", "Random"}},
    {"morphSpeedList", "Morphing speed:", "SysMorphSpeed", "Effect", &Settings::SysMorphSpeed,
     kSpeeds},
    {"moveSpeedList", "Travel speed:", "SysMoveSpeed", "Effect", &Settings::SysMoveSpeed, kSpeeds},
    {"powerList",
     "Emission amount:",
     "SysPower",
     "Effect",
     &Settings::SysPower,
     {"Random", "Lowest", "Low", "Middle", "High", "Highest"}},
    {"lifeList",
     "Particle life time:",
     "SysLife",
     "Effect",
     &Settings::SysLife,
     {"Random", "Shortest", "Short", "Middle", "Long", "Longest"}},
    {"bySoundList",
     "Sync. with sound:",
     "SysBySound",
     "Effect",
     &Settings::SysBySound,
     {"Never", "All", "Life", "Power", "All (all)", "Life (all)", "Power (all)"}},
    {"cameraModeList",
     "Camera mode:",
     "CameraMode",
     "Effect",
     &Settings::CameraMode,
     {"Fixed", "Switching", "Fly around", "Random"}},
    {"cameraSpeedList", "Camera speed:", "CameraSpeed", "Effect", &Settings::CameraSpeed, kSpeeds},
    {"groundList",
     "Ground plane:",
     "Ground",
     "Effect",
     &Settings::Ground,
     {"Never", "Always", "Random"}},
};

}  // namespace

class SystemsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void listsCarryTheirEntriesInOrder();
    void labelsAndListsLineUp();
    void loadAndStoreEachValue_data();
    void loadAndStoreEachValue();
    void okRewritesTheWholeRecord();
    void cancelStoresNothing();
};

void SystemsDialogTest::listsCarryTheirEntriesInOrder() {
    CSettingsSandbox sandbox;
    CSystemsDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Particle Systems"));
    for (const ListCase& c : kLists) {
        auto* list = dialog.findChild<QComboBox*>(c.list);
        QVERIFY2(list, c.list);
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
        QCOMPARE(texts, c.entries);
        // The label's object name comes from the list's: countList becomes countLabel.
        auto* label = dialog.findChild<QLabel*>(QString(c.list).replace("List", "Label"));
        QCOMPARE(label->text(), QString(c.label));
    }
}

// Labels stand right-aligned before their lists, the lists in one column:
// on the left in the Systems group, on the right the two camera lists and,
// below their group, the ground list.
void SystemsDialogTest::labelsAndListsLineUp() {
    CSettingsSandbox sandbox;
    CSystemsDialog dialog;
    // Positions from mapTo are only laid out once the window is shown and exposed, so the geometry
    // checks wait for that.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // For one column group, each label must end left of its list. Collecting the edges into sets
    // and requiring a size of 1 proves that all labels end at one x and all lists start at one x.
    const auto edges = [&](std::initializer_list<const char*> lists) {
        QSet<int> labelRights, listLefts;
        for (const char* name : lists) {
            auto* list = dialog.findChild<QComboBox*>(name);
            auto* label = dialog.findChild<QLabel*>(QString(name).replace("List", "Label"));
            labelRights << label->mapTo(&dialog, QPoint(label->width(), 0)).x();
            listLefts << list->mapTo(&dialog, QPoint(0, 0)).x();
            QVERIFY(label->mapTo(&dialog, QPoint(label->width(), 0)).x() <
                    list->mapTo(&dialog, QPoint(0, 0)).x());
        }
        QCOMPARE(labelRights.size(), 1);
        QCOMPARE(listLefts.size(), 1);
    };
    // The Systems group on the left.
    edges({"countList", "morphList", "morphSpeedList", "moveSpeedList", "powerList", "lifeList",
           "bySoundList"});
    // The right column: the two camera lists and the ground list below their group.
    edges({"cameraModeList", "cameraSpeedList", "groundList"});
}

// Six rows for each of the ten lists, 60 rows in all, each named after the stored field.
void SystemsDialogTest::loadAndStoreEachValue_data() {
    QTest::addColumn<int>("list");      // index into kLists
    QTest::addColumn<int>("stored");    // value written into the file
    QTest::addColumn<int>("shown");     // position selected when the dialog opens
    // -1 can't serve as the marker, because setCurrentIndex(-1) is itself a valid call that clears
    // the selection.
    QTest::addColumn<int>("choose");    // position chosen before OK; -2 chooses nothing
    QTest::addColumn<int>("expected");  // value stored by OK

    for (int i = 0; i < int(std::size(kLists)); ++i) {
        const ListCase& c = kLists[i];
        // countList has six entries, so last is 5; bySoundList has seven, so last is 6.
        const int last = int(c.entries.size()) - 1;
        const QByteArray name = c.field;
        QTest::newRow(name + " first") << i << 0 << 0 << -2 << 0;
        QTest::newRow(name + " last") << i << last << last << -2 << last;
        QTest::newRow(name + " chosen") << i << 0 << 0 << last << last;
        // Hand-written values outside the list: no selection, and OK without
        // a choice stores -1, which the show reads as its default.
        QTest::newRow(name + " 9 written by hand") << i << 9 << -1 << -2 << -1;
        QTest::newRow(name + " -1 written by hand") << i << -1 << -1 << -2 << -1;
        // For countList, 6 is stored, so nothing is shown (-1). Position 1 is then chosen, so OK
        // stores 1.
        QTest::newRow(name + " out of the list, then chosen") << i << last + 1 << -1 << 1 << 1;
    }
}

void SystemsDialogTest::loadAndStoreEachValue() {
    QFETCH(int, list);
    QFETCH(int, stored);
    QFETCH(int, shown);
    QFETCH(int, choose);
    QFETCH(int, expected);
    const ListCase& c = kLists[list];
    CSettingsSandbox sandbox;
    // Writes a one-key file such as "[Effect]\nSysCount=9\n", so every other value is left absent.
    sandbox.Write(QByteArray("[") + c.section + "]\n" + c.field + "=" + QByteArray::number(stored) +
                  "\n");
    CSystemsDialog dialog;
    auto* combo = dialog.findChild<QComboBox*>(c.list);
    QCOMPARE(combo->currentIndex(), shown);
    if (choose != -2) combo->setCurrentIndex(choose);
    // accept() runs the OK path directly, with no user input.
    dialog.accept();
    // Applies the row's member pointer to the record read back from the file.
    QCOMPARE(sandbox.Stored().*c.member, expected);
}

// OK writes every value back, those of the other dialogs included.
void SystemsDialogTest::okRewritesTheWholeRecord() {
    CSettingsSandbox sandbox;
    // Keys from three sections, one playlist entry left empty, and an entry holding a comma, which
    // must survive as one path.
    sandbox.Write(
        "[Hardware]\nFullScreen=1\nModeX=1366\nSoundFreq=32000\n"
        "[Effect]\nSysCount=4\nCameraMode=3\n"
        "[Playlist]\nSound=2\nSoundVolume=12\nCycle=0\nSize=3\n"
        "Entry1=/m/z.xm\nEntry2=\nEntry3=/m/Artist, Title.mp3\n");
    CSystemsDialog dialog;
    dialog.findChild<QComboBox*>("countList")->setCurrentIndex(1);
    dialog.accept();
    const Settings after = sandbox.Stored();
    QCOMPARE(after.SysCount, 1);
    QCOMPARE(after.CameraMode, 3);
    QCOMPARE(after.ModeX, 1366);
    QCOMPARE(after.SoundFreq, 32000);
    QCOMPARE(after.SoundVolume, 12);
    QCOMPARE(after.Cycle, 0);
    // The empty Entry2 is dropped, so two paths remain, and Size is rewritten to match.
    QCOMPARE(after.Playlist, (std::vector<std::string>{"/m/z.xm", "/m/Artist, Title.mp3"}));
    QVERIFY(sandbox.Bytes().contains("Size=2"));
}

void SystemsDialogTest::cancelStoresNothing() {
    CSettingsSandbox sandbox;
    // SysCount=9 lies outside the list, so the byte comparison also proves that cancel doesn't
    // normalise it.
    sandbox.Write("[Effect]\nSysCount=9\n");
    const QByteArray before = sandbox.Bytes();
    {
        CSystemsDialog dialog;
        for (const ListCase& c : kLists) dialog.findChild<QComboBox*>(c.list)->setCurrentIndex(1);
        dialog.reject();
    }
    QCOMPARE(sandbox.Bytes(), before);
    // With no file at all, none is made.
    CSettingsSandbox empty;
    CSystemsDialog dialog;
    dialog.reject();
    QVERIFY(!empty.Exists());
}

// Generates a main that runs every private slot as a test.
QTEST_MAIN(SystemsDialogTest)
#include "SystemsDialogTest.moc"
