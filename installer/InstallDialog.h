#pragma once

#include <QDialog>
#include <QString>

#include <optional>

#include "InstallRecord.h"
#include "Registration.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// What the install steps do to the system. The dialog's tests put a stand-in
// in its place.
class CInstallActions {
public:
    virtual ~CInstallActions() = default;
    virtual bool HasSoundtrack() = 0;
    virtual InstallDirectories Directories() = 0;
    virtual bool InstallPayloadFile(const QString& path, int id, bool checkVersion) = 0;
    virtual bool SetAsDefaultSaver(const QString& path) = 0;
};

// The real ones: the embedded payload, written into this user's (or, as
// root, everyone's) directories.
// Every file and folder they write is noted in the install record, so
// that an uninstall removes exactly that.
class CSystemInstallActions : public CInstallActions {
public:
    bool HasSoundtrack() override;
    InstallDirectories Directories() override;
    bool InstallPayloadFile(const QString& path, int id, bool checkVersion) override;
    bool SetAsDefaultSaver(const QString& path) override;

private:
    std::optional<CInstallRecord> m_record;  // from Directories() on
};

// The installer's one dialog: a picture, the two choices, progress, Install,
// Cancel and Finish, and two status lines. Install writes the payload and
// registers the saver; Finish opens the ReadMe page when asked to.
class CInstallDialog : public QDialog {
    Q_OBJECT
public:
    // Outcome of the install steps.
    enum Outcome { kSuccess = 0, kFailed = 1, kProblems = 2 };

    explicit CInstallDialog(CInstallActions& actions, QWidget* parent = nullptr);

    // Finish: the ReadMe page when its box is checked, then the dialog ends.
    void accept() override;

private slots:
    void OnInstall();

private:
    void DoDataExchange();
    void SetStatus(QLabel* line, const QString& text);
    void SetProgress(int position);

    CInstallActions& m_actions;
    QCheckBox* m_soundtrack;
    QCheckBox* m_readMe;
    QPushButton* m_install;
    QLabel* m_lowerStatus;
    QLabel* m_upperStatus;
    QPushButton* m_cancel;
    QPushButton* m_finish;
    QProgressBar* m_progress;
    QString m_documentDir;  // set by the install steps; Finish finds the ReadMe there
};
