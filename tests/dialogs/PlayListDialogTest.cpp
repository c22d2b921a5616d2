// The Play List dialog: music mode, volume, Cycle and Random, and the
// sorted list of files with Add, Remove, Remove All, Default and drops.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QUrl>

#include "DialogTestSupport.h"
#include "PlayListDialog.h"
#include "Soundtrack.h"

namespace {

// The soundtrack file names. Default adds each one below the sandbox's data directory, six in all
// as the tests expect.
const auto& kDefaultNames = vexa::kSoundtrackFiles;

// Builds a [Playlist] section with Size and EntryN keys counted from 1. For example, {"/a", "/b"}
// gives "[Playlist]\nSize=2\nEntry1=/a\nEntry2=/b\n".
QByteArray PlaylistText(const QStringList& paths) {
    QByteArray text = "[Playlist]\nSize=" + QByteArray::number(paths.size()) + "\n";
    for (int i = 0; i < paths.size(); ++i)
        text += "Entry" + QByteArray::number(i + 1) + "=" + paths[i].toUtf8() + "\n";
    return text;
}

// The shown texts in row order, which is the order the dialog keeps its lines in.
QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

// Reads the list back through Settings, each path turned into a QString by fromStdString, which
// reads its bytes as UTF-8.
QStringList StoredPlaylist(const CSettingsSandbox& sandbox) {
    QStringList paths;
    for (const std::string& p : sandbox.Stored().Playlist) paths << QString::fromStdString(p);
    return paths;
}

}  // namespace

// Each slot sets up its own sandbox before any dialog. A dialog built after another one's OK reads
// what that OK stored.
class PlayListDialogTest : public QObject {
    Q_OBJECT
private slots:
    void controlsCarryTheirTexts();
    void musicVolumeAndOptions_data();
    void musicVolumeAndOptions();
    void listIsSortedWithoutRegardToCase_data();
    void listIsSortedWithoutRegardToCase();
    void removeFollowsTheSelection_data();
    void removeFollowsTheSelection();
    void removeAllEmptiesTheList();
    void defaultAddsTheSoundtrackEachTime();
    void addTakesTheChosenFiles();
    void fileDialogFiltersNameEveryKindThatPlays();
    void droppedMusicFilesAreAdded();
    void addFolderTakesEveryPlayableFileBelowIt();
    void enterAfterAListButtonIsOk();
    void longPathsAreCutInTheMiddleAndShownWhole();
    void pathsThatAreNotUtf8SurviveOk();
    void cancelStoresNothing();

private:
    // The file list is looked up by object name; the playlist checks all go through its item
    // texts.
    QListWidget* List(CPlayListDialog& d) { return d.findChild<QListWidget*>("fileList"); }
};

void PlayListDialogTest::controlsCarryTheirTexts() {
    CSettingsSandbox sandbox;
    CPlayListDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Play List"));
    // The three entries are read by position.
    auto* music = dialog.findChild<QComboBox*>("musicList");
    QCOMPARE((QStringList{music->itemText(0), music->itemText(1), music->itemText(2)}),
             (QStringList{"Disable", "Enable", "Enable 3D"}));
    // Exactly three positions, 0 to 2. musicVolumeAndOptions relies on this when a stored 5 leaves
    // nothing selected.
    QCOMPARE(music->count(), 3);
    QCOMPARE(dialog.findChild<QCheckBox*>("cycleCheck")->text(), QStringLiteral("Cycle "));
    QCOMPARE(dialog.findChild<QCheckBox*>("randomCheck")->text(), QStringLiteral("Random"));
    QStringList buttons;
    for (const char* name : {"addButton", "addFolderButton", "removeButton", "removeAllButton",
                             "defaultButton", "okButton", "cancelButton"})
        buttons << dialog.findChild<QPushButton*>(name)->text();
    QCOMPARE(buttons, (QStringList{"Add", "Add Folder...", "Remove", "Remove All", "Default",
                                   "OK", "Cancel"}));
    // The range 1 to 100 matches the clamped volumes that musicVolumeAndOptions expects.
    auto* slider = dialog.findChild<QSlider*>("volumeSlider");
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->pageStep(), 20);
    QCOMPARE(slider->singleStep(), 5);
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->tickPosition(), QSlider::NoTicks);
    // Only one line can be selected at a time, which the Remove and selection checks rely on.
    QCOMPARE(List(dialog)->selectionMode(), QAbstractItemView::SingleSelection);
}

