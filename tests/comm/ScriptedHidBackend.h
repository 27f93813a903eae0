// A HID backend whose devices a test scripts: what enumeration finds, what each read returns,
// how writes end, and when a device is pulled out. The channel and login tests build a device with
// the emulated unit behind it on top of it (tests/e2e/ScriptedHid.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comm/HidBackend.h"

namespace q5::test {

class ScriptedHidBackend : public IHidBackend {
public:
    using Report = std::vector<std::uint8_t>;

    // --- script
    // A device present from now on, in enumeration order.
    void AddDevice(const HidDeviceInfo& info, HidReportLengths lengths = {65, 65});
    // Open of this path fails with `error` (a CommResult.h code) until set back to 0.
    void SetOpenError(const std::string& path, int error);
    // The next read of the device returns this report.
    void QueueInput(const std::string& path, Report report);
    // Forgets the reports queued for the device and not read yet.
    void DropInput(const std::string& path);
    // Every write from now on returns this instead of the byte count (kHidFailed, kHidGone);
    // nullopt restores the count.
    void SetWriteResult(std::optional<int> result);
    // Unplugs the device: it leaves the enumeration, its reads and writes report kHidGone, and
    // the watcher hears of the removal.
    void Remove(const std::string& path);
    // Whether StartWatching succeeds (as on a machine without udev when false).
    void SetWatchSupported(bool supported);

    // --- observations
    std::vector<Report> Writes(const std::string& path) const;
    bool IsOpen(const std::string& path) const;
    int OpenCalls() const;
    int WatchStarts() const;
    bool IsWatching() const;
    // Reads that reported kHidGone, and when.
    std::vector<std::chrono::steady_clock::time_point> GoneReads() const;

    // --- IHidBackend
    std::vector<HidDeviceInfo> Enumerate() override;
    HidReportLengths ReportLengths(const std::string& path) override;
    HidHandle Open(const std::string& path, int* error) override;
    int Read(HidHandle device, std::uint8_t* buffer, std::size_t size, int timeoutMs) override;
    int Write(HidHandle device, const std::uint8_t* data, std::size_t size) override;
    void Close(HidHandle device) override;
    bool StartWatching(std::function<void(HidDeviceChange)> onChange) override;
    void StopWatching() override;

private:
    struct Device {
        HidDeviceInfo info;
        HidReportLengths lengths;
        int openError = 0;
        bool present = true;
        bool open = false;
        std::deque<Report> input;
        std::vector<Report> writes;
    };
    struct Handle {
        std::string path;
    };

    Device* Find(const std::string& path);
    const Device* Find(const std::string& path) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Device> devices_;  // a deque: a waiting read keeps its device's address
    std::optional<int> writeResult_;
    bool watchSupported_ = true;
    int openCalls_ = 0;
    int watchStarts_ = 0;
    std::vector<std::chrono::steady_clock::time_point> goneReads_;

    // Held while the watcher runs, so StopWatching returns only when no notice is under way.
    mutable std::mutex watchMutex_;
    std::function<void(HidDeviceChange)> watcher_;
};

}  // namespace q5::test
