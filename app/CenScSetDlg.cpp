#include "app/CenScSetDlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPalette>

#include <algorithm>
#include <array>

#include "app/MainFrame.h"
#include "app/core/HexEntry.h"
#include "app/widgets/CMyCheckBoxUI.h"
#include "protocol/Commands.h"
#include "ui/Controls.h"

namespace q5 {
namespace {

const QString kErrorCaption = QStringLiteral("错误：");
const QString kBadEntry = QStringLiteral("数据有错误，请检查！");
const QString kTimeTooLong = QStringLiteral("最大长度为3！");
const QString kTimeZero = QStringLiteral("不能为0！");
const QString kTimeNotDigits = QStringLiteral("只能为数字");
const QString kTimeTooBig = QStringLiteral("最大为255！");

constexpr int kContinueTimeMaxChars = 3;
constexpr int kContinueTimeMax = 255;
// What the interval edit shows for a reported value outside 1..255.
constexpr int kContinueTimeShownForInvalid = 2;

// The five switches: the image byte each keeps and the command each sends.
struct OptionControl {
    const char* name;
    std::size_t offset;
    int (*build)(std::uint8_t* out, int on);
};
constexpr std::array<OptionControl, 5> kOptions = {{
    {"opt_sc_open", img::kCsOpen, &BuildSetCsOpen},
    {"opt_dis_sc", img::kCsDisable, &BuildSetCsDisable},
    {"opt_sc_cust", img::kCsCustom, &BuildSetCsCustom},
    {"opt_sc_mic_off", img::kCsMicOff, &BuildSetCsMicOff},
    {"opt_sc_continue", img::kCsContinue, &BuildSetCsContinue},
}};

const OptionControl* OptionAt(std::size_t offset) {
    for (const OptionControl& option : kOptions) {
        if (option.offset == offset) return &option;
    }
    return nullptr;
}

// The entry of a control named "mic<i><suffix>" with i = 0..8; -1 for any other name.
int EntryIndex(const QString& name, QLatin1String suffix) {
    const QLatin1String prefix("mic");
    if (name.size() != prefix.size() + 1 + suffix.size() || !name.startsWith(prefix) ||
        !name.endsWith(suffix)) {
        return -1;
    }
    const char16_t digit = name[prefix.size()].unicode();
    if (digit < u'0' || digit > u'9') return -1;
    const int entry = digit - u'0';
    return entry < kControlStringCount ? entry : -1;
}

QString EntryControl(const char* kind, int entry) {
    return QString::asprintf("mic%d_%s", entry, kind);
}

QString FromU16(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

CCenScSetDlg::CCenScSetDlg(MainFrame& main) : CWinImpComm(&main), main_(main) {}

CCenScSetDlg::~CCenScSetDlg() = default;

// --- Initialisation -----------------------------------------------------------------------

void CCenScSetDlg::InitFromImage() {
    const SettingsImage& image = main_.Image();
    if (QWidget* edit = FindControl(EntryControl("edt", 0))) {
        edit->ensurePolished();
        sentColor_ = edit->palette().color(QPalette::Text).rgba();
    }
    // Every switch shows its byte, "opt_sc_mic_off" included: a switch left as the layout drew
    // it would show a state the unit does not have.
    for (const OptionControl& option : kOptions) {
        SetOptionSilently(option.name, image[option.offset] != 0);
    }
    SetText(FindControl(QStringLiteral("sc_continue_tm_edt")),
            QString::number(image[img::kCsContinueTime]));
    // A selection notifies like the operator's: the unit is told the baud rate once more.
    SelectBaudRate(image[img::kCsBaudRate]);
    for (int i = 0; i < kControlStringCount; ++i) {
        const std::uint8_t* record = image.data() + ControlStringOffset(i);
        const std::size_t count = std::min<std::size_t>(record[0], kControlStringMaxData);
        SetText(FindControl(EntryControl("edt", i)), FromU16(FormatHexEntry(record + 1, count)));
    }
}

// --- Notifications ------------------------------------------------------------------------

void CCenScSetDlg::Notify(Notification& msg) {
    if (msg.type == notify::kWindowInit) {
        InitFromImage();
    } else if (msg.type == notify::kTextChanged) {
        OnTextChanged(msg);
    } else if (msg.type == notify::kItemSelect) {
        OnItemSelect(msg);
    } else {
        CWinImpComm::Notify(msg);
    }
}

void CCenScSetDlg::OnClick(Notification& msg) {
    if (msg.sender == nullptr) return;
    const QString name = msg.sender->objectName();
    if (name == QLatin1String("closebtn") || name == QLatin1String("btn_return")) {
        hide();
        return;
    }
    const int entry = EntryIndex(name, QLatin1String("_btn"));
    if (entry >= 0) SendEntry(entry);
}

void CCenScSetDlg::OnTextChanged(Notification& msg) {
    if (msg.sender == nullptr) return;
    const QString name = msg.sender->objectName();
    if (name == QLatin1String("sc_continue_tm_edt")) {
        OnContinueTimeChanged(GetText(msg.sender));
    } else if (name.startsWith(QLatin1String("mic"))) {
        // Nothing is sent before the entry's button is clicked; red says so.
        SetTextColor(msg.sender, kEntryEditedColor);
    }
}

void CCenScSetDlg::OnSelectChanged(Notification& msg) {
    if (msg.sender == nullptr) return;
    const QString name = msg.sender->objectName();
    for (const OptionControl& option : kOptions) {
        if (name != QLatin1String(option.name)) continue;
        const bool on = IsSelected(msg.sender);
        std::uint8_t frame[kQueuedFrameMax];
        main_.SendSetting(frame, option.build(frame, on ? 1 : 0));
        main_.Image()[option.offset] = on ? 1 : 0;
        return;
    }
}

void CCenScSetDlg::OnItemSelect(Notification& msg) {
    if (msg.sender == nullptr || msg.sender->objectName() != QLatin1String("BaudRate")) return;
    const int index = static_cast<int>(msg.wParam);
    if (index < 0) return;
    std::uint8_t frame[kQueuedFrameMax];
    main_.SendSetting(frame, BuildSetCsBaudRate(frame, index));
    main_.Image()[img::kCsBaudRate] = static_cast<std::uint8_t>(index);
}

// --- Entries ------------------------------------------------------------------------------

// An empty text sends (and stores) the empty string. Text that does not parse, or that holds
// more than the 16 bytes a string record keeps, is refused whole: what is sent is always
// exactly what the operator sees.
void CCenScSetDlg::SendEntry(int entry) {
    QWidget* edit = FindControl(EntryControl("edt", entry));
    if (edit == nullptr) return;
    const HexEntry parsed = ParseHexEntry(GetText(edit).toStdU16String());
    if (!parsed.Valid() || parsed.count > kControlStringMaxData) {
        ShowError(kBadEntry);
        return;
    }
    const int count = static_cast<int>(parsed.count);
    std::uint8_t frame[kQueuedFrameMax];
    main_.SendSetting(frame, BuildSetControlString(frame, entry, parsed.bytes.data(), count));
    SetTextColor(edit, sentColor_);
    // The unit clears the record's unused bytes too, so image and unit stay byte-equal.
    std::uint8_t* record = main_.Image().data() + ControlStringOffset(entry);
    std::fill_n(record, kControlStringSize, 0);
    record[0] = static_cast<std::uint8_t>(count);
    std::copy_n(parsed.bytes.begin(), count, record + 1);
}

// Checked on every change, so typing 255 sends 2, 25 and 255.
void CCenScSetDlg::OnContinueTimeChanged(const QString& text) {
    if (text.size() > kContinueTimeMaxChars) {
        ShowError(kTimeTooLong);
        return;
    }
    if (text.isEmpty()) {
        ShowError(kTimeZero);
        return;
    }
    const bool digitsOnly = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= u'0' && c.unicode() <= u'9';
    });
    if (!digitsOnly) {
        ShowError(kTimeNotDigits);
        return;
    }
    const int value = text.toInt();
    if (value == 0) {
        ShowError(kTimeZero);
        return;
    }
    if (value > kContinueTimeMax) {
        ShowError(kTimeTooBig);
        return;
    }
    std::uint8_t frame[kQueuedFrameMax];
    main_.SendSetting(frame, BuildSetCsContinueTime(frame, value));
    main_.Image()[img::kCsContinueTime] = static_cast<std::uint8_t>(value);
}

// --- Silent updates -----------------------------------------------------------------------

void CCenScSetDlg::ApplyReportedByte(std::size_t offset, std::uint8_t value) {
    if (offset == img::kCsBaudRate) {
        SelectBaudRate(value);
    } else if (offset == img::kCsContinueTime) {
        SetContinueTimeText(value);
    } else if (const OptionControl* option = OptionAt(offset)) {
        SetOptionSilently(option->name, value != 0);
    }
}

void CCenScSetDlg::SetOptionSilently(const char* name, bool checked) {
    QWidget* control = FindControl(QString::fromLatin1(name));
    if (auto* box = qobject_cast<CMyCheckBoxUI*>(control)) {
        box->SetCheckSilent(checked);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        SetSelectedSilent(button, checked);
    }
}

// An index the combo box does not hold leaves the selection as it is.
void CCenScSetDlg::SelectBaudRate(int index) {
    auto* combo = FindControl<QComboBox>(QStringLiteral("BaudRate"));
    if (combo == nullptr || index < 0 || index >= combo->count()) return;
    combo->setCurrentIndex(index);
}

void CCenScSetDlg::SetContinueTimeText(int value) {
    const int shown =
        value >= 1 && value <= kContinueTimeMax ? value : kContinueTimeShownForInvalid;
    SetText(FindControl(QStringLiteral("sc_continue_tm_edt")), QString::number(shown));
}

void CCenScSetDlg::ShowError(const QString& text) {
    main_.ShowMessage(text, kErrorCaption, MessageButtons::kOk, MessageIcon::kNone);
}

}  // namespace q5
