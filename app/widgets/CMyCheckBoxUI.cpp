/*
 * A check box the program can check or clear without a change notification, through
 * SetSelectedSilent.
 */
#include "app/widgets/CMyCheckBoxUI.h"

#include "ui/Controls.h"

namespace q5 {

CMyCheckBoxUI::CMyCheckBoxUI(QWidget* parent) : QCheckBox(parent) {}

void CMyCheckBoxUI::SetCheckSilent(bool checked) {
    SetSelectedSilent(this, checked);
}

}  // namespace q5
