// The command channel against the emulated unit over a real UDP socket on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "e2e/ChannelHarness.h"
#include "engine/CommCmdAll.h"
#include "engine/WaitFor.h"
#include "support/RecordingWindow.h"
#include "tools/emu/UdpLink.h"

namespace q5 {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using test::Bytes;
using test::MsSince;
using test::PostedMessage;

class ChannelOverUdp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(link_.Start(), 0);
        channel_.SetNetworkAddress({127, 0, 0, 1}, static_cast<std::uint16_t>(link_.Port()));
        ASSERT_EQ(Connect(u"123456"), kConnectOk);
    }
    void TearDown() override {
        channel_.Disconnect();
        link_.Stop();
    }

    int Connect(const char16_t* password) {
        return channel_.Connect(u"TCP", password, out_, sizeof out_, window_.Handle());
    }
    int Send(const Bytes& frame, std::uint8_t* reply, int waitMs = kWaitForever) {
        int length = -1;
        const int result = channel_.SendFrame(frame.data(), static_cast<int>(frame.size()), reply,
                                              &length, waitMs, true);
        EXPECT_EQ(length, result);
        return result;
    }

    emu::EmulatedUnit unit_;
    emu::UdpLink link_{unit_};
    test::RecordingWindow window_;
    CCommCmdAll channel_;
    std::uint8_t out_[2048] = {};
};

TEST_F(ChannelOverUdp, ConnectsAndMatchesReplies) {
    EXPECT_EQ(channel_.InterfaceKindNow(), kInterfaceNetwork);
    EXPECT_EQ(out_[1], cmd::kIdentify);
    EXPECT_GT(out_[0], 3);
    EXPECT_NE(channel_.GetTransport(), nullptr);

    std::uint8_t reply[kParsedFrameMax];
    const Bytes identify = test::IdentifyFrame();
    const int size = Send(identify, reply);
    ASSERT_GT(size, 4);
    EXPECT_EQ(size, reply[0] + 2);
    EXPECT_EQ(reply[1], cmd::kIdentify);

    EXPECT_EQ(Send(test::VolumeFrame(3, 20), reply), kAckSize);
    EXPECT_TRUE(IsAck(reply, kAckSize, cmd::kSetMicVolume));
    EXPECT_EQ(unit_.Memory().bytes[MicRecordOffset(3) + rec::kVolume], 20);

    // Asynchronous: queued, the frame length comes back at once.
    const Bytes volume = test::VolumeFrame(4, 9);
    EXPECT_EQ(channel_.SendFrame(volume.data(), static_cast<int>(volume.size()), nullptr, nullptr,
                                 kWaitForever, false),
              static_cast<int>(volume.size()));
    EXPECT_TRUE(test::WaitFor(
        [&] { return unit_.Memory().bytes[MicRecordOffset(4) + rec::kVolume] == 9; }));
}

TEST_F(ChannelOverUdp, AWrongPasswordIsRefused) {
    channel_.Disconnect();
    EXPECT_EQ(Connect(u"654321"), kConnectLoginRefused);
    EXPECT_EQ(channel_.InterfaceKindNow(), kInterfaceNone);
    // Only the first six bytes of the password count on this link.
    EXPECT_EQ(Connect(u"1234567"), kConnectOk);
}

TEST_F(ChannelOverUdp, RepliesWithAnotherCodeAreRetriedThenReportedAsNoReply) {
    emu::FaultSettings faults;
    faults.wrongCode = 1;
    link_.Faults().Set(faults);
    unit_.Trace().Clear();
    std::uint8_t reply[kParsedFrameMax];
    EXPECT_EQ(Send(test::VolumeFrame(1, 5), reply), 0);
    EXPECT_EQ(test::ReceivedWithCode(unit_, cmd::kSetMicVolume), 3);
    EXPECT_TRUE(window_.WaitFor(kMsgNoReply, cmd::kSetMicVolume));
}

TEST_F(ChannelOverUdp, BlockReadsFailOverAfter100Milliseconds) {
    link_.Faults().SetSilent(true);
    unit_.Trace().Clear();
    std::uint8_t reply[kParsedFrameMax];
    const auto start = steady_clock::now();
    EXPECT_EQ(Send(test::ReadBlockFrame(0, 32), reply), 0);
    // Three tries of 100 ms plus the pauses; the network default would take over 6 s.
    EXPECT_LT(MsSince(start), 3000);
    EXPECT_TRUE(test::WaitReceived(unit_, cmd::kReadBlock, 3));
    EXPECT_TRUE(window_.WaitFor(kMsgNoReply, cmd::kReadBlock));
}

