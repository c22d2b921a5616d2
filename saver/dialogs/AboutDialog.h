#pragma once

#include <QDialog>
#include <QString>

#include <memory>

#include "StaticLink.h"

namespace Ui {
class AboutDialog;
}

// Version, credits and the makers' mail address as a link.
class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent = nullptr);
    ~CAboutDialog() override;

    void SetOpener(CStaticLink::Opener opener);

    // "mailto:saver@<domain>" for the site at `siteUrl` (its host without "www.").
    static QString MailAddress(const QString& siteUrl);

private:
    std::unique_ptr<Ui::AboutDialog> m_ui;
};
