// Kernel device arrivals and removals of one subsystem, from a libudev monitor thread.
//
// The thread sleeps in poll() on the monitor socket and on a wake descriptor, so Stop returns
// at once. Events are filtered by subsystem in the kernel (socket filter), so the thread only
// wakes for the devices it reports.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "comm/FdWait.h"

struct udev;
struct udev_monitor;

namespace q5 {

class UdevMonitor {
public:
    enum class Action { kAdd, kRemove };
    // Called on the monitor thread with the action and the device node ("/dev/hidraw3").
    using Callback = std::function<void(Action, const std::string& devnode)>;

    explicit UdevMonitor(std::string subsystem = "hidraw");
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    // False when already running or when udev gives no monitor (no udev in a container, say).
    bool Start(Callback callback);
    // Ends the thread; no callback runs afterwards. Safe when not running.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }

private:
    void Loop();
    void Release();

    std::string subsystem_;
    Callback callback_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    WakeFd wake_;
    std::thread thread_;
};

}  // namespace q5
