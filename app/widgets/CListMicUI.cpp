/*
 * Builds the microphone button row and forwards status and name requests to each item's
 * CButtonMicUI, which holds the status, the name and the default name; the label only shows the
 * name. The getters return -1 or an empty text when the item has no button.
 */
#include "app/widgets/CListMicUI.h"

#include <QLabel>

#include "app/widgets/CButtonMicUI.h"
#include "app/widgets/MicName.h"
#include "ui/Controls.h"

namespace q5 {
namespace {

// Two-digit zero padding: ("micpng", 5) gives "micpng05".
QString Indexed(const char* prefix, int index) {
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(index, 2, 10, QLatin1Char('0'));
}

constexpr unsigned kOneLineStyle =
    textstyle::kCenter | textstyle::kVCenter | textstyle::kSingleLine;        // 0x25
constexpr unsigned kTwoLineStyle = textstyle::kCenter | textstyle::kVCenter;  // 5

}  // namespace

CListMicUI::CListMicUI(QString skinFolder, QWidget* parent)
    : CListTileLayoutUI(std::move(skinFolder), QStringLiteral("MicList.xml"),
                        QStringLiteral("preMicTop"), parent) {
    SetCount(8);
}

// Lets the layout build a CButtonMicUI for "ButtonMic" tags; any other tag returns null here.
QWidget* CListMicUI::CreateControl(const QString& tag, QWidget* parent) {
    if (tag == QLatin1String("ButtonMic")) return new CButtonMicUI(parent);
    return nullptr;
}

CButtonMicUI* CListMicUI::Button(int index) const {
    return qobject_cast<CButtonMicUI*>(ItemControl(index, kButtonPosition));
}

bool CListMicUI::InitItem(QWidget* item, int index) {
    QWidget* button = ChildControl(item, kButtonPosition);
    QWidget* label = ChildControl(item, kLabelPosition);
    QWidget* edit = ChildControl(item, kEditPosition);
    if (button != nullptr) button->setObjectName(Indexed("micpng", index));
    if (label != nullptr) label->setObjectName(Indexed("micname", index));
    if (edit != nullptr) edit->setObjectName(Indexed("micnameedt", index));

    // The layout's label text formatted with the 1-based number becomes both the default name and
    // the shown name.
    const QString name = FormatWithNumber(GetText(label), index + 1);
    SetDefaultName(GetCount() - 1, name);
    SetName(GetCount() - 1, name);

    if (auto* mic = qobject_cast<CButtonMicUI*>(button)) {
        mic->SetState(0);
        // The button is tagged with its 0-based index.
        SetTag(mic, index);
    }
    return true;
}

bool CListMicUI::SetState(int index, int status) {
    CButtonMicUI* button = Button(index);
    return button != nullptr && button->SetState(status);
}

int CListMicUI::GetState(int index) const {
    CButtonMicUI* button = Button(index);
    return button != nullptr ? button->GetState() : -1;
}

bool CListMicUI::SetName(int index, const QString& name) {
    QWidget* label = ItemControl(index, kLabelPosition);
    CButtonMicUI* button = Button(index);
    // Also refuses when the layout puts the same control at the label and button positions.
    if (label == nullptr || button == nullptr || label == button) return false;
    const MicNameLines lines = SplitMicName(name);
    SetText(label, MicNameMarkup(lines));
    // The single-line style is used only for names that SplitMicName keeps on one line; two-line
    // names get the style without the single-line flag.
    SetTextStyle(label, lines.twoLines ? kTwoLineStyle : kOneLineStyle);
    // The button keeps the unsplit name, which is what GetName returns.
    button->SetName(name);
    return true;
}

QString CListMicUI::GetName(int index) const {
    CButtonMicUI* button = Button(index);
    return button != nullptr ? button->GetName() : QString();
}

bool CListMicUI::SetDefaultName(int index, const QString& name) {
    CButtonMicUI* button = Button(index);
    if (button == nullptr) return false;
    button->SetDefaultName(name);
    return true;
}

QString CListMicUI::GetDefaultName(int index) const {
    CButtonMicUI* button = Button(index);
    return button != nullptr ? button->GetDefaultName() : QString();
}

}  // namespace q5
