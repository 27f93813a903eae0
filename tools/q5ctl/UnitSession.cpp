/*
 * Wraps the command channel for q5ctl: Connect sets reply timeouts and the login code, connects by
 * link kind and keeps the identify reply, along with link, code and window so ReadImageTrusted can
 * reconnect later. SendConfirmed and ReadBlock map replies to a SendResult; ReadBlock also notes
 * late or stray answers. ReadImage and WriteImage walk kReadPlan and kWritePlan block by block,
 * pausing between blocks on a network link.
 */
#include "tools/q5ctl/UnitSession.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "comm/UsbMatchRecord.h"
#include "engine/WorkerStop.h"
#include "platform/CodePage.h"
#include "protocol/Commands.h"

namespace q5::ctl {
namespace {

constexpr int kConnectReplyBuffer = 2048;
// Attempts per block read in ReadBlock; a wrong answer uses one, while silence ends the read at
// once.
constexpr int kBlockTries = 3;
constexpr auto kNetworkBlockPause = std::chrono::milliseconds(2);

}  // namespace

int UnitSession::Connect(const LinkTarget& link, const std::string& loginCode,
                         WindowHandle notifyWindow) {
    // Cleared first, so a failed connect leaves no identify reply from an earlier link.
    identify_.clear();
    link_ = link;
    loginCode_ = loginCode;
    notifyWindow_ = notifyWindow;
    // Before the handshake, so that identify and login wait as long as everything else.
    channel_.SetReplyTimeout(cmd::kReadBlock, kPatientReplyTimeoutMs);
    // On a serial link every command code 0..255 gets the patient timeout, not only the read-block
    // command.
    if (link.kind == LinkTarget::Kind::kSerial) {
        for (int code = 0; code <= 0xFF; ++code) {
            channel_.SetReplyTimeout(static_cast<std::uint8_t>(code), kPatientReplyTimeoutMs);
        }
    }
    std::array<std::uint8_t, kConnectReplyBuffer> out{};
    // The code goes to the channel for every link kind; a UDP link also passes it to Connect.
    const std::u16string code = FromUtf8(loginCode);
    channel_.SetLoginCode(code);
    const std::u16string name = link.InterfaceName();
    int result = kConnectBadInterface;
    switch (link.kind) {
        case LinkTarget::Kind::kUsb: {
            const UsbMatchRecord match = UnitUsbMatchRecord();
            result = channel_.Connect(name, &match, out.data(), static_cast<int>(out.size()),
                                      notifyWindow);
            break;
        }
        case LinkTarget::Kind::kUdp:
            channel_.SetNetworkAddress(link.address, link.port);
            result = channel_.Connect(name, code.c_str(), out.data(), static_cast<int>(out.size()),
                                      notifyWindow);
            break;
        case LinkTarget::Kind::kSerial:
            result = channel_.Connect(name, nullptr, out.data(), static_cast<int>(out.size()),
                                      notifyWindow);
            break;
    }
    if (result != kConnectOk) {
        // A -1 result may leave the engine running.
        channel_.Disconnect();
        return result;
    }
    // The first reply byte plus 2 gives the identify length, e.g. out[0] = 10 keeps 12 bytes,
    // capped at kParsedFrameMax.
    const std::size_t size = std::min<std::size_t>(out[0] + 2u, kParsedFrameMax);
    identify_.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
    return kConnectOk;
}

SendResult UnitSession::SendConfirmed(const std::uint8_t* frame, int length) {
    std::array<std::uint8_t, kParsedFrameMax> reply{};
    // Waits without limit; an empty reply is kNoReply, any other reply that is not an
    // acknowledgement of this frame's code is kRefused.
    const int size = Request(frame, length, reply.data(), kWaitForever);
    if (size == 0) return SendResult::kNoReply;
    return IsAck(reply.data(), size, frame[2]) ? SendResult::kAcknowledged : SendResult::kRefused;
}

// A length of 0 or less sends nothing and returns 0, which callers read as no reply; true asks the
// channel for a reply, while Post passes false and no buffers.
int UnitSession::Request(const std::uint8_t* frame, int length, std::uint8_t* reply, int waitMs) {
    if (length <= 0) return 0;
    int replyLength = 0;
    return channel_.SendFrame(frame, length, reply, &replyLength, waitMs, true);
}

void UnitSession::Post(const std::uint8_t* frame, int length) {
    if (length > 0) channel_.SendFrame(frame, length, nullptr, nullptr, kWaitForever, false);
}

// A good answer is exactly count + 3 bytes, e.g. 43 bytes for count 40, which ExtractReadReply
// then copies into dest. late is set when a request took at least the read-block timeout or when a
// wrong answer came; three wrong answers give kRefused.
SendResult UnitSession::ReadBlock(int offset, int count, std::uint8_t* dest, int waitMs,
                                  bool* late) {
    std::array<std::uint8_t, kQueuedFrameMax> frame{};
    const int length = BuildReadBlock(frame.data(), offset, count);
    if (length == 0) return SendResult::kRefused;
    // The read-block timeout, or the channel default when that code has none of its own.
    const auto patience = ReplyTimeout(cmd::kReadBlock);
    SendResult result = SendResult::kNoReply;
    for (int attempt = 0; attempt < kBlockTries; ++attempt) {
        std::array<std::uint8_t, kParsedFrameMax> reply{};
        const auto asked = std::chrono::steady_clock::now();
        const int size = Request(frame.data(), length, reply.data(), waitMs);
        if (late != nullptr && std::chrono::steady_clock::now() - asked >= patience) *late = true;
        if (size == count + 3 && ExtractReadReply(reply.data(), size, count, dest)) {
            return SendResult::kAcknowledged;
        }
        // The channel has tried three times already when nothing came.
        if (size == 0) return SendResult::kNoReply;
        // Another block's answer, or a refusal: whatever it was, one more answer may follow.
        if (late != nullptr) *late = true;
        result = SendResult::kRefused;
    }
    return result;
}

// Blocks go into a local image that is copied to the caller only after the last block succeeds, so
// any failure leaves image unchanged.
SendResult UnitSession::ReadImage(SettingsImage& image, const BlockProgress& progress, bool* late) {
    SettingsImage read{};
    for (std::size_t k = 0; k < kReadPlan.size(); ++k) {
        const ImageBlock& block = kReadPlan[k];
        const SendResult result =
            ReadBlock(block.offset, block.count, read.data() + block.offset, -1, late);
        if (result != SendResult::kAcknowledged) return result;
        if (progress) progress(static_cast<int>(k) + 1, kReadPlanBlocks);
        PauseBetweenBlocks();
    }
    image = read;
    return SendResult::kAcknowledged;
}

// Up to three full reads: a read with any late block is thrown away and the next one runs on a
// fresh connection; a failed read or a failed reconnect returns at once. After three late reads
// image holds the last one, but the result is kLate.
SendResult UnitSession::ReadImageTrusted(SettingsImage& image, const BlockProgress& progress) {
    constexpr int kReads = 3;
    for (int attempt = 0; attempt < kReads; ++attempt) {
        if (attempt > 0) {
            channel_.Disconnect();
            if (Connect(link_, loginCode_, notifyWindow_) != kConnectOk) {
                return SendResult::kNoReply;
            }
        }
        bool late = false;
        const SendResult result = ReadImage(image, progress, &late);
        if (result != SendResult::kAcknowledged || !late) return result;
    }
    return SendResult::kLate;
}

// Blocks are sent in plan order, each confirmed before the next; the first failure stores its plan
// index and stops, and the blocks before it stay written.
SendResult UnitSession::WriteImage(const SettingsImage& image, const BlockProgress& progress,
                                   int* failedBlock) {
    for (std::size_t k = 0; k < kWritePlan.size(); ++k) {
        const ImageBlock& block = kWritePlan[k];
        std::array<std::uint8_t, kQueuedFrameMax> frame{};
        const int length =
            BuildWriteBlock(frame.data(), block.offset, image.data() + block.offset, block.count);
        const SendResult result =
            length > 0 ? SendConfirmed(frame.data(), length) : SendResult::kRefused;
        if (result != SendResult::kAcknowledged) {
            if (failedBlock != nullptr) *failedBlock = static_cast<int>(k);
            return result;
        }
        if (progress) progress(static_cast<int>(k) + 1, kWritePlanBlocks);
        PauseBetweenBlocks();
    }
    return SendResult::kAcknowledged;
}

// A per-code timeout of 0 means none is set, so the default applies.
std::chrono::milliseconds UnitSession::ReplyTimeout(std::uint8_t code) const {
    const int own = channel_.ReplyTimeoutFor(code);
    return std::chrono::milliseconds(own != 0 ? own : channel_.DefaultReplyTimeout());
}

// Only network links pause, for kNetworkBlockPause between blocks.
void UnitSession::PauseBetweenBlocks() {
    if (channel_.InterfaceKindNow() == kInterfaceNetwork) {
        std::this_thread::sleep_for(kNetworkBlockPause);
    }
}

// Maps a Connect result to one error line; a code not listed shows its number.
std::string ConnectFailureText(int result, const LinkTarget& link) {
    const std::string where = link.Describe();
    switch (result) {
        case kConnectBadInterface:
            return where + " is not a usable interface";
        case kConnectNoAnswer:
            return "the unit did not answer on " + where;
        case kConnectLoginRefused:
            return "the unit refused the login code";
        case kConnectEngineFailed:
            return "the command engine could not start its threads";
        case kConnectBusy:
            return where + " is in use by another program, or access was denied";
        case kConnectOpenFailed:
            return link.kind == LinkTarget::Kind::kUsb ? "no unit found on USB"
                                                       : "cannot open " + where;
        default:
            return "connecting over " + where + " failed (" + std::to_string(result) + ")";
    }
}

}  // namespace q5::ctl
