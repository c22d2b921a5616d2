#pragma once

#include <QDialog>

#include <memory>

#include "Settings.h"

namespace Ui {
class SystemsDialog;
}

// The ten effect settings, one list each: the position in the list is the
// stored value. A value outside the list shows no selection.
class CSystemsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSystemsDialog(QWidget* parent = nullptr);
    ~CSystemsDialog() override;

    // OK: every list's position (-1 for none) into the record, then the
    // whole record stored.
    void accept() override;

private:
    void AlignGroundRow();

    std::unique_ptr<Ui::SystemsDialog> m_ui;
    Settings m_settings;
};