// "shown" is read from the widgets after loading; "afterOk" is read from the file after an
// unchanged OK.
void PlayListDialogTest::musicVolumeAndOptions_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QList<int>>("shown");    // music position, slider, Cycle, Random
    QTest::addColumn<QList<int>>("afterOk");  // Sound, SoundVolume, Cycle, Random

    // An empty section gives the defaults: Enable, volume 50, Cycle and Random on.
    QTest::newRow("defaults") << QByteArray() << QList<int>{1, 50, 1, 1} << QList<int>{1, 50, 1, 1};
    QTest::newRow("off, quiet, options off")
        << QByteArray("Sound=0\nSoundVolume=1\nCycle=0\nRandom=0\n") << QList<int>{0, 1, 0, 0}
        << QList<int>{0, 1, 0, 0};
    QTest::newRow("3D, loudest") << QByteArray("Sound=2\nSoundVolume=100\n")
                                 << QList<int>{2, 100, 1, 1} << QList<int>{2, 100, 1, 1};
    // Out-of-range volumes are clamped to the slider's range, 0 to 1 and 101 to 100, and stored
    // that way.
    QTest::newRow("volume 0 shows and stores 1")
        << QByteArray("SoundVolume=0\n") << QList<int>{1, 1, 1, 1} << QList<int>{1, 1, 1, 1};
    QTest::newRow("volume 101 shows and stores 100")
        << QByteArray("SoundVolume=101\n") << QList<int>{1, 100, 1, 1} << QList<int>{1, 100, 1, 1};
    // A negative volume is clamped to 1 as well.
    QTest::newRow("volume -40 written by hand")
        << QByteArray("SoundVolume=-40\n") << QList<int>{1, 1, 1, 1} << QList<int>{1, 1, 1, 1};
    // Outside the list: no selection, and -1 stored, which plays nothing.
    QTest::newRow("music 5 written by hand")
        << QByteArray("Sound=5\n") << QList<int>{-1, 50, 1, 1} << QList<int>{-1, 50, 1, 1};
    // The player takes any value but 0 as on; the box shows it so.
    QTest::newRow("options 2 written by hand")
        << QByteArray("Cycle=2\nRandom=-1\n") << QList<int>{1, 50, 1, 1} << QList<int>{1, 50, 1, 1};
}

void PlayListDialogTest::musicVolumeAndOptions() {
    QFETCH(QByteArray, stored);
    QFETCH(QList<int>, shown);
    QFETCH(QList<int>, afterOk);
    CSettingsSandbox sandbox;
    // The row's lines go under one [Playlist] header; the defaults row writes only the header.
    sandbox.Write("[Playlist]\n" + stored);
    CPlayListDialog dialog;
    QCOMPARE((QList<int>{dialog.findChild<QComboBox*>("musicList")->currentIndex(),
                         dialog.findChild<QSlider*>("volumeSlider")->value(),
                         int(dialog.findChild<QCheckBox*>("cycleCheck")->isChecked()),
                         int(dialog.findChild<QCheckBox*>("randomCheck")->isChecked())}),
             shown);
    dialog.accept();
    const Settings s = sandbox.Stored();
    QCOMPARE((QList<int>{s.Sound, s.SoundVolume, s.Cycle, s.Random}), afterOk);

    // And every choice the other way round stores as chosen.
    CPlayListDialog again;
    // The position is chosen to differ from afterOk[0]: 0 after 2, and 2 after 1 or -1. A volume
    // of 37 matches no row.
    again.findChild<QComboBox*>("musicList")->setCurrentIndex(afterOk[0] == 2 ? 0 : 2);
    again.findChild<QSlider*>("volumeSlider")->setValue(37);
    again.findChild<QCheckBox*>("cycleCheck")->setChecked(!afterOk[2]);
    again.findChild<QCheckBox*>("randomCheck")->setChecked(!afterOk[3]);
    again.accept();
    const Settings t = sandbox.Stored();
    QCOMPARE((QList<int>{t.Sound, t.SoundVolume, t.Cycle, t.Random}),
             (QList<int>{afterOk[0] == 2 ? 0 : 2, 37, !afterOk[2], !afterOk[3]}));
}

