// The few HID device operations the USB transport needs, behind one interface.
//
// HidapiBackend.h provides the real one (hidapi's hidraw backend, sysfs, a udev monitor); tests
// put a scripted device in its place. Every call may come from a different thread: Enumerate,
// Open and Close from the connecting thread, Read from the transport's read thread, Write from
// the channel's sender thread, the change callback from the backend's own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace q5 {

struct HidDeviceInfo {
    std::string path;  // what Open takes, e.g. "/dev/hidraw3"
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t release = 0;  // BCD device release, e.g. 0x0102
    std::u16string manufacturer;
    std::u16string product;
    std::u16string serial;
    bool accessible = true;  // false when this process lacks permission to open it
};

// Report sizes in bytes, the report-ID byte included; 0 when unknown.
struct HidReportLengths {
    int input = 0;
    int output = 0;
};

enum class HidDeviceChange { kArrival, kRemoval };

using HidHandle = void*;  // an open device; null = none

// Results of Read and Write besides a byte count.
inline constexpr int kHidGone = -1;    // the device has gone away (or fails every call)
inline constexpr int kHidFailed = -2;  // this one call failed

class IHidBackend {
public:
    virtual ~IHidBackend() = default;

    // Every HID interface present, in the platform's order.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    virtual HidReportLengths ReportLengths(const std::string& path) = 0;
    // Opens the device for this process alone. Null and *error (CommResult.h) on failure.
    virtual HidHandle Open(const std::string& path, int* error) = 0;
    // One input report: its length (> 0), 0 when none came within timeoutMs (0: no wait),
    // kHidGone or kHidFailed.
    virtual int Read(HidHandle device, std::uint8_t* buffer, std::size_t size, int timeoutMs) = 0;
    // One output report, report-ID byte first: bytes written, kHidGone or kHidFailed.
    virtual int Write(HidHandle device, const std::uint8_t* data, std::size_t size) = 0;
    virtual void Close(HidHandle device) = 0;

    // Calls onChange for every HID device arrival and removal until StopWatching. False when
    // the platform gives no notices.
    virtual bool StartWatching(std::function<void(HidDeviceChange)> onChange) = 0;
    // Returns once no call of onChange runs or will run.
    virtual void StopWatching() = 0;
};

}  // namespace q5
