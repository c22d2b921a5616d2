#pragma once

#include <QDialog>

#include <memory>

#include "Settings.h"

namespace Ui {
class HardwareDialog;
}

// The display mode of the full-screen show, texturing and the sound
// device's output format. Each list entry stands for a set of values; the
// stored setting shows as an extra last entry that changes nothing.
class CHardwareDialog : public QDialog {
    Q_OBJECT
public:
    explicit CHardwareDialog(QWidget* parent = nullptr);
    ~CHardwareDialog() override;

    // OK: the chosen values into the record, then the whole record stored.
    void accept() override;

private:
    void LoadControls();
    void StoreControls();

    std::unique_ptr<Ui::HardwareDialog> m_ui;
    Settings m_settings;
};
