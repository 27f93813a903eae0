// The login settings record (part of the state block) as the login sequence reads it: which
// interface an index names, the network and serial choices, the demo set-up, and the words
// for a failed connect.
//
// Interface indices are the entries of the login window's "LoginComInterface":
//   0 "USB"   1 "SIM" (the simulated unit)   2 "USB"   3 "TCP" (network)
//   4 "COM" + the serial choice stored at state offset 684 ("3" or a device path)
// Any other index names no interface: the empty string, which the channel refuses (-1).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/StateFile.h"

namespace q5 {

inline constexpr int kInterfaceIndexUsb = 0;
inline constexpr int kInterfaceIndexSimulated = 1;
inline constexpr int kInterfaceIndexUsbToo = 2;
inline constexpr int kInterfaceIndexNetwork = 3;
inline constexpr int kInterfaceIndexSerial = 4;

// The login code of the emulated unit (q5unit-emu's default), which the demo (--demo-network)
// logs in with.
inline constexpr char16_t kDemoLoginCode[] = u"123456";

// The interface string the connect step hands to the channel.
std::u16string InterfaceNameFor(const StateBlock& state);

// "a.b.c.d", four decimal numbers 0..255 without spaces or leading signs.
bool ParseIpv4(std::string_view text, std::array<std::uint8_t, 4>& address);
// A decimal port 1..65535.
bool ParsePort(std::string_view text, std::uint16_t& port);
// Whether the stored network address can be reached at all (not 0.0.0.0, port not 0).
bool HasNetworkAddress(const StateBlock& state);

// The operator's serial choice: "COM<n>" or "<n>" with n > 0 (stored as "<n>"), or an absolute
// device path (stored as is). False for anything else.
bool SerialChoiceFromText(std::u16string_view text, std::u16string& stored);
// How a stored choice is shown: "3" -> "COM3", a path as it is.
std::u16string SerialChoiceText(std::u16string_view stored);

}  // namespace q5
