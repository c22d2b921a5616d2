#pragma once

#include <QDialog>

#include <memory>

#include "StaticLink.h"

namespace Ui {
class ConfigDialog;
}

// The settings menu: opens the Play List, Particle Systems and Hardware
// dialogs, the ReadMe page and the About box, and resets every setting.
// It edits nothing itself; OK and closing store nothing.
class CConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit CConfigDialog(QWidget* parent = nullptr);
    ~CConfigDialog() override;

    // How the ReadMe page and the site link are opened (the desktop's
    // opener unless replaced).
    void SetOpener(CStaticLink::Opener opener);

    void OnPlayList();
    void OnSystems();
    void OnHardware();
    void OnReadMe();
    void OnAbout();
    void OnResetSettings();

private:
    std::unique_ptr<Ui::ConfigDialog> m_ui;
    CStaticLink::Opener m_open;
};
