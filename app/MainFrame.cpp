#include "app/MainFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>
#include <QSlider>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "app/core/LunarCalendar.h"
#include "app/widgets/CListControlMicUI.h"
#include "app/widgets/CListMicUI.h"
#include "comm/SerComm.h"
#include "comm/SocketCmdMt.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/Tick.h"
#include "protocol/Commands.h"
#include "ui/CMenuUI.h"
#include "ui/Controls.h"

Q_LOGGING_CATEGORY(lcMainFrame, "q5.mainframe", QtWarningMsg)

namespace q5 {
namespace {

const QString kWindowTitle = QStringLiteral("8路智能会议混音器");
const QString kFeedbackOffWarning = QStringLiteral(
    "    为避免啸叫，在“啸叫抑制”关闭的同时，\n系统会将主输出音量（MAIN OUT）调低12dB。\n"
    "请重新调节音量到合适状态！");
const QString kWarningCaption = QStringLiteral("警告：");

// Feedback suppression off lowers the main output by this many steps.
constexpr int kFeedbackOffLowering = 12;

// The four level sliders with their value labels, in the order of the level command's channels.
struct LevelControl {
    const char* slider;
    const char* label;
    int channel;
    std::size_t offset;
};
constexpr std::array<LevelControl, 4> kLevelControls = {{
    {"line_vol_out_sld", "line_vol_out_vol", kLevelLineOut, img::kLineOutLevel},
    {"aux_vol_out_sld", "aux_vol_out_vol", kLevelAuxOut, img::kAuxOutLevel},
    {"line_vol_in_sld", "line_vol_in_vol", kLevelLineIn, img::kLineInLevel},
    {"aux_vol_in_sld", "aux_vol_in_vol", kLevelAuxIn, img::kAuxInLevel},
}};

// The hidden key sequence: nine digit keys (Qt's and the desktop's key codes of the digits are
// their ASCII codes) typed within eight seconds.
constexpr std::array<int, 9> kHiddenKeys = {'3', '1', '4', '1', '5', '9', '2', '6', '5'};
constexpr std::uint32_t kHiddenKeysWindowMs = 8000;

// The information text behind the sequence is kept enciphered in the program: each UTF-16 unit
// is mixed with a running key, at compile time, so the plain text never appears in the binary.
constexpr char16_t HiddenKey(std::size_t i) {
    return static_cast<char16_t>(0x5A3Cu + 0x2F1Bu * static_cast<unsigned>(i + 1));
}
template <std::size_t N>
constexpr std::array<char16_t, N> Encipher(const char16_t (&plain)[N]) {
    std::array<char16_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<char16_t>(plain[i] ^ HiddenKey(i));
    return out;
}
constexpr auto kHiddenText = Encipher(
    u"8路智能会议混音器 控制面板\n版本:V2.1 (Linux, Qt 6)\n"
    u"本面板由 q5panel 开发组为 Linux 桌面重写。");

QString Decipher() {
    std::array<char16_t, kHiddenText.size()> plain{};
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<char16_t>(kHiddenText[i] ^ HiddenKey(i));
    }
    QString text = QString::fromUtf16(plain.data(), static_cast<qsizetype>(plain.size() - 1));
    plain.fill(0);
    return text;
}

QString Number(int value) {
    return QString::number(value);
}

}  // namespace

MainFrame::MainFrame(std::shared_ptr<IHidBackend> hidBackend)
    : CWinImpComm(&factory_), channel_(std::move(hidBackend)) {
    stateLoadResult_ = LoadStateFile(StateFolder(), state_);
    usbMatch_ = UnitUsbMatchRecord();
    // The wording of the group confirmation comes from the skin at initialisation.
    confirmText_.clear();
    confirmCaption_.clear();
    setWindowTitle(kWindowTitle);
}