TEST_F(ChannelOverUdp, ReportWithChangesFlagIsFollowedByAChangeNotice) {
    unit_.SetNoticeMode(emu::NoticeMode::kTrailer);
    ASSERT_TRUE(unit_.FrontPanelChange(img::kLcdBrightness, {3}));
    unit_.BroadcastStatusReport();
    ASSERT_TRUE(window_.WaitFor(kMsgChangeNotice, cmd::kStatus));
    const auto messages = window_.Messages();
    const auto report =
        std::find(messages.begin(), messages.end(), PostedMessage{kMsgReportReady, 0, 0});
    const auto notice = std::find(messages.begin(), messages.end(),
                                  PostedMessage{kMsgChangeNotice, cmd::kStatus, 0});
    EXPECT_LT(report - messages.begin(), notice - messages.begin());

    std::uint8_t taken[64];
    const int size = channel_.TakeReport(taken, sizeof taken, 200);
    ASSERT_GT(size, 2);
    EXPECT_EQ(taken[1], cmd::kStatus);
    EXPECT_EQ(taken[size - 1], 0xD5);
}

TEST_F(ChannelOverUdp, PlainReportOnlyAnnouncesItself) {
    unit_.BroadcastStatusReport();
    ASSERT_TRUE(window_.WaitFor(kMsgReportReady, 0));
    std::uint8_t taken[64];
    const int size = channel_.TakeReport(taken, sizeof taken, 200);
    ASSERT_GT(size, 2);
    EXPECT_EQ(taken[size - 1], kFrameTrailer);
    // A later notice frame proves the receiver is past the report: no 1128/100 came with it.
    unit_.Broadcast(test::WireFrame({cmd::kChangeNotice}));
    ASSERT_TRUE(window_.WaitFor(kMsgChangeNotice, cmd::kChangeNotice));
    EXPECT_EQ(window_.Count(kMsgChangeNotice, cmd::kStatus), 0);
}

TEST_F(ChannelOverUdp, ChangeNoticeFrameIsPostedAndNotQueued) {
    unit_.SetNoticeMode(emu::NoticeMode::kFrame);
    ASSERT_TRUE(unit_.FrontPanelChange(img::kLcdBrightness, {2}));
    ASSERT_TRUE(window_.WaitFor(kMsgChangeNotice, cmd::kChangeNotice));
    std::uint8_t taken[64];
    EXPECT_EQ(channel_.TakeReport(taken, sizeof taken, 0), 0);
    EXPECT_EQ(window_.Count(kMsgReportReady, 0), 0);
}

TEST_F(ChannelOverUdp, OnlyTheFirstFrameOfAChunkIsHandled) {
    // One datagram: a status report, then a change notice. The notice is dropped.
    Bytes both = unit_.StatusReportFrame();
    const Bytes notice = test::WireFrame({cmd::kChangeNotice});
    both.insert(both.end(), notice.begin(), notice.end());
    unit_.Broadcast(both);
    ASSERT_TRUE(window_.WaitFor(kMsgReportReady, 0));
    unit_.Broadcast(notice);
    ASSERT_TRUE(window_.WaitFor(kMsgChangeNotice, cmd::kChangeNotice));
    EXPECT_EQ(window_.Count(kMsgChangeNotice, cmd::kChangeNotice), 1);
}

// The receiver works through a 128-byte buffer; a frame further into a longer chunk is still
// found, and nothing beyond the buffer is touched.
TEST_F(ChannelOverUdp, AFrameBeyondTheFirst128BytesOfAChunkIsFound) {
    Bytes chunk(150, 0x00);
    const Bytes report = unit_.StatusReportFrame();
    chunk.insert(chunk.end(), report.begin(), report.end());
    unit_.Broadcast(chunk);
    ASSERT_TRUE(window_.WaitFor(kMsgReportReady, 0));
    std::uint8_t taken[64];
    EXPECT_EQ(channel_.TakeReport(taken, sizeof taken, 200), static_cast<int>(report.size()) - 1);
}

TEST_F(ChannelOverUdp, ConnectingAgainWithoutDisconnectFailsToStartTheEngine) {
    EXPECT_EQ(Connect(u"123456"), kConnectEngineFailed);
    EXPECT_EQ(channel_.InterfaceKindNow(), kInterfaceNone);
    EXPECT_EQ(Connect(u"123456"), kConnectOk);
}

