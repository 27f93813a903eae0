/*
 * Builds the wait window from its skin layout, registers it for the manager's notifications and,
 * when the layout has an info label, starts the dot animation on a timer. The worker's progress
 * values arrive as kMsgSetProgress messages and are put on the bar on the window's own thread.
 * Clicks on the named buttons close the window with 0 or 1.
 */
#include "app/WaitDlg.h"

#include <QProgressBar>

#include "app/LogoDlg.h"
#include "platform/Paths.h"

namespace q5 {

namespace {
const QString kDefaultSkin = QStringLiteral("logo.xml");
constexpr int kClosedByCloseButton = 0;
constexpr int kClosedByLoginButton = 1;
}  // namespace

CWaitDlg::CWaitDlg(const QString& skinFile)
    : skinFile_(skinFile.isEmpty() ? kDefaultSkin : skinFile) {}

// Undoes the AddNotifier made by Create, so no notification reaches a destroyed object.
CWaitDlg::~CWaitDlg() {
    Manager().RemoveNotifier(this);
}

bool CWaitDlg::Create(QWidget* owner) {
    if (owner != parentWidget()) SetOwner(owner);
    // Skin resources are built from the skin folder only when the owner has not supplied its own
    // through SetResources.
    if (resources_ == nullptr) {
        resources_ = std::make_shared<SkinResources>(QString::fromStdString(SkinFolder().string()));
    }
    if (!BuildFromSkin(resources_, skinFile_, nullptr)) return false;
    // Registration happens only after a successful build, so a failed Create leaves nothing
    // registered.
    Manager().AddNotifier(this);
    bar_ = FindControl<QProgressBar>(QStringLiteral("LogoProg"));
    info_ = FindControl(QStringLiteral("LogoInfo"));
    // A layout without "LogoInfo" still gives a working window, just with no dot animation and no
    // timer.
    if (info_ == nullptr) return true;
    dots_.Start(info_);
    Manager().SetTimer(info_, kDotTimerId, kDotPeriodMs);
    return true;
}

void CWaitDlg::SetProgress(int value) {
    PostProgress(Handle(), value);
}

int CWaitDlg::Progress() const {
    // -1 when the layout has no "LogoProg" bar or the bar has since been deleted; the QPointer
    // reads null then.
    return bar_ != nullptr ? bar_->value() : -1;
}

void CWaitDlg::Notify(Notification& msg) {
    if (msg.type == notify::kTimer && msg.wParam == kDotTimerId) {
        dots_.Step();
    } else if (msg.type == notify::kClick && msg.sender != nullptr) {
        const QString name = msg.sender->objectName();
        if (name == QLatin1String("closebtn")) Close(kClosedByCloseButton);
        if (name == QLatin1String("loginBtn")) Close(kClosedByLoginButton);
    }
}

bool CWaitDlg::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // The posted value travels in wParam and is applied here, on the window's thread.
    if (msg == kMsgSetProgress) {
        ShowProgress(bar_, static_cast<int>(wParam));
        return true;
    }
    return SkinWindow::HandleMessage(msg, wParam, lParam);
}

}  // namespace q5
