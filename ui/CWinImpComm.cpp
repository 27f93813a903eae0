/*
 * Implements the skinned-window base: Create builds the control tree from the layout file,
 * registers the window with its manager for notifications and only then runs InitWindow; Notify
 * routes each type to its handler, and the destructor withdraws the registration.
 */
#include "ui/CWinImpComm.h"

#include "platform/Paths.h"

namespace q5 {

CWinImpComm::CWinImpComm(IControlFactory* factory, QWidget* owner)
    : SkinWindow(owner), factory_(factory) {}

CWinImpComm::~CWinImpComm() {
    Manager().RemoveNotifier(this);
}

QString CWinImpComm::GetSkinFolder() const {
    return QString::fromStdString(SkinFolder().string());
}

// A failed build returns before AddNotifier and InitWindow, so a window that could not be built is
// never registered.
bool CWinImpComm::Create(QWidget* owner) {
    if (owner != parentWidget()) SetOwner(owner);
    // Resources are made from the skin folder only when none were shared or set, so ShareResources
    // or SetResources must come before Create.
    if (resources_ == nullptr) resources_ = std::make_shared<SkinResources>(GetSkinFolder());
    if (!BuildFromSkin(resources_, GetSkinFile(), this)) return false;
    Manager().AddNotifier(this);
    InitWindow();
    return true;
}

QWidget* CWinImpComm::CreateControl(const QString& tag, QWidget* parent) {
    return factory_ != nullptr ? factory_->CreateControl(tag, parent) : nullptr;
}

void CWinImpComm::Notify(Notification& msg) {
    if (msg.type == notify::kClick) {
        OnClick(msg);
    } else if (msg.type == notify::kSelectChanged) {
        OnSelectChanged(msg);
    } else if (msg.type == notify::kItemClick) {
        OnItemClick(msg);
    }
}

void CWinImpComm::OnClick(Notification& msg) {
    if (msg.sender == nullptr) return;
    const QString name = msg.sender->objectName();
    if (name == QLatin1String("closebtn")) {
        Close(1);
    } else if (name == QLatin1String("minbtn")) {
        SendSystemCommand(SystemCommand::kMinimize);
    } else if (name == QLatin1String("maxbtn")) {
        SendSystemCommand(SystemCommand::kMaximize);
    } else if (name == QLatin1String("restorebtn")) {
        SendSystemCommand(SystemCommand::kRestore);
    }
}

}  // namespace q5
