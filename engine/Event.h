// A settable flag that threads can wait for, with manual or automatic reset.
//
// Manual reset: stays set until Reset; every waiter passes. Automatic reset: one successful Wait
// takes the signal and clears it, so one waiter passes per Set.
//
// Wait also returns (false) when the calling CThread is being stopped (see WorkerStop.h), so a
// worker never stays blocked in it past its Stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/WorkerStop.h"

namespace q5 {

class Event {
public:
    enum Reset { kAutoReset = 0, kManualReset = 1 };

    explicit Event(Reset mode = kAutoReset, bool initiallySet = false)
        : manual_(mode == kManualReset), set_(initiallySet) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // Waits up to waitMs (kWaitForever or any negative value: no limit). True when the event was
    // set (an automatic-reset event is then clear again); false on timeout or a stop request.
    bool Wait(int waitMs);

private:
    const bool manual_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
};

}  // namespace q5
