// What a repaired settings image promises, written out field by field from the image's table
// rather than from the repair code, so the two can be checked against each other. Shared by the
// corruption tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/SettingsImage.h"

namespace q5::check {

// Empty when every field that the repair looks after is in its range; otherwise the first
// field that is not, as "offset N: what".
inline std::string RepairedImageFault(const SettingsImage& image) {
    const auto& b = image.bytes;
    auto fault = [](std::size_t offset, const char* what) {
        return "offset " + std::to_string(offset) + ": " + what;
    };
    if (!image.HasValidMark()) return fault(469, "validity mark");
    if (b[179] != 8) return fault(179, "microphone count is not 8");
    if (b[4] > 5) return fault(4, "brightness above 5");
    if (b[5] > 4) return fault(5, "backlight choice above 4");
    if (b[6] > 5) return fault(6, "unit setting above 5");
    for (int i = 0; i < 8; ++i) {
        const std::size_t r = 8 + 20 * static_cast<std::size_t>(i);
        for (std::size_t k = 0; k < 12; ++k) {
            const std::uint8_t c = b[r + k];
            if ((c >= 1 && c < 0x20) || c == 0x7F) return fault(r + k, "control byte in a name");
        }
        if (ReadLe16(&b[r + 12]) > 999) return fault(r + 12, "delay above 999");
        if (b[r + 14] > 63) return fault(r + 14, "volume above 63");
        if (b[r + 15] > 63) return fault(r + 15, "second level above 63");
        if (b[r + 16] > 1) return fault(r + 16, "magic power not 0/1");
        if (b[r + 17] != 0 && b[r + 17] != 2 && b[r + 17] != 3) return fault(r + 17, "mode code");
        if (b[r + 18] > 8) return fault(r + 18, "priority above 8");
        if (b[r + 19] > 1) return fault(r + 19, "unit flag not 0/1");
    }
    for (std::size_t off = 168; off <= 171; ++off) {
        if (b[off] > 62) return fault(off, "level above 62");
    }
    if (b[174] > 1) return fault(174, "language not 0/1");
    if (b[175] < 1 || b[175] > 8) return fault(175, "speaker count outside 1..8");
    if (b[180] >= b[179]) return fault(180, "not below the microphone count");
    if (b[183] > 1) return fault(183, "option open not 0/1");
    if (b[202] < 2 || b[202] > 8) return fault(202, "outside 2..8");
    if (b[203] > 1) return fault(203, "not 0/1");
    if (b[204] != 0) return fault(204, "not 0");
    for (std::size_t off = 205; off <= 212; ++off) {
        if (b[off] > 62) return fault(off, "unit level above 62");
    }
    if (b[375] > 1) return fault(375, "option continue not 0/1");
    if (b[376] == 0) return fault(376, "continue time 0");
    return {};
}

// The offsets the repair may change in an image whose validity mark is intact; every other
// byte must come out as it went in.
inline bool RepairMayChange(std::size_t offset) {
    if (offset >= 8 && offset < 168) return true;  // microphone records
    if (offset >= 205 && offset <= 212) return true;
    switch (offset) {
        case 4:
        case 5:
        case 6:
        case 168:
        case 169:
        case 170:
        case 171:
        case 174:
        case 175:
        case 179:
        case 180:
        case 183:
        case 202:
        case 203:
        case 204:
        case 375:
        case 376:
            return true;
        default:
            return false;
    }
}

// A byte the repair changed is set back either to zero (names, switches) or to the default
// image's value of the same field.
inline bool RepairValueAllowed(std::size_t offset, std::uint8_t value) {
    return value == 0 || value == DefaultImage()[offset];
}

}  // namespace q5::check
