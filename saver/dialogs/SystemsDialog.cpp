/*
 * Binds ten combo boxes to ten integer fields of the settings record through a table of member
 * pointers, so loading and storing walk the same pairs. A stored value is used directly as the
 * list position, and OK writes each position back, -1 included when nothing is selected.
 * AlignGroundRow gives the ground row the Camera group's label width and margins.
 */
#include "SystemsDialog.h"

#include <QComboBox>

#include <algorithm>

#include "DialogSupport.h"
#include "ui_SystemsDialog.h"

namespace {

// A combo box member of the generated form paired with an int member of Settings, both reached
// through member pointers.
struct ListField {
    QComboBox* Ui::SystemsDialog::*list;
    int Settings::*field;
};

// In the order the lists are loaded and read.
constexpr ListField kLists[] = {
    {&Ui::SystemsDialog::cameraModeList, &Settings::CameraMode},
    {&Ui::SystemsDialog::cameraSpeedList, &Settings::CameraSpeed},
    {&Ui::SystemsDialog::groundList, &Settings::Ground},
    {&Ui::SystemsDialog::bySoundList, &Settings::SysBySound},
    {&Ui::SystemsDialog::countList, &Settings::SysCount},
    {&Ui::SystemsDialog::lifeList, &Settings::SysLife},
    {&Ui::SystemsDialog::morphSpeedList, &Settings::SysMorphSpeed},
    {&Ui::SystemsDialog::moveSpeedList, &Settings::SysMoveSpeed},
    {&Ui::SystemsDialog::morphList, &Settings::SysMorph},
    {&Ui::SystemsDialog::powerList, &Settings::SysPower},
};

}  // namespace

CSystemsDialog::CSystemsDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::SystemsDialog>()) {
    m_ui->setupUi(this);
    AlignGroundRow();
    m_settings.Load(true);
    for (const ListField& l : kLists) {
        QComboBox* list = (*m_ui).*l.list;
        const int value = m_settings.*l.field;
        // Example: a stored 7 in a list of five entries shows no selection, and OK then stores -1
        // unless the user picks one.
        list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
    }
}

CSystemsDialog::~CSystemsDialog() = default;

// "Ground plane:" stands below the Camera group but lines up with its rows:
// the same label width and the same inset as the group's contents.
void CSystemsDialog::AlignGroundRow() {
    QLabel* labels[] = {m_ui->cameraModeLabel, m_ui->cameraSpeedLabel, m_ui->groundLabel};
    int width = 0;
    for (QLabel* label : labels) width = std::max(width, label->sizeHint().width());
    for (QLabel* label : labels) label->setMinimumWidth(width);
    // Polishing first lets the style settle the group's margins, so the values read next match
    // what is drawn.
    m_ui->cameraGroup->ensurePolished();
    const QMargins frame = m_ui->cameraGroup->contentsMargins();
    const QMargins inner = m_ui->cameraRows->contentsMargins();
    // Each side's inset is the group's frame margin plus its inner layout margin; top and bottom
    // stay 0.
    m_ui->groundRow->setContentsMargins(frame.left() + inner.left(), 0,
                                        frame.right() + inner.right(), 0);
}

void CSystemsDialog::accept() {
    for (const ListField& l : kLists) m_settings.*l.field = ((*m_ui).*l.list)->currentIndex();
    if (vexa::StoreSettings(m_settings, this)) QDialog::accept();
}
