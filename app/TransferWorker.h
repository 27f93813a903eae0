// Writing a settings file into the unit on the "Wait" worker while the wait window is up: the
// 473 bytes go out as eleven 0x71 writes of 40 bytes (offsets 0..400) and one of 33 bytes at
// 440, each waiting for its acknowledgement; the first block that fails ends the transfer.
//
// Progress: 1 at the start, trunc((k + 1) * 200 / 12) after block k = 0..10 (16, 33, ..., 183)
// and 199 after the last block, so the bar never fills before the window closes.
//
// The worker reaches the wait window only through its handle (posted progress and close
// requests), so it stays harmless once the window has gone. It reads its own copy of the file,
// never the settings image.
#pragma once

#include <array>
#include <cstdint>

#include "platform/WindowMessages.h"
#include "protocol/SettingsImage.h"

namespace q5 {

class MainFrame;

// Results of the transfer (and the wait window's close result).
inline constexpr int kTransferWritten = 0;
inline constexpr int kTransferNotAcknowledged = 1;  // a block got no acknowledgement
inline constexpr int kTransferRefused = 2;          // the write builder refused a block

inline constexpr int kTransferProgressStart = 1;
inline constexpr int kTransferProgressDone = 199;

// Progress after write block k (0..10); the last block shows kTransferProgressDone instead.
constexpr int TransferProgressAfter(int k) {
    return (k + 1) * 200 / kWritePlanBlocks;
}

// What TransferWorker is started with; the caller keeps it alive until the worker has ended.
struct TransferRequest {
    MainFrame* frame = nullptr;
    WindowHandle waitWindow = kNoWindow;
    std::array<std::uint8_t, kImageSize> image{};
};

}  // namespace q5
