// q5ctl monitor: follows the unit like the panel's main window does, and prints what it sees.
//
// The channel posts its messages to this target: 1130 (a status report waits) gives one line
// per microphone whose status changed; 1128 (the unit changed settings on its side) runs the
// change poll (the change list with 0x82, then each changed block with 0x70) and gives one line
// per change-list entry (or, when the list itself may have been lost, one line per setting
// that differs after reading the whole image again). The messages are queued by the channel's
// threads and handled on the thread that runs Run, which also watches the stop descriptor.
//
// Lines (text, or one JSON object per line with --json):
//   status mic3 open power=on       {"event":"status","mic":3,"state":"open","power":true,
//                                     "status":10}
//   change mic3.volume=30           {"event":"change","offset":62,"count":2,
//                                     "settings":{"mic3.volume":30},"bytes":"1E 2A"}
//   copy mic2 to the others         {"event":"copy","mic":2}
// A state is closed, or open, always-on and disabled joined by '+'.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/WindowMessages.h"
#include "protocol/SettingsImage.h"
#include "tools/q5ctl/CtlOutput.h"

namespace q5::ctl {

class UnitSession;

// Without a status report for this long, monitor warns once on the error output.
inline constexpr std::chrono::milliseconds kMonitorSilenceWarning{7000};

class Monitor final : public IMessageTarget {
public:
    Monitor(CtlOutput& output, bool json);
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // False when the wake-up descriptor could not be made.
    bool Ready() const { return wakeFd_ >= 0; }
    WindowHandle Handle() const { return handle_; }

    // On a connected session: reads the image, starts the status poll and prints events until
    // stopFd becomes readable (kExitOk), or until the link is lost (kExitNoReply).
    int Run(UnitSession& session, int stopFd);

    void OnPostedMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    struct Message {
        std::uint32_t msg;
        std::uintptr_t wParam;
    };

    std::deque<Message> TakeMessages();
    // Handles one batch of messages; kExitOk to go on, else the exit status.
    int Handle(UnitSession& session, const std::deque<Message>& batch);
    void OnReport(UnitSession& session);
    void RunChangePoll(UnitSession& session);
    // Reads the whole image again and shows every setting that differs from what we knew.
    void Resync(UnitSession& session);
    void ShowChange(int offset, int count, const SettingsImage& before);
    void ShowCopy(int mic);
    void ShowStatus(int mic, int status);
    bool UnitAnswers(UnitSession& session);

    CtlOutput& output_;
    bool json_;
    int wakeFd_ = -1;
    WindowHandle handle_ = kNoWindow;
    std::mutex mutex_;
    std::deque<Message> messages_;

    SettingsImage image_{};
    std::array<int, kMicCount> statuses_{};  // -1 until the first report
    std::chrono::steady_clock::time_point lastReport_{};
    bool silenceWarned_ = false;
};

}  // namespace q5::ctl
