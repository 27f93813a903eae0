// Settings images the application tests start the unit with.
#pragma once

#include <cstring>

#include "protocol/Commands.h"
#include "protocol/SettingsImage.h"

namespace q5::test {

// Every global control away from its default, and microphones in every mode, so that a
// control showing the wrong byte shows the wrong value.
inline SettingsImage DistinctImage() {
    SettingsImage image = DefaultImage();
    image[img::kLcdBrightness] = 1;
    image[img::kBacklightTime] = 3;
    image[img::kLineOutLevel] = 30;
    image[img::kAuxOutLevel] = 20;
    image[img::kLineInLevel] = 50;
    image[img::kAuxInLevel] = 7;
    image[img::kSpeakingOrder] = 1;
    image[img::kLanguage] = 1;
    image[img::kSpeakerCount] = 4;
    image[img::kLimitMode] = 1;
    image[img::kPriorityMode] = 0;
    image[img::kFeedback] = 1;

    image.SetMicName(0, EncodeMicName(u"Chair"));
    image.SetMicByte(0, rec::kVolume, 40);
    image.SetMicName(1, EncodeMicName(u"张三"));
    image.SetMicByte(1, rec::kMode, kModeCodeAlwaysOn);
    image.SetMicByte(2, rec::kMode, kModeCodeDisabled);
    image.SetMicByte(2, rec::kPower, 0);
    image.SetMicByte(3, rec::kVolume, 10);
    image.SetMicByte(3, rec::kSecondLevel, 20);
    image.SetMicByte(3, rec::kPriority, 2);
    image.SetMicDelay(3, 300);
    image.SetMicName(4, {});
    image.SetMicByte(5, rec::kPower, 0);
    image.SetMicByte(6, rec::kMode, kModeCodeAlwaysOn);
    image.SetMicByte(6, rec::kPower, 0);
    image.SetMicByte(7, rec::kVolume, 63);
    return image;
}

}  // namespace q5::test
