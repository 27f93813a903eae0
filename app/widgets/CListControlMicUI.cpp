/*
 * Builds and drives the microphone control strips. InitItem names each strip's controls with a
 * two-digit index, groups the option buttons, fills the priority combo and limits the delay edit.
 * It then sets neutral defaults through the same setters the window uses later. Each setter finds
 * the strip by index, checks the value's range and then writes the control. SetState turns a
 * status bit set into one mode option and, where the status calls for it, one power option.
 */
#include "app/widgets/CListControlMicUI.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

#include "app/widgets/CButtonMicUI.h"
#include "app/widgets/MicName.h"
#include "platform/CodePage.h"
#include "protocol/SettingsImage.h"
#include "ui/Controls.h"

namespace q5 {
namespace {

// Both level sliders run from 0 to 63, and SetLevel refuses any value outside that range.
constexpr int kLevelMax = 63;
constexpr int kPriorityMax = 8;
constexpr int kDelayMax = 999;
constexpr int kDelayDigits = 3;
constexpr int kDropBoxHeight = 300;

// Zero-padded to at least two digits: ("micvolc", 3) gives "micvolc03", and index 12 gives
// "micvolc12".
QString Indexed(const QString& prefix, int index) {
    return QStringLiteral("%1%2").arg(prefix).arg(index, 2, 10, QLatin1Char('0'));
}

void Name(QWidget* control, const QString& prefix, int index) {
    if (control != nullptr) control->setObjectName(Indexed(prefix, index));
}

// Only button controls get a group; any other control at the position is left alone.
void Group(QWidget* control, const QString& prefix, int index) {
    if (auto* option = qobject_cast<QAbstractButton*>(control)) {
        SetGroup(option, Indexed(prefix, index));
    }
}

}  // namespace

CListControlMicUI::CListControlMicUI(QString skinFolder, const SettingsImage* image,
                                     QWidget* parent)
    : CListTileLayoutUI(std::move(skinFolder), QStringLiteral("MicContList.xml"),
                        QStringLiteral("preMicCont"), parent),
      image_(image) {
    SetCount(8);
}

bool CListControlMicUI::InitItem(QWidget* item, int index) {
    item->setObjectName(QStringLiteral("MicContContainer%1").arg(index, 2));

    QWidget* name = ChildControl(item, kName);
    QString micName;
    // A name stored in the settings image wins. It is converted from the unit's code page, and
    // only indices below kMicCount are looked up.
    if (image_ != nullptr && index < kMicCount) {
        const auto bytes = image_->MicName(index);
        const std::u16string text = FromUnitCodePage(bytes.data(), bytes.size());
        micName = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    }
    // An empty or missing stored name falls back to the layout's label text formatted with the
    // 1-based number, so strip 0 uses 1.
    if (micName.isEmpty()) micName = FormatWithNumber(GetText(name), index + 1);
    if (name != nullptr) SetText(name, micName);

    if (auto* volume = qobject_cast<QSlider*>(ChildControl(item, kVolumeSlider))) {
        volume->setObjectName(Indexed(QStringLiteral("micvolc"), index));
        volume->setMaximum(kLevelMax);
    }
    Name(ChildControl(item, kVolumeText), QStringLiteral("micvolv"), index);
    if (auto* second = qobject_cast<QSlider*>(ChildControl(item, kSecondSlider))) {
        second->setObjectName(Indexed(QStringLiteral("micdelc"), index));
        second->setMaximum(kLevelMax);
    }
    Name(ChildControl(item, kSecondText), QStringLiteral("micdelv"), index);

    Name(ChildControl(item, kPowerOn), QStringLiteral("micmagpwr1_"), index);
    Name(ChildControl(item, kPowerOff), QStringLiteral("micmagpwr0_"), index);
    // Both power options of one strip share the group micmagpwrgNN, and its three mode options
    // share micstcgNN, so each strip's choices are grouped apart from every other strip's.
    Group(ChildControl(item, kPowerOn), QStringLiteral("micmagpwrg"), index);
    Group(ChildControl(item, kPowerOff), QStringLiteral("micmagpwrg"), index);
    Name(ChildControl(item, kModeNormal), QStringLiteral("micstc0_"), index);
    Name(ChildControl(item, kModeAlwaysOn), QStringLiteral("micstc1_"), index);
    Name(ChildControl(item, kModeDisabled), QStringLiteral("micstc2_"), index);
    for (int position : {kModeNormal, kModeAlwaysOn, kModeDisabled}) {
        Group(ChildControl(item, position), QStringLiteral("micstcg"), index);
    }

    if (auto* priority = qobject_cast<QComboBox*>(ChildControl(item, kPriority))) {
        priority->setObjectName(Indexed(QStringLiteral("micprio"), index));
        SetDropBoxSize(priority, QSize(priority->width(), kDropBoxHeight));
        // Entries 0..8 are added in order, so a priority value equals its combo index; SetPriority
        // relies on this.
        for (int entry = 0; entry <= kPriorityMax; ++entry) {
            priority->addItem(QString::number(entry));
        }
    }
    if (auto* delay = qobject_cast<QLineEdit*>(ChildControl(item, kDelay))) {
        delay->setObjectName(Indexed(QStringLiteral("micdlytime"), index));
        // Three digits match the 0..999 range that SetDelayTime accepts.
        delay->setMaxLength(kDelayDigits);
        SetDigitsOnly(delay, true);
    }

    // Status 0 selects the normal mode option and leaves the power options untouched.
    SetState(index, 0);
    SetVolume(index, 0);
    SetSecondLevel(index, 0);
    SetPriority(index, 5);
    SetDelayTime(index, 10);
    return true;
}

bool CListControlMicUI::SetLevel(int index, int sliderPosition, int textPosition, int value) {
    if (GetItemAt(index) == nullptr || value < 0 || value > kLevelMax) return false;
    if (auto* slider = qobject_cast<QSlider*>(ItemControl(index, sliderPosition))) {
        if (slider->value() != value) slider->setValue(value);
    }
    // The value text is rewritten even when the slider already held the value.
    if (QWidget* text = ItemControl(index, textPosition)) SetText(text, QString::number(value));
    return true;
}

bool CListControlMicUI::SetVolume(int index, int value) {
    return SetLevel(index, kVolumeSlider, kVolumeText, value);
}

bool CListControlMicUI::SetSecondLevel(int index, int value) {
    return SetLevel(index, kSecondSlider, kSecondText, value);
}

bool CListControlMicUI::SetPriority(int index, int value) {
    if (GetItemAt(index) == nullptr || value < 0 || value > kPriorityMax) return false;
    if (auto* combo = qobject_cast<QComboBox*>(ItemControl(index, kPriority))) {
        if (combo->currentIndex() != value) combo->setCurrentIndex(value);
    }
    return true;
}

// Returns true even when no button sits at the position. SetPower and SetState check the item
// before calling it.
bool CListControlMicUI::Select(int index, int position) {
    auto* option = qobject_cast<QAbstractButton*>(ItemControl(index, position));
    if (option != nullptr) SetSelected(option, true);
    return true;
}

bool CListControlMicUI::SetPower(int index, bool on) {
    if (GetItemAt(index) == nullptr) return false;
    return Select(index, on ? kPowerOn : kPowerOff);
}

bool CListControlMicUI::SetState(int index, int status) {
    using namespace micstatus;
    if (GetItemAt(index) == nullptr) return false;
    int mode = -1;   // option position to select
    int power = -1;  // -1: unchanged
    // Worked cases: 2 (open) selects normal mode only, 4 selects disabled and power off, and 8
    // selects normal and power on.
    switch (status) {
        case 0:
        case kOpen:
            mode = kModeNormal;
            break;
        case kAlwaysOn:
            mode = kModeAlwaysOn;
            break;
        case kDisabled:
            mode = kModeDisabled;
            power = kPowerOff;
            break;
        case kMagicPower:
            mode = kModeNormal;
            power = kPowerOn;
            break;
        default:
            // A combination counts only with the magic-power bit, and open is tested first. So 10
            // or 11 select normal mode, 9 always on and 12 disabled, each with power on. Status 3
            // has no magic bit and returns false with nothing selected.
            if ((status & kMagicPower) && (status & kOpen)) {
                mode = kModeNormal;
            } else if ((status & kMagicPower) && (status & kAlwaysOn)) {
                mode = kModeAlwaysOn;
            } else if ((status & kMagicPower) && (status & kDisabled)) {
                mode = kModeDisabled;
            } else {
                return false;
            }
            power = kPowerOn;
            break;
    }
    Select(index, mode);
    if (power >= 0) Select(index, power);
    return true;
}

bool CListControlMicUI::SetName(int index, const QString& name) {
    // Unlike the other setters it tests the name control itself, so a missing label returns false.
    QWidget* label = ItemControl(index, kName);
    if (label == nullptr) return false;
    SetText(label, name);
    return true;
}

bool CListControlMicUI::SetDelayTime(int index, int value) {
    if (GetItemAt(index) == nullptr || value < 0 || value > kDelayMax) return false;
    if (auto* edit = qobject_cast<QLineEdit*>(ItemControl(index, kDelay))) {
        // Plain digits without padding, so 7 is shown as "7".
        edit->setText(QString::number(value));
    }
    return true;
}

}  // namespace q5
