// The Hardware Settings dialog: its lists, the appended entries that stand
// for the stored values, what OK stores and that Cancel stores nothing.
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QTest>

#include <iterator>

#include "DialogTestSupport.h"
#include "HardwareDialog.h"

namespace {

// Collects every item's text in row order, so one comparison checks the entries' wording, order
// and count, appended entries included.
QStringList Entries(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
}

// The record's hardware fields, in the order the tables give them.
QList<int> HardwareFields(const Settings& s) {
    // Texture sits at index 4. everyFixedEntryStoresItsValues relies on this order when it
    // compares mid(0, 4) for the mode and mid(5, 3) for the format.
    return {s.FullScreen, s.ModeX,     s.ModeY,     s.ModeBpp,
            s.Texture,    s.SoundFreq, s.SoundBits, s.SoundChannels};
}

// Sections other than [Hardware], with values unlike the defaults. okStoresTheChoice uses them to
// see that OK writes them back as they were read; the two playlist entries are out of sorted
// order.
const QByteArray kOtherValues =
    "[Effect]\nSysCount=9\nGround=2\n"
    "[Playlist]\nSound=2\nSoundVolume=77\nSize=2\nEntry1=/music/b.xm\nEntry2=/music/a.mod\n";

}  // namespace

// Each slot builds its own CSettingsSandbox before its dialog, so every case and every data row
// reads a fresh temporary settings file.
class HardwareDialogTest : public QObject {
    Q_OBJECT
private slots:
    void listsCarryTheirEntriesInOrder();
    void loadShowsTheStoredValues_data();
    void loadShowsTheStoredValues();
    void okStoresTheChoice_data();
    void okStoresTheChoice();
    void everyFixedEntryStoresItsValues_data();
    void everyFixedEntryStoresItsValues();
    void appendedEntriesSurviveReopening();
    void cancelStoresNothing();
    void failedSaveKeepsTheDialogOpen();

private:
    // Controls are looked up by object name. If a control is renamed, findChild returns null and
    // the test dereferences it.
    QComboBox* Modes(CHardwareDialog& d) { return d.findChild<QComboBox*>("modeList"); }
    QComboBox* Formats(CHardwareDialog& d) { return d.findChild<QComboBox*>("formatList"); }
    QCheckBox* NoTexture(CHardwareDialog& d) { return d.findChild<QCheckBox*>("noTextureCheck"); }
};

void HardwareDialogTest::listsCarryTheirEntriesInOrder() {
    // The sandbox must exist before the dialog: it points the settings path at its temporary
    // folder, and the dialog reads the settings as it is built.
    CSettingsSandbox sandbox;
    sandbox.Write("[Hardware]\nFullScreen=0\n");
    CHardwareDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Hardware Settings"));
    QCOMPARE(NoTexture(dialog)->text(), QStringLiteral("No texturing (use GL_POINTS)"));
    QCOMPARE(Entries(Modes(dialog)),
             QStringList({"Default", "640*480 16bit", "800*600 16bit", "1024*768 16bit",
                          "1280*1024 16bit", "640*480 32bit", "800*600 32bit", "1024*768 32bit",
                          "1280*1024 32bit"}));
    // Only the first twelve entries are compared, because the format list also gets a thirteenth,
    // appended entry whose text comes from the stored values.
    QCOMPARE(Entries(Formats(dialog)).mid(0, 12),
             QStringList({"48000Hz 16bit Stereo", "48000Hz 16bit Mono", "44100Hz 16bit Stereo",
                          "44100Hz 16bit Mono", "22050Hz 16bit Stereo", "22050Hz 16bit Mono",
                          "22050Hz 8bit Stereo", "22050Hz 8bit Mono", "11025Hz 16bit Stereo",
                          "11025Hz 16bit Mono", "11025Hz 8bit Stereo", "11025Hz 8bit Mono"}));
}

