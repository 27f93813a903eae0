#include "e2e/ScriptedHid.h"

#include <algorithm>
#include <chrono>

#include "comm/CommResult.h"

namespace q5::test {
namespace {
const std::string kDevicePath = "/dev/hidraw-scripted";
}

ScriptedHid::ScriptedHid(emu::EmulatedUnit& unit) : unit_(unit), devices_{UnitDevice()} {}

HidDeviceInfo ScriptedHid::UnitDevice() {
    HidDeviceInfo info;
    info.path = kDevicePath;
    info.vendorId = kUnitVendorId;
    info.productId = kUnitProductId;
    info.release = 0x0102;
    info.manufacturer = u"Kelvastor Electronics  ";
    info.product = u"Q5X Mix ";
    info.serial = u"0001";
    return info;
}

void ScriptedHid::SetDevices(std::vector<HidDeviceInfo> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void ScriptedHid::Remove() {
    {
        std::lock_guard lock(mutex_);
        gone_ = true;
        devices_.clear();
    }
    inputChanged_.notify_all();
    std::lock_guard watch(watchMutex_);
    if (watcher_) watcher_(HidDeviceChange::kRemoval);
}

void ScriptedHid::InjectReport(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> report(kInputReportSize, 0);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), kInputReportSize),
                report.begin());
    {
        std::lock_guard lock(mutex_);
        input_.push_back(std::move(report));
    }
    inputChanged_.notify_all();
}

std::vector<std::vector<std::uint8_t>> ScriptedHid::Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<HidDeviceInfo> ScriptedHid::Enumerate() {
    std::lock_guard lock(mutex_);
    return devices_;
}

HidReportLengths ScriptedHid::ReportLengths(const std::string&) {
    return {kScriptedReportLength, kScriptedReportLength};
}

HidHandle ScriptedHid::Open(const std::string& path, int* error) {
    std::lock_guard lock(mutex_);
    const bool present = std::any_of(devices_.begin(), devices_.end(),
                                     [&](const HidDeviceInfo& d) { return d.path == path; });
    if (!present || gone_) {
        if (error) *error = kCommErrNotFound;
        return nullptr;
    }
    if (busy_) {
        if (error) *error = kCommErrAccessDenied;
        return nullptr;
    }
    open_ = true;
    parser_.Reset();
    input_.clear();
    return this;
}

int ScriptedHid::Read(HidHandle, std::uint8_t* buffer, std::size_t size, int timeoutMs) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return gone_ || !input_.empty(); };
    if (timeoutMs < 0) {
        inputChanged_.wait(lock, ready);
    } else {
        inputChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    if (gone_) return kHidGone;
    if (input_.empty()) return 0;
    std::vector<std::uint8_t> report = std::move(input_.front());
    input_.pop_front();
    const std::size_t n = std::min(size, report.size());
    std::copy_n(report.begin(), n, buffer);
    return static_cast<int>(n);
}

int ScriptedHid::Write(HidHandle, const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<std::uint8_t>> answers;
    {
        std::lock_guard lock(mutex_);
        if (gone_) return kHidGone;
        writes_.emplace_back(data, data + size);
        // Byte 0 is the report ID; the frame follows, then the fill the parser skips.
        std::uint8_t parsed[kParsedFrameMax];
        for (std::size_t i = 1; i < size; ++i) {
            const int n = parser_.ParseByte(parsed, data[i]);
            if (n > 0) {
                for (auto& reply : unit_.HandleFrame(parsed, n, session_).replies) {
                    answers.push_back(std::move(reply));
                }
                break;
            }
        }
    }
    for (const auto& answer : answers) InjectReport(answer);
    return static_cast<int>(size);
}

void ScriptedHid::Close(HidHandle) {
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool ScriptedHid::StartWatching(std::function<void(HidDeviceChange)> onChange) {
    std::lock_guard watch(watchMutex_);
    watcher_ = std::move(onChange);
    return true;
}

void ScriptedHid::StopWatching() {
    std::lock_guard watch(watchMutex_);
    watcher_ = nullptr;
}

}  // namespace q5::test
