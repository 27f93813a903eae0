// The link q5ctl reaches the unit through, as given with --link:
//
//   usb                 the USB unit the panel looks for (default)
//   udp:HOST:PORT       the network link; HOST is a dotted IPv4 address or a host name
//   serial:COMn         a numbered serial port (n >= 1; SerialPorts.h gives the numbering)
//   serial:PATH         a serial device by path (a pseudo-terminal, /dev/serial/by-id/...)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace q5::ctl {

struct LinkTarget {
    enum class Kind { kUsb, kUdp, kSerial };

    Kind kind = Kind::kUsb;
    std::array<std::uint8_t, 4> address{};  // kUdp
    std::uint16_t port = 0;                 // kUdp
    std::string serial;                     // kSerial: "3" for COM3, or an absolute path

    // The channel's interface string: "USB", "TCP", "COM3" or "COM/dev/pts/4".
    std::u16string InterfaceName() const;
    // USB and the network log in; a serial line has no login step.
    bool NeedsLoginCode() const { return kind != Kind::kSerial; }
    // How messages name the link: "usb", "udp:127.0.0.1:9750", "serial:COM3".
    std::string Describe() const;
};

// Parses the text of --link. False, with a one-line reason in error, when it is not usable.
bool ParseLinkTarget(std::string_view text, LinkTarget& link, std::string& error);

}  // namespace q5::ctl