// Each row pairs the paths as stored with the order the dialog must show.
void PlayListDialogTest::listIsSortedWithoutRegardToCase_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("reversed") << QStringList{"/m/c.xm", "/m/b.it", "/m/a.mod"}
                              << QStringList{"/m/a.mod", "/m/b.it", "/m/c.xm"};
    QTest::newRow("case does not count")
        << QStringList{"/m/b.xm", "/m/C.it", "/m/a.mod", "/M/z.mo3"}
        << QStringList{"/m/a.mod", "/m/b.xm", "/m/C.it", "/M/z.mo3"};
    // The three names are equal apart from case, and they end up with capitals first: TRACK,
    // Track, track.
    QTest::newRow("same name in two cases, either order")
        << QStringList{"/m/track.xm", "/m/Track.xm", "/m/TRACK.xm"}
        << QStringList{"/m/TRACK.xm", "/m/Track.xm", "/m/track.xm"};
    // Duplicates are kept and sort next to each other.
    QTest::newRow("duplicates kept") << QStringList{"/m/a.xm", "/m/b.xm", "/m/a.xm"}
                                     << QStringList{"/m/a.xm", "/m/a.xm", "/m/b.xm"};
    // "Artist - A" comes first because the blank after "Artist" sorts before the comma; both
    // characters stay in the stored path.
    QTest::newRow("comma and blanks in names")
        << QStringList{"/music/Artist, Title.mp3", "/music/Artist - A.mp3"}
        << QStringList{"/music/Artist - A.mp3", "/music/Artist, Title.mp3"};
}

void PlayListDialogTest::listIsSortedWithoutRegardToCase() {
    QFETCH(QStringList, stored);
    QFETCH(QStringList, shown);
    CSettingsSandbox sandbox;
    sandbox.Write(PlaylistText(stored));
    {
        CPlayListDialog dialog;
        QCOMPARE(Lines(List(dialog)), shown);
        // Nothing is selected after loading.
        QCOMPARE(List(dialog)->selectedItems().size(), 0);
        dialog.accept();
    }
    // OK stores the list in the shown, sorted order, not in the order it was read.
    QCOMPARE(StoredPlaylist(sandbox), shown);
    // Adding in any other order gives the same list.
    QStringList reversed(stored.rbegin(), stored.rend());
    // A second sandbox points the settings path at a new, empty folder, so the dialog below starts
    // with no lines.
    CSettingsSandbox other;
    CPlayListDialog dialog;
    // The chooser replaces the file dialog and answers with the stored paths reversed, which OnAdd
    // sorts in.
    dialog.SetFileChooser([&](QWidget*, const QString&, const QString&) { return reversed; });
    dialog.OnAdd();
    QCOMPARE(Lines(List(dialog)), shown);
}

void PlayListDialogTest::removeFollowsTheSelection_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("selected");  // -1: none
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("selectedAfter");

    // Each row gives how many of /a, /b and /c are stored and which row is selected before Remove.
    QTest::newRow("no selection: nothing") << 3 << -1 << QStringList{"/a", "/b", "/c"} << -1;
    QTest::newRow("first: the next one") << 3 << 0 << QStringList{"/b", "/c"} << 0;
    QTest::newRow("middle: the next one") << 3 << 1 << QStringList{"/a", "/c"} << 1;
    // Removing the last line selects the line that is now last, row 1.
    QTest::newRow("last: the new last") << 3 << 2 << QStringList{"/a", "/b"} << 1;
    QTest::newRow("only line: empty, none") << 1 << 0 << QStringList{} << -1;
}

