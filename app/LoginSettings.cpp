/*
 * Turns raw fields of the login settings record into what the connect step uses: the interface
 * string for an index, plus checked parsing of IPv4 addresses, ports and serial choices. Each
 * parser goes through ParseDecimal and writes its output only after the whole text has passed, so
 * a refused text leaves the caller's value as it was.
 */
#include "app/LoginSettings.h"

#include <charconv>

#include "platform/CodePage.h"

namespace q5 {

namespace {

// A decimal number of 1..maxDigits digits, nothing else.
bool ParseDecimal(std::string_view text, int maxDigits, unsigned& value) {
    // The digit check runs before from_chars so that signs, spaces and prefixes are refused; the
    // digit limit keeps every accepted value inside the unsigned range.
    if (text.empty() || text.size() > static_cast<std::size_t>(maxDigits)) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::u16string InterfaceNameFor(const StateBlock& state) {
    switch (state.interfaceIndex) {
        case kInterfaceIndexUsb:
        case kInterfaceIndexUsbToo:
            return u"USB";
        case kInterfaceIndexSimulated:
            return u"SIM";
        case kInterfaceIndexNetwork:
            return u"TCP";
        case kInterfaceIndexSerial:
            return u"COM" + state.SerialPort();
        default:
            return {};
    }
}

bool ParseIpv4(std::string_view text, std::array<std::uint8_t, 4>& address) {
    std::array<std::uint8_t, 4> parsed{};
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const std::size_t dot = i + 1 < parsed.size() ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return false;
        unsigned part = 0;
        if (!ParseDecimal(text.substr(0, dot), 3, part) || part > 255) return false;
        parsed[i] = static_cast<std::uint8_t>(part);
        text.remove_prefix(dot == text.size() ? dot : dot + 1);
    }
    address = parsed;
    return true;
}

bool ParsePort(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    // Five digits allow up to 99999, so the 65535 check is what actually bounds the port.
    if (!ParseDecimal(text, 5, value) || value == 0 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool HasNetworkAddress(const StateBlock& state) {
    return state.netAddress != std::array<std::uint8_t, 4>{} && state.NetPort() != 0;
}

bool SerialChoiceFromText(std::u16string_view text, std::u16string& stored) {
    if (!text.empty() && text.front() == u'/') {
        if (text.size() >= kSerialPortUnits) return false;
        stored = text;
        return true;
    }
    if (text.starts_with(u"COM")) text.remove_prefix(3);
    unsigned number = 0;
    // The number is written back through to_string, which drops leading zeros: "COM007" is stored
    // as "7", and "COM0" or "0" is refused.
    if (!ParseDecimal(ToUtf8(text), 4, number) || number == 0) return false;
    stored = FromUtf8(std::to_string(number));
    return true;
}

std::u16string SerialChoiceText(std::u16string_view stored) {
    if (stored.empty() || stored.front() == u'/') return std::u16string(stored);
    return u"COM" + std::u16string(stored);
}

}  // namespace q5
