// The main window: the mixer's control panel, and the owner of everything that lives as long as
// the program (the command channel, the two worker threads, the USB match record, the state
// block with the settings image and the login settings).
//
// One window, several files, split by area:
//   MainFrame.cpp        construction (state file), initialisation, notification dispatch, the
//                        global controls (speaking rules, levels, display, language, feedback
//                        suppression), RefreshAll, the connection indicator, caption, keys, the
//                        calendar timer, posted messages (a lost link: 37428, 1652),
//                        SendCommand / SendConfirmed
//   MainFrame_Mics.cpp   the microphone panel: button row, strips, names, per-microphone menu,
//                        copy to the others, version box, the control-string window hook
//   MainFrame_Poll.cpp   the change poll (1128, caption double click), the status report
//                        handler (1130), ApplyChange, RefreshOtherMicrophones
//   MainFrame_Login.cpp  DoLogin, ConnectWorker, the USB re-login on a device change
//   MainFrame_Files.cpp  settings files and setting groups
//
// Threads: everything here runs on the UI thread, except ConnectWorker (on logoThread_) and
// whatever the files part runs on waitThread_; those reach the window only through posted
// messages and the channel. SendConfirmed may be called from either.
#pragma once

#include <QPointer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/LoginOptions.h"
#include "app/core/StateFile.h"
#include "app/widgets/ControlFactory.h"
#include "comm/UsbMatchRecord.h"
#include "engine/CommCmdAll.h"
#include "engine/Thread.h"
#include "protocol/SettingsImage.h"
#include "ui/CWinImpComm.h"

class QWidget;
class QKeyEvent;

namespace q5 {

class CListMicUI;
class CListControlMicUI;
class CCenScSetDlg;

// Message boxes: what the window asks, and the operator's answer (the desktop's usual ids).
enum class MessageButtons { kOk, kOkCancel };
enum class MessageIcon { kNone, kInformation, kWarning, kError };
inline constexpr int kMessageOk = 1;
inline constexpr int kMessageCancel = 2;
using MessageBoxHook = std::function<int(const QString& text, const QString& caption,
                                         MessageButtons buttons, MessageIcon icon)>;
// File dialogs: which one is asked, with its title and filter ("description (*.ext)"); the
// answer is the chosen file, or an empty text when the operator cancelled.
enum class FileDialogKind { kSave, kOpen };
using FileDialogHook =
    std::function<QString(FileDialogKind kind, const QString& title, const QString& filter)>;

// Results of DoLogin.
inline constexpr int kLoginConnected = 0;
inline constexpr int kLoginNoWindow = 101;
inline constexpr int kLoginGivenUp = 102;


// Toolkit timer that refreshes the calendar line, on "txt_calendar".
inline constexpr int kCalendarTimerId = 10;
inline constexpr int kCalendarPeriodMs = 1000;

// Waits of the change poll's requests.
inline constexpr int kChangePollWaitMs = 2000;
// Wait for a status report after 1130.
inline constexpr int kReportWaitMs = 200;

// The version the panel shows ("mmenu_version", --version).
inline constexpr char16_t kVersionText[] = u"版本:V2.1";

class MainFrame : public CWinImpComm {
    Q_OBJECT

public:
    // Loads the state block from the state folder (creating the file when missing).
    // hidBackend: the USB HID access for the channel (null: hidapi; tests give a scripted one).
    explicit MainFrame(std::shared_ptr<IHidBackend> hidBackend = nullptr);
    // Stops the worker threads, disconnects the channel and writes the state file.
    ~MainFrame() override;

    // --- Process-wide state ---------------------------------------------------------------
    StateBlock& State() { return state_; }
    SettingsImage& Image() { return state_.image; }
    CCommCmdAll& Channel() { return channel_; }
    const UsbMatchRecord& UsbMatch() const { return usbMatch_; }
    CThread& LogoThread() { return logoThread_; }
    CThread& WaitThread() { return waitThread_; }
    bool LoginInProgress() const { return loginInProgress_; }
    bool IsConnected() const { return connected_ != 0; }
    CListMicUI* MicList() const { return micList_; }
    CListControlMicUI* MicStrips() const { return micStrips_; }
    // Result of reading the state file at construction (kStateLoaded, kStateCreated, ...).
    int StateLoadResult() const { return stateLoadResult_; }
    // What the login sequence takes from outside (progress time limit, Control-key query).
    LoginOptions& GetLoginOptions() { return loginOptions_; }
    // Result of the last connect attempt (0, a kConnect* code, or one of the connect step's own
    // codes in app/ConnectWorker.h), for the login window's failure line.
    int LastConnectResult() const { return lastConnectResult_; }
    void SetLastConnectResult(int result) { lastConnectResult_ = result; }

