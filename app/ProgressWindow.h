// What the two progress windows (connect progress, settings transfer) share: the posted
// progress message that lets a worker thread move the bar without touching the window object,
// and the dot animation of their info line.
#pragma once

#include <QString>

#include <cstdint>

#include "platform/WindowMessages.h"

class QProgressBar;
class QWidget;

namespace q5 {

// Posted to a progress window; wParam is the new value of its bar.
inline constexpr std::uint32_t kMsgSetProgress = kMsgUser + 120;

// Asks a progress window to show a value, from any thread; false (and nothing happens) when
// the window is gone. Workers hold the window's handle, never a pointer to it, so they stay
// harmless after the window has been deleted.
bool PostProgress(WindowHandle window, int value);

// Sets the bar's value when there is a bar.
void ShowProgress(QProgressBar* bar, int value);

// The info line: the text the label had at the start followed by 1..6 full stops, one more on
// every step and back to one after six. The first step shows two.
class DotAnimation {
public:
    void Start(QWidget* label);
    // Advances and shows the next text on the label.
    void Step();
    int Counter() const { return counter_; }

private:
    QWidget* label_ = nullptr;
    QString base_;
    int counter_ = 0;  // 0..5: counter + 1 dots are shown
};

}  // namespace q5
