// What the channel tests share: frames to send, and questions to the emulated unit's trace.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "support/WireFrame.h"
#include "tools/emu/EmulatedUnit.h"

namespace q5::test {

using Bytes = std::vector<std::uint8_t>;

// Each builder sizes the vector to kQueuedFrameMax, lets the Build function write the frame, then
// shrinks it to the length returned, so the result holds only the frame's bytes.
inline Bytes VolumeFrame(int mic, int volume) {
    Bytes f(kQueuedFrameMax);
    f.resize(static_cast<std::size_t>(BuildSetMicVolume(f.data(), mic, volume)));
    return f;
}

inline Bytes ReadBlockFrame(int offset, int count) {
    Bytes f(kQueuedFrameMax);
    f.resize(static_cast<std::size_t>(BuildReadBlock(f.data(), offset, count)));
    return f;
}

inline Bytes IdentifyFrame() {
    Bytes f(kQueuedFrameMax);
    f.resize(static_cast<std::size_t>(BuildIdentify(f.data())));
    return f;
}

// Frames with this command code that the unit has received.
inline int ReceivedWithCode(emu::EmulatedUnit& unit, std::uint8_t code) {
    int n = 0;
    // Only frames the unit received count. The command code is read at byte 2, and the size check
    // keeps shorter entries from being indexed.
    for (const auto& e : unit.Trace().Entries()) {
        n += e.direction == emu::TraceDirection::kReceived && e.bytes.size() > 2 &&
                     e.bytes[2] == code
                 ? 1
                 : 0;
    }
    return n;
}

// Waits on the trace until at least n received frames carry the code, using the same test as
// ReceivedWithCode, and gives up after bound, ten seconds by default.
inline bool WaitReceived(emu::EmulatedUnit& unit, std::uint8_t code, int n,
                         std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    return unit.Trace().WaitFor(
        [&](const auto& entries) {
            int seen = 0;
            for (const auto& e : entries) {
                seen += e.direction == emu::TraceDirection::kReceived && e.bytes.size() > 2 &&
                                e.bytes[2] == code
                            ? 1
                            : 0;
            }
            return seen >= n;
        },
        bound);
}

}  // namespace q5::test
