/*
 * Moves a progress bar through a posted message and animates trailing full stops; Start keeps the
 * label's text as the base every later Step appends to.
 */
#include "app/ProgressWindow.h"

#include <QProgressBar>

#include "ui/Controls.h"

namespace q5 {

namespace {
constexpr int kMaxDotCounter = 5;
}  // namespace

bool PostProgress(WindowHandle window, int value) {
    return PostWindowMessage(window, kMsgSetProgress, static_cast<std::uintptr_t>(value), 0);
}

void ShowProgress(QProgressBar* bar, int value) {
    if (bar != nullptr) bar->setValue(value);
}

void DotAnimation::Start(QWidget* label) {
    label_ = label;
    base_ = label != nullptr ? GetText(label) : QString();
    counter_ = 0;
}

void DotAnimation::Step() {
    // After Start the first step shows two stops (counter 1); from counter 5 it wraps to 0,
    // showing one.
    if (++counter_ > kMaxDotCounter) counter_ = 0;
    if (label_ != nullptr) SetText(label_, base_ + QString(counter_ + 1, QLatin1Char('.')));
}

}  // namespace q5
