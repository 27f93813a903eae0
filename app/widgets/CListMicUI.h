// The row of microphone buttons: one item of "MicList.xml" per microphone, holding (by
// position) the microphone button "micpngNN", its name label "micnameNN" and its name edit
// "micnameeditNN".
#pragma once

#include <QString>

#include "app/widgets/CListTileLayoutUI.h"

namespace q5 {

class CButtonMicUI;

class CListMicUI : public CListTileLayoutUI {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "MicList")
    Q_CLASSINFO("q5interface", "MicList")

public:
    static constexpr int kButtonPosition = 0;
    static constexpr int kLabelPosition = 1;
    static constexpr int kEditPosition = 2;

    explicit CListMicUI(QString skinFolder, QWidget* parent = nullptr);

    QWidget* CreateControl(const QString& tag, QWidget* parent) override;

    bool SetState(int index, int status);
    int GetState(int index) const;  // -1 when there is no such item
    bool SetName(int index, const QString& name);
    QString GetName(int index) const;
    bool SetDefaultName(int index, const QString& name);
    QString GetDefaultName(int index) const;

    CButtonMicUI* Button(int index) const;

protected:
    bool InitItem(QWidget* item, int index) override;
};

}  // namespace q5
