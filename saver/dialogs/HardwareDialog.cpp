/*
 * Fills the hardware dialog's two lists from fixed tables of display modes and sound formats,
 * loads the settings record into them and writes the choices back on OK. Each list can end with
 * one extra entry built from the stored values, which LoadControls selects, and StoreControls
 * treats any index past the fixed entries as leaving the record as it is. The fixed entries must
 * be added before LoadControls appends the stored one, since the index constants count on that
 * order.
 */
#include "HardwareDialog.h"

#include <cstdio>
#include <iterator>

#include "DialogSupport.h"
#include "ui_HardwareDialog.h"

namespace {

// The display-mode list after its first entry, "Default" (keep the desktop's mode).
struct ModeEntry {
    const char* text;
    int x, y, bpp;
};
constexpr ModeEntry kModes[] = {
    {"640*480 16bit", 640, 480, 16},   {"800*600 16bit", 800, 600, 16},
    {"1024*768 16bit", 1024, 768, 16}, {"1280*1024 16bit", 1280, 1024, 16},
    {"640*480 32bit", 640, 480, 32},   {"800*600 32bit", 800, 600, 32},
    {"1024*768 32bit", 1024, 768, 32}, {"1280*1024 32bit", 1280, 1024, 32},
};
// One for "Default" plus the 8 modes gives 9, the index where LoadControls appends the stored
// mode.
constexpr int kFixedModeEntries = 1 + static_cast<int>(std::size(kModes));

struct FormatEntry {
    const char* text;
    int freq, bits, channels;
};
constexpr FormatEntry kFormats[] = {
    {"48000Hz 16bit Stereo", 48000, 16, 2}, {"48000Hz 16bit Mono", 48000, 16, 1},
    {"44100Hz 16bit Stereo", 44100, 16, 2}, {"44100Hz 16bit Mono", 44100, 16, 1},
    {"22050Hz 16bit Stereo", 22050, 16, 2}, {"22050Hz 16bit Mono", 22050, 16, 1},
    {"22050Hz 8bit Stereo", 22050, 8, 2},   {"22050Hz 8bit Mono", 22050, 8, 1},
    {"11025Hz 16bit Stereo", 11025, 16, 2}, {"11025Hz 16bit Mono", 11025, 16, 1},
    {"11025Hz 8bit Stereo", 11025, 8, 2},   {"11025Hz 8bit Mono", 11025, 8, 1},
};
// 12 formats and no "Default" ahead of them, so the stored format's entry lands at index 12.
constexpr int kFixedFormatEntries = static_cast<int>(std::size(kFormats));

}  // namespace

CHardwareDialog::CHardwareDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::HardwareDialog>()) {
    m_ui->setupUi(this);
    m_ui->modeList->addItem(QStringLiteral("Default"));
    for (const ModeEntry& mode : kModes) m_ui->modeList->addItem(QString::fromLatin1(mode.text));
    for (const FormatEntry& format : kFormats)
        m_ui->formatList->addItem(QString::fromLatin1(format.text));
    m_settings.Load(true);
    LoadControls();
}

CHardwareDialog::~CHardwareDialog() = default;

void CHardwareDialog::LoadControls() {
    const Settings& s = m_settings;
    // Any value but 0 shows as the current mode, which OK then keeps as it
    // is (a hand-written 2 stays 2; the show switches only for 1).
    if (s.FullScreen != 0) {
        m_ui->modeList->addItem(QString::asprintf("%d*%d %dbits", s.ModeX, s.ModeY, s.ModeBpp));
        m_ui->modeList->setCurrentIndex(kFixedModeEntries);
    } else {
        // Windowed: no stored-mode entry is added, so the list holds only the fixed nine.
        m_ui->modeList->setCurrentIndex(0);
    }
    // The stored format is always appended and selected, even when it equals a fixed entry, so OK
    // with the list untouched changes no sound field; any channel count other than 2 reads Mono.
    m_ui->formatList->addItem(QString::asprintf("%d %dbits %s", s.SoundFreq, s.SoundBits,
                                                s.SoundChannels == 2 ? "Stereo" : "Mono"));
    m_ui->formatList->setCurrentIndex(kFixedFormatEntries);
    m_ui->noTextureCheck->setChecked(s.Texture == 0);
}

void CHardwareDialog::StoreControls() {
    Settings& s = m_settings;
    const int mode = m_ui->modeList->currentIndex();
    // Example: index 3 picks kModes[2], 1024*768 16bit, with FullScreen 1; index 9 (the stored
    // entry) or -1 (none) leaves FullScreen and the mode fields as loaded.
    if (mode == 0) {
        s.FullScreen = 0;
    } else if (mode > 0 && mode < kFixedModeEntries) {
        const ModeEntry& m = kModes[mode - 1];
        s.FullScreen = 1;
        s.ModeX = m.x;
        s.ModeY = m.y;
        s.ModeBpp = m.bpp;
    }
    const int format = m_ui->formatList->currentIndex();
    // Indexes 0 to 11 copy a table entry; 12, the stored entry, or -1 leaves the three sound
    // fields untouched.
    if (format >= 0 && format < kFixedFormatEntries) {
        const FormatEntry& f = kFormats[format];
        s.SoundFreq = f.freq;
        s.SoundBits = f.bits;
        s.SoundChannels = f.channels;
    }
    s.Texture = m_ui->noTextureCheck->isChecked() ? 0 : 1;
}

void CHardwareDialog::accept() {
    StoreControls();
    // The dialog closes only when storing succeeds; otherwise it stays open with the controls'
    // values already in m_settings.
    if (vexa::StoreSettings(m_settings, this)) QDialog::accept();
}