void PlayListDialogTest::removeFollowsTheSelection() {
    QFETCH(int, lines);
    QFETCH(int, selected);
    QFETCH(QStringList, left);
    QFETCH(int, selectedAfter);
    CSettingsSandbox sandbox;
    sandbox.Write(PlaylistText(QStringList{"/a", "/b", "/c"}.mid(0, lines)));
    CPlayListDialog dialog;
    if (selected >= 0) List(dialog)->setCurrentRow(selected);
    // The click works through the button's signal without the dialog being shown.
    QTest::mouseClick(dialog.findChild<QPushButton*>("removeButton"), Qt::LeftButton);
    QCOMPARE(Lines(List(dialog)), left);
    const QList<QListWidgetItem*> now = List(dialog)->selectedItems();
    // -1 stands for no selection.
    QCOMPARE(now.isEmpty() ? -1 : List(dialog)->row(now.front()), selectedAfter);
    dialog.accept();
    QCOMPARE(StoredPlaylist(sandbox), left);
}

void PlayListDialogTest::removeAllEmptiesTheList() {
    CSettingsSandbox sandbox;
    sandbox.Write(PlaylistText({"/a", "/b", "/c"}));
    CPlayListDialog dialog;
    List(dialog)->setCurrentRow(1);
    QTest::mouseClick(dialog.findChild<QPushButton*>("removeAllButton"), Qt::LeftButton);
    QCOMPARE(List(dialog)->count(), 0);
    dialog.accept();
    // Checked in the raw file: the empty list is saved with Size=0.
    QVERIFY(sandbox.Bytes().contains("Size=0"));
    // The show then plays the soundtrack; this dialog keeps showing the list empty.
    QCOMPARE(sandbox.Stored().Playlist.size(), size_t(0));
    CPlayListDialog again;
    // A later dialog shows no lines, not the soundtrack.
    QCOMPARE(List(again)->count(), 0);
}

void PlayListDialogTest::defaultAddsTheSoundtrackEachTime() {
    CSettingsSandbox sandbox;
    // The data directory ends in '/', so dir + name is a full path.
    const QString dir = QString::fromStdString(sandbox.DataDir());
    QStringList six;
    // The expected order is the table's, which the sorted list must match.
    for (const char* name : kDefaultNames) six << dir + name;
    {
        CPlayListDialog dialog;
        // From an empty store, one click gives exactly the six soundtrack paths.
        QTest::mouseClick(dialog.findChild<QPushButton*>("defaultButton"), Qt::LeftButton);
        QCOMPARE(Lines(List(dialog)), six);
        dialog.accept();
    }
    QCOMPARE(StoredPlaylist(sandbox), six);

    // A stored list with paths at both ends; the test expects the soundtrack's paths to sort
    // between them.
    sandbox.Write(PlaylistText({"/zz/last.xm", "/aa/first.xm"}));
    CPlayListDialog dialog;
    auto* button = dialog.findChild<QPushButton*>("defaultButton");
    QTest::mouseClick(button, Qt::LeftButton);
    // Two clicks add the soundtrack twice. Duplicates sort together, so each path appears twice in
    // a row.
    QTest::mouseClick(button, Qt::LeftButton);
    QStringList twice = {"/aa/first.xm"};
    for (const QString& path : six) twice << path << path;
    twice << "/zz/last.xm";
    QCOMPARE(Lines(List(dialog)), twice);
    dialog.accept();
    QCOMPARE(StoredPlaylist(sandbox), twice);
}

