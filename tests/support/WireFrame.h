// Frames as they travel on the line, built by hand for tests that play the unit's side.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "protocol/Frame.h"

namespace q5::test {

// Wire bytes of a frame with this payload (command code first).
inline std::vector<std::uint8_t> WireFrame(std::initializer_list<std::uint8_t> payload,
                                           std::uint8_t trailer = kFrameTrailer) {
    std::vector<std::uint8_t> f(payload.size() + 3);
    f[0] = kFrameStart;
    f[1] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), f.begin() + 2);
    f.back() = trailer;
    return f;
}

}  // namespace q5::test
