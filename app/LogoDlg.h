// The connect progress window ("logo.xml"): an info line with moving dots and a progress bar
// that the connect worker moves, closed by the worker's result or, after a time limit, with 1.
//
// Controls: "LogoInfo" (label), "LogoProg" (progress bar, range 0..400), optionally the movie
// host "flash". Escape is swallowed; the window manager's close command closes with 1.
//
// The worker never holds a pointer to this window: it moves the bar with
// PostProgress(Handle(), value) and closes it with SkinWindow::PostClose(Handle(), result),
// both of which do nothing once the window is gone.
#pragma once

#include <QPointer>
#include <QString>

#include "app/LoginOptions.h"
#include "app/ProgressWindow.h"
#include "ui/CWinImpComm.h"

class QProgressBar;

namespace q5 {

inline constexpr int kDotTimerId = 1;
inline constexpr int kDotPeriodMs = 1000;
inline constexpr int kLimitTimerId = 2;
// The result when the time limit (or the window manager) closes the window.
inline constexpr int kProgressGivenUp = 1;

class CLogoDlg : public CWinImpComm {
    Q_OBJECT

public:
    // An empty skin file means "logo.xml". With deleteOnFinalMessage the object deletes itself
    // (later, on the UI thread) once its modal run has ended; the login sequence owns its window
    // and passes false.
    explicit CLogoDlg(const QString& skinFile = QString(), bool deleteOnFinalMessage = false,
                      int timeLimitMs = kProgressLimitMs, IControlFactory* factory = nullptr);
    ~CLogoDlg() override;

    // Sets the bar from any thread while this object exists; the value shows on the UI thread.
    void SetProgress(int value);
    // The bar's value; -1 without a bar.
    int Progress() const;
    int DotCounter() const { return dots_.Counter(); }

protected:
    QString GetSkinFile() const override { return skinFile_; }
    void InitWindow() override;
    void Notify(Notification& msg) override;
    bool HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnEscape() override {}

private:
    void OnWindowInit();
    void OnTimer(const Notification& msg);

    QString skinFile_;
    bool deleteOnFinalMessage_;
    int timeLimitMs_;
    QPointer<QWidget> info_;
    QPointer<QProgressBar> bar_;
    DotAnimation dots_;
};

}  // namespace q5
