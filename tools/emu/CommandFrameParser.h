// Reassembles the frames a client sends to the unit.
//
// The shared FrameParser is built for the frames a client accepts (L up to 43). The unit has to
// take longer ones: a settings-file transfer writes 40-byte blocks (L = 44) and the block write
// allows up to 48 data bytes (L = 52). This parser follows the same state machine and abort
// rules, with the limit of the longest frame a client can queue (kMaxSentLength).
#pragma once

#include <array>
#include <cstdint>

#include "protocol/Frame.h"

namespace q5::emu {

// Largest parsed frame this parser produces: L + 2 bytes.
inline constexpr int kCommandParsedMax = kMaxSentLength + 2;

class CommandFrameParser {
public:
    // Feeds one byte. Returns 0 while no frame is complete; when b completes one, out (at least
    // kCommandParsedMax bytes) holds the parsed frame [L, code, args..., trailer] and the result
    // is L + 2. A length above kMaxSentLength, the byte after a zero length, or a trailer
    // without any of the bits of 0x55 drops the partial frame; the aborting byte is not taken
    // as a new start.
    int ParseByte(std::uint8_t* out, std::uint8_t b);
    void Reset();

private:
    enum State { kWaitStart, kWaitLength, kCollect, kWaitTrailer };
    State state_ = kWaitStart;
    int expected_ = 0;
    int count_ = 0;
    std::array<std::uint8_t, kMaxSentLength> buffer_{};
};

}  // namespace q5::emu
