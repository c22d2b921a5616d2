/*
 * Saves the settings for the dialogs; when saving fails, a warning box over the parent shows the
 * path SettingsStorePath gives.
 */
#include "DialogSupport.h"

#include <QMessageBox>
#include <QString>

#include "Settings.h"

namespace vexa {

bool StoreSettings(Settings& settings, QWidget* parent) {
    if (settings.Save()) return true;
    ReportSaveFailure(parent);
    return false;
}

void ReportSaveFailure(QWidget* parent) {
    QMessageBox::warning(parent, QStringLiteral("Vexa Saver"),
                         QStringLiteral("Can't save the settings:\n%1")
                             .arg(QString::fromStdString(SettingsStorePath())));
}

}  // namespace vexa
