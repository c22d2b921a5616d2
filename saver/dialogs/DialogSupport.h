#pragma once

class QWidget;
struct Settings;

namespace vexa {

// Saves the whole record. When the file cannot be written the user is told
// so and false comes back, so that the dialog can stay open instead of
// losing the choices unnoticed.
bool StoreSettings(Settings& settings, QWidget* parent);

// The box that says the settings file could not be written, over `parent`.
void ReportSaveFailure(QWidget* parent);

}  // namespace vexa
