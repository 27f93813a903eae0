// The connect step that runs on the "logo" worker while the progress window is up: open the
// interface the login settings name, log in, read the unit's 473-byte settings image in 15
// pieces, and report the result by closing the progress window.
//
// Progress: 1 once connected, then 1 + floor(n * 398 / 17) after the n-th piece (24, 47, ...,
// 352), so the bar never reaches its end before the window closes. The simulated unit instead
// steps the bar through 0..399, 2 ms apart, and reads nothing.
//
// The worker reaches the progress window only through its handle (posted progress and close
// requests), so it stays harmless when the window has gone after its time limit.
#pragma once

#include <atomic>
#include <string>

#include "app/core/StateFile.h"
#include "comm/UsbMatchRecord.h"
#include "engine/CommCmdAll.h"
#include "platform/WindowMessages.h"

namespace q5 {

class MainFrame;

// Failures of the connect step besides the channel's connect results (kConnect*). The progress
// window reports both of these as -2, as it always has; the login window's failure line tells
// them apart.
inline constexpr int kConnectImageUnreadable = -7;  // a piece failed three times
inline constexpr int kConnectNoMicrophones = -8;    // the image holds no microphone
// The progress window's time limit (or the window manager) closed it before the worker ended.
inline constexpr int kConnectTimeLimit = 1;

inline constexpr int kConnectReplyBuffer = 2048;
inline constexpr int kPieceTries = 3;
inline constexpr int kFailurePauseMs = 1000;  // before a failure is reported
inline constexpr int kNetworkPiecePauseMs = 2;
inline constexpr int kSimulatedSteps = 400;
inline constexpr int kSimulatedStepPauseMs = 2;

// What ConnectWorker is started with. The worker writes `detail` before it ends; read it once
// the worker has been stopped.
struct ConnectRequest {
    MainFrame* frame = nullptr;
    WindowHandle progressWindow = kNoWindow;
    std::atomic<int> detail{0};
};

// What the connect step works on (the main window's own objects).
struct ConnectTarget {
    CCommCmdAll& channel;
    StateBlock& state;  // login settings in, settings image out
    const UsbMatchRecord& usbMatch;
    WindowHandle notifyWindow;    // gets the channel's messages
    WindowHandle progressWindow;  // kNoWindow: no progress shown
};

// Runs the whole step and returns the detailed result: 0, a kConnect* code, or one of the
// codes above. On failure the channel is disconnected and the step pauses 1000 ms (a pause
// that a stop of the worker cuts short). Does not close the progress window.
int RunConnect(const ConnectTarget& target);

// The result the progress window is closed with: the detailed codes of the image read become
// -2.
int ReportedResult(int detail);

// Progress after the n-th accepted piece (n = 1..15).
constexpr int ProgressAfterPiece(int n) {
    return 1 + n * 398 / 17;
}

// One line for the login window about a failed connect; empty for 0.
std::u16string ConnectFailureText(int detail, int interfaceIndex);

}  // namespace q5