void HardwareDialogTest::loadShowsTheStoredValues_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("modeCount");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("noTexture");

    // Appended entries have their own wording, "bits" and no "Hz", so they never read like a fixed
    // entry. A stored 800*600 32-bit mode still adds a tenth entry although "800*600 32bit" is
    // among the fixed ones. With no sound values stored, the format shows the defaults 44100, 16
    // bits, stereo.
    QTest::newRow("full screen 800x600x32")
        << QByteArray("FullScreen=1\nModeX=800\nModeY=600\nModeBpp=32\n") << 10 << "800*600 32bits"
        << "44100 16bits Stereo" << false;
    // FullScreen=0 selects "Default" and appends nothing, so the list keeps its nine fixed entries
    // even though a mode is stored.
    QTest::newRow("desktop mode") << QByteArray("FullScreen=0\nModeX=800\nModeY=600\n") << 9
                                  << "Default"
                                  << "44100 16bits Stereo" << false;
    // Any value but 0 is the current mode's entry, appended and selected.
    QTest::newRow("hand-written FullScreen 2") << QByteArray("FullScreen=2\n") << 10
                                               << "640*480 32bits"
                                               << "44100 16bits Stereo" << false;
    // A negative FullScreen counts as full screen too; the FullScreen 2 row above shows the
    // default mode 640*480 at 32 bits, since none is stored.
    QTest::newRow("hand-written FullScreen -1")
        << QByteArray("FullScreen=-1\nModeX=800\nModeY=600\nModeBpp=16\n") << 10
        << "800*600 16bits"
        << "44100 16bits Stereo" << false;
    // A mode that is not in the table, here at 24 bits, is shown as it stands.
    QTest::newRow("hand-written mode")
        << QByteArray("FullScreen=1\nModeX=1366\nModeY=768\nModeBpp=24\n") << 10
        << "1366*768 24bits"
        << "44100 16bits Stereo" << false;
    // Eight bits and one channel appear in the appended entry's own wording, not as the fixed
    // "22050Hz 8bit Mono".
    QTest::newRow("8-bit mono")
        << QByteArray("FullScreen=0\nSoundFreq=22050\nSoundBits=8\nSoundChannels=1\n") << 9
        << "Default"
        << "22050 8bits Mono" << false;
    // Six channels are shown as "Mono", yet okStoresTheChoice expects 6 to be stored back when the
    // format is left alone.
    QTest::newRow("hand-written rate, channels 6")
        << QByteArray("FullScreen=0\nSoundFreq=32000\nSoundChannels=6\n") << 9 << "Default"
        << "32000 16bits Mono" << false;
    // Only Texture=0 checks the box.
    QTest::newRow("points") << QByteArray("FullScreen=0\nTexture=0\n") << 9 << "Default"
                            << "44100 16bits Stereo" << true;
    // Texture 7 leaves the box unchecked, as textured.
    QTest::newRow("hand-written Texture 7")
        << QByteArray("FullScreen=0\nTexture=7\n") << 9 << "Default"
        << "44100 16bits Stereo" << false;
}

// Runs once per row of loadShowsTheStoredValues_data, with the row's values placed under a
// [Hardware] header.
void HardwareDialogTest::loadShowsTheStoredValues() {
    QFETCH(QByteArray, stored);
    QFETCH(int, modeCount);
    QFETCH(QString, mode);
    QFETCH(QString, format);
    QFETCH(bool, noTexture);
    CSettingsSandbox sandbox;
    sandbox.Write("[Hardware]\n" + stored);
    CHardwareDialog dialog;
    // Nine fixed mode entries, or ten when the stored mode is appended and selected.
    QCOMPARE(Modes(dialog)->count(), modeCount);
    QCOMPARE(Modes(dialog)->currentText(), mode);
    // The format always shows as the appended, selected 13th entry.
    QCOMPARE(Formats(dialog)->count(), 13);
    // Index 12 is the appended entry, after the twelve fixed formats that
    // listsCarryTheirEntriesInOrder checks.
    QCOMPARE(Formats(dialog)->currentIndex(), 12);
    QCOMPARE(Formats(dialog)->currentText(), format);
    QCOMPARE(NoTexture(dialog)->isChecked(), noTexture);
}

