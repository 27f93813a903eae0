/*
 * Ties a scripted HID backend to an emulated unit: the constructor registers one device at a fixed
 * path, and each successful Write feeds the output report through a frame parser, hands the first
 * complete frame to the unit and queues each reply as a 64-byte input report. Open resets the
 * parser and drops pending input so a new connection starts clean. unitMutex_ guards the parser
 * and session that Open and Answer share.
 */
#include "e2e/ScriptedHid.h"

#include <algorithm>

#include "comm/CommResult.h"

namespace q5::test {
namespace {
const std::string kDevicePath = "/dev/hidraw-scripted";
}

ScriptedHid::ScriptedHid(emu::EmulatedUnit& unit) : unit_(unit) {
    AddDevice(UnitDevice(), {kScriptedReportLength, kScriptedReportLength});
}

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

void ScriptedHid::SetBusy(bool busy) {
    // Passing 0 clears the open error, so later opens succeed again.
    SetOpenError(kDevicePath, busy ? kCommErrAccessDenied : 0);
}

void ScriptedHid::Remove() {
    ScriptedHidBackend::Remove(kDevicePath);
}

void ScriptedHid::InjectReport(const std::vector<std::uint8_t>& bytes) {
    // Replies longer than 64 bytes are cut to 64; shorter ones are zero-filled.
    Report report(kInputReportSize, 0);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), kInputReportSize),
                report.begin());
    QueueInput(kDevicePath, std::move(report));
}

std::vector<ScriptedHid::Report> ScriptedHid::Writes() const {
    return ScriptedHidBackend::Writes(kDevicePath);
}

HidHandle ScriptedHid::Open(const std::string& path, int* error) {
    HidHandle handle = ScriptedHidBackend::Open(path, error);
    if (handle == nullptr) return nullptr;
    {
        std::lock_guard lock(unitMutex_);
        parser_.Reset();
    }
    DropInput(path);
    return handle;
}

int ScriptedHid::Write(HidHandle device, const std::uint8_t* data, std::size_t size) {
    const int written = ScriptedHidBackend::Write(device, data, size);
    // A failed write, such as one after Remove, is passed on and gets no answer from the unit.
    if (written < 0) return written;
    for (const Report& answer : Answer(data, size)) InjectReport(answer);
    return written;
}

std::vector<ScriptedHid::Report> ScriptedHid::Answer(const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(unitMutex_);
    std::uint8_t parsed[kParsedFrameMax];
    // Starts at 1 to skip the report ID; parser_ keeps its state between writes, so a frame split
    // over two reports completes on the later Write, and the loop returns at the first complete
    // frame.
    for (std::size_t i = 1; i < size; ++i) {
        const int n = parser_.ParseByte(parsed, data[i]);
        if (n > 0) return unit_.HandleFrame(parsed, n, session_).replies;
    }
    return {};
}

}  // namespace q5::test
