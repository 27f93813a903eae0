/*
 * Runs the connect progress window. The worker posts bar values through SetProgress, and
 * HandleMessage applies them on the UI thread to the bar found in InitWindow. At window init the
 * dot animation and a one-shot time-limit timer start. When the limit timer fires on a window that
 * is still visible, the window closes with kProgressGivenUp.
 */
#include "app/LogoDlg.h"

#include <QProgressBar>

#include "ui/CActiveXUI.h"

namespace q5 {

namespace {
const QString kDefaultSkin = QStringLiteral("logo.xml");
const QString kInfoName = QStringLiteral("LogoInfo");
const QString kBarName = QStringLiteral("LogoProg");
const QString kMovieHost = QStringLiteral("flash");
const QString kMovie = QStringLiteral("login_anim.gif");
}  // namespace

// A time limit of zero or less falls back to kProgressLimitMs. With deleteOnFinalMessage, finished
// triggers deleteLater, so a window that owns itself is freed once its modal run ends.
CLogoDlg::CLogoDlg(const QString& skinFile, bool deleteOnFinalMessage, int timeLimitMs,
                   IControlFactory* factory)
    : CWinImpComm(factory),
      skinFile_(skinFile.isEmpty() ? kDefaultSkin : skinFile),
      deleteOnFinalMessage_(deleteOnFinalMessage),
      timeLimitMs_(timeLimitMs > 0 ? timeLimitMs : kProgressLimitMs) {
    if (deleteOnFinalMessage_) connect(this, &QDialog::finished, this, &QObject::deleteLater);
}

CLogoDlg::~CLogoDlg() = default;

void CLogoDlg::SetProgress(int value) {
    PostProgress(Handle(), value);
}

int CLogoDlg::Progress() const {
    return bar_ != nullptr ? bar_->value() : -1;
}

// The controls are looked up as soon as the tree exists: the worker may report progress before
// the window has been shown for the first time.
void CLogoDlg::InitWindow() {
    info_ = FindControl(kInfoName);
    bar_ = FindControl<QProgressBar>(kBarName);
}

void CLogoDlg::Notify(Notification& msg) {
    if (msg.type == notify::kWindowInit) {
        OnWindowInit();
    } else if (msg.type == notify::kTimer) {
        OnTimer(msg);
    } else if (msg.type == notify::kShowActiveX) {
        if (auto* host = qobject_cast<CActiveXUI*>(msg.sender);
            host != nullptr && host->objectName() == kMovieHost) {
            host->LoadMovie(kMovie);
        }
    } else if (msg.type != notify::kItemSelect && msg.type != notify::kTextChanged) {
        CWinImpComm::Notify(msg);
    }
}

void CLogoDlg::OnWindowInit() {
    dots_.Start(info_);
    if (info_ != nullptr) Manager().SetTimer(info_, kDotTimerId, kDotPeriodMs);
    // The limit must hold even in a skin without a bar.
    QWidget* limitHolder = bar_ != nullptr ? static_cast<QWidget*>(bar_) : Root();
    // A skin with neither a bar nor a root leaves the window without a time limit.
    if (limitHolder != nullptr) Manager().SetTimer(limitHolder, kLimitTimerId, timeLimitMs_);
}

void CLogoDlg::OnTimer(const Notification& msg) {
    if (msg.wParam == kDotTimerId) {
        dots_.Step();
    } else if (msg.wParam == kLimitTimerId) {
        // Killing the timer makes the limit fire only once, and a window already closed by the
        // worker's result is not closed a second time.
        Manager().KillTimer(msg.sender, kLimitTimerId);
        if (isVisible()) Close(kProgressGivenUp);
    }
}

bool CLogoDlg::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (msg == kMsgSetProgress) {
        // Returning true marks the posted progress message as handled, so the base class never
        // sees it.
        ShowProgress(bar_, static_cast<int>(wParam));
        return true;
    }
    return CWinImpComm::HandleMessage(msg, wParam, lParam);
}

}  // namespace q5
