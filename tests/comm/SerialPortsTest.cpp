// Port numbering and the port list, on a sysfs tree built by the test.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/SerialPorts.h"

namespace q5 {
namespace {

namespace fs = std::filesystem;

// Builds a throwaway tree with class/tty under a fresh temporary directory, passed as the sysfs
// root to the functions under test; the destructor removes it.
class FakeSysfs {
public:
    FakeSysfs() {
        std::string pattern = (fs::temp_directory_path() / "q5-sysfs-XXXXXX").string();
        if (::mkdtemp(pattern.data())) root_ = pattern;
        fs::create_directories(root_ / "class" / "tty");
    }
    ~FakeSysfs() { fs::remove_all(root_); }

    // A tty entry; with hardware behind it when `device`; a UART type when type >= 0.
    void Add(const std::string& name, bool device = true, int type = -1) {
        const fs::path entry = root_ / "class" / "tty" / name;
        fs::create_directories(entry);
        if (device) fs::create_directories(entry / "device");
        // The type file holds the number followed by a newline.
        if (type >= 0) std::ofstream(entry / "type") << type << "\n";
    }
    std::string Root() const { return root_.string(); }

private:
    fs::path root_;
};

TEST(SerialPortsTest, ComNumbersFollowTheDeviceNameBothWays) {
    struct Case {
        const char* tty;
        int com;
    };
    // The cases show bands of 100 numbers: ttyS n is n+1 (1 to 100), ttyUSB n is 101+n, ttyACM n
    // is 201+n, ttyAMA n is 301+n; so ttyUSB12 is 101+12 = 113 and ttyACM99 is 300.
    const Case cases[] = {
        {"ttyS0", 1},      {"ttyS9", 10},    {"ttyS99", 100},   {"ttyUSB0", 101},
        {"ttyUSB12", 113}, {"ttyACM0", 201}, {"ttyACM99", 300}, {"ttyAMA0", 301},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComNumberForTty(c.tty), c.com) << c.tty;
        EXPECT_EQ(TtyNameForCom(c.com), c.tty) << c.com;
    }
    // The path is the tty name under /dev.
    EXPECT_EQ(ComDevicePath(101), "/dev/ttyUSB0");
    // Not numbered: open them by path.
    for (const char* tty : {"ttyS100", "ttyS01", "ttyUSB", "ttyUSBx", "tty0", "ttyprintk",
                            "ttyXRUSB0", "pts", "console"}) {
        // Numbers past a band (ttyS100), a leading zero (ttyS01), no digits, or any other prefix
        // all give 0.
        EXPECT_EQ(ComNumberForTty(tty), 0) << tty;
    }
    // Zero, negatives and anything past 400 have no tty name and no path, even 1024.
    for (int com : {0, -1, 401, 1024, 5000}) {
        EXPECT_EQ(TtyNameForCom(com), "") << com;
        EXPECT_EQ(ComDevicePath(com), "") << com;
    }
}

TEST(SerialPortsTest, OnlyPortsWithHardwareAreListedAscending) {
    FakeSysfs sysfs;
    sysfs.Add("ttyUSB12");
    sysfs.Add("ttyS0", true, 4);
    // A type of 0 drops the entry, while entries without a type file (ttyUSB, ttyACM, ttyAMA) are
    // kept.
    sysfs.Add("ttyS1", true, 0);  // placeholder for a UART that is not fitted
    sysfs.Add("ttyS3", true, 4);
    sysfs.Add("ttyACM1");
    sysfs.Add("ttyUSB0");
    sysfs.Add("ttyAMA0");
    // Without a device directory an entry is never listed.
    sysfs.Add("tty0", false);  // virtual console
    sysfs.Add("ttyprintk");    // has a device, has no number
    sysfs.Add("console", false);

    int list[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
    // Listed are ttyS0, ttyS3, ttyUSB0, ttyUSB12, ttyACM1 and ttyAMA0, that is 1, 4, 101, 113, 202
    // and 301 in ascending order; the two unused slots are zeroed.
    ASSERT_EQ(EnumSerialPorts(list, 8, sysfs.Root()), 6);
    EXPECT_EQ(std::vector<int>(list, list + 8), (std::vector<int>{1, 4, 101, 113, 202, 301, 0, 0}));

    // Fewer places than ports: the lowest numbers, nothing written past capacity.
    int small[4] = {-7, -7, -7, -7};
    // With capacity 3 the return is the count written, not the six found, and small[3] keeps its
    // -7.
    EXPECT_EQ(EnumSerialPorts(small, 3, sysfs.Root()), 3);
    EXPECT_EQ(std::vector<int>(small, small + 4), (std::vector<int>{1, 4, 101, -7}));

    std::vector<std::string> entries;
    // Language -1 adds no extra entry; each port is written as COM followed by its number.
    EXPECT_EQ(FillPortList(entries, -1, sysfs.Root()), 6);
    EXPECT_EQ(entries,
              (std::vector<std::string>{"COM1", "COM4", "COM101", "COM113", "COM202", "COM301"}));
    entries.clear();
    FillPortList(entries, 1, sysfs.Root());
    // Language 1 appends the English automatic entry after the ports, and language 0 the Chinese
    // one.
    EXPECT_EQ(entries.back(), "Auto selecting");
    entries.clear();
    FillPortList(entries, 0, sysfs.Root());
    EXPECT_EQ(entries.back(), "自动选择");
}

TEST(SerialPortsTest, NoPortsGivesAnEmptyListOrTheNoneEntry) {
    FakeSysfs sysfs;
    sysfs.Add("tty0", false);
    // Every slot up to the capacity is zeroed even when nothing is found.
    int list[3] = {5, 5, 5};
    EXPECT_EQ(EnumSerialPorts(list, 3, sysfs.Root()), 0);
    EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{0, 0, 0}));

    const struct {
        int language;
        std::vector<std::string> entries;
    } cases[] = {{-1, {}}, {1, {"No"}}, {0, {"无"}}};
    for (const auto& c : cases) {
        std::vector<std::string> entries;
        EXPECT_EQ(FillPortList(entries, c.language, sysfs.Root()), 0);
        EXPECT_EQ(entries, c.entries) << c.language;
    }
    // A missing sysfs is no ports, not a failure.
    EXPECT_EQ(EnumSerialPorts(list, 3, "/q5-no-such-sysfs"), 0);
}

// Text after COM: leading digits give a port number, and a path such as /dev/... is kept as a path
// with port 0.
TEST(SerialPortsTest, WhatFollowsComIsANumberOrAPath) {
    const struct {
        const char* rest;
        int port;
        const char* path;
    } cases[] = {
        {"3", 3, ""},
        {"1024", 1024, ""},
        {"12x", 12, ""},  // the number the text begins with
        {"x", 0, ""},
        {"0", 0, ""},
        {"", 0, ""},
        {"99999999999", 0, ""},  // no overflow into a plausible number
        {"/dev/pts/4", 0, "/dev/pts/4"},
        {"/dev/serial/by-id/usb-Kelvastor_Q5X-if00", 0, "/dev/serial/by-id/usb-Kelvastor_Q5X-if00"},
    };
    for (const auto& c : cases) {
        // 12x gives 12 from its leading digits, while 0, empty text and a value too large to fit
        // all give 0.
        const ComTarget target = ParseComTarget(c.rest);
        EXPECT_EQ(target.port, c.port) << c.rest;
        EXPECT_EQ(target.path, c.path) << c.rest;
    }
}

}  // namespace
}  // namespace q5
