// Reassembles the frames a client sends to the unit.
//
// The client's own parser takes what the unit sends (L up to 43). The unit has to take longer
// frames: a settings-file transfer writes 40-byte blocks (L = 44) and a block write allows up to
// 48 data bytes (L = 52). So the unit's side runs the same parser with the limit of the longest
// frame a client can queue.
#pragma once

#include "protocol/Frame.h"

namespace q5::emu {

// Largest parsed frame this parser produces: L + 2 bytes.
inline constexpr int kCommandParsedMax = kMaxSentLength + 2;

class CommandFrameParser : public FrameParser {
public:
    CommandFrameParser() : FrameParser(kMaxSentLength) {}
};

}  // namespace q5::emu