// Each expected list is the whole eight-field record in HardwareFields order, so a row also shows
// which fields must stay unchanged.
void HardwareDialogTest::okStoresTheChoice_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("mode");       // position to choose; -2 leaves the list alone
    QTest::addColumn<int>("format");     // the same
    QTest::addColumn<int>("noTexture");  // 0 or 1 to set the box; -1 leaves it
    QTest::addColumn<QList<int>>(
        "expected");  // FullScreen ModeX ModeY ModeBpp Texture Freq Bits Channels

    // No sound values are stored here, so rows that leave the format list alone expect the
    // defaults 44100, 16 and 2.
    const QByteArray fullScreen = "FullScreen=1\nModeX=800\nModeY=600\nModeBpp=32\n";
    // Values that no fixed entry carries, such as 12 bits and 6 channels, to show that an
    // untouched appended entry hands the stored numbers back unchanged.
    const QByteArray handWritten =
        "FullScreen=1\nModeX=1366\nModeY=768\nModeBpp=24\nSoundFreq=32000\nSoundBits=12\n"
        "SoundChannels=6\n";
    // Opening and pressing OK with no changes stores the loaded values, plus Texture 1 and the
    // default sound values.
    QTest::newRow("nothing changed")
        << fullScreen << -2 << -2 << -1 << QList<int>{1, 800, 600, 32, 1, 44100, 16, 2};
    QTest::newRow("hand-written values survive")
        << handWritten << -2 << -2 << -1 << QList<int>{1, 1366, 768, 24, 1, 32000, 12, 6};
    // Position 0, "Default", only clears FullScreen; ModeX, ModeY and ModeBpp keep 800, 600 and
    // 32.
    QTest::newRow("Default keeps the mode")
        << fullScreen << 0 << -2 << -1 << QList<int>{0, 800, 600, 32, 1, 44100, 16, 2};
    // Starting from FullScreen=0, position 1 sets FullScreen to 1 together with 640, 480 and 16.
    QTest::newRow("640*480 16bit") << QByteArray("FullScreen=0\n") << 1 << -2 << -1
                                   << QList<int>{1, 640, 480, 16, 1, 44100, 16, 2};
    QTest::newRow("1024*768 16bit")
        << fullScreen << 3 << -2 << -1 << QList<int>{1, 1024, 768, 16, 1, 44100, 16, 2};
    QTest::newRow("1280*1024 32bit")
        << fullScreen << 8 << -2 << -1 << QList<int>{1, 1280, 1024, 32, 1, 44100, 16, 2};
    // setCurrentIndex(-1) leaves both lists with no selection; the stored values then pass through
    // as if untouched.
    QTest::newRow("no mode selected")
        << handWritten << -1 << -1 << -1 << QList<int>{1, 1366, 768, 24, 1, 32000, 12, 6};
    // Picking a fixed format replaces all three sound fields, including the hand-written 12 bits
    // and 6 channels.
    QTest::newRow("48000Hz 16bit Stereo")
        << handWritten << -2 << 0 << -1 << QList<int>{1, 1366, 768, 24, 1, 48000, 16, 2};
    QTest::newRow("22050Hz 8bit Mono")
        << fullScreen << -2 << 7 << -1 << QList<int>{1, 800, 600, 32, 1, 22050, 8, 1};
    QTest::newRow("11025Hz 8bit Mono")
        << fullScreen << -2 << 11 << -1 << QList<int>{1, 800, 600, 32, 1, 11025, 8, 1};
    // Checking the box stores Texture 0; nothing else changes.
    QTest::newRow("points") << fullScreen << -2 << -2 << 1
                            << QList<int>{1, 800, 600, 32, 0, 44100, 16, 2};
    // Unchecking the box stores Texture 1. The mode fields show the defaults 640, 480 and 32
    // because none are stored.
    QTest::newRow("textured again") << QByteArray("FullScreen=0\nTexture=0\n") << -2 << -2 << 0
                                    << QList<int>{0, 640, 480, 32, 1, 44100, 16, 2};
    // A FullScreen of 2 is written back as read while its appended entry stays selected.
    QTest::newRow("hand-written FullScreen 2 is kept")
        << QByteArray("FullScreen=2\nModeX=800\nModeY=600\nModeBpp=16\n") << -2 << -2 << -1
        << QList<int>{2, 800, 600, 16, 1, 44100, 16, 2};
    // Choosing "Default" over a FullScreen of 2 stores 0, with the default mode kept.
    QTest::newRow("hand-written FullScreen 2, then Default")
        << QByteArray("FullScreen=2\n") << 0 << -2 << -1
        << QList<int>{0, 640, 480, 32, 1, 44100, 16, 2};
    // The box reads 7 as textured, and OK stores that as 1.
    QTest::newRow("hand-written Texture 7 becomes 1")
        << QByteArray("FullScreen=0\nTexture=7\n") << -2 << -2 << -1
        << QList<int>{0, 640, 480, 32, 1, 44100, 16, 2};
}

