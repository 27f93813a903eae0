// The login sequence: the login window, the connect step with its progress window, the
// messages after a failed connect, and the new login after the USB unit went away.
#include <QApplication>
#include <QCursor>

#include <array>
#include <cstdio>
#include <memory>

#include "app/ConnectWorker.h"
#include "app/LoginDlg.h"
#include "app/LogoDlg.h"
#include "app/MainFrame.h"
#include "protocol/Commands.h"

namespace q5 {

namespace {

constexpr int kStopAfterFailureMs = 500;
constexpr int kStopAtEndMs = 1000;
constexpr int kPresenceTries = 3;
constexpr int kPresenceWaitMs = 1500;
// The connect step could not start its worker.
constexpr int kNoWorker = 1000;

QString FromU16(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

struct ConnectOutcome {
    int result;  // what the progress window closed with, or kNoWorker
    int detail;  // the finer code for the login window's failure line
};

// Shows the progress window while ConnectWorker runs, and stops the worker once the window has
// closed (its waits all wake on the stop, so this is quick even after the time limit).
ConnectOutcome RunConnectStep(MainFrame& frame) {
    CLogoDlg progress(QString(), false, frame.GetLoginOptions().progressLimitMs, &frame);
    progress.ShareResources(frame);
    // Without its layout the window still closes on the worker's result.
    progress.Create(&frame);

    ConnectRequest request;
    request.frame = &frame;
    request.progressWindow = progress.Handle();
    if (frame.LogoThread().Start(kPriorityNormal, &MainFrame::ConnectWorker, &request) != 1) {
        std::fputs("Begin ThreadLogo failed!\n", stderr);
        return {kNoWorker, kConnectEngineFailed};
    }
    progress.CenterWindow();
    frame.hide();
    const int result = progress.ShowModal();
    frame.LogoThread().Stop(result == kConnectOk ? kStopAtEndMs : kStopAfterFailureMs);
    const int detail = result == kProgressGivenUp ? kConnectTimeLimit : request.detail.load();
    return {result, detail};
}

void ShowConnectMessage(MainFrame& frame, int result) {
    if (result == kConnectBadInterface) {
        frame.ShowMessage(QStringLiteral("Error par"), QStringLiteral("Error:"),
                          MessageButtons::kOk, MessageIcon::kError);
    } else if (result == kConnectLoginRefused) {
        frame.ShowMessage(QStringLiteral("密码错误"), QStringLiteral("Error:"), MessageButtons::kOk,
                          MessageIcon::kError);
    }
}

// Whether the unit still answers the identify command after a removal notice (some other
// HID device may have gone).
bool UnitStillAnswers(CCommCmdAll& channel) {
    std::array<std::uint8_t, kQueuedFrameMax> frame{};
    const int length = BuildIdentify(frame.data());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool answered = false;
    for (int attempt = 0; attempt < kPresenceTries && !answered; ++attempt) {
        std::array<std::uint8_t, kParsedFrameMax> reply{};
        int replyLength = 0;
        const int size = channel.SendFrame(frame.data(), length, reply.data(), &replyLength,
                                           kPresenceWaitMs, true);
        answered = size > 4 && reply[1] == cmd::kIdentify;
    }
    QApplication::restoreOverrideCursor();
    return answered;
}

}  // namespace

int MainFrame::DoLogin() {
    loginInProgress_ = true;
    lastConnectResult_ = kConnectOk;
    std::u16string carried;
    std::unique_ptr<CLoginDlg> login;
    int result = kLoginGivenUp;
    for (;;) {
        if (login != nullptr) {
            carried = login->PasswordText();
            login.reset();
        }
        login = std::make_unique<CLoginDlg>(state_, carried, this);
        login->ShareResources(*this);
        login->SetControlKeyQuery(loginOptions_.controlKeyHeld);
        login->SetFailureText(
            FromU16(ConnectFailureText(lastConnectResult_, state_.interfaceIndex)));
        if (!login->Create(this)) {
            login.reset();
            loginInProgress_ = false;
            logoThread_.Stop(kStopAtEndMs);
            return kLoginNoWindow;
        }
        login->CenterWindow();
        hide();
        if (login->ShowModal() != kLoginAccepted) break;

        const ConnectOutcome outcome = RunConnectStep(*this);
        if (outcome.result == kNoWorker) break;
        lastConnectResult_ = outcome.detail;
        if (outcome.result == kConnectOk) {
            channel_.StartPoll(kPollPeriodMs);
            result = kLoginConnected;
            break;
        }
        ShowConnectMessage(*this, outcome.result);
        channel_.Disconnect();
    }
    login.reset();
    loginInProgress_ = false;
    logoThread_.Stop(kStopAtEndMs);
    return result;
}

void MainFrame::OnDeviceChange(std::uintptr_t wParam) {
    if (wParam != kDeviceRemoveComplete || channel_.InterfaceKindNow() != kInterfaceUsb) return;
    // A login that runs already takes care of it, and the check below must not compete with the
    // connect worker for the channel.
    if (loginInProgress_) return;
    loginInProgress_ = true;
    const bool present = UnitStillAnswers(channel_);
    loginInProgress_ = false;
    if (present) return;
    channel_.Disconnect();
    ShowConnectionState(0);
    FinishLogin(DoLogin());
}

}  // namespace q5
