// The command channel against the emulated unit on a pseudo-terminal, as over a serial port.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e/ChannelHarness.h"
#include "engine/CommCmdAll.h"
#include "engine/WaitFor.h"
#include "platform/CodePage.h"
#include "support/RecordingWindow.h"
#include "tools/emu/PtyLink.h"

namespace q5 {
namespace {

using std::chrono::steady_clock;
using test::Bytes;
using test::MsSince;

// Each test starts the emulated unit on a pseudo-terminal and names it "COM" plus the terminal's
// path, which Connect takes as a serial port.
class ChannelOverPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(link_.Start(), 0);
        interfaceName_ = u"COM" + FromUtf8(link_.Path());
    }
    // Disconnect runs before Stop, so the channel is closed while the link behind it is still up.
    void TearDown() override {
        channel_.Disconnect();
        link_.Stop();
    }
    int Connect() {
        return channel_.Connect(interfaceName_, nullptr, out_, sizeof out_, window_.Handle());
    }

    emu::EmulatedUnit unit_;
    emu::PtyLink link_{unit_};
    test::RecordingWindow window_;
    CCommCmdAll channel_;
    std::u16string interfaceName_;
    std::uint8_t out_[2048] = {};
};

TEST_F(ChannelOverPty, ConnectsWithoutLoginAndCarriesCommands) {
    ASSERT_EQ(Connect(), kConnectOk);
    EXPECT_EQ(channel_.InterfaceKindNow(), kInterfaceSerial);
    EXPECT_EQ(channel_.DefaultReplyTimeout(), kSerialReplyTimeoutMs);
    // out_ holds the identify reply, with its command code at byte 1.
    EXPECT_EQ(out_[1], cmd::kIdentify);
    // Over the serial line, Connect completes without sending any login frame.
    EXPECT_EQ(test::ReceivedWithCode(unit_, cmd::kLogin), 0);

    std::uint8_t reply[kParsedFrameMax];
    const Bytes volume = test::VolumeFrame(5, 30);
    EXPECT_EQ(channel_.SendFrame(volume.data(), static_cast<int>(volume.size()), reply, nullptr,
                                 kWaitForever, true),
              kAckSize);
    EXPECT_TRUE(IsAck(reply, kAckSize, cmd::kSetMicVolume));

    // A whole block read: the reply is longer than one read of the line may bring.
    const Bytes read = test::ReadBlockFrame(0, 32);
    // A 32-byte block read is answered with 32 + 3 bytes, gathered across several reads of the
    // line.
    EXPECT_EQ(channel_.SendFrame(read.data(), static_cast<int>(read.size()), reply, nullptr,
                                 kWaitForever, true),
              32 + 3);
}

TEST_F(ChannelOverPty, ASilentUnitCostsThreeWritesThenNoReply) {
    ASSERT_EQ(Connect(), kConnectOk);
    link_.Faults().SetSilent(true);
    // Clearing the trace drops the frames sent during connect, so only this send's tries are
    // counted.
    unit_.Trace().Clear();
    std::uint8_t reply[kParsedFrameMax];
    const Bytes volume = test::VolumeFrame(2, 3);
    const auto start = steady_clock::now();
    EXPECT_EQ(channel_.SendFrame(volume.data(), static_cast<int>(volume.size()), reply, nullptr,
                                 kWaitForever, true),
              0);
    EXPECT_LT(MsSince(start), 3000);  // 3 x (100 + 100) ms
    // The silent unit still receives all three tries.
    EXPECT_TRUE(test::WaitReceived(unit_, cmd::kSetMicVolume, 3));
    EXPECT_TRUE(window_.WaitFor(kMsgNoReply, cmd::kSetMicVolume));
}

TEST_F(ChannelOverPty, ChangeNoticesArriveOverTheLine) {
    ASSERT_EQ(Connect(), kConnectOk);
    // In kFrame mode the unit sends the change as a frame of its own, which reaches the window as
    // kMsgChangeNotice with kChangeNotice.
    unit_.SetNoticeMode(emu::NoticeMode::kFrame);
    ASSERT_TRUE(unit_.FrontPanelChange(img::kLcdBrightness, {1}));
    EXPECT_TRUE(window_.WaitFor(kMsgChangeNotice, cmd::kChangeNotice));
}

TEST_F(ChannelOverPty, ASilentUnitDoesNotConnect) {
    link_.Faults().SetSilent(true);
    // The identify is tried three times before Connect gives up with kConnectNoAnswer.
    EXPECT_EQ(Connect(), kConnectNoAnswer);
    EXPECT_EQ(channel_.InterfaceKindNow(), kInterfaceNone);
    EXPECT_EQ(test::ReceivedWithCode(unit_, cmd::kIdentify), 3);
}

TEST_F(ChannelOverPty, APortHeldByAnotherProgramIsBusy) {
    CSerComm other;
    // A second open of the same path holds the port: Connect reports kConnectBusy, and it succeeds
    // once that port is closed.
    ASSERT_EQ(other.OpenPath(link_.Path()), 0);
    EXPECT_EQ(Connect(), kConnectBusy);
    other.Close();
    EXPECT_EQ(Connect(), kConnectOk);
}

}  // namespace
}  // namespace q5
