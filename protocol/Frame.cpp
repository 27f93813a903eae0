/*
 * Builds outgoing frames in place around a payload and reassembles incoming ones one byte at a
 * time. BuildFrame only adds the start byte, the length and the trailer, so the caller must
 * already have written the payload at out[2]. FrameParser keeps its state, expected length and
 * collected bytes between calls, and hands each completed frame on in the parsed layout.
 */
#include "protocol/Frame.h"

#include <algorithm>

namespace q5 {

int BuildFrame(std::uint8_t* out, int length) {
    if (out == nullptr || length < 1 || length > kMaxSentLength) return 0;
    out[0] = kFrameStart;
    out[1] = static_cast<std::uint8_t>(length);
    // The trailer goes right after the payload. For a length of 4 it lands at out[6], and the
    // result 7 counts the start byte, the length, 4 payload bytes and the trailer.
    out[length + 2] = kFrameTrailer;
    return length + kFrameOverhead;
}

int FrameLength(const std::uint8_t* frame) {
    if (frame == nullptr) return 0;
    return frame[1] + kFrameOverhead;
}

int FrameParser::ParseByte(std::uint8_t* out, std::uint8_t b) {
    switch (state_) {
        case kWaitStart:
            if (b == kFrameStart) state_ = kWaitLength;
            return 0;
        case kWaitLength:
            if (b > maxLength_) {
                state_ = kWaitStart;
                return 0;
            }
            expected_ = b;
            count_ = 0;
            state_ = kCollectPayload;
            return 0;
        case kCollectPayload:
            // Only a zero length gets here with nothing left to collect; that byte is dropped.
            if (count_ >= expected_) {
                state_ = kWaitStart;
                return 0;
            }
            buffer_[count_++] = b;
            if (count_ >= expected_) state_ = kWaitTrailer;
            return 0;
        case kWaitTrailer: {
            state_ = kWaitStart;
            // A trailer of 0xD5 passes because it shares bits with 0x55. A trailer of 0x80 or 0xAA
            // shares none and drops the frame.
            if ((b & kTrailerAcceptMask) == 0 || out == nullptr) return 0;
            out[0] = static_cast<std::uint8_t>(expected_);
            std::copy_n(buffer_.begin(), expected_, out + 1);
            out[expected_ + 1] = b;
            return expected_ + 2;
        }
        default:
            state_ = kWaitStart;
            return 0;
    }
}

void FrameParser::Reset() {
    state_ = kWaitStart;
    expected_ = 0;
    count_ = 0;
}

}  // namespace q5
