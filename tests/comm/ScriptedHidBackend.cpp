/*
 * Scripts an IHidBackend for tests: the devices live in a deque guarded by mutex_, the script
 * calls change them and signal changed_, and the backend calls read and update that same state. A
 * Read waits on changed_ until its device has input, is removed or the timeout passes. Remove also
 * calls the watcher under a second lock, watchMutex_, so StopWatching returns only when no notice
 * is under way. Handles are heap objects holding just the path: Open creates one, Close deletes
 * it, so each must be closed exactly once. Counters record opens, watch starts and reads that
 * found the device gone.
 */
#include "comm/ScriptedHidBackend.h"

#include <algorithm>
#include <cstring>

#include "comm/CommResult.h"

namespace q5::test {

// Linear search by path; with duplicate paths the first device added wins. Every caller shown
// holds mutex_.
ScriptedHidBackend::Device* ScriptedHidBackend::Find(const std::string& path) {
    for (Device& device : devices_) {
        if (device.info.path == path) return &device;
    }
    return nullptr;
}

const ScriptedHidBackend::Device* ScriptedHidBackend::Find(const std::string& path) const {
    for (const Device& device : devices_) {
        if (device.info.path == path) return &device;
    }
    return nullptr;
}

void ScriptedHidBackend::AddDevice(const HidDeviceInfo& info, HidReportLengths lengths) {
    std::lock_guard lock(mutex_);
    Device device;
    device.info = info;
    device.lengths = lengths;
    devices_.push_back(std::move(device));
}

void ScriptedHidBackend::SetOpenError(const std::string& path, int error) {
    std::lock_guard lock(mutex_);
    // An unknown path is ignored without error, as in the other script calls.
    if (Device* device = Find(path)) device->openError = error;
}

void ScriptedHidBackend::QueueInput(const std::string& path, Report report) {
    {
        std::lock_guard lock(mutex_);
        if (Device* device = Find(path)) device->input.push_back(std::move(report));
    }
    // Notifies after the lock is released so a woken Read can take mutex_ at once; each waiter
    // rechecks its own device, so a report for another device costs only a spurious wakeup.
    changed_.notify_all();
}

void ScriptedHidBackend::DropInput(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (Device* device = Find(path)) device->input.clear();
}

void ScriptedHidBackend::SetWriteResult(std::optional<int> result) {
    std::lock_guard lock(mutex_);
    writeResult_ = result;
}

void ScriptedHidBackend::Remove(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        // The device stays in devices_ with present false, so handles already open still find it
        // and their Read and Write report kHidGone.
        if (Device* device = Find(path)) device->present = false;
    }
    changed_.notify_all();
    // The watcher runs with watchMutex_ held and mutex_ released, so it may call methods that take
    // mutex_ but not StartWatching or StopWatching, which take watchMutex_ again.
    std::lock_guard watch(watchMutex_);
    if (watcher_) watcher_(HidDeviceChange::kRemoval);
}

void ScriptedHidBackend::SetWatchSupported(bool supported) {
    std::lock_guard lock(mutex_);
    watchSupported_ = supported;
}

std::vector<ScriptedHidBackend::Report> ScriptedHidBackend::Writes(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const Device* device = Find(path);
    // An unknown path gives an empty vector; otherwise the conditional yields a copy, so later
    // writes do not change what the caller holds.
    return device ? device->writes : std::vector<Report>();
}

bool ScriptedHidBackend::IsOpen(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const Device* device = Find(path);
    return device && device->open;
}

int ScriptedHidBackend::OpenCalls() const {
    std::lock_guard lock(mutex_);
    return openCalls_;
}

int ScriptedHidBackend::WatchStarts() const {
    std::lock_guard lock(mutex_);
    return watchStarts_;
}

bool ScriptedHidBackend::IsWatching() const {
    std::lock_guard lock(watchMutex_);
    return static_cast<bool>(watcher_);
}

std::vector<std::chrono::steady_clock::time_point> ScriptedHidBackend::GoneReads() const {
    std::lock_guard lock(mutex_);
    return goneReads_;
}

