// The control factory of the program's windows: the tags of the skin layouts that the toolkit
// does not create by itself. "StackWin" and "MenuElement" are compared exactly, the other tags
// without regard to case:
//   StackWin, StackWinHeader, StackWinItem, StackWinBody, Menu, MenuElement  (toolkit controls)
//   MicList (CListMicUI), MicContList (CListControlMicUI), MyCheckBox (CMyCheckBoxUI)
#pragma once

#include "ui/ControlFactory.h"

namespace q5 {

struct SettingsImage;

class CControlFactory : public IControlFactory {
public:
    // image: the settings image the microphone strips take their first names from (may be
    // null).
    explicit CControlFactory(const SettingsImage* image = nullptr) : image_(image) {}

    QWidget* CreateControl(const QString& tag, QWidget* parent) override;

private:
    const SettingsImage* image_;
};

}  // namespace q5