MainFrame::~MainFrame() {
    closing_ = true;
    DestroyControlStringWindow();
    // Workers first: the connect worker writes the image, which is saved next.
    logoThread_.Stop(1000);
    waitThread_.Stop(1000);
    channel_.Disconnect();
    SaveStateFile(StateFolder(), state_);
}

// --- Initialisation -----------------------------------------------------------------------

void MainFrame::OnWindowInit() {
    InitControls();
    FinishLogin(DoLogin());
}

void MainFrame::InitControls() {
    if (!SetIconFromSkin(QStringLiteral("d12.png"))) {
        setWindowIcon(QIcon::fromTheme(QStringLiteral("io.github.q5panel.Q5Panel")));
    }
    calendarLabel_ = FindControl(QStringLiteral("txt_calendar"));
    if (calendarLabel_ != nullptr) {
        Manager().SetTimer(calendarLabel_, kCalendarTimerId, kCalendarPeriodMs);
        UpdateCalendar();
    }
    micList_ = FindControl<CListMicUI>(QStringLiteral("MicList"));
    micStrips_ = FindControl<CListControlMicUI>(QStringLiteral("MicContList"));

    // Filling the combo boxes selects entries; that is no operator's choice, so nothing is sent.
    filling_ = true;
    struct Filled {
        const char* name;
        int select;
    };
    for (const Filled& f :
         {Filled{"speak_num", 5}, Filled{"load_group_cob", 0}, Filled{"save_group_cob", 0}}) {
        auto* combo = FindControl<QComboBox>(QString::fromLatin1(f.name));
        if (combo == nullptr) continue;
        for (int n = 1; n <= 8; ++n) combo->addItem(Number(n));
        combo->setCurrentIndex(f.select);
    }
    filling_ = false;

    confirmText_ = GetText(FindControl(QStringLiteral("langtxt_are_sure_to_do")));
    confirmCaption_ = GetText(FindControl(QStringLiteral("langtxt_tips")));
}

void MainFrame::FinishLogin(int result) {
    if (result != kLoginConnected) {
        Close(1);
        QCoreApplication::exit(result);
        return;
    }
    RefreshAll();
    ShowConnectionState(1);
    show();
    raise();
    activateWindow();
    // A change notice that came while the login ran is answered now that the image is read.
    if (changePollPending_) {
        changePollPending_ = false;
        RunChangePoll();
    }
}

// --- Refresh ------------------------------------------------------------------------------

int MainFrame::MicTotal() const {
    return std::min<int>(state_.image[img::kMicCountField], kMicCount);
}

void MainFrame::RefreshAll() {
    const SettingsImage& image = state_.image;
    const int count = image[img::kMicCountField];
    if (count != kMicCount && count <= kMicCount) {
        if (micList_ != nullptr) micList_->SetCount(static_cast<unsigned>(count));
        if (micStrips_ != nullptr) micStrips_->SetCount(static_cast<unsigned>(count));
    }
    for (int i = 0; i < MicTotal() && micList_ != nullptr && micStrips_ != nullptr; ++i) {
        const std::uint8_t status = DerivedStatus(image, i);
        micList_->SetState(i, status);
        const auto nameBytes = image.MicName(i);
        QString name =
            QString::fromStdU16String(FromUnitCodePage(nameBytes.data(), nameBytes.size()));
        if (name.isEmpty()) name = micList_->GetDefaultName(i);
        micList_->SetName(i, name);
        micStrips_->SetName(i, name);
        micStrips_->SetState(i, status);
        ShowPower(i, status);
        micStrips_->SetDelayTime(i, image.MicDelay(i));
        micStrips_->SetSecondLevel(i, image.MicByte(i, rec::kSecondLevel));
        micStrips_->SetPriority(i, image.MicByte(i, rec::kPriority));
        micStrips_->SetVolume(i, image.MicByte(i, rec::kVolume));
    }
    SetComboIndex(QStringLiteral("speak_num"), image[img::kSpeakerCount] - 1);
    SetComboIndex(QStringLiteral("main_lang"), image[img::kLanguage]);
    SetComboIndex(QStringLiteral("bktm_cob"), image[img::kBacklightTime]);
    for (const LevelControl& level : kLevelControls) {
        SetLevelControls(QString::fromLatin1(level.slider), QString::fromLatin1(level.label),
                         image[level.offset]);
    }
    if (auto* lcd = FindControl<QSlider>(QStringLiteral("lcd_lum_sld"))) {
        lcd->setValue(image[img::kLcdBrightness]);
    }
    SetText(FindControl(QStringLiteral("lcd_lum_vol")), Number(image[img::kLcdBrightness]));
    const bool lifo = image[img::kSpeakingOrder] != 0;
    SelectOption(lifo ? QStringLiteral("meet_order_lifo") : QStringLiteral("meet_order_fifo"),
                 true);
    TickSilently(QStringLiteral("meet_limit_mode"), image[img::kLimitMode] != 0);
    TickSilently(QStringLiteral("meet_prio_mode"), image[img::kPriorityMode] != 0);
    TickSilently(QStringLiteral("afc_on"), image[img::kFeedback] != 0);
}