std::vector<HidDeviceInfo> ScriptedHidBackend::Enumerate() {
    std::lock_guard lock(mutex_);
    std::vector<HidDeviceInfo> present;
    for (const Device& device : devices_) {
        // Removed devices are skipped but kept, so their handles stay valid.
        if (device.present) present.push_back(device.info);
    }
    return present;
}

HidReportLengths ScriptedHidBackend::ReportLengths(const std::string& path) {
    std::lock_guard lock(mutex_);
    const Device* device = Find(path);
    return device ? device->lengths : HidReportLengths{};
}

HidHandle ScriptedHidBackend::Open(const std::string& path, int* error) {
    std::lock_guard lock(mutex_);
    // Every call is counted, including the ones that fail.
    ++openCalls_;
    Device* device = Find(path);
    int code = kCommOk;
    // Checked in this order: absent or removed first, then a scripted error, then already open;
    // for example a removed device with an open error set reports kCommErrNotFound, and a second
    // Open of an open device reports kCommErrAccessDenied.
    if (!device || !device->present) {
        code = kCommErrNotFound;
    } else if (device->openError != 0) {
        code = device->openError;
    } else if (device->open) {
        code = kCommErrAccessDenied;
    }
    // error may be null; when given it is written on success too, with kCommOk.
    if (error) *error = code;
    if (code != kCommOk) return nullptr;
    device->open = true;
    return new Handle{path};
}

int ScriptedHidBackend::Read(HidHandle handle, std::uint8_t* buffer, std::size_t size,
                             int timeoutMs) {
    // handle must come from Open and not be closed yet; path refers into that Handle.
    const std::string& path = static_cast<Handle*>(handle)->path;
    std::unique_lock lock(mutex_);
    // The pointer stays valid across the wait because devices_ only grows with push_back, which
    // leaves references to existing deque elements valid.
    Device* device = Find(path);
    // Returns as soon as the device is removed or has input, or after timeoutMs; with 0 it checks
    // once without waiting.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [device] { return !device->present || !device->input.empty(); });
    // Removal wins over queued input: a removed device with reports still queued reads kHidGone,
    // and each such read is time-stamped.
    if (!device->present) {
        goneReads_.push_back(std::chrono::steady_clock::now());
        return kHidGone;
    }
    if (device->input.empty()) return 0;
    Report report = std::move(device->input.front());
    device->input.pop_front();
    // A report longer than the buffer is cut and the rest lost, not kept for the next read; a
    // 65-byte report into a 64-byte buffer returns 64.
    const std::size_t n = std::min(size, report.size());
    std::memcpy(buffer, report.data(), n);
    return static_cast<int>(n);
}

int ScriptedHidBackend::Write(HidHandle handle, const std::uint8_t* data, std::size_t size) {
    const std::string& path = static_cast<Handle*>(handle)->path;
    std::lock_guard lock(mutex_);
    Device* device = Find(path);
    // A removed device reports kHidGone before any scripted result, and nothing is recorded.
    if (!device->present) return kHidGone;
    // A scripted result replaces the byte count, and the bytes are not recorded.
    if (writeResult_) return *writeResult_;
    device->writes.emplace_back(data, data + size);
    return static_cast<int>(size);
}

void ScriptedHidBackend::Close(HidHandle handle) {
    auto* open = static_cast<Handle*>(handle);
    {
        std::lock_guard lock(mutex_);
        // Clearing open lets the path be opened again; the delete happens outside the lock because
        // it touches only the handle.
        if (Device* device = Find(open->path)) device->open = false;
    }
    delete open;
}

bool ScriptedHidBackend::StartWatching(std::function<void(HidDeviceChange)> onChange) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the support check, so refused attempts count too.
        ++watchStarts_;
        if (!watchSupported_) return false;
    }
    // mutex_ is released before watchMutex_ is taken, so this code never holds both locks
    // together.
    std::lock_guard watch(watchMutex_);
    watcher_ = std::move(onChange);
    return true;
}

void ScriptedHidBackend::StopWatching() {
    std::lock_guard watch(watchMutex_);
    // Taking watchMutex_ waits for any watcher call in progress in Remove, so after this returns
    // the old callback is neither running nor called again.
    watcher_ = nullptr;
}

}  // namespace q5::test
