/*
 * Implements the HID backend on hidapi. Enumerate copies hidapi's device list into HidDeviceInfo
 * records, with UTF-16 texts and a read/write access check. ReportLengths reads the report
 * descriptor from sysfs and hands it to ParseReportLengths. Open, Read, Write and Close work on an
 * OpenDevice that pairs the hidapi handle with a second descriptor holding an exclusive flock, and
 * that OpenDevice pointer is the HidHandle given out. Each successful Open needs one Close to
 * release both. Udev actions are mapped to arrival or removal.
 */
#include "comm/HidapiBackend.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <utility>

#include "comm/CommResult.h"
#include "comm/HidReportDescriptor.h"

namespace q5 {
namespace {

// hidraw caps report descriptors at this size.
constexpr std::size_t kMaxDescriptorSize = 4096;

// What a HidHandle points to; lockFd is a second descriptor on the same node, kept open only to
// hold the flock until Close.
struct OpenDevice {
    hid_device* hid;
    int lockFd;
};

// hidapi's texts are UTF-32 wchar_t; the match record compares UTF-16.
std::u16string ToUtf16(const wchar_t* text) {
    std::u16string out;
    if (!text) return out;
    for (; *text; ++text) {
        const auto code = static_cast<char32_t>(*text);
        // Above the BMP a code point becomes a surrogate pair, e.g. U+1F600: 0xF600 >> 10 = 0x3D
        // gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
        if (code >= 0x10000 && code <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char16_t>(code));
        } else {
            // Values past 0x10FFFF, including negative wchar_t values after the cast, become
            // U+FFFD.
            out.push_back(u'\uFFFD');
        }
    }
    return out;
}

// errno values that make Write report the device as gone rather than as a single failed write.
bool IsGoneError(int error) {
    return error == ENODEV || error == EIO || error == ENXIO || error == ESHUTDOWN;
}

}  // namespace

HidapiBackend::HidapiBackend(std::string sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {
    hid_init();
}

HidapiBackend::~HidapiBackend() {
    StopWatching();
}

std::vector<HidDeviceInfo> HidapiBackend::Enumerate() {
    std::vector<HidDeviceInfo> devices;
    // Vendor and product 0 list every HID device; the list is freed below after copying.
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* it = list; it; it = it->next) {
        HidDeviceInfo info;
        info.path = it->path ? it->path : "";
        info.vendorId = it->vendor_id;
        info.productId = it->product_id;
        info.release = it->release_number;
        info.manufacturer = ToUtf16(it->manufacturer_string);
        info.product = ToUtf16(it->product_string);
        info.serial = ToUtf16(it->serial_number);
        // Tests only this process's permissions on the node; a flock held elsewhere still shows as
        // accessible.
        info.accessible = ::access(info.path.c_str(), R_OK | W_OK) == 0;
        devices.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return devices;
}

HidReportLengths HidapiBackend::ReportLengths(const std::string& path) {
    // "/dev/hidraw3" gives "hidraw3"; with no '/', npos + 1 is 0 and the whole path is taken; a
    // trailing '/' gives an empty name and {}.
    const std::string node = path.substr(path.find_last_of('/') + 1);
    if (node.empty()) return {};
    std::ifstream file(sysfsRoot_ + "/class/hidraw/" + node + "/device/report_descriptor",
                       std::ios::binary);
    if (!file) return {};
    std::string bytes;
    // Reads at most kMaxDescriptorSize bytes, then shrinks to gcount so a shorter descriptor is
    // parsed at its real length.
    bytes.resize(kMaxDescriptorSize);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return ParseReportLengths(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

HidHandle HidapiBackend::Open(const std::string& path, int* error) {
    int unused;
    // error may be null; results then go to a local.
    int& code = error ? *error : unused;
    const int lockFd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (lockFd < 0) {
        code = CommErrorFromErrno(errno);
        return nullptr;
    }
    // The lock is taken before hidapi opens the node, so a node another flock user holds is
    // refused at once (LOCK_NB) without a hidapi handle.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        code = CommErrorFromErrno(errno);
        ::close(lockFd);
        return nullptr;
    }
    // Cleared so that a failure that sets no errno gives kCommErrGeneral instead of a stale code.
    errno = 0;
    hid_device* hid = hid_open_path(path.c_str());
    if (!hid) {
        code = errno != 0 ? CommErrorFromErrno(errno) : kCommErrGeneral;
        ::close(lockFd);
        return nullptr;
    }
    code = kCommOk;
    return new OpenDevice{hid, lockFd};
}

int HidapiBackend::Read(HidHandle device, std::uint8_t* buffer, std::size_t size, int timeoutMs) {
    auto* open = static_cast<OpenDevice*>(device);
    if (!open) return kHidGone;
    // hidapi reports a device that has gone (POLLHUP/POLLERR, EIO) and every other failure as
    // -1; a hidraw read has no transient failures, so both are treated as gone.
    const int n = hid_read_timeout(open->hid, buffer, size, timeoutMs);
    return n < 0 ? kHidGone : n;
}

int HidapiBackend::Write(HidHandle device, const std::uint8_t* data, std::size_t size) {
    auto* open = static_cast<OpenDevice*>(device);
    if (!open) return kHidGone;
    // Cleared so the errno checked below comes from this write.
    errno = 0;
    const int n = hid_write(open->hid, data, size);
    if (n >= 0) return n;
    return IsGoneError(errno) ? kHidGone : kHidFailed;
}

void HidapiBackend::Close(HidHandle device) {
    auto* open = static_cast<OpenDevice*>(device);
    if (!open) return;
    // The hidapi handle closes first; the lock is dropped only after it.
    hid_close(open->hid);
    ::close(open->lockFd);
    delete open;
}

bool HidapiBackend::StartWatching(std::function<void(HidDeviceChange)> onChange) {
    return monitor_.Start(
        [onChange = std::move(onChange)](UdevMonitor::Action action, const std::string&) {
            onChange(action == UdevMonitor::Action::kAdd ? HidDeviceChange::kArrival
                                                         : HidDeviceChange::kRemoval);
        });
}

void HidapiBackend::StopWatching() {
    monitor_.Stop();
}

}  // namespace q5