void HardwareDialogTest::okStoresTheChoice() {
    QFETCH(QByteArray, stored);
    QFETCH(int, mode);
    QFETCH(int, format);
    QFETCH(int, noTexture);
    QFETCH(QList<int>, expected);
    CSettingsSandbox sandbox;
    // kOtherValues follows the [Hardware] lines, so all sections share one file that OK has to
    // rewrite.
    sandbox.Write("[Hardware]\n" + stored + kOtherValues);
    // Read before the dialog opens, so Ground and Playlist are compared with what loading makes of
    // the text, not with the raw text.
    const Settings before = sandbox.Stored();
    CHardwareDialog dialog;
    // The widgets are changed directly and accept() is called directly, without showing the window
    // or running an event loop.
    if (mode != -2) Modes(dialog)->setCurrentIndex(mode);
    if (format != -2) Formats(dialog)->setCurrentIndex(format);
    if (noTexture >= 0) NoTexture(dialog)->setChecked(noTexture == 1);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    const Settings after = sandbox.Stored();
    // The hardware fields are compared as one list, so a single mismatch prints the whole record.
    QCOMPARE(HardwareFields(after), expected);
    // The rest of the record is written back as it was read.
    QCOMPARE(after.SysCount, 9);
    // SysCount, Sound and SoundVolume are checked against the literal values in kOtherValues.
    QCOMPARE(after.Ground, before.Ground);
    QCOMPARE(after.Sound, 2);
    QCOMPARE(after.SoundVolume, 77);
    QCOMPARE(after.Playlist, before.Playlist);
}

// Every fixed entry of both lists, from a table of the values each stands
// for: the entry's text is made from its values, so the text a user picks
// and what OK stores cannot disagree. Each row picks one mode and one
// format over a stored record that differs from both.
void HardwareDialogTest::everyFixedEntryStoresItsValues_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<QList<int>>("modeValues");  // FullScreen ModeX ModeY ModeBpp
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("formatText");
    QTest::addColumn<QList<int>>("formatValues");  // SoundFreq SoundBits SoundChannels

    struct Mode {
        int x, y, bpp;
    };
    // Listed in the order of the fixed entries after "Default", so modes[i] is mode position i +
    // 1.
    const Mode modes[] = {{640, 480, 16},  {800, 600, 16},  {1024, 768, 16}, {1280, 1024, 16},
                          {640, 480, 32},  {800, 600, 32},  {1024, 768, 32}, {1280, 1024, 32}};
    struct Format {
        int freq, bits, channels;
    };
    // In the order of the twelve fixed format entries, so formats[i] is format position i.
    const Format formats[] = {{48000, 16, 2}, {48000, 16, 1}, {44100, 16, 2}, {44100, 16, 1},
                              {22050, 16, 2}, {22050, 16, 1}, {22050, 8, 2},  {22050, 8, 1},
                              {11025, 16, 2}, {11025, 16, 1}, {11025, 8, 2},  {11025, 8, 1}};
    // The stored record's mode and format (1366 x 768 x 24, 32000 Hz 12-bit
    // 6 channels) are none of the table's, so every value is seen to change.
    // "Default" keeps the stored mode and only clears FullScreen.
    QList<QString> modeTexts = {QStringLiteral("Default")};
    // Index 0 stands for "Default": FullScreen 0 with the stored 1366 x 768 x 24 left as it was.
    QList<QList<int>> modeValues = {{0, 1366, 768, 24}};
    for (const Mode& m : modes) {
        // For {640, 480, 16} this gives "640*480 16bit", the wording listsCarryTheirEntriesInOrder
        // expects.
        modeTexts << QStringLiteral("%1*%2 %3bit").arg(m.x).arg(m.y).arg(m.bpp);
        modeValues << QList<int>{1, m.x, m.y, m.bpp};
    }
    // There are twelve rows, one per format, so every format is tried once.
    const int rows = int(std::size(formats));
    for (int i = 0; i < rows; ++i) {
        const Format& f = formats[i];
        // With nine mode positions, rows 0 to 8 take modes 0 to 8, and rows 9 to 11 wrap round to
        // modes 0 to 2. For example, row 10 pairs "640*480 16bit" with format 10, "11025Hz 8bit
        // Stereo".
        const int mode = i % modeTexts.size();
        const QString formatText = QStringLiteral("%1Hz %2bit %3")
                                       .arg(f.freq)
                                       .arg(f.bits)
                                       .arg(f.channels == 2 ? "Stereo" : "Mono");
        // The row's name joins both texts, for example "Default, 48000Hz 16bit Stereo" for row 0,
        // so a failing row names the entries it picked.
        QTest::newRow(qPrintable(modeTexts[mode] + ", " + formatText))
            << mode << modeTexts[mode] << modeValues[mode] << i << formatText
            << QList<int>{f.freq, f.bits, f.channels};
    }
}