void MainFrame::SetLevelControls(const QString& slider, const QString& label, int value) {
    if (auto* s = FindControl<QSlider>(slider)) {
        s->setMaximum(kLevelSliderMax);
        s->setValue(value);
    }
    SetText(FindControl(label), Number(value));
}

void MainFrame::SetComboIndex(const QString& name, int index) {
    auto* combo = FindControl<QComboBox>(name);
    if (combo == nullptr) return;
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

void MainFrame::SelectOption(const QString& name, bool selected) {
    if (auto* option = FindControl<QAbstractButton>(name)) SetSelected(option, selected);
}

void MainFrame::TickSilently(const QString& name, bool ticked) {
    if (auto* box = FindControl<QAbstractButton>(name)) SetSelectedSilent(box, ticked);
}

void MainFrame::ShowConnectionState(int state) {
    QWidget* disconnected = FindControl(QStringLiteral("disconnect_main"));
    QWidget* connected = FindControl(QStringLiteral("connected_main"));
    QWidget* connecting = FindControl(QStringLiteral("connecting_main"));
    if (disconnected == nullptr || connected == nullptr || connecting == nullptr) return;
    connected_ = state == 1 ? 1 : 0;
    disconnected->setVisible(state == 0);
    connected->setVisible(state == 1);
    connecting->setVisible(state != 0 && state != 1);
}

void MainFrame::UpdateCalendar() {
    if (calendarLabel_ == nullptr) return;
    const QString line = QString::fromStdU16String(BuildCalendarLine());
    if (line == GetText(calendarLabel_)) return;
    SetText(calendarLabel_, line);
    // A label of fixed size changes its text without laying the caption bar out again; the
    // size only grows, to the widest line so far.
    const QSize wanted = calendarLabel_->sizeHint().expandedTo(calendarLabel_->minimumSize());
    if (wanted != calendarLabel_->minimumSize() || wanted != calendarLabel_->maximumSize()) {
        calendarLabel_->setFixedSize(wanted);
    }
}

// --- Notifications ------------------------------------------------------------------------

void MainFrame::Notify(Notification& msg) {
    const QString& type = msg.type;
    if (type == notify::kWindowInit) {
        OnWindowInit();
    } else if (type == notify::kKillFocus) {
        OnMicKillFocus(msg);
    } else if (type == notify::kClick) {
        OnClick(msg);
    } else if (type == notify::kMenu) {
        OnMicMenu(msg);
    } else if (type == notify::kItemClick) {
        OnItemClick(msg);
    } else if (type == notify::kTimer) {
        OnTimer(msg);
    } else if (type == notify::kItemSelect) {
        OnItemSelect(msg);
    } else if (type == notify::kTextChanged) {
        OnMicTextChanged(msg);
    } else if (type == notify::kValueChanged) {
        OnValueChanged(msg);
    } else if (type == notify::kSelectChanged) {
        OnSelectChanged(msg);
    } else if (type == notify::kButtonDown) {
        qCDebug(lcMainFrame) << "buttondown" << (msg.sender ? msg.sender->objectName() : "");
    }
}

void MainFrame::OnClick(Notification& msg) {
    if (msg.sender == nullptr) return;
    const QString name = msg.sender->objectName();
    if (name == QLatin1String("disconnect_main")) {
        OnDisconnectClicked();
    } else if (name == QLatin1String("reconnect_main")) {
        OnReconnectClicked();
    } else if (name == QLatin1String("load_group_btn")) {
        OnLoadGroup();
    } else if (name == QLatin1String("save_group_btn")) {
        OnSaveGroup();
    } else if (name == QLatin1String("load_setting_form_file")) {
        OnLoadSettingsFile();
    } else if (name == QLatin1String("save_setting_to_file")) {
        OnSaveSettingsFile();
    } else if (name == QLatin1String("sysmenu")) {
        OpenSystemMenu(msg.point);
    } else if (!OnMicClick(msg)) {
        // The window buttons: close, minimise, maximise, restore.
        CWinImpComm::OnClick(msg);
    }
}

void MainFrame::OnDisconnectClicked() {
    if (connected_ == 0) return;
    connected_ = 0;
    channel_.Disconnect();
    ShowConnectionState(0);
}

void MainFrame::OnReconnectClicked() {
    if (connected_ != 0) return;
    FinishLogin(DoLogin());
}

void MainFrame::OpenSystemMenu(const QPoint& screenPos) {
    if (auto* menu = FindControl<CMenuUI>(QStringLiteral("otherfun_menu"))) {
        menu->Popup(screenPos);
    }
}

void MainFrame::OnItemClick(Notification& msg) {
    OnMicMenuItem(msg);
}

void MainFrame::OnTimer(Notification& msg) {
    if (msg.sender != nullptr && msg.sender == calendarLabel_ && msg.wParam == kCalendarTimerId) {
        UpdateCalendar();
    }
}

void MainFrame::OnItemSelect(Notification& msg) {
    if (msg.sender == nullptr || filling_) return;
    const QString name = msg.sender->objectName();
    const int index = static_cast<int>(msg.wParam);
    if (index < 0) return;
    SettingsImage& image = state_.image;
    std::uint8_t frame[kQueuedFrameMax];
    if (name == QLatin1String("speak_num")) {
        const int n = index + 1;
        if (n == image[img::kSpeakerCount]) return;
        SendSetting(frame, BuildSetSpeakerCount(frame, n));
        image[img::kSpeakerCount] = static_cast<std::uint8_t>(n);
    } else if (name == QLatin1String("bktm_cob")) {
        if (index == image[img::kBacklightTime]) return;
        SendSetting(frame, BuildSetBacklight(frame, index));
        image[img::kBacklightTime] = static_cast<std::uint8_t>(index);
    } else if (name == QLatin1String("main_lang")) {
        if (index == image[img::kLanguage]) return;
        SendSetting(frame, BuildSetLanguage(frame, index));
        image[img::kLanguage] = static_cast<std::uint8_t>(index);
    } else {
        OnMicItemSelect(msg);
    }
}

void MainFrame::OnValueChanged(Notification& msg) {
    if (msg.sender == nullptr) return;
    const QString name = msg.sender->objectName();
    const int value = static_cast<int>(msg.wParam);
    std::uint8_t frame[kQueuedFrameMax];
    if (name == QLatin1String("lcd_lum_sld")) {
        SetText(FindControl(QStringLiteral("lcd_lum_vol")), Number(value));
        SendSetting(frame, BuildSetBrightness(frame, value));
        state_.image[img::kLcdBrightness] = static_cast<std::uint8_t>(value);
        return;
    }
    for (const LevelControl& level : kLevelControls) {
        if (name != QLatin1String(level.slider)) continue;
        SetText(FindControl(QString::fromLatin1(level.label)), Number(value));
        SendSetting(frame, BuildSetLevel(frame, level.channel, value));
        state_.image[level.offset] = static_cast<std::uint8_t>(value);
        return;
    }
    OnMicValueChanged(msg);
}

void MainFrame::OnSelectChanged(Notification& msg) {
    if (msg.sender == nullptr) return;
    const QString name = msg.sender->objectName();
    const bool selected = msg.wParam != 0;
    SettingsImage& image = state_.image;
    std::uint8_t frame[kQueuedFrameMax];
    if (name == QLatin1String("meet_order_fifo")) {
        if (!selected || image[img::kSpeakingOrder] == 0) return;
        SendSetting(frame, BuildSetSpeakingOrder(frame, 0));
        image[img::kSpeakingOrder] = 0;
    } else if (name == QLatin1String("meet_order_lifo")) {
        if (!selected || image[img::kSpeakingOrder] != 0) return;
        SendSetting(frame, BuildSetSpeakingOrder(frame, 1));
        image[img::kSpeakingOrder] = 1;
    } else if (name == QLatin1String("meet_limit_mode")) {
        SendSetting(frame, BuildSetLimitMode(frame, selected));
        image[img::kLimitMode] = selected ? 1 : 0;
    } else if (name == QLatin1String("meet_prio_mode")) {
        SendSetting(frame, BuildSetPriorityMode(frame, selected));
        image[img::kPriorityMode] = selected ? 1 : 0;
    } else if (name == QLatin1String("afc_on")) {
        OnFeedbackChanged(selected);
    } else {
        OnMicSelectChanged(msg);
    }
}

void MainFrame::OnFeedbackChanged(bool ticked) {
    if (!ticked) {
        OnFeedbackOff();
        return;
    }
    std::uint8_t frame[kQueuedFrameMax];
    SendSetting(frame, BuildSetFeedback(frame, 1));
    state_.image[img::kFeedback] = 1;
}

// Switching feedback suppression off could make the room howl, so the main output goes down by
// 12 steps with it, once the operator agrees.
void MainFrame::OnFeedbackOff() {
    const int answer = ShowMessage(kFeedbackOffWarning, kWarningCaption, MessageButtons::kOkCancel,
                                   MessageIcon::kNone);
    if (answer != kMessageOk) {
        SelectOption(QStringLiteral("afc_on"), true);
        return;
    }
    SettingsImage& image = state_.image;
    const int level = image[img::kLineOutLevel];
    const int lowered =
        level > kFeedbackOffLowering ? level - kFeedbackOffLowering : (level >= 1 ? 1 : 0);
    image[img::kLineOutLevel] = static_cast<std::uint8_t>(lowered);
    if (auto* slider = FindControl<QSlider>(QStringLiteral("line_vol_out_sld"))) {
        slider->setValue(lowered);
    }
    SetText(FindControl(QStringLiteral("line_vol_out_vol")), Number(lowered));
    std::uint8_t frame[kQueuedFrameMax];
    SendSetting(frame, BuildSetLevel(frame, kLevelLineOut, lowered));
    SendSetting(frame, BuildSetFeedback(frame, 0));
    image[img::kFeedback] = 0;
}

// --- Window behaviour ---------------------------------------------------------------------

bool MainFrame::IsCaptionPoint(const QPoint& pos, const QWidget* under) const {
    if (!CaptionRect().contains(pos) || under == nullptr) return false;
    const QString kind = ControlKind(under);
    return kind != QLatin1String("Button") && kind != QLatin1String("Option") &&
           kind != QLatin1String("Text");
}

void MainFrame::OnCaptionDoubleClick() {
    RunChangePoll();
}

void MainFrame::OnSystemClose() {
    Close(1);
}

bool MainFrame::PreKeyDown(QKeyEvent* event) {
    OnKeyCode(event->key());
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget* focus = focusWidget();
        if (focus != nullptr && focus->objectName().startsWith(QLatin1String("micnameedt"))) {
            // Hiding the edit takes its focus away, which commits the name. Committing once
            // more is harmless (an unchanged name sends nothing) and does not depend on the
            // window being active when the key arrives.
            focus->hide();
            Notification lost;
            lost.type = notify::kKillFocus;
            lost.sender = focus;
            OnMicKillFocus(lost);
            return true;
        }
    }
    return false;
}

