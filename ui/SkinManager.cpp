/*
 * Hooks every widget of one window's tree once and turns Qt signals and events into named
 * notifications, which SendNotify hands to each registered notifier. Attach stores the root and
 * marks it with a property, so Of can find the manager from any control by walking up its parents.
 * The event filter installed on each hooked control records the last pointer position (used as the
 * point of click notifications), runs the key filter and makes "clickable" labels behave as
 * buttons. Timers are kept per control and id, and callbacks queued before "windowinit" run right
 * after it has been delivered.
 */
#include "ui/SkinManager.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "ui/Controls.h"

namespace q5 {
namespace {

// Dynamic property names: the manager is stored on the root, the hooked flag on each control, and
// the press state on clickable labels.
const char* const kManagerProperty = "q5SkinManager";
const char* const kHookedProperty = "q5Hooked";
const char* const kClickableProperty = "clickable";
const char* const kPressedProperty = "q5Pressed";

// Controls whose inner widgets are parts of the control, not controls of the window.
bool IsInsideCompositeControl(const QWidget* w, const QWidget* root) {
    // Only ancestors strictly below the root count, so the inner editor of a combo or spin box is
    // skipped and sends no notifications of its own.
    for (const QWidget* p = w->parentWidget(); p != nullptr && p != root; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) {
            return true;
        }
    }
    return false;
}

// A button that names a group is an option of that group, which changes how its toggles are
// reported.
bool IsGrouped(const QAbstractButton* button) {
    return !GetGroup(button).isEmpty();
}

}  // namespace

SkinManager::SkinManager(QObject* parent) : QObject(parent) {}

// Clears the mark so Of no longer reaches this manager; root_ is a QPointer, so a root destroyed
// first is simply skipped.
SkinManager::~SkinManager() {
    if (root_) root_->setProperty(kManagerProperty, QVariant());
}

void SkinManager::Attach(QWidget* root) {
    root_ = root;
    // Stored as a QObject* so that Of can recover it with qobject_cast.
    root->setProperty(kManagerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    AttachControls(root);
}

void SkinManager::AttachControls(QWidget* subtree) {
    if (subtree == nullptr) return;
    Hook(subtree);
    // findChildren is recursive; the hooked flag lets a repeated call skip controls that were
    // already hooked.
    const QList<QWidget*> all = subtree->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!IsInsideCompositeControl(w, subtree)) Hook(w);
    }
}

// The nearest ancestor that carries the property wins; a value that is not a SkinManager gives
// nullptr.
SkinManager* SkinManager::Of(const QWidget* control) {
    for (const QWidget* w = control; w != nullptr; w = w->parentWidget()) {
        const QVariant v = w->property(kManagerProperty);
        if (v.isValid()) return qobject_cast<SkinManager*>(v.value<QObject*>());
    }
    return nullptr;
}

void SkinManager::AddNotifier(INotifyUI* notifier) {
    // A notifier added twice is kept once, so it is notified once per notification.
    if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end()) {
        notifiers_.push_back(notifier);
    }
}

void SkinManager::RemoveNotifier(INotifyUI* notifier) {
    notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), notifier), notifiers_.end());
}

// Every notifier receives the same Notification; wParam and lParam are passed on unchanged.
void SkinManager::SendNotify(QWidget* sender, const QString& type, std::intptr_t wParam,
                             std::intptr_t lParam, QPoint point) {
    Notification msg{type, sender, point, wParam, lParam};
    // A handler may close the window or remove notifiers; deliver to the ones present now.
    const std::vector<INotifyUI*> targets = notifiers_;
    // The QPointer becomes null if a handler destroys the manager, and delivery stops there.
    const QPointer<SkinManager> alive(this);
    for (INotifyUI* target : targets) {
        if (!alive) return;
        // A notifier removed by an earlier handler is skipped; one added during delivery is not in
        // the snapshot and first hears the next notification.
        if (std::find(notifiers_.begin(), notifiers_.end(), target) == notifiers_.end()) continue;
        target->Notify(msg);
    }
}

void SkinManager::SendWindowInit() {
    if (!root_ || windowInitSent_) return;
    // The flag is raised before sending, so a handler that calls SendWindowInit again does
    // nothing, and RunAfterWindowInit called from a handler runs its function at once.
    windowInitSent_ = true;
    SendNotify(root_, notify::kWindowInit);
    std::vector<std::function<void()>> pending;
    // Swapping empties the queue before the callbacks run, so nothing they do can change the list
    // being iterated.
    pending.swap(afterWindowInit_);
    for (auto& f : pending) f();
}

void SkinManager::RunAfterWindowInit(std::function<void()> f) {
    if (windowInitSent_) {
        f();
    } else {
        afterWindowInit_.push_back(std::move(f));
    }
}

