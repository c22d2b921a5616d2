/*
 * Builds the About box from its generated form, fills the mail link from the site URL, and hands
 * the opener to that link.
 */
#include "AboutDialog.h"

#include <QUrl>

#include "ui_AboutDialog.h"

CAboutDialog::CAboutDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::AboutDialog>()) {
    m_ui->setupUi(this);
    m_ui->mailLink->setText(MailAddress(QStringLiteral(VEXA_SITE_URL)));
}

CAboutDialog::~CAboutDialog() = default;

void CAboutDialog::SetOpener(CStaticLink::Opener opener) {
    m_ui->mailLink->SetOpener(std::move(opener));
}

QString CAboutDialog::MailAddress(const QString& siteUrl) {
    QString domain = QUrl(siteUrl).host();
    if (domain.startsWith(QLatin1String("www."))) domain.remove(0, 4);
    return QStringLiteral("mailto:saver@") + domain;
}