void MainFrame::OnKeyCode(int keyCode) {
    qCDebug(lcMainFrame, "%d pressed", keyCode);
    if (keyCode == kHiddenKeys[static_cast<std::size_t>(keyMatches_)]) {
        if (keyMatches_ == 0) keyFirstTick_ = TickCount();
        if (++keyMatches_ < static_cast<int>(kHiddenKeys.size())) return;
        keyMatches_ = 0;
        if (TickCount() - keyFirstTick_ <= kHiddenKeysWindowMs) ShowHiddenInformation();
    } else if (keyCode != 0) {
        keyMatches_ = 0;
    }
}

void MainFrame::ShowHiddenInformation() {
    ShowMessage(Decipher(), QString(), MessageButtons::kOk, MessageIcon::kNone);
}

int MainFrame::ShowMessage(const QString& text, const QString& caption, MessageButtons buttons,
                           MessageIcon icon) {
    if (messageBoxHook_) return messageBoxHook_(text, caption, buttons, icon);
    QMessageBox box(this);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
        case MessageIcon::kNone:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MessageIcon::kInformation:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::kWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::kError:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    if (buttons == MessageButtons::kOkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    return box.exec() == QMessageBox::Ok ? kMessageOk : kMessageCancel;
}

void MainFrame::RestartProgram() {
    QProcess::startDetached(QCoreApplication::applicationFilePath(),
                            QCoreApplication::arguments().mid(1));
    Close(1);
}

// --- Posted messages ----------------------------------------------------------------------

bool MainFrame::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (msg) {
        case kMsgChangeNotice:
            // While a command waits, or while the login reads the image, the poll would work on
            // an image about to change under it: it runs afterwards.
            if (sendDepth_ > 0 || loginInProgress_) {
                changePollPending_ = true;
            } else {
                RunChangePoll();
            }
            return true;
        case kMsgReportReady:
            if (staleReports_ > 0) {
                --staleReports_;  // its report was dropped after a command
            } else if (sendDepth_ > 0) {
                ++reportsPending_;
            } else {
                OnReportReady();
            }
            return true;
        case kMsgDeviceChange:
            if (sendDepth_ > 0) {
                deviceRemovalPending_ = deviceRemovalPending_ || wParam == kDeviceRemoveComplete;
            } else {
                OnDeviceChange(wParam);
            }
            return true;
        case kMsgSocketEvent:
            if (wParam == static_cast<std::uintptr_t>(kSocketEventDropped)) OnLinkLost();
            return true;
        case kMsgSerDisconnect:
            OnLinkLost();
            return true;
        default:
            return CWinImpComm::HandleMessage(msg, wParam, lParam);
    }
}

