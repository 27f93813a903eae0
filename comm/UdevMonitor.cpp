/*
 * Start opens a udev netlink monitor filtered to one subsystem and runs Loop on a thread of its
 * own. Loop polls the monitor socket together with the wake descriptor and hands each add or
 * remove event, with its device node, to the callback. Stop wakes and joins the thread before it
 * releases the udev objects and drops the callback, so the callback is not reset while Loop may
 * call it.
 */
#include "comm/UdevMonitor.h"

#include <libudev.h>
#include <poll.h>

#include <cstring>
#include <system_error>
#include <utility>

namespace q5 {

UdevMonitor::UdevMonitor(std::string subsystem) : subsystem_(std::move(subsystem)) {}

UdevMonitor::~UdevMonitor() {
    Stop();
}

bool UdevMonitor::Start(Callback callback) {
    if (IsRunning() || !wake_.IsValid()) return false;
    udev_ = udev_new();
    if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, subsystem_.c_str(), nullptr) <
            0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        // Release unrefs whichever objects exist, which undoes a half-built setup.
        Release();
        return false;
    }
    callback_ = std::move(callback);
    wake_.Clear();
    try {
        thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        Release();
        return false;
    }
    return true;
}

void UdevMonitor::Stop() {
    if (!thread_.joinable()) return;
    wake_.Signal();
    thread_.join();
    Release();
    callback_ = nullptr;
}

void UdevMonitor::Release() {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
    monitor_ = nullptr;
    udev_ = nullptr;
}

void UdevMonitor::Loop() {
    const int fd = udev_monitor_get_fd(monitor_);
    for (;;) {
        short revents = 0;
        if (WaitForFd(fd, POLLIN, -1, wake_.Fd(), &revents) != FdWaitResult::kReady) return;
        if (revents & (POLLERR | POLLNVAL)) return;  // the monitor socket is broken for good
        udev_device* device = udev_monitor_receive_device(monitor_);
        // A failed receive is skipped, and polling goes on.
        if (!device) continue;
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        const std::string devnode = node ? node : "";
        // Other actions are ignored; a device with no node is reported with an empty string.
        if (action && std::strcmp(action, "add") == 0) {
            callback_(Action::kAdd, devnode);
        } else if (action && std::strcmp(action, "remove") == 0) {
            callback_(Action::kRemove, devnode);
        }
        udev_device_unref(device);
    }
}

}  // namespace q5
