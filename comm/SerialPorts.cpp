/*
 * Maps tty device names to COM numbers through a fixed table of name prefixes, each owning a block
 * of 100 numbers. ListSerialPorts scans <sysfsRoot>/class/tty and keeps numbered entries that have
 * a device link and, for ttyS, a non-zero UART type. EnumSerialPorts copies their numbers into a
 * caller's array, and FillPortList turns those into "COM<n>" entries with a trailing choice.
 * ParseComTarget splits the text after "COM" into a number or a path.
 */
#include "comm/SerialPorts.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace q5 {
namespace {

// A name is prefix plus k, and its COM number is firstCom + k.
struct TtyFamily {
    std::string_view prefix;
    int firstCom;
};

constexpr TtyFamily kFamilies[] = {
    {"ttyS", 1},
    {"ttyUSB", 101},
    {"ttyACM", 201},
    {"ttyAMA", 301},
};
constexpr int kPortsPerFamily = 100;
constexpr int kListedPortsMax = 50;

// Parses a whole text of decimal digits; -1 when it is anything else.
int WholeNumber(std::string_view text) {
    // Three digits cover every k below kPortsPerFamily and keep from_chars far from int overflow;
    // 100..999 are then refused by the caller.
    if (text.empty() || text.size() > 3) return -1;
    // Refusing leading zeros gives each number a single name, the one TtyNameForCom builds.
    if (text.size() > 1 && text.front() == '0') return -1;  // "ttyS01" is not ttyS1
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return -1;
    return value;
}

// A ttyS entry whose UART type is 0 (unknown) stands for hardware that is not there.
bool IsUnfittedUart(const std::filesystem::path& entry) {
    std::ifstream type(entry / "type");
    int value = -1;
    return type >> value && value == 0;
}

}  // namespace

int ComNumberForTty(std::string_view ttyName) {
    for (const TtyFamily& family : kFamilies) {
        if (!ttyName.starts_with(family.prefix)) continue;
        // "ttyUSB7" gives k = 7 and COM108; "ttyS100" gives k = 100, fails the range and falls
        // through to 0.
        const int k = WholeNumber(ttyName.substr(family.prefix.size()));
        if (k >= 0 && k < kPortsPerFamily) return family.firstCom + k;
    }
    return 0;
}

std::string TtyNameForCom(int comNumber) {
    for (const TtyFamily& family : kFamilies) {
        // 205 is out of range for ttyS (204) and ttyUSB (104) and gives "ttyACM4"; numbers 401 and
        // up give an empty name.
        const int k = comNumber - family.firstCom;
        if (k >= 0 && k < kPortsPerFamily) return std::string(family.prefix) + std::to_string(k);
    }
    return {};
}

std::string ComDevicePath(int comNumber, const std::string& devRoot) {
    const std::string name = TtyNameForCom(comNumber);
    return name.empty() ? std::string() : devRoot + "/" + name;
}

std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysfsRoot) {
    namespace fs = std::filesystem;
    std::vector<SerialPortInfo> ports;
    std::error_code error;
    // Any iteration error ends the scan quietly, so a missing class/tty directory yields an empty
    // list.
    for (fs::directory_iterator it(fs::path(sysfsRoot) / "class" / "tty", error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const int com = ComNumberForTty(name);
        if (com == 0) continue;
        std::error_code ignored;
        if (!fs::exists(it->path() / "device", ignored)) continue;  // virtual console, pty, ...
        if (name.starts_with("ttyS") && IsUnfittedUart(it->path())) continue;
        ports.push_back({com, name});
    }
    // Directory order is unspecified; sorting gives the ascending order EnumSerialPorts relies on.
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return a.comNumber < b.comNumber;
    });
    return ports;
}

int EnumSerialPorts(int* list, int capacity, const std::string& sysfsRoot) {
    if (!list || capacity <= 0) return 0;
    // The whole array is zeroed so slots past the count read 0.
    std::fill(list, list + capacity, 0);
    int count = 0;
    for (const SerialPortInfo& port : ListSerialPorts(sysfsRoot)) {
        if (count == capacity) break;
        // After the sort equal numbers are adjacent, so comparing with the last stored one drops
        // repeats.
        if (count > 0 && list[count - 1] == port.comNumber) continue;
        list[count++] = port.comNumber;
    }
    return count;
}

int FillPortList(std::vector<std::string>& entries, int language, const std::string& sysfsRoot) {
    int ports[kListedPortsMax];
    const int count = EnumSerialPorts(ports, kListedPortsMax, sysfsRoot);
    for (int i = 0; i < count; ++i) entries.push_back("COM" + std::to_string(ports[i]));
    if (language >= 0) {
        // language 0 picks the Chinese texts, any positive value the English ones.
        const bool english = language > 0;
        if (count > 0) {
            entries.emplace_back(english ? "Auto selecting" : "自动选择");
        } else {
            entries.emplace_back(english ? "No" : "无");
        }
    }
    return count;
}

ComTarget ParseComTarget(std::string_view rest) {
    ComTarget target;
    if (rest.starts_with('/')) {
        target.path = std::string(rest);
        return target;
    }
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // More digits than any port number can have: not a port (and no overflow).
    if (digits == 0 || digits > 4) return target;
    std::from_chars(rest.data(), rest.data() + digits, target.port);
    return target;
}

}  // namespace q5