// The network transport stopped reading (the unit's port answered "unreachable") or the serial
// line hung up: no answer can come any more, so the panel says so at once instead of letting
// every later command wait out its tries. A command in flight (a settings-file transfer, say)
// ends now without an answer. During a login the connect worker sees the failure itself.
void MainFrame::OnLinkLost() {
    if (closing_ || loginInProgress_ || connected_ == 0) return;
    qCInfo(lcMainFrame) << "link to the unit lost";
    OnDisconnectClicked();
}

void MainFrame::HandleDeferredMessages() {
    if (sendDepth_ > 0 || closing_) return;
    if (deviceRemovalPending_) {
        deviceRemovalPending_ = false;
        OnDeviceChange(kDeviceRemoveComplete);
    }
    while (reportsPending_ > 0 && sendDepth_ == 0) {
        --reportsPending_;
        OnReportReady();
    }
    if (changePollPending_ && !loginInProgress_ && sendDepth_ == 0) {
        changePollPending_ = false;
        RunChangePoll();
    }
}

// --- Sending ------------------------------------------------------------------------------

int MainFrame::SendCommand(const std::uint8_t* frame, int length, std::uint8_t* reply,
                           int* replyLength, int waitMs, bool synchronous) {
    if (synchronous && QThread::currentThread() == thread() &&
        channel_.InterfaceKindNow() != kInterfaceNone) {
        return SendWhilePainting(frame, length, reply, replyLength, waitMs);
    }
    return channel_.SendFrame(frame, length, reply, replyLength, waitMs, synchronous);
}

