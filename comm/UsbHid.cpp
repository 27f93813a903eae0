/*
 * Enumerate fills a table from the backend's device list, filtered by the match record. OpenDevice
 * opens one entry and starts ReadLoop on its own thread, which reads with a kReadSliceMs timeout
 * and passes each report to OnReceive; by default the report is queued on recQueue_. WriteReport
 * holds ioMutex_ shared, while Close first stops the reader and then takes the lock exclusively to
 * remove the handle. Device-change notices come from the backend's watch and go to
 * registeredWindow_, which Close leaves in place.
 */
#include "comm/UsbHid.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "comm/CommResult.h"
#include "comm/HidapiBackend.h"

namespace q5 {
namespace {

constexpr int kReadBufferSize = 256;
// Reports that may wait in the driver from before the open; bounded so a chattering device
// cannot keep OpenDevice busy.
constexpr int kMaxStaleReports = 64;

// Each byte is printed in decimal, so release 0x1234 gives "1852" and 0x0102 gives "0102".
std::string VersionText(std::uint16_t release) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d", release >> 8, release & 0xFF);
    return text;
}

int LengthOrDefault(int length) {
    return length > 0 ? length : CUsbHid::kDefaultReportLength;
}

}  // namespace

CUsbHid::CUsbHid(const UsbMatchRecord* match, std::shared_ptr<IHidBackend> backend)
    : backend_(backend ? std::move(backend) : std::make_shared<HidapiBackend>()) {
    std::memset(&match_, 0, sizeof match_);
    if (match) match_ = *match;
}

CUsbHid::~CUsbHid() {
    Close();
    if (watching_) backend_->StopWatching();
    if (reader_.joinable()) reader_.detach();  // only after a Close on the read thread itself
}

void CUsbHid::SetBackend(std::shared_ptr<IHidBackend> backend) {
    Close();
    // The watch belongs to the old backend, so it ends first; a null backend keeps the old one.
    if (watching_) backend_->StopWatching();
    watching_ = false;
    notifyWindow_ = kNoWindow;
    registeredWindow_.store(kNoWindow);
    devices_.clear();
    if (backend) backend_ = std::move(backend);
}

int CUsbHid::SetMatch(const UsbMatchRecord& match) {
    match_ = match;
    Enumerate();
    return 1;
}

void CUsbHid::Enumerate() {
    devices_.clear();
    for (const HidDeviceInfo& info : backend_->Enumerate()) {
        const std::u16string_view manufacturer = TrimTrailingSpaces(info.manufacturer);
        const std::u16string_view product = TrimTrailingSpaces(info.product);
        if (!UsbMatchTakes(match_, info.vendorId, info.productId, manufacturer, product)) continue;
        const HidReportLengths lengths = backend_->ReportLengths(info.path);
        HidDeviceRecord record;
        record.vendorId = info.vendorId;
        record.productId = info.productId;
        record.versionText = VersionText(info.release);
        record.inputReportLength = LengthOrDefault(lengths.input);
        record.outputReportLength = LengthOrDefault(lengths.output);
        record.manufacturer = manufacturer;
        record.product = product;
        record.serial = info.serial;
        record.path = info.path;
        record.openFailed = !info.accessible;
        devices_.push_back(std::move(record));
    }
}

const HidDeviceRecord* CUsbHid::Device(int index) const {
    if (index < 0 || index >= DeviceCount()) return nullptr;
    return &devices_[static_cast<std::size_t>(index)];
}

int CUsbHid::OpenDevice(int index) {
    const HidDeviceRecord* record = Device(index);
    if (!record) return kCommErrInvalidParameter;
    const HidDeviceRecord chosen = *record;
    Close();
    recQueue_.Clear();

    int error = kCommErrGeneral;
    const HidHandle handle = backend_->Open(chosen.path, &error);
    // A backend that fails yet leaves kCommOk still yields kCommErrGeneral, so a failed open does
    // not report kCommOk.
    if (!handle) return error != kCommOk ? error : kCommErrGeneral;

    // What the device queued before we opened it answers nobody.
    std::uint8_t stale[kReadBufferSize];
    // Zero-timeout reads drain and discard waiting reports, stopping at the first empty read or
    // after 64 reads.
    for (int i = 0; i < kMaxStaleReports && backend_->Read(handle, stale, sizeof stale, 0) > 0;
         ++i) {
    }
    {
        // The lengths and the handle change together under the exclusive lock, so WriteReport sees
        // the handle only with its own lengths.
        std::unique_lock lock(ioMutex_);
        inputLength_ = chosen.inputReportLength;
        outputLength_ = chosen.outputReportLength;
        handle_.store(handle);
    }
    if (!StartReceiver()) {
        Close();
        return kCommErrGeneral;
    }
    deviceIndex_ = index;
    opened_ = chosen;
    SetInputBuffers(kDefaultInputBuffers);
    return 0;
}