void PlayListDialogTest::addTakesTheChosenFiles() {
    CSettingsSandbox sandbox;
    sandbox.Write(PlaylistText({"/m/zz.xm", "/m/bb.xm"}));
    CPlayListDialog dialog;
    QString filtersSeen;
    QStringList answer = {"/new/aa.mod", "/new/Cc.mp3"};
    int asked = 0;
    // The chooser replaces the file dialog. It counts calls, records the filter string, and
    // answers only when the dialog itself is the parent, so a wrong parent adds nothing.
    dialog.SetFileChooser([&](QWidget* parent, const QString& filters, const QString&) {
        ++asked;
        filtersSeen = filters;
        if (parent != &dialog) return QStringList{};
        return answer;
    });
    QTest::mouseClick(dialog.findChild<QPushButton*>("addButton"), Qt::LeftButton);
    QCOMPARE(asked, 1);
    // The filters arrive as one string joined with ";;", the separator Qt file dialogs use between
    // filters.
    QCOMPARE(filtersSeen, CPlayListDialog::FileFilters().join(";;"));
    QCOMPARE(Lines(List(dialog)),
             (QStringList{"/m/bb.xm", "/m/zz.xm", "/new/aa.mod", "/new/Cc.mp3"}));
    // The last line is selected, whether or not it was just added.
    QCOMPARE(List(dialog)->selectedItems().size(), 1);
    // After adding, the last line is selected: row 3, "/new/Cc.mp3".
    QCOMPARE(List(dialog)->row(List(dialog)->selectedItems().front()), 3);
    answer = {"/a/first.xm"};
    // "/a/first.xm" sorts to row 0, so the selection is now row 4. That row is still
    // "/new/Cc.mp3", not the line just added.
    dialog.OnAdd();
    QCOMPARE(List(dialog)->row(List(dialog)->selectedItems().front()), 4);
    QCOMPARE(List(dialog)->item(4)->text(), QStringLiteral("/new/Cc.mp3"));
    // A cancelled file dialog changes nothing.
    List(dialog)->setCurrentRow(1);
    answer = {};
    // An empty answer, as from a cancelled file dialog, leaves the list and the row 1 selection as
    // they were.
    dialog.OnAdd();
    QCOMPARE(List(dialog)->count(), 5);
    QCOMPARE(List(dialog)->row(List(dialog)->selectedItems().front()), 1);
    dialog.accept();
    QCOMPARE(StoredPlaylist(sandbox),
             (QStringList{"/a/first.xm", "/m/bb.xm", "/m/zz.xm", "/new/aa.mod", "/new/Cc.mp3"}));
}

void PlayListDialogTest::fileDialogFiltersNameEveryKindThatPlays() {
    // Five filters; the first gathers all seventeen patterns into one.
    const QStringList filters = CPlayListDialog::FileFilters();
    QCOMPARE(filters.size(), 5);
    QCOMPARE(filters[0],
             QStringLiteral("All supported files (*.wav *.mod *.s3m *.mtm *.xm *.it *.mo3 *.mp1 "
                            "*.mp2 *.mp3 *.mpg *.ogg *.oga *.opus *.flac *.aif *.aiff)"));
    QCOMPARE(filters[1], QStringLiteral("MPEG files (.mp1;.mp2;.mp3) (*.mp1 *.mp2 *.mp3)"));
    QCOMPARE(filters[2], QStringLiteral("Modules (.mod;.s3m;.mtm;.xm;.it;.mo3) "
                                        "(*.mod *.s3m *.mtm *.xm *.it *.mo3)"));
    QCOMPARE(filters[3], QStringLiteral("WAV files (*.wav) (*.wav)"));
    QCOMPARE(filters[4], QStringLiteral("Ogg, Opus, FLAC and AIFF files "
                                        "(.ogg;.oga;.opus;.flac;.aif;.aiff) "
                                        "(*.ogg *.oga *.opus *.flac *.aif *.aiff)"));
}