void HardwareDialogTest::everyFixedEntryStoresItsValues() {
    QFETCH(int, mode);
    QFETCH(QString, modeText);
    QFETCH(QList<int>, modeValues);
    QFETCH(int, format);
    QFETCH(QString, formatText);
    QFETCH(QList<int>, formatValues);
    CSettingsSandbox sandbox;
    sandbox.Write(
        "[Hardware]\nFullScreen=1\nModeX=1366\nModeY=768\nModeBpp=24\nSoundFreq=32000\n"
        "SoundBits=12\nSoundChannels=6\n" +
        kOtherValues);
    CHardwareDialog dialog;
    // The texts are checked before choosing, so a list whose entries moved fails here rather than
    // storing other values.
    QCOMPARE(Modes(dialog)->itemText(mode), modeText);
    QCOMPARE(Formats(dialog)->itemText(format), formatText);
    Modes(dialog)->setCurrentIndex(mode);
    Formats(dialog)->setCurrentIndex(format);
    dialog.accept();
    const QList<int> stored = HardwareFields(sandbox.Stored());
    QCOMPARE(stored.mid(0, 4), modeValues);
    // Index 4, Texture, is skipped, because the rows leave the box as loaded.
    QCOMPARE(stored.mid(5, 3), formatValues);
}

// Each opening builds its lists afresh: one appended entry each, however often.
void HardwareDialogTest::appendedEntriesSurviveReopening() {
    CSettingsSandbox sandbox;
    // Of the sound values only the rate is stored, so the appended format reads "32000 16bits
    // Stereo", with default bits and channels.
    sandbox.Write("[Hardware]\nFullScreen=1\nModeX=800\nModeY=600\nModeBpp=32\nSoundFreq=32000\n");
    for (int opening = 0; opening < 3; ++opening) {
        // Each pass reads the file the previous pass's OK wrote, and the counts must stay at 10
        // and 13 every time.
        CHardwareDialog dialog;
        QCOMPARE(Modes(dialog)->count(), 10);
        QCOMPARE(Modes(dialog)->currentText(), QStringLiteral("800*600 32bits"));
        QCOMPARE(Formats(dialog)->count(), 13);
        QCOMPARE(Formats(dialog)->currentText(), QStringLiteral("32000 16bits Stereo"));
        dialog.accept();
    }
    // After three saves the record holds the stored mode and rate, with the defaults for Texture,
    // bits and channels.
    QCOMPARE(HardwareFields(sandbox.Stored()), (QList<int>{1, 800, 600, 32, 1, 32000, 16, 2}));
}

void HardwareDialogTest::cancelStoresNothing() {
    CSettingsSandbox sandbox;
    sandbox.Write("[Hardware]\nFullScreen=1\nModeX=800\n" + kOtherValues);
    // Raw bytes are compared, so even a rewrite with equal values would fail this test.
    const QByteArray before = sandbox.Bytes();
    CHardwareDialog dialog;
    // Every control is changed before reject(), so storing any of them would change the file.
    Modes(dialog)->setCurrentIndex(0);
    Formats(dialog)->setCurrentIndex(7);
    NoTexture(dialog)->setChecked(true);
    dialog.reject();
    QCOMPARE(sandbox.Bytes(), before);
}

// A settings file that cannot be written is said so; the choices stay on screen.
void HardwareDialogTest::failedSaveKeepsTheDialogOpen() {
    CSettingsSandbox sandbox;
    // Nothing is written first, so the dialog loads defaults. Writing is blocked only after
    // construction, so it is the save that fails.
    CHardwareDialog dialog;
    // Shown so that the final isVisible() tells whether the failed OK closed the dialog.
    dialog.show();
    sandbox.BlockWriting();
    QString text;
    // accept() shows the error box modally. It returns only after the poll in WithNextModal has
    // read the text and closed the box.
    const bool boxShown = WithNextModal([&] { dialog.accept(); },
                                        [&](QWidget* box) {
                                            text = static_cast<QMessageBox*>(box)->text();
                                            box->close();
                                        });
    QVERIFY(boxShown);
    // Only the message's first line is fixed; the reason that follows is not checked.
    QVERIFY(text.startsWith(QStringLiteral("Can't save the settings:\n")));
    QVERIFY(dialog.isVisible());
}

// Creates the application and runs every private slot, each _data slot supplying rows to the slot
// of the same name.
QTEST_MAIN(HardwareDialogTest)
#include "HardwareDialogTest.moc"
