// The notification adapter of one window: it owns nothing of the control tree but hooks every
// control in it, turns Qt signals and events into notifications for the window, keeps the
// window's option groups and the timers set on its controls.
//
// What notifies:
//   click         a button, option or check box was clicked; a label with the property
//                 "clickable" was clicked
//   buttondown    a button was pressed
//   selectchanged an option or check box changed state (an option of a group only when it
//                 became selected); also when the program changes it with Qt's setters
//   itemselect    a combo box's selection changed, by the operator or the program (not when it
//                 only follows items being added or removed)
//   valuechanged  the operator moved a slider (never when the program sets the value)
//   textchanged   the operator edited an edit's text (never when the program sets it)
//   killfocus     a control lost the keyboard focus (not to a popup)
//   menu          the context menu was asked for on a control with a custom context menu
//   timer         a timer set with SetTimer elapsed
//   windowinit    the window was shown for the first time (sent by the window)
//   itemclick     a popup menu item was chosen (sent by CMenuUI)
//   showactivex   the animated "ActiveX" host is ready (sent by CActiveXUI)
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "ui/Notification.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSlider;
class QKeyEvent;
class QTimer;
class QWidget;

namespace q5 {

class SkinManager : public QObject {
    Q_OBJECT

public:
    explicit SkinManager(QObject* parent = nullptr);
    ~SkinManager() override;

    // Becomes the manager of the tree under root and hooks all its controls.
    void Attach(QWidget* root);
    // Hooks the controls of a subtree added later (items of lists). Safe to call twice.
    void AttachControls(QWidget* subtree);
    QWidget* Root() const { return root_; }

    // The manager of the window that holds the control, or nullptr.
    static SkinManager* Of(const QWidget* control);

    void AddNotifier(INotifyUI* notifier);
    void RemoveNotifier(INotifyUI* notifier);
    // Sees every key press before the focused control does; returning true swallows it.
    void SetKeyFilter(std::function<bool(QKeyEvent*)> filter) { keyFilter_ = std::move(filter); }

    void SendNotify(QWidget* sender, const QString& type, std::intptr_t wParam = 0,
                    std::intptr_t lParam = 0, QPoint point = {});
    void SendWindowInit();
    bool WindowInitSent() const { return windowInitSent_; }
    // Runs f after "windowinit" has been delivered (at once when it has been).
    void RunAfterWindowInit(std::function<void()> f);

    QWidget* FindControl(const QString& name) const;

    // Option groups by name (kept under the root); created when first asked for.
    QButtonGroup* Group(const QString& name);
    void JoinGroup(QAbstractButton* option, const QString& name);

    // Timers on controls: "timer" notifications with the id every period. Setting an existing
    // timer again restarts it with the new period.
    bool SetTimer(QWidget* control, int id, int periodMs);
    void KillTimer(QWidget* control, int id);
    void KillTimers(QWidget* control);
    bool HasTimer(QWidget* control, int id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Hook(QWidget* control);
    void HookButton(QAbstractButton* button);
    void HookSlider(QSlider* slider);
    void HookCombo(QComboBox* combo);
    void HookEdit(QLineEdit* edit);
    QPoint PointerFor(QWidget* control) const;

    QPointer<QWidget> root_;
    std::vector<INotifyUI*> notifiers_;
    std::function<bool(QKeyEvent*)> keyFilter_;
    std::map<std::pair<QWidget*, int>, QTimer*> timers_;
    QPoint lastPointer_;
    bool hasPointer_ = false;
    bool windowInitSent_ = false;
    std::vector<std::function<void()>> afterWindowInit_;
};

}  // namespace q5
