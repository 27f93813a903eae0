// The HID backend on hidapi (hidraw), sysfs report descriptors and a udev monitor.
//
// Open is exclusive among programs that lock the device node with flock (another q5panel
// included): hidraw itself lets any number of programs open a device, and two panels writing
// commands to one unit would answer each other's replies.
#pragma once

#include <string>

#include "comm/HidBackend.h"
#include "comm/UdevMonitor.h"

namespace q5 {

class HidapiBackend : public IHidBackend {
public:
    explicit HidapiBackend(std::string sysfsRoot = "/sys");
    ~HidapiBackend() override;

    std::vector<HidDeviceInfo> Enumerate() override;
    // From <sysfsRoot>/class/hidraw/<node>/device/report_descriptor; {0, 0} when unreadable.
    HidReportLengths ReportLengths(const std::string& path) override;
    HidHandle Open(const std::string& path, int* error) override;
    int Read(HidHandle device, std::uint8_t* buffer, std::size_t size, int timeoutMs) override;
    int Write(HidHandle device, const std::uint8_t* data, std::size_t size) override;
    void Close(HidHandle device) override;
    bool StartWatching(std::function<void(HidDeviceChange)> onChange) override;
    void StopWatching() override;

private:
    std::string sysfsRoot_;
    UdevMonitor monitor_{"hidraw"};
};

}  // namespace q5
