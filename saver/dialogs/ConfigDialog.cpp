#include "ConfigDialog.h"

#include <QFileInfo>
#include <QPixmap>

#include "AboutDialog.h"
#include "DialogSupport.h"
#include "HardwareDialog.h"
#include "PlayListDialog.h"
#include "Settings.h"
#include "ShellOpen.h"
#include "SystemsDialog.h"
#include "ui_ConfigDialog.h"

namespace {

template <class Dialog>
void RunModal(QWidget* parent) {
    Dialog dialog(parent);
    dialog.exec();
}

}  // namespace

CConfigDialog::CConfigDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ConfigDialog>()), m_open(vexa::OpenWithDesktop) {
    m_ui->setupUi(this);
    m_ui->picture->setPixmap(QPixmap(QStringLiteral(":/bitmaps/162.bmp")));
    m_ui->siteLink->setText(QStringLiteral(VEXA_SITE_URL));
    connect(m_ui->playListButton, &QPushButton::clicked, this, &CConfigDialog::OnPlayList);
    connect(m_ui->systemsButton, &QPushButton::clicked, this, &CConfigDialog::OnSystems);
    connect(m_ui->hardwareButton, &QPushButton::clicked, this, &CConfigDialog::OnHardware);
    connect(m_ui->readMeButton, &QPushButton::clicked, this, &CConfigDialog::OnReadMe);
    connect(m_ui->aboutButton, &QPushButton::clicked, this, &CConfigDialog::OnAbout);
    connect(m_ui->resetButton, &QPushButton::clicked, this, &CConfigDialog::OnResetSettings);
}

CConfigDialog::~CConfigDialog() = default;

void CConfigDialog::SetOpener(CStaticLink::Opener opener) {
    m_open = opener;
    m_ui->siteLink->SetOpener(std::move(opener));
}

// Each dialog stores its own changes on OK; its result is not needed here.
void CConfigDialog::OnPlayList() { RunModal<CPlayListDialog>(this); }
void CConfigDialog::OnSystems() { RunModal<CSystemsDialog>(this); }
void CConfigDialog::OnHardware() { RunModal<CHardwareDialog>(this); }

void CConfigDialog::OnAbout() {
    CAboutDialog about(this);
    about.SetOpener(m_open);
    about.exec();
}

void CConfigDialog::OnReadMe() {
    Settings settings;
    settings.Load(true);
    const std::string page = settings.WindowsDir + "Vexa Saver ReadMe.html";
    // A page that is not there is no error: the opener would only complain.
    if (!QFileInfo(QString::fromStdString(page)).isFile()) return;
    if (m_open) m_open(page);
}

void CConfigDialog::OnResetSettings() {
    Settings settings;
    if (!settings.ResetSettings()) vexa::ReportSaveFailure(this);
}
