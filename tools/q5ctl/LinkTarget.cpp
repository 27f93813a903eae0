/*
 * Parses the --link value into a LinkTarget and renders a target back as text or as an interface
 * name. ParseLinkTarget dispatches on the "usb", "udp:" or "serial:" prefix. The UDP host is
 * resolved to an IPv4 address during parsing. A serial target keeps either a COM number or a
 * normalized absolute path, and Describe tells the two apart by a leading '/'.
 */
#include "tools/q5ctl/LinkTarget.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/CodePage.h"

namespace q5::ctl {
namespace {

bool ParsePort(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be digits: a sign, spaces or trailing characters fail through ptr != end
    // or ec. A number too large for unsigned reports an error code; port 0 is refused.
    if (ec != std::errc() || ptr != end || value == 0 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// A dotted address as it stands, else the first IPv4 address the resolver gives.
bool ResolveIpv4(const std::string& host, std::array<std::uint8_t, 4>& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) == 1) {
        std::memcpy(address.data(), &parsed.s_addr, 4);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Only the first address of the resolver's list is used.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::memcpy(address.data(), &in->sin_addr.s_addr, 4);
    freeaddrinfo(found);
    return true;
}

bool ParseUdp(std::string_view rest, LinkTarget& link, std::string& error) {
    // The split is at the last colon. "udp:unit.local:4000" gives host "unit.local" and port 4000,
    // while "udp::4000" has no host and fails.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        error = "a udp link is udp:HOST:PORT";
        return false;
    }
    const std::string host(rest.substr(0, colon));
    if (!ParsePort(rest.substr(colon + 1), link.port)) {
        error = "the port of a udp link is a number from 1 to 65535";
        return false;
    }
    if (!ResolveIpv4(host, link.address)) {
        error = "no IPv4 address for host '" + host + "'";
        return false;
    }
    link.kind = LinkTarget::Kind::kUdp;
    return true;
}

bool ParseSerial(std::string_view rest, LinkTarget& link, std::string& error) {
    // Any text beginning with "COM" is read as a port number, never as a path. "COM07" is stored
    // as "7"; "COM0" and "COMx" are refused.
    if (rest.substr(0, 3) == "COM") {
        const std::string_view digits = rest.substr(3);
        unsigned number = 0;
        const char* end = digits.data() + digits.size();
        auto [ptr, ec] = std::from_chars(digits.data(), end, number);
        if (digits.empty() || ec != std::errc() || ptr != end || number == 0) {
            error = "a numbered serial port is serial:COMn with n from 1";
            return false;
        }
        link.serial = std::to_string(number);
    } else if (!rest.empty()) {
        // The channel takes a device by absolute path only.
        std::error_code ec;
        // A relative path is resolved against the current directory, and lexically_normal then
        // removes "." and ".." parts. From /dev, "serial:./ttyUSB0" becomes "/dev/ttyUSB0".
        const std::filesystem::path path = std::filesystem::absolute(std::string(rest), ec);
        if (ec) {
            error = "cannot make a path of '" + std::string(rest) + "'";
            return false;
        }
        link.serial = path.lexically_normal().string();
    } else {
        error = "a serial link is serial:COMn or serial:PATH";
        return false;
    }
    link.kind = LinkTarget::Kind::kSerial;
    return true;
}

}  // namespace

// For a serial target the stored text follows "COM", giving "COM3" for a number or
// "COM/dev/ttyUSB0" for a path.
std::u16string LinkTarget::InterfaceName() const {
    switch (kind) {
        case Kind::kUsb:
            return u"USB";
        case Kind::kUdp:
            return u"TCP";
        case Kind::kSerial:
            return u"COM" + FromUtf8(serial);
    }
    return {};
}

std::string LinkTarget::Describe() const {
    switch (kind) {
        case Kind::kUsb:
            return "usb";
        case Kind::kUdp:
            // The UDP form shows the resolved address in dotted form, not the host name that was
            // given.
            return "udp:" + std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
                   std::to_string(address[2]) + "." + std::to_string(address[3]) + ":" +
                   std::to_string(port);
        case Kind::kSerial:
            // A leading '/' marks an absolute path from ParseSerial; any other stored text is a
            // COM number.
            return !serial.empty() && serial[0] == '/' ? "serial:" + serial : "serial:COM" + serial;
    }
    return {};
}

bool ParseLinkTarget(std::string_view text, LinkTarget& link, std::string& error) {
    // The work is done on a local copy, so the caller's link is left unchanged when parsing fails.
    // "usb" keeps the default-constructed target.
    LinkTarget parsed;
    bool ok = false;
    if (text == "usb") {
        ok = true;
    } else if (text.substr(0, 4) == "udp:") {
        ok = ParseUdp(text.substr(4), parsed, error);
    } else if (text.substr(0, 7) == "serial:") {
        ok = ParseSerial(text.substr(7), parsed, error);
    } else {
        error = "unknown link '" + std::string(text) +
                "' (usb, udp:HOST:PORT, serial:COMn or serial:PATH)";
    }
    if (ok) link = parsed;
    return ok;
}

}  // namespace q5::ctl
