// The real HID backend and the udev monitor, as far as a machine without the unit shows them.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "comm/CommResult.h"
#include "comm/HidapiBackend.h"
#include "comm/UdevMonitor.h"
#include "engine/WaitFor.h"

namespace q5 {
namespace {

namespace fs = std::filesystem;
using test::MsSince;

// The backend is given a temporary root instead of the machine's sysfs, and the test relies on it
// finding the descriptor for /dev/hidraw7 under
// root/class/hidraw/hidraw7/device/report_descriptor.
TEST(HidapiBackendTest, ReportLengthsComeFromTheSysfsDescriptor) {
    std::string pattern = (fs::temp_directory_path() / "q5-hidsys-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's own buffer, so afterwards pattern names
    // the directory it created.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const fs::path device = root / "class" / "hidraw" / "hidraw7" / "device";
    fs::create_directories(device);
    const unsigned char descriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08,
                                        0x95, 0x40, 0x81, 0x02, 0x95, 0x20, 0x91, 0x02, 0xC0};
    std::ofstream(device / "report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptor), sizeof descriptor);

    HidapiBackend backend(root.string());
    const HidReportLengths lengths = backend.ReportLengths("/dev/hidraw7");
    // 65 and 33 are what the backend computes from this descriptor for input and output.
    EXPECT_EQ(lengths.input, 65);
    EXPECT_EQ(lengths.output, 33);
    // hidraw8 has no entry under the fake root, so both lengths fall back to zero instead of
    // raising an error.
    const HidReportLengths unknown = backend.ReportLengths("/dev/hidraw8");
    EXPECT_EQ(unknown.input, 0);
    EXPECT_EQ(unknown.output, 0);
    fs::remove_all(root);
}

TEST(HidapiBackendTest, OpeningWhatIsNotThereFailsCleanly) {
    HidapiBackend backend;
    int error = kCommOk;
    // The reason comes back through the out-parameter with a null handle; a node that does not
    // exist maps to kCommErrNotFound.
    EXPECT_EQ(backend.Open("/dev/q5-no-such-hidraw", &error), nullptr);
    EXPECT_EQ(error, kCommErrNotFound);
    // Whatever this machine has, enumeration returns and lists paths it can name.
    for (const HidDeviceInfo& info : backend.Enumerate()) EXPECT_FALSE(info.path.empty());
}

TEST(UdevMonitorTest, StopEndsTheMonitorThreadAtOnce) {
    UdevMonitor monitor("hidraw");
    // Start returns false where no monitor can be set up, so the test is skipped there rather than
    // failed.
    if (!monitor.Start([](UdevMonitor::Action, const std::string&) {})) {
        GTEST_SKIP() << "no udev monitor on this machine";
    }
    EXPECT_TRUE(monitor.IsRunning());
    // A second Start while the monitor runs is refused.
    EXPECT_FALSE(monitor.Start([](UdevMonitor::Action, const std::string&) {}));
    const auto start = std::chrono::steady_clock::now();
    monitor.Stop();
    // The 5000 ms bound checks that Stop wakes the thread itself instead of waiting for a device
    // event.
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_FALSE(monitor.IsRunning());
    monitor.Stop();  // again: nothing to do
}

}  // namespace
}  // namespace q5