QWidget* SkinManager::FindControl(const QString& name) const {
    return q5::FindControl(root_, name);
}

QButtonGroup* SkinManager::Group(const QString& name) {
    return OptionGroup(root_, name);
}

void SkinManager::JoinGroup(QAbstractButton* option, const QString& name) {
    // The group a control joined before its window existed may live under another scope.
    QButtonGroup* current = option->group();
    // Nothing to do when the option already sits in a group owned by the root under the same name;
    // otherwise it is assigned again through SetGroup.
    if (current != nullptr && current->parent() == root_ && GetGroup(option) == name) return;
    SetGroup(option, name);
}

bool SkinManager::SetTimer(QWidget* control, int id, int periodMs) {
    // A null control or a period of zero or less sets nothing and returns false.
    if (control == nullptr || periodMs <= 0) return false;
    const auto key = std::make_pair(control, id);
    auto it = timers_.find(key);
    if (it != timers_.end()) {
        // The same control and id restart the existing timer with the new period, keeping its
        // connection.
        it->second->start(periodMs);
        return true;
    }
    // Parented to the manager, so any timer still running is deleted with it.
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::CoarseTimer);
    // A tick that arrives after the control was destroyed sends nothing.
    const QPointer<QWidget> target(control);
    connect(timer, &QTimer::timeout, this, [this, target, id] {
        if (target) SendNotify(target, notify::kTimer, id);
    });
    // The property ensures one destroyed connection per control, however many timer ids it has;
    // the raw pointer is used only as a map key.
    if (!control->property("q5TimerWatch").toBool()) {
        control->setProperty("q5TimerWatch", true);
        connect(control, &QObject::destroyed, this, [this, control] { KillTimers(control); });
    }
    timers_.emplace(key, timer);
    timer->start(periodMs);
    return true;
}

void SkinManager::KillTimer(QWidget* control, int id) {
    auto it = timers_.find(std::make_pair(control, id));
    if (it == timers_.end()) return;
    it->second->stop();
    // deleteLater instead of delete, so a timer can be killed from within its own timeout
    // notification.
    it->second->deleteLater();
    timers_.erase(it);
}

void SkinManager::KillTimers(QWidget* control) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.first == control) {
            it->second->stop();
            it->second->deleteLater();
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool SkinManager::HasTimer(QWidget* control, int id) const {
    return timers_.count(std::make_pair(control, id)) != 0;
}

void SkinManager::Hook(QWidget* control) {
    // Without the flag a second AttachControls would connect every signal again and send each
    // notification twice.
    if (control->property(kHookedProperty).toBool()) return;
    control->setProperty(kHookedProperty, true);
    control->installEventFilter(this);

    // The checks are independent: each matching hook runs.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) HookButton(button);
    if (auto* slider = qobject_cast<QSlider*>(control)) HookSlider(slider);
    if (auto* combo = qobject_cast<QComboBox*>(control)) HookCombo(combo);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) HookEdit(edit);

    // Only the policy in force at hook time counts; a control switched to a custom context menu
    // later sends no "menu".
    if (control->contextMenuPolicy() == Qt::CustomContextMenu) {
        connect(control, &QWidget::customContextMenuRequested, this,
                [this, control](const QPoint& pos) {
                    SendNotify(control, notify::kMenu, 0, 0, control->mapToGlobal(pos));
                });
    }
}

void SkinManager::HookButton(QAbstractButton* button) {
    // In a dialog a push button would take the Return key; the windows decide about Return.
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        // Both flags are cleared so Return never triggers a push button of the dialog.
        push->setAutoDefault(false);
        push->setDefault(false);
    }
    const QString group = GetGroup(button);
    if (!group.isEmpty()) JoinGroup(button, group);

    connect(button, &QAbstractButton::clicked, this,
            [this, button] { SendNotify(button, notify::kClick, 0, 0, PointerFor(button)); });
    connect(button, &QAbstractButton::pressed, this,
            [this, button] { SendNotify(button, notify::kButtonDown, 0, 0, PointerFor(button)); });
    // Connected only when the button is checkable at hook time.
    if (button->isCheckable()) {
        connect(button, &QAbstractButton::toggled, this, [this, button](bool checked) {
            // Within a group only the newly selected member tells; the cleared one is implied.
            if (IsGrouped(button) && !checked) return;
            // Example: options A (checked) and B in one group; clicking B toggles A off (skipped)
            // and B on, giving one "selectchanged" from B with wParam 1.
            SendNotify(button, notify::kSelectChanged, checked ? 1 : 0);
        });
    }
}

