#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StaticLink.h"

namespace Ui {
class ConfigDialog;
}

// The settings menu: opens the Play List, Particle Systems and Hardware
// dialogs, a preview of the show, the ReadMe page and the About box, and
// resets every setting. It edits nothing itself; OK and closing store nothing.
class CConfigDialog : public QDialog {
    Q_OBJECT
public:
    // Starts a program on its own (argv[0] and its arguments); false when
    // it cannot be started.
    using ProgramStarter = std::function<bool(const std::vector<std::string>& argv)>;

    explicit CConfigDialog(QWidget* parent = nullptr);
    ~CConfigDialog() override;

    // How the ReadMe page and the site link are opened (the desktop's
    // opener unless replaced).
    void SetOpener(CStaticLink::Opener opener);
    // How the preview is started (on its own, not waited for, unless replaced).
    void SetProgramStarter(ProgramStarter starter);
    // The preview: this very program's show in a window of its own, with
    // the settings as they are stored; a key closes it.
    static std::vector<std::string> PreviewCommand();

    void OnPlayList();
    void OnSystems();
    void OnHardware();
    void OnPreview();
    // The ReadMe page through the opener; where it cannot be opened (or is
    // not there), a word that says where it is.
    void OnReadMe();
    void OnAbout();
    void OnResetSettings();

private:
    std::unique_ptr<Ui::ConfigDialog> m_ui;
    CStaticLink::Opener m_open;
    ProgramStarter m_start;
};
