// The row of microphone control strips: one item of "MicContList.xml" per microphone. The
// strip's controls by position:
//    0 name label            5 second-level slider "micdelcNN"    11 option "micstc2_NN" disabled
//    1 (layout's)            6 second-level value "micdelvNN"     12 (layout's)
//    2 volume slider         7 option "micmagpwr1_NN" power on    13 priority combo "micprioNN"
//      "micvolcNN"           8 option "micmagpwr0_NN" power off   14 (layout's)
//    3 volume value          9 option "micstc0_NN" normal         15 delay edit "micdlytimeNN"
//      "micvolvNN"          10 option "micstc1_NN" always on
//    4 (layout's)
// Setters return false for a missing item or a value out of range and then change nothing.
// Selecting options and combo entries here is a normal selection, which notifies the window.
#pragma once

#include <QString>

#include "app/widgets/CListTileLayoutUI.h"

namespace q5 {

struct SettingsImage;

class CListControlMicUI : public CListTileLayoutUI {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "MicContList")
    Q_CLASSINFO("q5interface", "MicContList")

public:
    enum Position {
        kName = 0,
        kVolumeSlider = 2,
        kVolumeText = 3,
        kSecondSlider = 5,
        kSecondText = 6,
        kPowerOn = 7,
        kPowerOff = 8,
        kModeNormal = 9,
        kModeAlwaysOn = 10,
        kModeDisabled = 11,
        kPriority = 13,
        kDelay = 15,
    };

    // image: where the strips take the microphones' names from when they are built (may be
    // null: the layout's name is used).
    CListControlMicUI(QString skinFolder, const SettingsImage* image, QWidget* parent = nullptr);

    bool SetVolume(int index, int value);
    bool SetSecondLevel(int index, int value);
    bool SetPriority(int index, int value);
    bool SetPower(int index, bool on);
    bool SetState(int index, int status);
    bool SetName(int index, const QString& name);
    bool SetDelayTime(int index, int value);

protected:
    bool InitItem(QWidget* item, int index) override;

private:
    bool SetLevel(int index, int sliderPosition, int textPosition, int value);
    bool Select(int index, int position);

    const SettingsImage* image_;
};

}  // namespace q5