// The channel's synchronous send blocks until the reply or the last try (up to three reply
// timeouts). On the UI thread it runs on a helper thread while a local event loop keeps the
// windows painting; operator input stays queued until the command is done, so no second action
// starts in the middle of this one, and posted messages are held back (HandleMessage).
int MainFrame::SendWhilePainting(const std::uint8_t* frame, int length, std::uint8_t* reply,
                                 int* replyLength, int waitMs) {
    QEventLoop loop;
    std::atomic<bool> done{false};
    int result = 0;
    ++sendDepth_;
    std::thread sender([&] {
        result = channel_.SendFrame(frame, length, reply, replyLength, waitMs, true);
        done.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The loop also ends early when the application is told to quit; it is run again, since
    // the command ends within its bound anyway and its buffers live here.
    while (!done.load()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    sender.join();
    --sendDepth_;
    if (sendDepth_ == 0) DropReportsOlderThanTheCommand();
    if (sendDepth_ == 0 && (changePollPending_ || reportsPending_ > 0 || deviceRemovalPending_)) {
        QMetaObject::invokeMethod(this, &MainFrame::HandleDeferredMessages, Qt::QueuedConnection);
    }
    return result;
}

// A status report taken by the channel before or while a command went out may show what the
// command has just changed (a microphone's power, say) as it was before. Shown now, it would
// put the old state on the strip, and the strip would send it back to the unit: the operator's
// setting undone. Such reports are dropped; the next one, at the latest after the next poll,
// shows the unit as it is.
void MainFrame::DropReportsOlderThanTheCommand() {
    std::uint8_t report[kParsedFrameMax];
    int dropped = 0;
    while (channel_.TakeReport(report, static_cast<int>(sizeof report), 0) > 0) ++dropped;
    // Every report comes with one 1130: those held back here are forgotten, the others are
    // still on their way and are passed over when they come.
    const int held = std::min(dropped, reportsPending_);
    reportsPending_ -= held;
    staleReports_ += dropped - held;
}

int MainFrame::SendConfirmed(const std::uint8_t* frame, int length, int waitMs, bool synchronous,
                             bool expectReply, std::uint8_t* copyTo) {
    std::uint8_t reply[kParsedFrameMax] = {};
    int replyLength = 0;
    const int result = SendCommand(frame, length, reply, &replyLength, waitMs, synchronous);
    if (!synchronous || !expectReply || result == 0) return 0;
    if (copyTo != nullptr) {
        std::memcpy(copyTo, reply,
                    static_cast<std::size_t>(
                        std::clamp(replyLength, 0, static_cast<int>(kParsedFrameMax))));
    }
    const bool acknowledged = replyLength == kAckSize && reply[2] == kFlagOn;
    return acknowledged ? result : 0;
}

void MainFrame::SendSetting(const std::uint8_t* frame, int frameLength) {
    if (frameLength <= 0) return;
    SendConfirmed(frame, frameLength, -1, true, true, nullptr);
}

}  // namespace q5
