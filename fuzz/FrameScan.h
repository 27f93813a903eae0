// An independent reading of a received byte stream as one buffer: the frames a parser must
// produce from it. It scans by index rather than by states, so that it and the parsers do not
// share their mistakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace q5::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Parsed frames ([L, payload..., trailer]) of the stream d[0..n) for a parser that takes lengths
// 1..maxLength. A length above it aborts at the length byte, a zero length also drops the byte
// after it, a trailer without any bit of 0x55 drops the frame; the aborting byte is never taken
// for a start byte. A frame still incomplete at the end yields nothing.
inline std::vector<Bytes> ScanFrames(const std::uint8_t* d, std::size_t n, std::size_t maxLength) {
    std::vector<Bytes> frames;
    std::size_t i = 0;
    while (i < n) {
        if (d[i] != 0xAA) {
            ++i;
            continue;
        }
        if (i + 1 >= n) break;
        const std::size_t length = d[i + 1];
        if (length > maxLength) {
            i += 2;
            continue;
        }
        if (length == 0) {
            i += 3;
            continue;
        }
        const std::size_t trailerAt = i + 2 + length;
        if (trailerAt >= n) break;
        const std::uint8_t trailer = d[trailerAt];
        if ((trailer & 0x55) != 0) {
            Bytes f;
            f.push_back(static_cast<std::uint8_t>(length));
            f.insert(f.end(), d + i + 2, d + trailerAt);
            f.push_back(trailer);
            frames.push_back(std::move(f));
        }
        i = trailerAt + 1;
    }
    return frames;
}

}  // namespace q5::fuzz
