/*
 * Implements the control helpers on plain Qt widgets, keeping toolkit state (tag, group, raw
 * mark-up text, text colour, text style, digits flag) in dynamic properties on each widget. A kind
 * comes from a "q5kind" class info or, failing that, from the widget's Qt class. A label with
 * mark-up shows HTML but remembers its raw text. A text colour is layered onto the widget's first
 * style sheet. Options of one group name share a QButtonGroup created under the window's root.
 */
#include "ui/Controls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaClassInfo>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>

#include "ui/Markup.h"
#include "ui/SkinManager.h"

namespace q5 {
namespace {

// Names of the dynamic properties holding toolkit state on each widget; "textstyle" is also the
// property name the skin builder reads from layouts.
const char* const kTagProperty = "tag";
const char* const kGroupProperty = "group";
const char* const kRawTextProperty = "q5Text";
const char* const kShownHtmlProperty = "q5Html";
const char* const kTextColorProperty = "q5TextColor";
const char* const kBaseSheetProperty = "q5BaseStyleSheet";
const char* const kTextStyleProperty = "textstyle";
const char* const kDigitsOnlyProperty = "q5DigitsOnly";

// indexOfClassInfo also searches base classes, so a kind declared on a base applies to subclasses;
// a missing key gives an empty string.
QString ClassInfo(const QMetaObject* meta, const char* key) {
    const int index = meta->indexOfClassInfo(key);
    return index >= 0 ? QString::fromLatin1(meta->classInfo(index).value()) : QString();
}

// Order matters: radio buttons and check boxes are also QAbstractButtons, so they are tested
// before the generic button; anything unmatched is a container.
QString StockKind(const QWidget* w) {
    if (qobject_cast<const QRadioButton*>(w)) return QStringLiteral("Option");
    if (qobject_cast<const QCheckBox*>(w)) return QStringLiteral("CheckBox");
    if (qobject_cast<const QAbstractButton*>(w)) return QStringLiteral("Button");
    if (qobject_cast<const QSlider*>(w)) return QStringLiteral("Slider");
    if (qobject_cast<const QComboBox*>(w)) return QStringLiteral("Combo");
    if (qobject_cast<const QLineEdit*>(w)) return QStringLiteral("Edit");
    if (qobject_cast<const QProgressBar*>(w)) return QStringLiteral("Progress");
    if (qobject_cast<const QLabel*>(w)) return QStringLiteral("Label");
    return QStringLiteral("Container");
}

// Interfaces a stock kind also answers to (a check box is an option is a button).
QStringList KindChain(const QString& kind) {
    if (kind == QLatin1String("CheckBox")) return {kind, "Option", "Button"};
    if (kind == QLatin1String("Option")) return {kind, "Button"};
    if (kind == QLatin1String("Label")) return {kind, "Text"};
    return {kind};
}

// Walks up from the control and takes the nearest "font0" and "font1" independently, stopping once
// both are found; one that no ancestor sets keeps its MarkupFonts default. Example: a label whose
// parent sets font1 and whose grandparent sets both gets font1 from the parent and font0 from the
// grandparent.
MarkupFonts FontsFor(const QWidget* w) {
    MarkupFonts fonts;
    bool have0 = false;
    bool have1 = false;
    for (const QWidget* p = w; p != nullptr && !(have0 && have1); p = p->parentWidget()) {
        const QVariant f0 = p->property("font0");
        const QVariant f1 = p->property("font1");
        if (!have0 && f0.isValid()) {
            fonts.font0 = f0.toString();
            have0 = true;
        }
        if (!have1 && f1.isValid()) {
            fonts.font1 = f1.toString();
            have1 = true;
        }
    }
    return fonts;
}

// When both bits are set, horizontal centre wins over right and vertical centre over bottom; kLeft
// is zero, so left and top are the fallbacks.
Qt::Alignment AlignmentOf(unsigned style) {
    Qt::Alignment a;
    if (style & textstyle::kCenter) {
        a |= Qt::AlignHCenter;
    } else if (style & textstyle::kRight) {
        a |= Qt::AlignRight;
    } else {
        a |= Qt::AlignLeft;
    }
    if (style & textstyle::kVCenter) {
        a |= Qt::AlignVCenter;
    } else if (style & textstyle::kBottom) {
        a |= Qt::AlignBottom;
    } else {
        a |= Qt::AlignTop;
    }
    return a;
}

void SetCheckedAllowingClear(QAbstractButton* b, bool checked) {
    QButtonGroup* group = b->group();
    if (!checked && group != nullptr && group->exclusive() && b->isChecked()) {
        // An exclusive group keeps one member checked; the program may still clear it.
        group->setExclusive(false);
        b->setChecked(false);
        group->setExclusive(true);
        return;
    }
    // Every other case goes through setChecked, so checking a member of an exclusive group lets
    // the group uncheck the previous member.
    b->setChecked(checked);
}

}  // namespace

// The root is tested first because findChild searches only descendants; an empty name returns
// nullptr instead of matching an unnamed widget.
QWidget* FindControl(QWidget* root, const QString& name) {
    if (root == nullptr || name.isEmpty()) return nullptr;
    if (root->objectName() == name) return root;
    return root->findChild<QWidget*>(name);
}

// Positions count direct child widgets only, in the order findChildren returns them; each call
// rebuilds that list.
QWidget* ChildControl(QWidget* container, int position) {
    if (container == nullptr || position < 0) return nullptr;
    const QList<QWidget*> children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return position < children.size() ? children[position] : nullptr;
}

int ChildControlCount(QWidget* container) {
    if (container == nullptr) return 0;
    return static_cast<int>(container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
}

// A "q5kind" class info takes precedence; otherwise the kind is guessed from the Qt class.
QString ControlKind(const QWidget* control) {
    if (control == nullptr) return {};
    const QString kind = ClassInfo(control->metaObject(), "q5kind");
    return kind.isEmpty() ? StockKind(control) : kind;
}

bool HasInterface(const QWidget* control, const QString& name) {
    if (control == nullptr) return false;
    // indexOfClassInfo also finds inherited entries, so an index below classInfoOffset belongs to
    // a base and is skipped here, to be checked when the loop reaches that base.
    for (const QMetaObject* m = control->metaObject(); m != nullptr; m = m->superClass()) {
        const int index = m->indexOfClassInfo("q5interface");
        if (index >= m->classInfoOffset() &&
            QString::fromLatin1(m->classInfo(index).value()) == name) {
            return true;
        }
    }
    // Failing an interface entry, the control answers to its kind and to its stock class's chain;
    // a QCheckBox answers to "CheckBox", "Option" and "Button" even when its q5kind differs.
    return ControlKind(control) == name || KindChain(StockKind(control)).contains(name);
}

// A control without a tag property gives 0, since an invalid QVariant converts to 0.
std::intptr_t GetTag(const QWidget* control) {
    if (control == nullptr) return 0;
    return static_cast<std::intptr_t>(control->property(kTagProperty).toLongLong());
}

void SetTag(QWidget* control, std::intptr_t tag) {
    if (control != nullptr) control->setProperty(kTagProperty, static_cast<qlonglong>(tag));
}

// A label built from mark-up returns its raw text only while it still shows exactly the HTML made
// from it; text set on the label directly since then is returned as it stands.
QString GetText(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        const QVariant shown = label->property(kShownHtmlProperty);
        if (shown.isValid() && shown.toString() == label->text()) {
            return label->property(kRawTextProperty).toString();
        }
        return label->text();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
    // Other controls keep their text in the window title, where SetText stores it.
    return control != nullptr ? control->windowTitle() : QString();
}

void SetText(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // Mark-up becomes rich text in the fonts found up the parent chain, and both the raw text
        // and its HTML are remembered for GetText; plain text switches the label to PlainText, so
        // a '<' shows literally, and forgets both.
        if (HasMarkup(text)) {
            const QString html = MarkupToHtml(text, FontsFor(label));
            label->setTextFormat(Qt::RichText);
            label->setText(html);
            label->setProperty(kRawTextProperty, text);
            label->setProperty(kShownHtmlProperty, html);
        } else {
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            label->setProperty(kRawTextProperty, QVariant());
            label->setProperty(kShownHtmlProperty, QVariant());
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (control != nullptr) {
        control->setWindowTitle(text);
    }
}

// The colour last given to SetTextColor wins; otherwise the palette colour of the control's
// foreground role.
QRgb GetTextColor(const QWidget* control) {
    if (control == nullptr) return 0;
    const QVariant v = control->property(kTextColorProperty);
    if (v.isValid()) return static_cast<QRgb>(v.toUInt());
    return control->palette().color(control->foregroundRole()).rgba();
}

void SetTextColor(QWidget* control, QRgb argb) {
    if (control == nullptr) return;
    // A style sheet rule, because the skin's style sheet would override a palette colour.
    QVariant base = control->property(kBaseSheetProperty);
    if (!base.isValid()) {
        base = control->styleSheet();
        control->setProperty(kBaseSheetProperty, base);
    }
    const QString color = QStringLiteral("color: rgba(%1, %2, %3, %4);")
                              .arg(qRed(argb))
                              .arg(qGreen(argb))
                              .arg(qBlue(argb))
                              .arg(qAlpha(argb));
    const QString baseSheet = base.toString();
    QString sheet;
    // A sheet with rule blocks gets a universal-selector rule appended; a bare declaration list
    // gets the colour after a ';'. Example: base "background: red" with 0xFFFF0000 becomes
    // "background: red;color: rgba(255, 0, 0, 255);".
    if (baseSheet.isEmpty()) {
        sheet = color;
    } else if (baseSheet.contains(QLatin1Char('{'))) {
        sheet = baseSheet + QStringLiteral("\n* { %1 }").arg(color);
    } else {
        sheet = baseSheet + QLatin1Char(';') + color;
    }
    control->setProperty(kTextColorProperty, static_cast<uint>(argb));
    control->setStyleSheet(sheet);
}

// A stored style is returned as it is; otherwise one is derived from a label's alignment and word
// wrap, starting from single line. Example: a right-aligned, vertically centred, wrapping label
// gives kRight|kVCenter|kWordBreak = 0x16; any other control gives 0x20.
unsigned GetTextStyle(const QWidget* control) {
    if (control == nullptr) return 0;
    const QVariant v = control->property(kTextStyleProperty);
    if (v.isValid()) return v.toUInt();
    unsigned style = textstyle::kSingleLine;
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        const Qt::Alignment a = label->alignment();
        if (a & Qt::AlignHCenter) style |= textstyle::kCenter;
        if (a & Qt::AlignRight) style |= textstyle::kRight;
        if (a & Qt::AlignVCenter) style |= textstyle::kVCenter;
        if (a & Qt::AlignBottom) style |= textstyle::kBottom;
        if (label->wordWrap()) style = (style & ~textstyle::kSingleLine) | textstyle::kWordBreak;
    }
    return style;
}

void SetTextStyle(QWidget* control, unsigned style) {
    if (control == nullptr) return;
    // All flags are stored, kEndEllipsis included, so GetTextStyle returns them unchanged; only
    // labels get alignment and wrapping applied.
    control->setProperty(kTextStyleProperty, style);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setAlignment(AlignmentOf(style));
        label->setWordWrap((style & textstyle::kWordBreak) != 0);
    }
}

QString GetGroup(const QWidget* control) {
    return control != nullptr ? control->property(kGroupProperty).toString() : QString();
}

// A group is found by its object name, "q5group:" plus the name, among the scope's direct
// children, so each name exists once per scope; a new one is exclusive and is owned by scope.
QButtonGroup* OptionGroup(QWidget* scope, const QString& group) {
    if (scope == nullptr || group.isEmpty()) return nullptr;
    const QString name = QStringLiteral("q5group:") + group;
    if (auto* existing = scope->findChild<QButtonGroup*>(name, Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    auto* created = new QButtonGroup(scope);
    created->setObjectName(name);
    created->setExclusive(true);
    return created;
}

// The manager's root is preferred so that all options of one window share groups; otherwise the
// top-level widget. control must not be null.
QWidget* GroupScope(QWidget* control) {
    if (SkinManager* manager = SkinManager::Of(control)) {
        if (manager->Root() != nullptr) return manager->Root();
    }
    return control->window();
}

void SetGroup(QAbstractButton* option, const QString& group) {
    if (option == nullptr) return;
    // The name is stored before anything else, and the button always leaves its old group, so an
    // empty name leaves it ungrouped.
    option->setProperty(kGroupProperty, group);
    if (QButtonGroup* old = option->group()) old->removeButton(option);
    if (group.isEmpty()) return;
    QButtonGroup* target = OptionGroup(GroupScope(option), group);
    // Joining an exclusive group that has a selected member keeps that member: the newcomer
    // is cleared quietly rather than clearing the other one behind the window's back.
    if (option->isChecked() && target->checkedButton() != nullptr) {
        const QSignalBlocker quiet(option);
        option->setChecked(false);
    }
    target->addButton(option);
}

// Only buttons can be selected; any other control, or null, gives false.
bool IsSelected(const QWidget* control) {
    auto* button = qobject_cast<const QAbstractButton*>(control);
    return button != nullptr && button->isChecked();
}

void SetSelected(QAbstractButton* option, bool selected) {
    // Nothing happens when the state already matches; otherwise the button's signals are not
    // blocked, so the change notifies.
    if (option == nullptr || option->isChecked() == selected) return;
    SetCheckedAllowingClear(option, selected);
}

void SetSelectedSilent(QAbstractButton* option, bool selected) {
    if (option == nullptr || option->isChecked() == selected) return;
    // The other members of a group are cleared by the group itself; a cleared member of a group
    // does not notify, so only this control needs to be kept quiet.
    const QSignalBlocker quiet(option);
    SetCheckedAllowingClear(option, selected);
    option->update();
}

// A zero or negative side is left unchanged. The height becomes a count of rows at the first row's
// height, at least 1 px: 200 px with 20 px rows shows 10 items; the view is also capped at that
// height.
void SetDropBoxSize(QComboBox* combo, QSize size) {
    if (combo == nullptr) return;
    if (size.width() > 0) combo->view()->setMinimumWidth(size.width());
    if (size.height() > 0) {
        const int row = qMax(1, combo->view()->sizeHintForRow(0));
        combo->setMaxVisibleItems(qMax(1, size.height() / row));
        combo->view()->setMaximumHeight(size.height());
    }
}

// The flag is kept for IsDigitsOnly; the validator accepts ASCII digits only, the empty string
// included, and is a child of the edit. Clearing the flag removes whatever validator the edit has.
void SetDigitsOnly(QLineEdit* edit, bool digitsOnly) {
    if (edit == nullptr) return;
    edit->setProperty(kDigitsOnlyProperty, digitsOnly);
    if (digitsOnly) {
        static const QRegularExpression digits(QStringLiteral("[0-9]*"));
        edit->setValidator(new QRegularExpressionValidator(digits, edit));
    } else {
        edit->setValidator(nullptr);
    }
}

bool IsDigitsOnly(const QLineEdit* edit) {
    return edit != nullptr && edit->property(kDigitsOnlyProperty).toBool();
}

}  // namespace q5