    // --- Start-up and login (MainFrame_Login.cpp) -----------------------------------------
    // 0 connected; 101 no login window; 102 given up or the connect worker did not start.
    int DoLogin();
    // The connect routine on logoThread_; parameter: a ConnectRequest (MainFrame_Login.cpp).
    static int ConnectWorker(void* param);
    // The device-change message (0x0219); wParam 0x8004 is a removal.
    void OnDeviceChange(std::uintptr_t wParam);

    // --- Initialisation and refresh --------------------------------------------------------
    // The controls' part of the initialisation: icon, calendar, lists, combo entries, the
    // confirmation wording. Runs on "windowinit" before DoLogin.
    void InitControls();
    // Shows the whole settings image in the controls.
    void RefreshAll();
    // 1 connected, 0 disconnected, anything else connecting.
    void ShowConnectionState(int state);
    // After a successful DoLogin: refresh, indicator on, window shown and raised. Otherwise the
    // window closes and the program ends with the result.
    void FinishLogin(int result);

    // --- Sending -----------------------------------------------------------------------------
    // The channel's SendFrame, unchanged.
    int SendCommand(const std::uint8_t* frame, int length, std::uint8_t* reply, int* replyLength,
                    int waitMs, bool synchronous);
    // Sends with a reply buffer of its own. Returns the send result when synchronous and
    // expectReply are set and the reply is an acknowledgement, else 0; copyTo (when given)
    // receives the reply. On the UI thread the window keeps repainting while it waits; operator
    // input and posted messages wait until the command is done.
    int SendConfirmed(const std::uint8_t* frame, int length, int waitMs, bool synchronous,
                      bool expectReply, std::uint8_t* copyTo);
    // A setting command as every handler sends it: synchronous, no caller limit, reply not
    // examined. frameLength 0 (a refused builder) sends nothing.
    void SendSetting(const std::uint8_t* frame, int frameLength);

    // Starts the program anew and closes this window (used after loading a settings file).
    void RestartProgram();

    // --- Change poll and status (MainFrame_Poll.cpp) ---------------------------------------
    void RunChangePoll();
    void OnReportReady();
    void ApplyChange(std::size_t offset, const std::uint8_t* bytes, int count);
    void RefreshOtherMicrophones(int index);

    // --- Files and groups (MainFrame_Files.cpp) ----------------------------------------------
    void OnLoadGroup();
    void OnSaveGroup();
    void OnLoadSettingsFile();
    void OnSaveSettingsFile();
    // The settings transfer on waitThread_; parameter: a TransferRequest (app/TransferWorker.h).
    static int TransferWorker(void* param);

    // --- Microphone panel (MainFrame_Mics.cpp) -----------------------------------------------
    // The control-string window, created on first use ("mmenu_censc_set"); null until then.
    // What this window expects of CCenScSetDlg (app/CenScSetDlg.h; compiled in when present):
    //   explicit CCenScSetDlg(MainFrame& main);   a CWinImpComm on "CenScSet.xml"
    //   void ApplyReportedByte(std::size_t offset, std::uint8_t value);
    //       the silent update for image bytes 181, 182, 183, 213, 219, 375 and 376
    CCenScSetDlg* ControlStringWindow() const { return csWindow_; }
    void OpenControlStringWindow();

    // --- Message boxes -------------------------------------------------------------------------
    // Shows a message box owned by this window (or asks the hook that tests install).
    int ShowMessage(const QString& text, const QString& caption, MessageButtons buttons,
                    MessageIcon icon);
    void SetMessageBoxHook(MessageBoxHook hook) { messageBoxHook_ = std::move(hook); }
    // A file dialog owned by this window (or the hook that tests install).
    QString ShowFileDialog(FileDialogKind kind, const QString& title, const QString& filter);
    void SetFileDialogHook(FileDialogHook hook) { fileDialogHook_ = std::move(hook); }
    // Runs instead of RestartProgram after a settings file was loaded (tests).
    void SetRestartHook(std::function<void()> hook) { restartHook_ = std::move(hook); }

    // The wording of the group confirmation, read from the skin at initialisation.
    const QString& ConfirmText() const { return confirmText_; }
    const QString& ConfirmCaption() const { return confirmCaption_; }

