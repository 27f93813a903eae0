// Notifications: what a control tells its window when the operator (or, for selections, the
// program) works it. The window receives each one synchronously, with the sending control.
#pragma once

#include <QPoint>
#include <QString>

#include <cstdint>

class QWidget;

namespace q5 {

// The notification types. Windows compare Notification::type with these.
namespace notify {
inline const QString kWindowInit = QStringLiteral("windowinit");
inline const QString kClick = QStringLiteral("click");
inline const QString kSelectChanged = QStringLiteral("selectchanged");
inline const QString kItemSelect = QStringLiteral("itemselect");
inline const QString kValueChanged = QStringLiteral("valuechanged");
inline const QString kTextChanged = QStringLiteral("textchanged");
inline const QString kKillFocus = QStringLiteral("killfocus");
inline const QString kMenu = QStringLiteral("menu");
inline const QString kItemClick = QStringLiteral("itemclick");
inline const QString kTimer = QStringLiteral("timer");
inline const QString kButtonDown = QStringLiteral("buttondown");
inline const QString kShowActiveX = QStringLiteral("showactivex");
}  // namespace notify

// One notification.
//   selectchanged: wParam 1 when the control became selected, 0 when it was cleared
//   itemselect:    wParam the new index, lParam the previous one (-1: none)
//   valuechanged:  wParam the new value
//   timer:         wParam the timer id
//   menu, click, buttondown: point is the pointer position in screen coordinates
struct Notification {
    QString type;
    QWidget* sender = nullptr;
    QPoint point;
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// Receives the notifications of one window's controls.
class INotifyUI {
public:
    virtual void Notify(Notification& msg) = 0;

protected:
    ~INotifyUI() = default;
};

}  // namespace q5
