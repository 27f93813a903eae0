// Settings files and setting groups: the four buttons of the main window that keep the unit's
// configuration outside the unit.
#include "app/MainFrame.h"

namespace q5 {

void MainFrame::OnLoadGroup() {}

void MainFrame::OnSaveGroup() {}

void MainFrame::OnLoadSettingsFile() {}

void MainFrame::OnSaveSettingsFile() {}

}  // namespace q5