int CUsbHid::SetNotifyWindow(WindowHandle window) {
    if (!IsWindowAlive(window)) return kCommErrInvalidParameter;
    if (window == notifyWindow_) return 0;
    notifyWindow_ = window;
    registeredWindow_.store(window);
    // The watch starts once; a later window only changes registeredWindow_, which is read as each
    // notice is posted. After a failed start, only a different window retries.
    if (watching_) return 0;
    watching_ = backend_->StartWatching([this](HidDeviceChange change) { OnDeviceChange(change); });
    return watching_ ? 0 : kCommErrGeneral;
}

void CUsbHid::OnDeviceChange(HidDeviceChange change) {
    const std::uintptr_t event =
        change == HidDeviceChange::kRemoval ? kDeviceRemoveComplete : kDeviceArrival;
    PostWindowMessage(registeredWindow_.load(), kMsgDeviceChange, event, 0);
}

int CUsbHid::WriteReport(const std::uint8_t* bytes, int count) {
    std::shared_lock lock(ioMutex_);
    const HidHandle handle = handle_.load();
    if (!handle) return -1;
    if (!bytes || count <= 0) return 0;

    std::uint8_t report[kMaxReportLength];
    const std::uint8_t* data = bytes;
    std::size_t size = static_cast<std::size_t>(count);
    // The length is capped at 256 so the stack buffer holds the fill: with output length 65, 10
    // bytes go out as those 10 plus 55 zeros, while 65 bytes or more go as given.
    const int reportLength = std::min(outputLength_, kMaxReportLength);
    if (count < reportLength) {
        std::memcpy(report, bytes, size);
        std::memset(report + size, 0, static_cast<std::size_t>(reportLength) - size);
        data = report;
        size = static_cast<std::size_t>(reportLength);
    }
    const int written = backend_->Write(handle, data, size);
    if (written == kHidGone) return -1;
    return written < 0 ? 0 : written;
}

int CUsbHid::SetInputBuffers(int count) {
    inputBuffers_ = count;
    return 1;
}

void CUsbHid::Close() {
    if (!IsOpen()) return;
    // The reader is stopped before the handle is taken, since ReadLoop keeps its own copy of it.
    StopReceiver();
    HidHandle handle;
    {
        std::unique_lock lock(ioMutex_);  // no write is under way once we hold it
        handle = handle_.exchange(nullptr);
    }
    backend_->Close(handle);
    notifyWindow_ = kNoWindow;
}

bool CUsbHid::StartReceiver() {
    if (receiving_.load()) {
        run_.store(false);
        return false;
    }
    // An ended reader is joined first, because assigning to a joinable std::thread would call
    // std::terminate.
    if (reader_.joinable()) reader_.join();
    if (!IsOpen()) return false;
    // run_ is set before the thread starts, or ReadLoop could find it false and end at once.
    run_.store(true);
    receiving_.store(true);
    try {
        reader_ = std::thread([this] { ReadLoop(); });
    } catch (const std::system_error&) {
        run_.store(false);
        receiving_.store(false);
        return false;
    }
    return true;
}

bool CUsbHid::StopReceiver() {
    {
        std::lock_guard lock(stopMutex_);
        // Clearing run_ under stopMutex_ keeps a pause from missing it between its predicate check
        // and its wait.
        run_.store(false);
    }
    stopChanged_.notify_all();
    if (!reader_.joinable()) return false;
    if (reader_.get_id() == std::this_thread::get_id()) return false;  // leaves on return
    reader_.join();
    return true;
}

bool CUsbHid::PauseUnlessStopped(int ms) {
    std::unique_lock lock(stopMutex_);
    // True only when the time ran out with run_ still set: a 1000 ms pause with no stop gives
    // true, and the loop reads again.
    return !stopChanged_.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this] { return !run_.load(); });
}

void CUsbHid::ReadLoop() {
    const HidHandle handle = handle_.load();
    std::uint8_t buffer[kReadBufferSize];
    while (run_.load()) {
        // A timeout returns 0 and just loops, so run_ is checked after each read of at most
        // kReadSliceMs.
        const int n = backend_->Read(handle, buffer, sizeof buffer, kReadSliceMs);
        if (n > 0) {
            OnReceive(buffer, n);
        } else if (n < 0 && !PauseUnlessStopped(gonePauseMs_.load())) {
            break;
        }
    }
    receiving_.store(false);
}

void CUsbHid::KeepReceived(const std::uint8_t* bytes, int count) {
    for (int done = 0; done < count;) {
        // A 65-byte report with 64-byte elements goes in as 64 bytes and then 1 byte.
        const int n = std::min(count - done, static_cast<int>(kRecElementSize));
        recQueue_.Push(bytes + done, static_cast<unsigned>(n));
        done += n;
    }
}

void CUsbHid::OnReceive(const std::uint8_t* bytes, int count) {
    KeepReceived(bytes, count);
}

}  // namespace q5