void PlayListDialogTest::droppedMusicFilesAreAdded() {
    CSettingsSandbox sandbox;
    const QString root = sandbox.Root();
    // A folder whose name ends in .xm, so the check has to go by what the path is, not only by its
    // name.
    QDir().mkpath(root + "/album.xm");  // a folder, whatever its name
    // Two music files that are never created on disk, a picture, that folder, and a remote URL.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(root + "/b.FLAC"), QUrl::fromLocalFile(root + "/cover.jpg"),
                  QUrl::fromLocalFile(root + "/album.xm"), QUrl("https://example.org/x.mp3"),
                  QUrl::fromLocalFile(root + "/a.xm")});
    CPlayListDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The list's centre in the dialog's coordinates; both events are sent to the dialog itself.
    const QPoint at = List(dialog)->mapTo(&dialog, List(dialog)->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    // Accepted because at least one URL is a local music file.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &drop);
    // Only the two music files are added, sorted in, with the case of the extension ignored. The
    // picture, the folder and the remote URL are left out.
    QCOMPARE(Lines(List(dialog)), (QStringList{root + "/a.xm", root + "/b.FLAC"}));
    // After the drop the last line, b.FLAC, is selected.
    QCOMPARE(List(dialog)->row(List(dialog)->selectedItems().front()), 1);

    // Nothing that plays: the drag is refused.
    QMimeData none;
    none.setUrls({QUrl::fromLocalFile(root + "/notes.txt")});
    QDragEnterEvent refused(at, Qt::CopyAction, &none, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so the check below cannot pass on an event that started out accepted.
    refused.setAccepted(false);
    QApplication::sendEvent(&dialog, &refused);
    QVERIFY(!refused.isAccepted());
}

// File names are bytes on Linux; one that is not UTF-8 is stored back unchanged.
// Every file the show plays, in the folders below too, sorted in as the
// list sorts; neither hidden files nor linked folders (a loop here).
void PlayListDialogTest::addFolderTakesEveryPlayableFileBelowIt() {
    CSettingsSandbox sandbox;
    sandbox.Write(PlaylistText({"/m/kept.xm"}));
    const QDir root(sandbox.Root() + "/music");
    // Music files at three depths, files of other kinds, a hidden file, and a file in a hidden
    // folder.
    for (const char* file : {"b.mp3", "Sub/A.XM", "Sub/deeper/c.flac", "notes.txt", "cover.jpg",
                             ".hidden.mp3", ".cache/d.it", "Sub/e.wav"}) {
        // Creates each file's parent folders and then an empty file; only the name matters.
        QVERIFY(root.mkpath(QFileInfo(root.filePath(file)).path()));
        QFile f(root.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Sub/loop links back to the music folder itself.
    QVERIFY(QFile::link(root.path(), root.filePath("Sub/loop")));
    // A folder with no music, for the notice below.
    QVERIFY(root.mkpath("empty"));

    CPlayListDialog dialog;
    QString answer = root.path();
    QString startedIn;
    // Records the folder the chooser starts in and answers only when the dialog is the parent.
    dialog.SetFolderChooser([&](QWidget* parent, const QString& dir) {
        startedIn = dir;
        return parent == &dialog ? answer : QString();
    });
    QTest::mouseClick(dialog.findChild<QPushButton*>("addFolderButton"), Qt::LeftButton);
    const QString r = root.path();
    // Only the four music files are taken: the hidden ones, the other kinds and the linked folder
    // are skipped. A.XM counts despite its capitals.
    QCOMPARE(Lines(List(dialog)), (QStringList{"/m/kept.xm", r + "/b.mp3", r + "/Sub/A.XM",
                                               r + "/Sub/deeper/c.flac", r + "/Sub/e.wav"}));
    // After adding, row 4, the last line, is current.
    QCOMPARE(List(dialog)->currentRow(), 4);
    // The next folder dialog opens where this one ended.
    answer = QString();
    // An empty answer adds nothing; the call only shows which folder the chooser opened in.
    dialog.OnAddFolder();
    QCOMPARE(startedIn, r);
    QCOMPARE(List(dialog)->count(), 5);
    // A folder without music says so and adds nothing.
    answer = root.filePath("empty");
    QString said;
    // The notice is modal, so the poll reads its text and closes it, which lets OnAddFolder
    // return.
    QVERIFY(WithNextModal([&] { dialog.OnAddFolder(); },
                          [&](QWidget* box) {
                              said = static_cast<QMessageBox*>(box)->text();
                              box->close();
                          }));
    // The message names the chosen folder.
    QCOMPARE(said, "No music to play in " + root.filePath("empty") + " or its folders.");
    QCOMPARE(List(dialog)->count(), 5);
}

// Enter closes with OK whichever button was pressed last: the buttons at
// the list never take the default from OK.
void PlayListDialogTest::enterAfterAListButtonIsOk() {
    // Each button gets a new sandbox and a new dialog, so the stored list reflects that button
    // alone.
    for (const char* name : {"defaultButton", "removeAllButton", "removeButton"}) {
        CSettingsSandbox sandbox;
        CPlayListDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* button = dialog.findChild<QPushButton*>(name);
        QTest::mouseClick(button, Qt::LeftButton);
        // Focus goes to the button so that Return reaches it first. With autoDefault off, the
        // button does not take the default, and Return triggers OK.
        button->setFocus();
        QVERIFY(!button->autoDefault());
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.findChild<QPushButton*>("okButton")->isDefault());
        // Default stores the six soundtrack files; Remove All, and Remove on an empty list, store
        // none.
        QCOMPARE(StoredPlaylist(sandbox).size(), name == std::string("defaultButton") ? 6 : 0);
    }
}

void PlayListDialogTest::longPathsAreCutInTheMiddleAndShownWhole() {
    CSettingsSandbox sandbox;
    // A path far wider than the list.
    const QString path = "/music/" + QString(200, 'x') + "/the end.mp3";
    sandbox.Write(PlaylistText({path}));
    CPlayListDialog dialog;
    // Middle elision keeps the start of the folder and the file name visible, while the tooltip
    // carries the whole path.
    QCOMPARE(List(dialog)->textElideMode(), Qt::ElideMiddle);
    QCOMPARE(List(dialog)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(List(dialog)->item(0)->toolTip(), path);
}

void PlayListDialogTest::pathsThatAreNotUtf8SurviveOk() {
    CSettingsSandbox sandbox;
    // The list is saved through Settings rather than written as text, so the bytes reach the file
    // as the store encodes them.
    Settings s;
    s.Load(true);
    // The escaped byte makes the first name invalid UTF-8.
    s.Playlist = {"/music/caf\xe9.xm", "/music/plain.xm"};
    QVERIFY(s.Save());
    CPlayListDialog dialog;
    // Both lines are shown, even though one name does not decode as UTF-8.
    QCOMPARE(List(dialog)->count(), 2);
    dialog.accept();
    // Compared as std::string, byte for byte, after OK rewrote the file.
    QCOMPARE(sandbox.Stored().Playlist,
             (std::vector<std::string>{"/music/caf\xe9.xm", "/music/plain.xm"}));
}

void PlayListDialogTest::cancelStoresNothing() {
    CSettingsSandbox sandbox;
    // mid(11) drops PlaylistText's eleven-character "[Playlist]\n", so its lines join the section
    // begun here. The volume of 101 would be saved as 100, so any save would change the bytes.
    sandbox.Write("[Playlist]\nSound=0\nSoundVolume=101\n" +
                  PlaylistText({"/m/a.xm", "/m/b.xm"}).mid(11));
    const QByteArray before = sandbox.Bytes();
    CPlayListDialog dialog;
    dialog.SetFileChooser(
        [](QWidget*, const QString&, const QString&) { return QStringList{"/x.xm"}; });
    // Add, Default, Remove, the slider and the music list are all changed before reject().
    dialog.OnAdd();
    dialog.OnDefault();
    List(dialog)->setCurrentRow(0);
    dialog.OnRemove();
    dialog.findChild<QSlider*>("volumeSlider")->setValue(5);
    dialog.findChild<QComboBox*>("musicList")->setCurrentIndex(2);
    dialog.reject();
    // The bytes are equal to those before, so nothing was written.
    QCOMPARE(sandbox.Bytes(), before);
}

// Creates the application and runs every private slot, each _data slot supplying rows to the slot
// of the same name.
QTEST_MAIN(PlayListDialogTest)
#include "PlayListDialogTest.moc"
