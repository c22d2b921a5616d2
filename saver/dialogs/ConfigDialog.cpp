/*
 * Runs the settings menu. The constructor wires each button to a slot. Sub-dialogs run modally,
 * and any failure is reported in a box whose text can be selected. The preview is started through
 * m_start, while the ReadMe page, the site link and the About box's link are opened through
 * m_open; both can be replaced after construction.
 */
#include "ConfigDialog.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>

#include "AboutDialog.h"
#include "DialogSupport.h"
#include "Directories.h"
#include "HardwareDialog.h"
#include "PlayListDialog.h"
#include "Settings.h"
#include "ShellOpen.h"
#include "SystemsDialog.h"
#include "ui_ConfigDialog.h"

namespace {

template <class Dialog>
void RunModal(QWidget* parent) {
    // The dialog lives on the stack and is destroyed as soon as exec returns.
    Dialog dialog(parent);
    dialog.exec();
}

bool StartOnItsOwn(const std::vector<std::string>& argv) {
    // Any outcome StartProgram reports other than Failed counts as started.
    return vexa::StartProgram(argv)->load() != vexa::OpenOutcome::Failed;
}

// A word with a path in it that the user may select and copy.
void Tell(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Vexa Saver"), text, QMessageBox::Ok,
                    parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

}  // namespace

CConfigDialog::CConfigDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ConfigDialog>()),
      m_open(CStaticLink::DesktopOpener()), m_start(StartOnItsOwn) {
    m_ui->setupUi(this);
    m_ui->picture->setPixmap(QPixmap(QStringLiteral(":/bitmaps/162.bmp")));
    m_ui->siteLink->setText(QStringLiteral(VEXA_SITE_URL));
    connect(m_ui->playListButton, &QPushButton::clicked, this, &CConfigDialog::OnPlayList);
    connect(m_ui->systemsButton, &QPushButton::clicked, this, &CConfigDialog::OnSystems);
    connect(m_ui->hardwareButton, &QPushButton::clicked, this, &CConfigDialog::OnHardware);
    connect(m_ui->previewButton, &QPushButton::clicked, this, &CConfigDialog::OnPreview);
    connect(m_ui->readMeButton, &QPushButton::clicked, this, &CConfigDialog::OnReadMe);
    connect(m_ui->aboutButton, &QPushButton::clicked, this, &CConfigDialog::OnAbout);
    connect(m_ui->resetButton, &QPushButton::clicked, this, &CConfigDialog::OnResetSettings);
}

CConfigDialog::~CConfigDialog() = default;

void CConfigDialog::SetOpener(CStaticLink::Opener opener) {
    // The opener is copied before it is moved, so the dialog keeps one for ReadMe and About while
    // the site link gets the other.
    m_open = opener;
    m_ui->siteLink->SetOpener(std::move(opener));
}

// Each dialog stores its own changes on OK; its result is not needed here.
void CConfigDialog::OnPlayList() { RunModal<CPlayListDialog>(this); }
void CConfigDialog::OnSystems() { RunModal<CSystemsDialog>(this); }
void CConfigDialog::OnHardware() { RunModal<CHardwareDialog>(this); }

void CConfigDialog::SetProgramStarter(ProgramStarter starter) { m_start = std::move(starter); }

std::vector<std::string> CConfigDialog::PreviewCommand() { return {vexa::ProgramPath(), "--window"}; }

void CConfigDialog::OnPreview() {
    const std::vector<std::string> command = PreviewCommand();
    // With no starter or an empty program path, nothing is started and the box is shown at once.
    if (m_start && !command.front().empty() && m_start(command)) return;
    Tell(this, QStringLiteral("Can't start the preview:\n%1 --window")
                   .arg(QFile::decodeName(QByteArray::fromStdString(command.front()))));
}

void CConfigDialog::OnAbout() {
    CAboutDialog about(this);
    // The About box's mail link opens through the same opener as the ReadMe page.
    about.SetOpener(m_open);
    about.exec();
}

void CConfigDialog::OnReadMe() {
    Settings settings;
    settings.Load(true);
    // The page's path is the settings' WindowsDir with the file name appended.
    const std::string page = settings.WindowsDir + "Vexa Saver ReadMe.html";
    const QString shown = QFile::decodeName(QByteArray::fromStdString(page));
    // Not there: the opener would only complain in a terminal nobody sees.
    if (!QFileInfo(shown).isFile()) {
        Tell(this, QStringLiteral("The ReadMe page is not installed; it would be here:\n%1")
                       .arg(shown));
        return;
    }
    // The opener may answer after the dialog is gone; QPointer turns null then, and no box is
    // shown.
    const auto failed = [self = QPointer<CConfigDialog>(this), shown] {
        if (self)
            Tell(self, QStringLiteral("No program here opens the ReadMe page. Open it in a "
                                      "web browser:\n%1")
                           .arg(shown));
    };
    // Having no opener is treated like an opener that could not open the page.
    if (!m_open) {
        failed();
        return;
    }
    // The answer may come later; only a false answer brings up the box.
    m_open(page, [failed](bool opened) {
        if (!opened) failed();
    });
}

void CConfigDialog::OnResetSettings() {
    Settings settings;
    // A failed reset is reported with the same box as a failed save.
    if (!settings.ResetSettings()) vexa::ReportSaveFailure(this);
}
