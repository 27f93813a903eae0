// The microphone panel of the main window: the row of microphone buttons with their names, the
// row of control strips, and the per-microphone popup menu.
//
// Per-microphone controls are named by a prefix and the microphone's two-digit index
// ("micvolc03"). The live status (1 always-on, 2 open, 4 disabled, 8 magic power) lives in the
// buttons; the image keeps the mode code (record byte 17) and the power byte (16). A strip's
// options notify when they change, also when the program selects them, so the option handlers
// compare with the button first: a change the button already shows sends nothing.
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>

#include <algorithm>
#include <cstring>

#include "app/MainFrame.h"
#include "app/widgets/CButtonMicUI.h"
#include "app/widgets/CListControlMicUI.h"
#include "app/widgets/CListMicUI.h"
#include "protocol/Commands.h"
#include "ui/CMenuUI.h"
#include "ui/Controls.h"

#if __has_include("app/CenScSetDlg.h")
#include "app/CenScSetDlg.h"
#define Q5_HAVE_CONTROL_STRING_WINDOW 1
#endif

namespace q5 {
namespace {

// The microphone index that follows a name prefix: two decimal digits, 0..7. -1 when the name
// does not start with the prefix or the digits are missing or out of range.
int MicIndex(const QString& name, QLatin1String prefix) {
    if (!name.startsWith(prefix) || name.size() < prefix.size() + 2) return -1;
    const QChar tens = name[prefix.size()];
    const QChar ones = name[prefix.size() + 1];
    if (!tens.isDigit() || !ones.isDigit()) return -1;
    const int index = (tens.unicode() - u'0') * 10 + (ones.unicode() - u'0');
    return index < kMicCount ? index : -1;
}

// The delay edit's text as a number: its leading decimal digits (none: 0), cut to 16 bits.
int LeadingNumber(const QString& text) {
    unsigned value = 0;
    for (int i = 0; i < text.size() && i < 9 && text[i].isDigit(); ++i) {
        value = value * 10 + static_cast<unsigned>(text[i].unicode() - u'0');
    }
    return static_cast<int>(value & 0xFFFF);
}

// Which popup items stay enabled for a status: the item of the current mode (positions 0..2)
// and of the current power state (3, 4) are greyed; position 5 is always enabled.
unsigned MenuEnableMask(int status) {
    unsigned mask = (status & kStatusDisabled) ? 0xFB : (status & kStatusAlwaysOn) ? 0xFD : 0xFE;
    mask &= (status & kStatusPower) ? ~8u : ~16u;
    return mask;
}

constexpr int kMenuModeItems = 6;
const QString kVersionCaption = QStringLiteral("提示：");

}  // namespace

// --- Button row ---------------------------------------------------------------------------

bool MainFrame::OnMicClick(Notification& msg) {
    const QString name = msg.sender->objectName();
    if (int mic = MicIndex(name, QLatin1String("micpng")); mic >= 0) {
        ToggleDisabled(mic);
        return true;
    }
    if (int mic = MicIndex(name, QLatin1String("micname")); mic >= 0) {
        StartNameEdit(msg.sender, mic);
        return true;
    }
    return false;
}

// A click on a microphone's button switches "disabled" on or off; always-on is dropped.
void MainFrame::ToggleDisabled(int mic) {
    if (micList_ == nullptr || micStrips_ == nullptr) return;
    const int s = micList_->GetState(mic);
    if (s < 0) return;
    const int t = (s & ~kStatusAlwaysOn) ^ kStatusDisabled;
    micList_->SetState(mic, t);
    micStrips_->SetState(mic, t);
    std::uint8_t frame[kQueuedFrameMax];
    const bool wasDisabled = (s & kStatusDisabled) != 0;
    SendSetting(frame,
                BuildSetMicMode(frame, mic, wasDisabled ? kMicModeNormal : kMicModeDisabled));
    state_.image.SetMicByte(mic, rec::kMode,
                            (t & kStatusDisabled) ? kModeCodeDisabled : kModeCodeNormal);
}

void MainFrame::StartNameEdit(QWidget* label, int mic) {
    if (micList_ == nullptr) return;
    auto* edit =
        qobject_cast<QLineEdit*>(ChildControl(label->parentWidget(), CListMicUI::kEditPosition));
    if (edit == nullptr) return;
    label->hide();
    edit->setMaxLength(static_cast<int>(kMicNameSize));
    SetText(edit, micList_->GetName(mic));
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

void MainFrame::OnMicKillFocus(Notification& msg) {
    if (msg.sender == nullptr) return;
    const int mic = MicIndex(msg.sender->objectName(), QLatin1String("micnameedt"));
    if (mic >= 0) CommitName(msg.sender, mic);
}

// The edited name goes to both rows and, when its bytes differ from the record's, to the unit.
void MainFrame::CommitName(QWidget* edit, int mic) {
    // Hiding the focused edit takes its focus away, which reports a second loss of focus.
    if (micList_ == nullptr || micStrips_ == nullptr || committingName_) return;
    committingName_ = true;
    edit->hide();
    committingName_ = false;
    QString name = GetText(edit);
    if (name.isEmpty()) name = micList_->GetDefaultName(mic);
    micList_->SetName(mic, name);
    micStrips_->SetName(mic, name);
    if (QWidget* label = ChildControl(edit->parentWidget(), CListMicUI::kLabelPosition)) {
        label->show();
    }
    // The unit keeps 12 bytes of its code page; a double-byte character is never cut in half.
    const auto bytes = EncodeMicName(name.toStdU16String());
    if (bytes == state_.image.MicName(mic)) return;
    state_.image.SetMicName(mic, bytes);
    std::uint8_t frame[kQueuedFrameMax];
    SendSetting(frame, BuildSetMicNameBytes(frame, mic, bytes));
}

// --- Strips -------------------------------------------------------------------------------

bool MainFrame::OnMicValueChanged(Notification& msg) {
    if (micStrips_ == nullptr) return false;
    const QString name = msg.sender->objectName();
    const int value = static_cast<int>(msg.wParam);
    std::uint8_t frame[kQueuedFrameMax];
    if (int mic = MicIndex(name, QLatin1String("micvolc")); mic >= 0) {
        micStrips_->SetVolume(mic, value);
        SendSetting(frame, BuildSetMicVolume(frame, mic, value));
        state_.image.SetMicByte(mic, rec::kVolume, static_cast<std::uint8_t>(value));
        return true;
    }
    if (int mic = MicIndex(name, QLatin1String("micdelc")); mic >= 0) {
        micStrips_->SetSecondLevel(mic, value);
        SendSetting(frame, BuildSetMicSecondLevel(frame, mic, value));
        state_.image.SetMicByte(mic, rec::kSecondLevel, static_cast<std::uint8_t>(value));
        return true;
    }
    return false;
}

bool MainFrame::OnMicSelectChanged(Notification& msg) {
    if (micList_ == nullptr || msg.wParam == 0) return false;
    const QString name = msg.sender->objectName();
    SettingsImage& image = state_.image;
    std::uint8_t frame[kQueuedFrameMax];
    auto setPower = [&](int mic, bool on) {
        std::uint8_t flag = on ? 1 : 0;
        SendSetting(frame, BuildSetMicPower(frame, mic, &flag, 1));
        image.SetMicByte(mic, rec::kPower, on ? 1 : 0);
    };
    auto setMode = [&](int mic, std::uint8_t modeByte, std::uint8_t modeCode) {
        SendSetting(frame, BuildSetMicMode(frame, mic, modeByte));
        image.SetMicByte(mic, rec::kMode, modeCode);
    };
    if (int mic = MicIndex(name, QLatin1String("micmagpwr0_")); mic >= 0) {
        const int s = micList_->GetState(mic);
        if (s < 0 || !(s & kStatusPower)) return true;
        micList_->SetState(mic, s & ~kStatusPower);
        setPower(mic, false);
        return true;
    }
    if (int mic = MicIndex(name, QLatin1String("micmagpwr1_")); mic >= 0) {
        const int s = micList_->GetState(mic);
        if (s < 0 || (s & kStatusPower)) return true;
        micList_->SetState(mic, s + kStatusPower);
        setPower(mic, true);
        return true;
    }
    if (int mic = MicIndex(name, QLatin1String("micstc0_")); mic >= 0) {
        const int s = micList_->GetState(mic);
        if (s < 0 || !(s & (kStatusAlwaysOn | kStatusDisabled))) return true;
        micList_->SetState(mic, s & kStatusPower);
        setMode(mic, kMicModeNormal, kModeCodeNormal);
        return true;
    }
    if (int mic = MicIndex(name, QLatin1String("micstc1_")); mic >= 0) {
        const int s = micList_->GetState(mic);
        if (s < 0 || s == kStatusAlwaysOn || s == (kStatusAlwaysOn | kStatusPower)) return true;
        micList_->SetState(mic, (s & kStatusPower) + kStatusAlwaysOn);
        setMode(mic, kMicModeAlwaysOn, kModeCodeAlwaysOn);
        return true;
    }
    if (int mic = MicIndex(name, QLatin1String("micstc2_")); mic >= 0) {
        const int s = micList_->GetState(mic);
        if (s < 0 || s == kStatusDisabled || s == (kStatusDisabled | kStatusPower)) return true;
        micList_->SetState(mic, (s & kStatusPower) + kStatusDisabled);
        setMode(mic, kMicModeDisabled, kModeCodeDisabled);
        return true;
    }
    return false;
}

bool MainFrame::OnMicItemSelect(Notification& msg) {
    const int mic = MicIndex(msg.sender->objectName(), QLatin1String("micprio"));
    const int index = static_cast<int>(msg.wParam);
    if (mic < 0) return false;
    if (index < 0 || index == state_.image.MicByte(mic, rec::kPriority)) return true;
    const std::uint8_t value = static_cast<std::uint8_t>(index);
    std::uint8_t frame[kQueuedFrameMax];
    SendSetting(frame, BuildSetMicPriority(frame, mic, &value, 1));
    state_.image.SetMicByte(mic, rec::kPriority, value);
    return true;
}

// Every edit of the delay text is sent at once: typing "1", "2" sends 1, then 12.
void MainFrame::OnMicTextChanged(Notification& msg) {
    if (msg.sender == nullptr) return;
    const int mic = MicIndex(msg.sender->objectName(), QLatin1String("micdlytime"));
    if (mic < 0) return;
    const int value = LeadingNumber(GetText(msg.sender));
    std::uint8_t frame[kQueuedFrameMax];
    SendSetting(frame, BuildSetMicDelay(frame, mic, value));
    state_.image.SetMicDelay(mic, static_cast<std::uint16_t>(value));
}

// --- Popup menu ---------------------------------------------------------------------------

void MainFrame::OnMicMenu(Notification& msg) {
    QWidget* button = msg.sender;
    if (button == nullptr || !button->isEnabled() ||
        !HasInterface(button, QStringLiteral("ButtonMic"))) {
        return;
    }
    auto* mic = qobject_cast<CButtonMicUI*>(button);
    auto* menu = FindControl<CMenuUI>(QStringLiteral("mic_menu"));
    if (mic == nullptr || menu == nullptr) return;
    const std::intptr_t index = GetTag(button);
    const unsigned mask = MenuEnableMask(mic->GetState());
    for (int p = 0; p < kMenuModeItems; ++p) {
        if (CMenuElementUI* item = menu->ElementAt(p)) {
            item->setEnabled((mask & (1u << p)) != 0);
            SetTag(item, index);
        }
    }
    menu->Popup(msg.point);
}

bool MainFrame::OnMicMenuItem(Notification& msg) {
    QWidget* item = msg.sender;
    if (item == nullptr || !HasInterface(item, QStringLiteral("MenuElement"))) return false;
    const QString name = item->objectName();
    if (name == QLatin1String("mmenu_version")) {
        ShowMessage(QString::fromUtf16(kVersionText), kVersionCaption, MessageButtons::kOk,
                    MessageIcon::kNone);
        return true;
    }
    if (name == QLatin1String("mmenu_censc_set")) {
        OpenControlStringWindow();
        return true;
    }
    const std::intptr_t tag = GetTag(item);
    if (tag < 0 || tag >= MicTotal() || micList_ == nullptr || micStrips_ == nullptr) {
        return false;
    }
    const int mic = static_cast<int>(tag);
    SettingsImage& image = state_.image;
    const int u = image.MicByte(mic, rec::kPower) == 1 ? kStatusPower : 0;
    const int m = DerivedStatus(image, mic) & ~kStatusPower;
    std::uint8_t frame[kQueuedFrameMax];
    auto setMode = [&](int status, std::uint8_t modeByte, std::uint8_t modeCode) {
        micList_->SetState(mic, status);
        micStrips_->SetState(mic, status);
        SendSetting(frame, BuildSetMicMode(frame, mic, modeByte));
        image.SetMicByte(mic, rec::kMode, modeCode);
    };
    auto setPower = [&](bool on) {
        micList_->SetState(mic, on ? m + kStatusPower : m);
        micStrips_->SetPower(mic, on);
        std::uint8_t flag = on ? 1 : 0;
        SendSetting(frame, BuildSetMicPower(frame, mic, &flag, 1));
        image.SetMicByte(mic, rec::kPower, on ? 1 : 0);
    };
    if (name == QLatin1String("mmenu_normal")) {
        setMode(u, kMicModeNormal, kModeCodeNormal);
    } else if (name == QLatin1String("mmenu_alwayson")) {
        setMode(u + kStatusAlwaysOn, kMicModeAlwaysOn, kModeCodeAlwaysOn);
    } else if (name == QLatin1String("mmenu_diable")) {
        setMode(u + kStatusDisabled, kMicModeDisabled, kModeCodeDisabled);
    } else if (name == QLatin1String("mmenu_pwron")) {
        setPower(true);
    } else if (name == QLatin1String("mmenu_pwroff")) {
        setPower(false);
    } else if (name == QLatin1String("mmenu_copyother")) {
        CopyToOthers(mic);
    } else {
        return false;
    }
    return true;
}

// The unit copies the microphone's settings itself; the panel copies its records the same way
// (not the names) and shows the others closed, as the unit leaves them.
void MainFrame::CopyToOthers(int mic) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::uint8_t frame[kQueuedFrameMax];
    SendSetting(frame, BuildCopyMicToOthers(frame, mic));
    SettingsImage& image = state_.image;
    const int t = DerivedStatus(image, mic) & ~kStatusOpen;
    const std::uint8_t* source = image.MicRecord(mic);
    for (int j = 0; j < MicTotal(); ++j) {
        if (j == mic || source == nullptr) continue;
        std::memcpy(image.MicRecord(j) + rec::kDelay, source + rec::kDelay,
                    rec::kFlag - rec::kDelay);
        ShowMicRecord(j, t);
    }
    QGuiApplication::restoreOverrideCursor();
}

void MainFrame::ShowMicRecord(int mic, int status) {
    if (micList_ == nullptr || micStrips_ == nullptr) return;
    const SettingsImage& image = state_.image;
    micList_->SetState(mic, status);
    micStrips_->SetState(mic, status);
    ShowPower(mic, status);
    micStrips_->SetDelayTime(mic, image.MicDelay(mic));
    micStrips_->SetSecondLevel(mic, image.MicByte(mic, rec::kSecondLevel));
    micStrips_->SetPriority(mic, image.MicByte(mic, rec::kPriority));
    micStrips_->SetVolume(mic, image.MicByte(mic, rec::kVolume));
}

// A strip leaves its power option alone for the statuses without disabled or power (0, 1, 2),
// which would keep showing the power of whatever the strip showed before. The button already
// holds the status, so the option's handler finds nothing to send.
void MainFrame::ShowPower(int mic, int status) {
    if (micStrips_ != nullptr) micStrips_->SetPower(mic, (status & kStatusPower) != 0);
}

// --- Control-string window ----------------------------------------------------------------

void MainFrame::OpenControlStringWindow() {
#ifdef Q5_HAVE_CONTROL_STRING_WINDOW
    if (csWindow_ == nullptr) {
        auto* window = new CCenScSetDlg(*this);
        window->ShareResources(*this);
        if (!window->Create(this)) {
            delete window;
            return;
        }
        window->CenterWindow();
        csWindow_ = window;
    }
    csWindow_->show();
    csWindow_->raise();
#endif
}

void MainFrame::ForwardToControlStringWindow(std::size_t offset, std::uint8_t value) {
#ifdef Q5_HAVE_CONTROL_STRING_WINDOW
    if (csWindow_ != nullptr) csWindow_->ApplyReportedByte(offset, value);
#else
    (void)offset;
    (void)value;
#endif
}

void MainFrame::DestroyControlStringWindow() {
#ifdef Q5_HAVE_CONTROL_STRING_WINDOW
    delete csWindow_;
#endif
    csWindow_ = nullptr;
}

}  // namespace q5
