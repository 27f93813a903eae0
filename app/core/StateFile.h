// The state file "CfgDat.dat": one fixed block of 6748 bytes that keeps the last settings image,
// the unit's network address and the login settings between runs.
//
//   offset size  content
//   0      8     reserved, zero
//   8      473   settings image
//   481    4     network address of the unit: bytes a, b, c, d of a.b.c.d
//   485    65    reserved, zero
//   550    2     network port of the unit, 16-bit little-endian
//   552    1     login: remember password, 0 / 1
//   553    1     login: log in automatically, 0 / 1
//   554    1     login: entries of the interface list when the login window last opened
//   555    1     login: interface index
//   556    64    login: text of the selected interface entry, 32 UTF-16LE units, zero-terminated
//   620    64    login: password, 32 UTF-16LE units, zero-terminated, scrambled
//   684    512   serial port of the serial interface, 256 UTF-16LE units, zero-terminated: what
//                follows "COM" in the interface string, a port number ("3") or a device path
//                ("/dev/ttyUSB0"); empty when none was chosen
//   1196   1456  reserved, zero
//   2652   4096  reserved, zero
//
// Older files hold zeros at 684, which reads as "no serial port chosen".
//
// The file is replaced atomically and readable by its owner only (mode 0600): it may hold a
// remembered password. A typed password reaches the file only while "remember password" is set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "protocol/SettingsImage.h"

namespace q5 {

inline constexpr std::size_t kStateFileSize = 6748;
inline constexpr char kStateFileName[] = "CfgDat.dat";

// Text fields: capacity in UTF-16 units, the terminating zero included.
inline constexpr std::size_t kInterfaceTextUnits = 32;
inline constexpr std::size_t kPasswordUnits = 32;
inline constexpr std::size_t kSerialPortUnits = 256;

// The block exactly as stored; every member is a byte array, so the layout has no padding and
// the multi-byte fields are little-endian whatever the machine.
struct StateBlock {
    std::array<std::uint8_t, 8> reserved0{};
    SettingsImage image{};
    std::array<std::uint8_t, 4> netAddress{};
    std::array<std::uint8_t, 65> reserved1{};
    std::array<std::uint8_t, 2> netPort{};
    std::uint8_t rememberPassword = 0;
    std::uint8_t autoLogin = 0;
    std::uint8_t interfaceCount = 0;
    std::uint8_t interfaceIndex = 0;
    std::array<std::uint8_t, 2 * kInterfaceTextUnits> interfaceText{};
    std::array<std::uint8_t, 2 * kPasswordUnits> password{};  // scrambled
    std::array<std::uint8_t, 2 * kSerialPortUnits> serialPort{};
    std::array<std::uint8_t, 1456> reserved2{};
    std::array<std::uint8_t, 4096> reserved3{};

    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(this); }
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(this); }

    std::uint16_t NetPort() const;
    void SetNetPort(std::uint16_t port);
    std::string NetAddressText() const;  // "a.b.c.d"

    std::u16string InterfaceText() const;
    void SetInterfaceText(std::u16string_view text);  // cut to 31 units

    // The password in plain text, and storing one (scrambled). SetPassword returns false when
    // the text could not be kept whole: more than 31 units, or a "<" (U+003C), which the
    // scrambling turns into the terminating zero, so the text is kept up to it.
    std::u16string Password() const;
    bool SetPassword(std::u16string_view plain);
    void ClearPassword() { password.fill(0); }

    // Returns false, and changes nothing, for a text longer than 255 units.
    std::u16string SerialPort() const;
    bool SetSerialPort(std::u16string_view text);

    friend bool operator==(const StateBlock&, const StateBlock&) = default;
};
static_assert(sizeof(StateBlock) == kStateFileSize);

// Offsets in the file, for whoever reads it as bytes (tests, tools).
namespace state {
inline constexpr std::size_t kImage = 8;
inline constexpr std::size_t kNetAddress = 481;
inline constexpr std::size_t kNetPort = 550;
inline constexpr std::size_t kRememberPassword = 552;
inline constexpr std::size_t kAutoLogin = 553;
inline constexpr std::size_t kInterfaceCount = 554;
inline constexpr std::size_t kInterfaceIndex = 555;
inline constexpr std::size_t kInterfaceText = 556;
inline constexpr std::size_t kPassword = 620;
inline constexpr std::size_t kSerialPort = 684;
inline constexpr std::size_t kReserved2 = 1196;
inline constexpr std::size_t kReserved3 = 2652;
}  // namespace state

// Results of LoadStateFile and SaveStateFile.
inline constexpr int kStateLoaded = 0;
inline constexpr int kStateSaved = 0;
inline constexpr int kStateCreated = 1;        // no file yet: a new one holds the defaults
inline constexpr int kStateCreateFailed = -1;  // no file and none could be written
inline constexpr int kStateReadFailed = -2;    // the file exists but could not be read
inline constexpr int kStateWriteFailed = -3;   // the file could not be replaced

// Fills block from folder/"CfgDat.dat" and repairs its image (ValidateImage). A missing file is
// created holding the default image and zeros. When the file can be neither read nor created,
// the block holds the default image and zeros all the same, and the result says why. A password
// found in a file whose remember flag is clear is dropped.
int LoadStateFile(const std::filesystem::path& folder, StateBlock& block);

// Replaces folder/"CfgDat.dat" with the block, atomically, mode 0600. The password is written
// only while block.rememberPassword is set; otherwise its field is written as zeros (the block
// in memory keeps it). On failure the previous file is left as it was.
int SaveStateFile(const std::filesystem::path& folder, const StateBlock& block);

// Scrambles or unscrambles a zero-terminated UTF-16 string in place (the same operation does
// both): each unit up to the first zero has its low byte XORed with 0x3C. A "<" becomes zero
// and so ends the string there. Never looks past the end of the span.
void ScramblePassword(char16_t* text, std::size_t capacity);

}  // namespace q5
