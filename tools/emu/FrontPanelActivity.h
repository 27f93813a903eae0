// Plays what people do at the unit: delegates press their microphone buttons to speak and
// stop, and now and then someone changes a setting on the unit's front panel. Seeded, so a
// run can be repeated; Step() performs one action and can be driven directly by tests.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/PeriodicTask.h"

namespace q5::emu {

class FrontPanelActivity {
public:
    using Observer = std::function<void(const std::string& what)>;

    FrontPanelActivity(EmulatedUnit& unit, std::uint32_t seed);
    ~FrontPanelActivity() { Stop(); }

    // One action: 45 % a microphone asks to speak, 35 % a speaking one stops, 20 % a setting
    // is changed on the unit. Returns what happened, in words.
    std::string Step();
    // One setting changed on the unit, chosen at random with a valid value.
    std::string ChangeSetting();

    // Steps on a thread, at intervals drawn between half and one and a half of periodMs.
    void Start(int periodMs, Observer observer = {});
    void Stop();

private:
    int Draw(int lo, int hi);  // uniform in lo..hi

    EmulatedUnit& unit_;
    std::mutex rngMutex_;
    std::mt19937 rng_;
    PeriodicTask task_;
};

}  // namespace q5::emu
