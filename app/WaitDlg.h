// The wait window shown while a settings file is written into the unit: an info line with
// moving dots and a progress bar (range 0..200) that the transfer worker moves.
//
// Unlike the program's other windows it is the toolkit's plain window and builds its layout
// itself, with no control factory. Controls: "LogoInfo" (label), "LogoProg" (progress bar);
// "closebtn" closes it with 0 and "loginBtn" with 1 when the layout offers them.
//
// The worker uses only PostProgress(Handle(), value) and SkinWindow::PostClose(Handle(),
// result), which are harmless once the window is gone. The owner keeps the object (on its
// stack, typically) until the modal run has ended.
#pragma once

#include <QPointer>
#include <QString>

#include "app/ProgressWindow.h"
#include "ui/Notification.h"
#include "ui/SkinResources.h"
#include "ui/SkinWindow.h"

class QProgressBar;

namespace q5 {

class CWaitDlg : public SkinWindow, public INotifyUI {
    Q_OBJECT

public:
    // An empty skin file means "logo.xml"; the settings transfer passes "wait.xml".
    explicit CWaitDlg(const QString& skinFile = QString());
    ~CWaitDlg() override;

    // The skin to build from; the owner's, so the windows share folder and style sheet.
    void SetResources(SkinResourcesPtr resources) { resources_ = std::move(resources); }
    // Builds the window from its layout, owned by owner. False when the layout cannot be built.
    bool Create(QWidget* owner);

    // Sets the bar from any thread while this object exists.
    void SetProgress(int value);
    int Progress() const;

    void Notify(Notification& msg) override;

protected:
    bool HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    // Closing the window would not stop the transfer; Escape must not pretend it does.
    void OnEscape() override {}

private:
    QString skinFile_;
    SkinResourcesPtr resources_;
    QPointer<QProgressBar> bar_;
    QPointer<QWidget> info_;
    DotAnimation dots_;
};

}  // namespace q5
