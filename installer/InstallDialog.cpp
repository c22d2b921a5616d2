#include "InstallDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "Payload.h"
#include "ShellOpen.h"

bool CSystemInstallActions::HasSoundtrack() {
    for (int id : kMelodyIds)
        if (HasPayload(id)) return true;
    return false;
}

namespace {

// The file at `path` as it stands: a replacement is a new file.
std::optional<std::pair<dev_t, ino_t>> Identity(const QString& path) {
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

}  // namespace

InstallDirectories CSystemInstallActions::Directories() {
    // A fresh account has none of the directories yet; a failure shows when
    // the first file cannot be written. The record lives in the document
    // directory, which is made (and noted) first.
    InstallDirectories dirs = FindInstallDirectories();
    m_record.emplace(dirs.document + QLatin1String(kInstallRecordFileName));
    for (const QString& dir : {dirs.document, dirs.program, dirs.library}) m_record->MakeFolder(dir);
    return dirs;
}

bool CSystemInstallActions::InstallPayloadFile(const QString& path, int id, bool checkVersion) {
    const auto before = Identity(path);
    if (!::InstallPayloadFile(path, id, checkVersion)) return false;
    // A newer file that stays in place is not this install's to remove.
    if (m_record && Identity(path) != before) m_record->NoteFile(path);
    return true;
}

bool CSystemInstallActions::SetAsDefaultSaver(const QString& path) {
    const QStringList entries = EntryFiles();
    if (m_record) {
        for (const QString& entry : entries) m_record->MakeFolder(QFileInfo(entry).path());
    }
    const bool done = ::SetAsDefaultSaver(path);
    if (m_record) {
        for (const QString& entry : entries)
            if (QFileInfo::exists(entry)) m_record->NoteFile(entry);
    }
    return done;
}

CInstallDialog::CInstallDialog(CInstallActions& actions, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_actions(actions),
      m_soundtrack(new QCheckBox(QStringLiteral("Install soundtrack ~800 Kbytes"), this)),
      m_readMe(new QCheckBox(QStringLiteral("Open \"ReadMe\" after install"), this)),
      m_install(new QPushButton(QStringLiteral("Install..."), this)),
      m_lowerStatus(new QLabel(QStringLiteral("Press \"Install\" button to continue..."), this)),
      m_upperStatus(new QLabel(QStringLiteral("This will install Vexa Screen Saver v1.1"), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_finish(new QPushButton(QStringLiteral("Finish"), this)),
      m_progress(new QProgressBar(this)) {
    setWindowTitle(QStringLiteral("Vexa Screen Saver Install"));
    m_soundtrack->setObjectName(QStringLiteral("soundtrack"));
    m_readMe->setObjectName(QStringLiteral("readMe"));
    m_install->setObjectName(QStringLiteral("install"));
    m_lowerStatus->setObjectName(QStringLiteral("lowerStatus"));
    m_upperStatus->setObjectName(QStringLiteral("upperStatus"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_finish->setObjectName(QStringLiteral("finish"));
    m_progress->setObjectName(QStringLiteral("progress"));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setPixmap(QPixmap(QStringLiteral(":/installer/160.bmp")));
    picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    m_upperStatus->setAlignment(Qt::AlignCenter);
    m_lowerStatus->setAlignment(Qt::AlignCenter);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(fontMetrics().height());
    m_progress->setEnabled(false);
    m_finish->setEnabled(false);
    m_install->setDefault(true);

    // The picture on the left with the two status lines below it; the
    // choices, progress and buttons in a column on the right, Finish at the
    // foot beside the status lines.
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(m_soundtrack);
    column->addWidget(m_readMe);
    column->addSpacing(10);
    column->addWidget(m_progress);
    column->addStretch(1);
    column->addWidget(m_install);
    column->addWidget(m_cancel);
    auto* status = new QVBoxLayout;
    status->setSpacing(2);
    status->addWidget(m_upperStatus);
    status->addWidget(m_lowerStatus);
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(10);
    grid->addWidget(picture, 0, 0);
    grid->addLayout(column, 0, 1);
    grid->addLayout(status, 1, 0);
    grid->addWidget(m_finish, 1, 1, Qt::AlignBottom);

    // Tab order as the controls stand in the window.
    setTabOrder(m_soundtrack, m_readMe);
    setTabOrder(m_readMe, m_install);
    setTabOrder(m_install, m_cancel);
    setTabOrder(m_cancel, m_finish);

    connect(m_install, &QPushButton::clicked, this, &CInstallDialog::OnInstall);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_finish, &QPushButton::clicked, this, &CInstallDialog::accept);
    DoDataExchange();
}

void CInstallDialog::DoDataExchange() {
    m_soundtrack->setChecked(true);
    m_readMe->setChecked(true);
    // A build without the soundtrack has nothing to offer in its box.
    if (!m_actions.HasSoundtrack()) {
        m_soundtrack->setChecked(false);
        m_soundtrack->setEnabled(false);
    }
}

// The steps run without returning to the event loop, so each change is
// painted at once for the user to follow.
void CInstallDialog::SetStatus(QLabel* line, const QString& text) {
    line->setText(text);
    line->repaint();
}

void CInstallDialog::SetProgress(int position) {
    m_progress->setValue(position);
    m_progress->repaint();
}

void CInstallDialog::OnInstall() {
    m_install->setEnabled(false);
    m_cancel->setEnabled(false);
    SetStatus(m_upperStatus, QStringLiteral("Installation in progress:"));
    m_progress->setRange(0, m_soundtrack->isChecked() ? 10 : 4);
    SetProgress(0);
    m_progress->setEnabled(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    const InstallDirectories dirs = m_actions.Directories();
    m_documentDir = dirs.document;
    const QString saver = dirs.program + QLatin1String(kSaverFileName);
    const QString library = dirs.library + QLatin1String(kSoundLibraryFileName);
    const QString daemon = dirs.library + QLatin1String(kDaemonFileName);
    Outcome outcome = kSuccess;

    SetStatus(m_upperStatus, QStringLiteral("check and copy vexa-saver"));
    if (!m_actions.InstallPayloadFile(saver, kPayloadSaver, true)) {
        // Without the saver nothing else is worth writing.
        outcome = kFailed;
    } else {
        // Its daemon goes with the modules, where vexa-saver --daemon looks for it.
        if (!m_actions.InstallPayloadFile(daemon, kPayloadDaemon, true)) outcome = kProblems;
        SetProgress(1);
        SetStatus(m_upperStatus, QStringLiteral("set vexa-saver as default"));
        m_actions.SetAsDefaultSaver(saver);
        SetProgress(2);

        SetStatus(m_upperStatus, QStringLiteral("check and copy sound library libvexa-sound.so"));
        if (!m_actions.InstallPayloadFile(library, kPayloadSoundLibrary, true)) outcome = kProblems;
        // The modules only some modes load sit beside the sound library:
        // the settings dialogs and the video writer.
        SetStatus(m_upperStatus, QStringLiteral("check and copy settings dialogs %1")
                                     .arg(QLatin1String(kDialogsFileName)));
        if (!m_actions.InstallPayloadFile(dirs.library + QLatin1String(kDialogsFileName),
                                          kPayloadDialogs, true))
            outcome = kProblems;
        SetStatus(m_upperStatus, QStringLiteral("check and copy video writer %1")
                                     .arg(QLatin1String(kVideoFileName)));
        if (!m_actions.InstallPayloadFile(dirs.library + QLatin1String(kVideoFileName),
                                          kPayloadVideo, true))
            outcome = kProblems;
        SetProgress(3);

        SetStatus(m_upperStatus, QStringLiteral("copy manual Vexa Saver ReadMe.html"));
        if (!m_actions.InstallPayloadFile(m_documentDir + QLatin1String(kReadMeFileName),
                                          kPayloadReadMe, false))
            outcome = kProblems;
        SetProgress(4);

        if (m_soundtrack->isChecked()) {
            for (int n = 1; n <= 6; ++n) {
                SetStatus(m_upperStatus, QStringLiteral("copy soundtrack melody %1").arg(n));
                m_actions.InstallPayloadFile(m_documentDir + QLatin1String(kMelodyFileNames[n - 1]),
                                             kMelodyIds[n - 1], false);
                SetProgress(4 + n);
            }
        }
    }

    m_soundtrack->setEnabled(false);
    m_progress->setEnabled(false);
    static const char* const kOutcomeTexts[] = {"Installation was completed successfuly.",
                                                "Installation was failed!",
                                                "Installation completed, but with problems!"};
    SetStatus(m_upperStatus, QLatin1String(kOutcomeTexts[outcome]));
    SetStatus(m_lowerStatus, QStringLiteral("Press \"Finish\" to exit..."));
    m_finish->setEnabled(true);
    // Enter now means Finish, the one button left.
    m_finish->setDefault(true);
    m_finish->setFocus();
    QApplication::restoreOverrideCursor();
}

void CInstallDialog::accept() {
    if (m_readMe->isChecked()) {
        const QString page = m_documentDir + QLatin1String(kReadMeFileName);
        // The installer ends here: it hears how the opening went (in a few
        // seconds at most) and, when it failed, says where the page is.
        std::optional<bool> opened;
        QEventLoop wait;
        vexa::OpenWithDesktop(QFile::encodeName(page).toStdString(), [&](bool ok) {
            opened = ok;
            wait.quit();
        });
        if (!opened) wait.exec();
        if (!*opened) {
            QMessageBox box(QMessageBox::Information, windowTitle(),
                            QStringLiteral("No program here opens the ReadMe page. Open it in a "
                                           "web browser:\n%1")
                                .arg(page),
                            QMessageBox::Ok, this);
            box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            box.exec();
        }
    }
    QDialog::accept();
}
