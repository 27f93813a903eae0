/*
 * Reassembles frames one byte at a time. It waits for a start byte, then a length L up to
 * kMaxSentLength, then L body bytes, then a trailer. A frame is returned only when the trailer has
 * a bit of kTrailerAcceptMask set and out is given. out then holds L, the body and the trailer,
 * and the return value is L + 2. Every other byte returns 0.
 */
#include "tools/emu/CommandFrameParser.h"

#include <algorithm>

namespace q5::emu {

int CommandFrameParser::ParseByte(std::uint8_t* out, std::uint8_t b) {
    switch (state_) {
        case kWaitStart:
            if (b == kFrameStart) state_ = kWaitLength;
            return 0;
        case kWaitLength:
            if (b > kMaxSentLength) {
                state_ = kWaitStart;
                return 0;
            }
            expected_ = b;
            count_ = 0;
            state_ = kCollect;
            return 0;
        case kCollect:
            // Only a zero length gets here with nothing to collect; that byte is dropped.
            if (count_ >= expected_) {
                state_ = kWaitStart;
                return 0;
            }
            buffer_[static_cast<std::size_t>(count_++)] = b;
            if (count_ >= expected_) state_ = kWaitTrailer;
            return 0;
        case kWaitTrailer:
            // The state goes back to waiting before the checks, so a rejected trailer also ends
            // the frame.
            state_ = kWaitStart;
            if ((b & kTrailerAcceptMask) == 0 || out == nullptr) return 0;
            out[0] = static_cast<std::uint8_t>(expected_);
            std::copy_n(buffer_.begin(), expected_, out + 1);
            out[expected_ + 1] = b;
            return expected_ + 2;
    }
    state_ = kWaitStart;
    return 0;
}

void CommandFrameParser::Reset() {
    state_ = kWaitStart;
    expected_ = 0;
    count_ = 0;
}

}  // namespace q5::emu
