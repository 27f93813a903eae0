// One connection to the unit, used by every q5ctl operation: connect with the link's handshake,
// send setting commands and check their acknowledgement, and move the settings image in blocks
// the way the panel does (15 reads of up to 32 bytes, 12 writes of up to 40 and the finish
// command).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/CommCmdAll.h"
#include "protocol/SettingsImage.h"
#include "tools/q5ctl/LinkTarget.h"

namespace q5::ctl {

// How one command went.
enum class SendResult {
    kAcknowledged,  // acknowledged, or the expected reply came
    kRefused,       // a reply came, but not the acknowledgement (or not the expected shape)
    kNoReply,       // no reply within the channel's tries
    kLate,          // answers came too late, read after read, to trust the data
};

// Called after each block with the number of blocks done and the total.
using BlockProgress = std::function<void(int done, int total)>;

// How long the channel waits for a reply before it asks again. The channel matches replies by
// their command code only, and an answer that comes after the channel asked again stays in its
// reply queue, where the next block read takes it for its own: the block reads carry no offset,
// so the data of one block would land in the next. The panel's 100 ms for block reads (and for
// everything on a serial line) is short enough for a busy machine to miss; q5ctl waits as long
// as the channel waits on USB and the network.
inline constexpr int kPatientReplyTimeoutMs = 2000;

class UnitSession {
public:
    UnitSession() = default;
    UnitSession(const UnitSession&) = delete;
    UnitSession& operator=(const UnitSession&) = delete;
    ~UnitSession() { channel_.Disconnect(); }

    // Connects and runs the handshake; 0 or the channel's connect result (-1 .. -6). loginCode
    // is used by USB and the network. Messages of the channel go to notifyWindow.
    int Connect(const LinkTarget& link, const std::string& loginCode, WindowHandle notifyWindow);
    // The identify reply of the handshake, as a parsed frame.
    const std::vector<std::uint8_t>& IdentifyReply() const { return identify_; }

    // Sends a setting command synchronously (the channel's tries bound the wait) and checks
    // that it is acknowledged.
    SendResult SendConfirmed(const std::uint8_t* frame, int length);
    // Sends a frame and waits for its reply, at most waitMs (negative: the channel's tries).
    // The reply's size, 0 when none came.
    int Request(const std::uint8_t* frame, int length, std::uint8_t* reply, int waitMs);
    // Queues a frame without waiting for anything.
    void Post(const std::uint8_t* frame, int length);

    // Reads count bytes at offset into dest, as each block of the image: a reply of the wrong
    // size is asked for again (up to three tries). *late is set when an answer took so long that
    // the channel asked again, so that a second answer may still be on its way.
    SendResult ReadBlock(int offset, int count, std::uint8_t* dest, int waitMs = -1,
                         bool* late = nullptr);
    // Reads the whole image with the 15-block plan. *late as for ReadBlock, for any block.
    SendResult ReadImage(SettingsImage& image, const BlockProgress& progress, bool* late = nullptr);
    // ReadImage that never hands out a read during which an answer came late: the connection
    // is then made anew (which drops any answer still on its way) and the image read again, up
    // to three reads in all. kLate when every read had a late answer.
    SendResult ReadImageTrusted(SettingsImage& image, const BlockProgress& progress);
    // Writes the whole image with the 12-block plan; stops at the first block that fails, whose
    // number (0-based) goes to *failedBlock. The finish command is not part of it.
    SendResult WriteImage(const SettingsImage& image, const BlockProgress& progress,
                          int* failedBlock);

    CCommCmdAll& Channel() { return channel_; }
    // How long the channel waits for a reply to code before it asks again.
    std::chrono::milliseconds ReplyTimeout(std::uint8_t code) const;

private:
    // The network unit gets a short breath between blocks, as the panel gives it.
    void PauseBetweenBlocks();

    CCommCmdAll channel_;
    std::vector<std::uint8_t> identify_;
    // What Connect was given, for a new connection.
    LinkTarget link_;
    std::string loginCode_;
    WindowHandle notifyWindow_ = kNoWindow;
};

// One-line reason for a failed connect result.
std::string ConnectFailureText(int result, const LinkTarget& link);

}  // namespace q5::ctl
