/*
 * Drives an EmulatedUnit with random actions drawn from one seeded mt19937. Step picks a
 * microphone request, a stop of a speaking microphone, or a front-panel setting change, and Start
 * runs Step on a PeriodicTask at random intervals. Every draw goes through Draw, which locks
 * rngMutex_, because the interval function and Step both run on the task thread while Step can
 * also be called directly.
 */
#include "tools/emu/FrontPanelActivity.h"

#include <algorithm>

namespace q5::emu {

FrontPanelActivity::FrontPanelActivity(EmulatedUnit& unit, std::uint32_t seed)
    : unit_(unit), rng_(seed) {}

int FrontPanelActivity::Draw(int lo, int hi) {
    std::lock_guard lock(rngMutex_);
    // The bounds are inclusive, and lo must not exceed hi; the mode row below uses 0..0.
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
}

std::string FrontPanelActivity::Step() {
    // Rolls 0..44 are requests (45 %), 45..79 are stops (35 %), and 80..99 are setting changes (20
    // %).
    const int roll = Draw(0, 99);
    if (roll < 45) {
        const int mic = Draw(0, kMicCount - 1);
        const bool open = unit_.RequestToSpeak(mic);
        // Microphone indexes are 0-based, and the text shows them 1-based.
        return "mic " + std::to_string(mic + 1) +
               " asks to speak: " + (open ? "speaking" : "refused");
    }
    if (roll < 80) {
        std::vector<int> speaking = unit_.SpeakingMicrophones();
        // Even when nobody speaks, the roll has already advanced the generator.
        if (speaking.empty()) return "nobody speaks";
        const int mic =
            speaking[static_cast<std::size_t>(Draw(0, static_cast<int>(speaking.size()) - 1))];
        unit_.StopSpeaking(mic);
        return "mic " + std::to_string(mic + 1) + " stops speaking";
    }
    return ChangeSetting();
}

std::string FrontPanelActivity::ChangeSetting() {
    struct Choice {
        const char* what;
        std::size_t offset;  // for microphone fields: the field in the record
        bool perMic;
        int lo;
        int hi;
        int size;
    };
    // Each row names either a field in a microphone record (perMic) or an offset in the settings
    // image, with the row's valid range and its width in bytes.
    static constexpr Choice kChoices[] = {
        {"volume", rec::kVolume, true, 0, kMaxMicVolume, 1},
        {"second level", rec::kSecondLevel, true, 0, kMaxMicVolume, 1},
        {"priority", rec::kPriority, true, 0, kMaxMicPriority, 1},
        {"magic power", rec::kPower, true, 0, 1, 1},
        {"delay", rec::kDelay, true, 0, kMaxMicDelay, 2},
        {"mode", rec::kMode, true, 0, 0, 1},  // value drawn below
        {"LCD brightness", img::kLcdBrightness, false, 0, kMaxLcdBrightness, 1},
        {"line out level", img::kLineOutLevel, false, 0, kMaxLevel, 1},
        {"aux out level", img::kAuxOutLevel, false, 0, kMaxLevel, 1},
        {"line in level", img::kLineInLevel, false, 0, kMaxLevel, 1},
        {"aux in level", img::kAuxInLevel, false, 0, kMaxLevel, 1},
        {"speakers", img::kSpeakerCount, false, 1, kMaxSpeakers, 1},
        {"speaking order", img::kSpeakingOrder, false, 0, 1, 1},
        {"limit mode", img::kLimitMode, false, 0, 1, 1},
        {"priority mode", img::kPriorityMode, false, 0, 1, 1},
        {"feedback suppression", img::kFeedback, false, 0, 1, 1},
    };
    const Choice& c = kChoices[Draw(0, static_cast<int>(std::size(kChoices)) - 1)];
    std::size_t offset = c.offset;
    std::string what = c.what;
    if (c.perMic) {
        const int mic = Draw(0, kMicCount - 1);
        // A per-microphone field becomes an absolute offset into that microphone's record.
        offset = MicFieldOffset(mic, c.offset);
        what = "mic " + std::to_string(mic + 1) + " " + what;
    }
    // A value is drawn for every row, so the mode row still consumes a draw before its value is
    // replaced below.
    int value = Draw(c.lo, c.hi);
    if (c.offset == rec::kMode && c.perMic) {
        // Mostly back to normal, so that a long run does not end with every microphone off.
        const int roll = Draw(0, 9);
        // Rolls 0..5 give normal (60 %), 6..7 disabled (20 %), and 8..9 always-on (20 %).
        value = roll < 6 ? kModeCodeNormal : roll < 8 ? kModeCodeDisabled : kModeCodeAlwaysOn;
    }
    // The value is written low byte first; a two-byte delay of 300 becomes 2C 01.
    Bytes bytes{static_cast<std::uint8_t>(value & 0xFF)};
    if (c.size == 2) bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    unit_.FrontPanelChange(offset, bytes);
    return "front panel: " + what + " := " + std::to_string(value);
}

void FrontPanelActivity::Start(int periodMs, Observer observer) {
    // The floor of 2 keeps every interval at least 1 ms: a period of 2 gives draws in 1..3 ms, and
    // 100 gives 50..150 ms.
    const int period = std::max(periodMs, 2);
    task_.Start(
        [this, period] { return std::chrono::milliseconds(Draw(period / 2, period * 3 / 2)); },
        [this, observer = std::move(observer)] {
            std::string what = Step();
            // An empty observer is skipped, but the action still happens.
            if (observer) observer(what);
        });
}

void FrontPanelActivity::Stop() {
    task_.Stop();
}

}  // namespace q5::emu
