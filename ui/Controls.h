// What every control offers the windows, whatever its Qt class: name, tag, text, text colour,
// kind and interfaces, option groups, and the few setters whose notification rules differ from
// Qt's.
//
// Notification rules (see SkinManager): Qt's own setters of check boxes, options and combo boxes
// are the toolkit's "normal selection" and notify like the operator; slider, progress and edit
// values set by the program never notify. SetSelectedSilent sets a check box or option without a
// notification.
#pragma once

#include <QRgb>
#include <QSize>
#include <QString>

#include <cstdint>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QWidget;

namespace q5 {

// Text styles of labels (the flags that the skin's label texts use).
namespace textstyle {
constexpr unsigned kLeft = 0x00;
constexpr unsigned kCenter = 0x01;
constexpr unsigned kRight = 0x02;
constexpr unsigned kVCenter = 0x04;
constexpr unsigned kBottom = 0x08;
constexpr unsigned kWordBreak = 0x10;
constexpr unsigned kSingleLine = 0x20;
constexpr unsigned kEndEllipsis = 0x8000;
}  // namespace textstyle

// The control of that object name in the tree under root (root included), or nullptr.
QWidget* FindControl(QWidget* root, const QString& name);
template <class T>
T* FindControl(QWidget* root, const QString& name) {
    return qobject_cast<T*>(FindControl(root, name));
}

// The control at a position among a container's controls (the order of the layout file).
QWidget* ChildControl(QWidget* container, int position);
int ChildControlCount(QWidget* container);

// Kind of a control: "Button", "Option", "CheckBox", "Slider", "Combo", "Edit", "Label",
// "Progress", "TileLayout", "Menu", "MenuElement", "ActiveX", "Container" ... The toolkit's own
// classes and the application's widgets name their kind and interfaces in their class info.
QString ControlKind(const QWidget* control);
// Whether the control answers to an interface name ("ButtonMic", "MenuElement", "Option" ...).
bool HasInterface(const QWidget* control, const QString& name);

std::intptr_t GetTag(const QWidget* control);
void SetTag(QWidget* control, std::intptr_t tag);

// Text as the program set it (labels keep their mark-up).
QString GetText(const QWidget* control);
void SetText(QWidget* control, const QString& text);

// Text colour as 0xAARRGGBB.
QRgb GetTextColor(const QWidget* control);
void SetTextColor(QWidget* control, QRgb argb);

unsigned GetTextStyle(const QWidget* control);
void SetTextStyle(QWidget* control, unsigned style);

// Option groups: options (and check boxes) of one group name in one window exclude each other.
// A control not (yet) in a window groups with the others under the same top-level widget.
QString GetGroup(const QWidget* control);
void SetGroup(QAbstractButton* option, const QString& group);
// The group of that name under scope (a window's root), created when missing.
QButtonGroup* OptionGroup(QWidget* scope, const QString& group);
QWidget* GroupScope(QWidget* control);

bool IsSelected(const QWidget* control);
// The toolkit's normal selection: notifies "selectchanged" when the state changes.
void SetSelected(QAbstractButton* option, bool selected);
// The same change without a notification for this control.
void SetSelectedSilent(QAbstractButton* option, bool selected);

// Combo boxes: the drop-down box's size.
void SetDropBoxSize(QComboBox* combo, QSize size);

// Edits.
void SetDigitsOnly(QLineEdit* edit, bool digitsOnly);
bool IsDigitsOnly(const QLineEdit* edit);

}  // namespace q5