    // The hidden key sequence: feeds one key code (as the key handler does).
    void OnKeyCode(int keyCode);

protected:
    QString GetSkinFile() const override { return QStringLiteral("Main.xml"); }
    void Notify(Notification& msg) override;
    void OnClick(Notification& msg) override;
    void OnSelectChanged(Notification& msg) override;
    void OnItemClick(Notification& msg) override;
    bool HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool PreKeyDown(QKeyEvent* event) override;
    void OnEscape() override {}
    void OnSystemClose() override;
    bool IsCaptionPoint(const QPoint& pos, const QWidget* under) const override;
    void OnCaptionDoubleClick() override;

private:
    // Notification handlers (MainFrame.cpp).
    void OnWindowInit();
    void OnTimer(Notification& msg);
    void OnItemSelect(Notification& msg);
    void OnValueChanged(Notification& msg);
    void OnFeedbackChanged(bool ticked);
    void OnFeedbackOff();
    void OnDisconnectClicked();
    void OnLinkLost();
    void OnReconnectClicked();
    void OpenSystemMenu(const QPoint& screenPos);
    void SetLevelControls(const QString& slider, const QString& label, int value);
    void SetComboIndex(const QString& name, int index);
    void SelectOption(const QString& name, bool selected);
    void TickSilently(const QString& name, bool ticked);
    void ShowHiddenInformation();
    void UpdateCalendar();

    // Microphone panel handlers (MainFrame_Mics.cpp); true when the notification was theirs.
    bool OnMicClick(Notification& msg);
    bool OnMicSelectChanged(Notification& msg);
    bool OnMicItemSelect(Notification& msg);
    bool OnMicValueChanged(Notification& msg);
    void OnMicTextChanged(Notification& msg);
    void OnMicKillFocus(Notification& msg);
    void OnMicMenu(Notification& msg);
    bool OnMicMenuItem(Notification& msg);
    void ToggleDisabled(int mic);
    void StartNameEdit(QWidget* label, int mic);
    void CommitName(QWidget* edit, int mic);
    void CopyToOthers(int mic);
    // Shows record `mic` of the image on its button and strip (status, delay, levels,
    // priority), with the given status.
    void ShowMicRecord(int mic, int status);
    // The strip's power option from a status.
    void ShowPower(int mic, int status);
    int MicTotal() const;

    // The control-string window's share (MainFrame_Mics.cpp).
    void ForwardToControlStringWindow(std::size_t offset, std::uint8_t value);
    void DestroyControlStringWindow();

    // Posted messages that arrive while a command waits are handled after it.
    void HandleDeferredMessages();
    void DropReportsOlderThanTheCommand();
    // A synchronous send on the UI thread: the channel works on a helper thread while this
    // thread keeps painting.
    int SendWhilePainting(const std::uint8_t* frame, int length, std::uint8_t* reply,
                          int* replyLength, int waitMs);

    StateBlock state_{};
    CControlFactory factory_{&state_.image};
    int stateLoadResult_ = kStateLoaded;
    UsbMatchRecord usbMatch_{};
    CCommCmdAll channel_;
    CThread logoThread_{"logo"};
    CThread waitThread_{"Wait"};
    bool loginInProgress_ = false;
    LoginOptions loginOptions_;
    int connected_ = 0;
    int lastConnectResult_ = 0;
    bool closing_ = false;
    // Set while the initialisation fills the combo boxes: their selections send nothing.
    bool filling_ = false;
    bool committingName_ = false;

    QPointer<QWidget> calendarLabel_;
    CListMicUI* micList_ = nullptr;
    CListControlMicUI* micStrips_ = nullptr;
    CCenScSetDlg* csWindow_ = nullptr;
    QString confirmText_;
    QString confirmCaption_;
    MessageBoxHook messageBoxHook_;
    FileDialogHook fileDialogHook_;
    std::function<void()> restartHook_;

    // Hidden key sequence.
    int keyMatches_ = 0;
    std::uint32_t keyFirstTick_ = 0;

    // Nesting depth of UI-thread waits in SendConfirmed, and messages held back meanwhile.
    int sendDepth_ = 0;
    bool changePollPending_ = false;
    int reportsPending_ = 0;
    // 1130s still to come for reports dropped after a command (DropReportsOlderThanTheCommand).
    int staleReports_ = 0;
    bool deviceRemovalPending_ = false;
};

}  // namespace q5