void SkinManager::HookSlider(QSlider* slider) {
    // Every change the operator makes (drag, click, wheel, keys) passes through an action,
    // announced before the value is set; a change the program makes does not. The flag is
    // raised only when that action is going to change the value, so it is always consumed.
    auto pending = std::make_shared<int>(-1);
    auto armed = std::make_shared<bool>(false);
    connect(slider, &QAbstractSlider::actionTriggered, this, [slider, pending, armed](int) {
        *armed = slider->sliderPosition() != slider->value();
        *pending = slider->sliderPosition();
    });
    connect(slider, &QAbstractSlider::valueChanged, this,
            [this, slider, pending, armed](int value) {
                // Example: value 10, the operator presses Page Down, the action announces position
                // 20, so armed is true and pending is 20; valueChanged(20) then matches and is
                // sent. A later setValue(30) has no action, armed stays false, nothing is sent.
                const bool user = *armed && value == *pending;
                *armed = false;
                if (user) SendNotify(slider, notify::kValueChanged, value);
            });
}

void SkinManager::HookCombo(QComboBox* combo) {
    // Adding the first entry (or removing the selected one) moves the selection without anyone
    // choosing: that is not a selection.
    auto changingRows = std::make_shared<int>(0);
    // The previous index is kept so the notification can carry the old selection as lParam.
    auto previous = std::make_shared<int>(combo->currentIndex());
    QAbstractItemModel* model = combo->model();
    // A counter rather than a flag keeps nested or overlapping begin and end signals balanced.
    auto begin = [changingRows] { ++*changingRows; };
    auto end = [changingRows] { --*changingRows; };
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
    connect(model, &QAbstractItemModel::rowsInserted, this, end);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
    connect(model, &QAbstractItemModel::rowsRemoved, this, end);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, begin);
    connect(model, &QAbstractItemModel::modelReset, this, end);
    connect(combo, &QComboBox::currentIndexChanged, this,
            [this, combo, changingRows, previous](int index) {
                const int old = *previous;
                *previous = index;
                if (*changingRows > 0 || index < 0) return;
                SendNotify(combo, notify::kItemSelect, index, old);
            });
}

void SkinManager::HookEdit(QLineEdit* edit) {
    // textEdited is emitted only for the operator's edits, not for setText.
    connect(edit, &QLineEdit::textEdited, this,
            [this, edit] { SendNotify(edit, notify::kTextChanged); });
}

QPoint SkinManager::PointerFor(QWidget* control) const {
    // Once any mouse event has been seen, its global position is used; before that the control's
    // centre in global coordinates.
    if (hasPointer_) return lastPointer_;
    return control->mapToGlobal(control->rect().center());
}

// Installed on every hooked control, so an event that climbs through several hooked widgets passes
// here once for each.
bool SkinManager::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w == nullptr) return false;
    switch (event->type()) {
        case QEvent::KeyPress: {
            // Key events climb from the focused control to its parents; look once, first.
            QWidget* focus = w->window()->focusWidget();
            // With no focus widget the window itself counts as first. Example: a key pressed in an
            // edit inside a group box is seen here with w being the edit (first) and again with w
            // being the box (not first).
            const bool first = focus != nullptr ? w == focus : w == w->window();
            if (first && keyFilter_ && keyFilter_(static_cast<QKeyEvent*>(event))) return true;
            break;
        }
        case QEvent::FocusOut: {
            const auto* fe = static_cast<QFocusEvent*>(event);
            // Focus lost to a popup such as a combo's list or a menu is not reported, nor is it
            // for controls that take no focus.
            if (fe->reason() != Qt::PopupFocusReason && w->focusPolicy() != Qt::NoFocus) {
                SendNotify(w, notify::kKillFocus);
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto* me = static_cast<QMouseEvent*>(event);
            // Recorded for presses, releases and double clicks on any hooked control, for
            // PointerFor.
            lastPointer_ = me->globalPosition().toPoint();
            hasPointer_ = true;
            // A clickable, enabled label works as a button: the press is swallowed and remembered,
            // and only a release that follows such a press is handled.
            if (me->button() == Qt::LeftButton && qobject_cast<QLabel*>(w) != nullptr &&
                w->property(kClickableProperty).toBool() && w->isEnabled()) {
                if (event->type() == QEvent::MouseButtonPress) {
                    w->setProperty(kPressedProperty, true);
                    return true;
                }
                if (event->type() == QEvent::MouseButtonRelease &&
                    w->property(kPressedProperty).toBool()) {
                    w->setProperty(kPressedProperty, false);
                    // A release outside the label cancels the click but still clears the pressed
                    // state and is swallowed.
                    if (w->rect().contains(me->position().toPoint())) {
                        SendNotify(w, notify::kClick, 0, 0, lastPointer_);
                    }
                    return true;
                }
            }
            break;
        }
        default:
            break;
    }
    return false;
}

}  // namespace q5
