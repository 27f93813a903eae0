// Which microphones are speaking right now, under the speaking rules held in the settings:
//
// - Only microphones in normal mode take part; an always-on microphone speaks all the time
//   outside this count, a disabled one cannot ask to speak.
// - Up to N microphones speak at once, N = the number of simultaneous speakers (1..8).
// - A request while N are speaking:
//   1. priority mode on: the open microphone of the lowest priority below the requester's is
//      closed for it (a higher priority value outranks a lower one);
//   2. otherwise, limit mode on: the request is refused;
//   3. otherwise the speaking order picks the microphone that must stop: FIFO the one that
//      has spoken longest, LIFO the one that started last. In priority mode only microphones
//      of the requester's priority or lower can be picked; none such refuses the request.
//   Ties of priority are broken by the speaking order in the same way.
#pragma once

#include <vector>

#include "protocol/SettingsImage.h"

namespace q5::emu {

class SpeakingFloor {
public:
    // The microphone asks to speak. True when it is speaking afterwards.
    bool Request(int mic, const SettingsImage& settings);
    void Release(int mic);
    // Brings the floor in line with changed settings: microphones that are no longer in
    // normal mode stop, and while more than N speak the order rule closes the surplus.
    void Enforce(const SettingsImage& settings);
    void Clear() { open_.clear(); }

    bool IsOpen(int mic) const;
    // Speaking microphones in the order they started.
    const std::vector<int>& Open() const { return open_; }
    // What a status report shows for mic: the status derived from its record, plus open.
    std::uint8_t Status(int mic, const SettingsImage& settings) const;

    static int Capacity(const SettingsImage& settings);

private:
    // Index into open_ of the microphone to close so that `requester` can speak, or -1.
    int PickVictim(int requester, const SettingsImage& settings) const;

    std::vector<int> open_;
};

}  // namespace q5::emu