TEST_F(ChannelOverUdp, PollsOnlyAfterTwoSecondsWithoutCommands) {
    ASSERT_EQ(channel_.StartPoll(200), 1);
    unit_.Trace().Clear();
    std::uint8_t reply[kParsedFrameMax];
    // Busy for about three seconds: a command every 300 ms keeps the poll back.
    const auto start = steady_clock::now();
    auto lastCommand = start;
    while (true) {
        ASSERT_EQ(Send(test::VolumeFrame(0, 7), reply), kAckSize);
        lastCommand = steady_clock::now();
        if (MsSince(start) >= 3000) break;
        std::this_thread::sleep_for(milliseconds(300));  // pacing the traffic, not a wait
    }
    EXPECT_EQ(test::ReceivedWithCode(unit_, cmd::kStatus), 0);
    ASSERT_TRUE(test::WaitReceived(unit_, cmd::kStatus, 1));
    EXPECT_GE(MsSince(lastCommand), kIdleAfterMs - 100);
    // Idle, it polls at every period; each report reaches the window.
    EXPECT_TRUE(test::WaitReceived(unit_, cmd::kStatus, 3));
    EXPECT_TRUE(window_.WaitFor(kMsgReportReady, 0, 2));
    // SetIdle(0) holds the poll back until the sender has been idle again.
    channel_.SetIdle(0);
    EXPECT_EQ(channel_.IsIdle(), 0);
}

// A caller that gave up waiting must not be written to later, and its late reply must not end
// the next caller's wait early.
TEST_F(ChannelOverUdp, ALateReplyReachesNeitherTheCallerThatGaveUpNorTheNextOne) {
    emu::FaultSettings faults;
    faults.delay = 1;
    faults.delayMs = 400;
    link_.Faults().Set(faults);
    auto first = std::make_unique<std::uint8_t[]>(kParsedFrameMax);
    std::memset(first.get(), 0xEE, kParsedFrameMax);
    EXPECT_EQ(Send(test::ReadBlockFrame(0, 8), first.get(), 50), 0);
    link_.Faults().Set({});

    // Queued behind the first command, which the sender still serves.
    std::uint8_t second[kParsedFrameMax];
    EXPECT_EQ(Send(test::VolumeFrame(2, 11), second), kAckSize);
    EXPECT_EQ(second[1], cmd::kSetMicVolume);
    for (std::size_t i = 0; i < kParsedFrameMax; ++i) ASSERT_EQ(first[i], 0xEE) << i;
}

TEST_F(ChannelOverUdp, DisconnectWakesAWaitingCallerAndIsRepeatable) {
    link_.Faults().SetSilent(true);
    std::atomic<int> result{-1};
    std::thread caller([&] {
        std::uint8_t reply[kParsedFrameMax];
        result = Send(test::VolumeFrame(1, 1), reply);
    });
    ASSERT_TRUE(test::WaitReceived(unit_, cmd::kSetMicVolume, 1));
    const auto start = steady_clock::now();
    channel_.Disconnect();
    caller.join();
    EXPECT_EQ(result.load(), 0);
    channel_.Disconnect();
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(channel_.InterfaceKindNow(), kInterfaceNone);
    EXPECT_EQ(channel_.DefaultReplyTimeout(), kDisconnectedReplyTimeoutMs);
    std::uint8_t reply[kParsedFrameMax];
    EXPECT_EQ(Send(test::VolumeFrame(1, 1), reply), 0);

    // And it connects again.
    link_.Faults().SetSilent(false);
    EXPECT_EQ(Connect(u"123456"), kConnectOk);
    EXPECT_EQ(Send(test::VolumeFrame(1, 2), reply), kAckSize);
}

// With the unit silent the sender sits on one command; the send queue fills, and a refused
// command is reported at once instead of leaving its caller waiting.
TEST_F(ChannelOverUdp, AFullSendQueueRefusesAtOnce) {
    link_.Faults().SetSilent(true);
    const Bytes frame = test::VolumeFrame(0, 1);
    int accepted = 0;
    for (int i = 0; i < 400; ++i) {
        accepted += channel_.SendFrame(frame.data(), static_cast<int>(frame.size()), nullptr,
                                       nullptr, kWaitForever, false) > 0
                        ? 1
                        : 0;
    }
    EXPECT_GE(accepted, static_cast<int>(kChannelQueueSlots) - 1);
    EXPECT_LT(accepted, 400);
    std::uint8_t reply[kParsedFrameMax];
    const auto start = steady_clock::now();
    EXPECT_EQ(Send(frame, reply), 0);
    EXPECT_LT(MsSince(start), 1000);
}

}  // namespace
}  // namespace q5
