// The serial ports present on this machine and the COM numbers they go by.
//
// The operator and the saved settings name serial ports "COM<n>". On Linux a port is a tty
// device that has a hardware device behind it (/sys/class/tty/<name>/device). Numbers follow
// the device name, so a port keeps its number across runs and re-plugging:
//
//   device name   COM number        range
//   ttyS<k>       k + 1             COM1   .. COM100   (on-board UARTs; ttyS0 is COM1)
//   ttyUSB<k>     101 + k           COM101 .. COM200   (USB serial adapters)
//   ttyACM<k>     201 + k           COM201 .. COM300   (USB CDC-ACM modems and boards)
//   ttyAMA<k>     301 + k           COM301 .. COM400   (ARM PrimeCell UARTs)
//
// with k from 0 to 99. Other tty devices (and pseudo-terminals, udev symlinks such as
// /dev/serial/by-id/...) have no number; they are opened by path with the interface string
// "COM" followed by the path, e.g. "COM/dev/pts/3".
//
// ttyS entries whose "type" attribute reads 0 are the kernel's placeholders for UARTs that are
// not fitted; they are not listed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace q5 {

inline constexpr int kMaxComNumber = 1024;
inline constexpr const char* kSysfsRoot = "/sys";
inline constexpr const char* kDevRoot = "/dev";

// COM number of a tty device name ("ttyUSB0" -> 101); 0 when the table gives it none.
int ComNumberForTty(std::string_view ttyName);
// The tty device name of a COM number (101 -> "ttyUSB0"); empty when the table has none.
std::string TtyNameForCom(int comNumber);
// Device path of a COM number ("/dev/ttyUSB0"); empty when the table has none.
std::string ComDevicePath(int comNumber, const std::string& devRoot = kDevRoot);

struct SerialPortInfo {
    int comNumber;
    std::string ttyName;
};

// Numbered ports present under sysfsRoot, ascending by COM number.
std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysfsRoot = kSysfsRoot);

// Zero-fills list[0 .. capacity-1], then stores the COM numbers of the ports present, ascending
// and without duplicates. When more ports exist than capacity, the lowest numbers are kept.
// Returns the number stored.
int EnumSerialPorts(int* list, int capacity, const std::string& sysfsRoot = kSysfsRoot);

// Appends the entries of a port-selection list: "COM<n>" for each port found (at most 50), then
// "Auto selecting" (language > 0) or "自动选择" (language 0); with no port found, "No" or "无"
// instead. language < 0 adds no extra entry. The caller's list selects its first entry.
// Returns the number of ports found.
int FillPortList(std::vector<std::string>& entries, int language,
                 const std::string& sysfsRoot = kSysfsRoot);

// What follows "COM" in an interface string: a port number ("3") or a device path
// ("/dev/pts/3"). port is the decimal number the text begins with (0 when none, so "x" and "0"
// both give 0); path is set instead when the text begins with '/'.
struct ComTarget {
    int port = 0;
    std::string path;
};
ComTarget ParseComTarget(std::string_view rest);

}  // namespace q5
