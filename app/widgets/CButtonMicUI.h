// The microphone button: shows a microphone's status by one of the skin's image sets, keeps the
// microphone's name and default name, and asks for the per-microphone menu on a right click.
#pragma once

#include <QString>

#include "ui/CButtonUI.h"

namespace q5 {

// Microphone status bits (derived from the settings image and the status reports).
namespace micstatus {
constexpr int kAlwaysOn = 1;
constexpr int kOpen = 2;
constexpr int kDisabled = 4;
constexpr int kMagicPower = 8;
}  // namespace micstatus

class CButtonMicUI : public CButtonUI {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "ButtonMic")
    Q_CLASSINFO("q5interface", "ButtonMic")

public:
    explicit CButtonMicUI(QWidget* parent = nullptr);

    // Shows the image set of a status; false (and nothing changed) for a status without one.
    bool SetState(int status);
    int GetState() const { return status_; }

    void SetName(const QString& name) { name_ = name; }
    const QString& GetName() const { return name_; }
    void SetDefaultName(const QString& name) { defaultName_ = name; }
    const QString& GetDefaultName() const { return defaultName_; }

    // The image set's file name stem for a status ("mic_close" ...), empty when none.
    static QString ImageSetFor(int status);

private:
    int status_ = 0;
    QString name_;
    QString defaultName_;
};

}  // namespace q5
