// The command channel over USB HID, with a scripted device in place of hidapi and the emulated
// unit behind it.
#include <gtest/gtest.h>

#include <chrono>

#include "comm/UsbMatchRecord.h"
#include "e2e/ChannelHarness.h"
#include "e2e/ScriptedHid.h"
#include "engine/CommCmdAll.h"
#include "engine/WaitFor.h"
#include "support/RecordingWindow.h"

namespace q5 {
namespace {

using std::chrono::steady_clock;
using test::Bytes;
using test::MsSince;

// The fixture's members are built in declaration order, so unit_ exists before device_ takes a
// reference to it, and device_ exists before channel_ is built on it; reordering these fields
// would hand out a reference to an unbuilt object.
class ChannelOverUsb : public ::testing::Test {
protected:
    // The code is set before Connect because the login written during Connect carries it (the last
    // test finds it in the second write); a code the unit refuses gives kConnectLoginRefused, as
    // ConnectResults shows.
    int Connect(const char16_t* password = u"123456") {
        channel_.SetLoginCode(password);
        return channel_.Connect(u"USB", &match_, out_, sizeof out_, window_.Handle());
    }

    emu::EmulatedUnit unit_;
    std::shared_ptr<test::ScriptedHid> device_ = std::make_shared<test::ScriptedHid>(unit_);
    test::RecordingWindow window_;
    CCommCmdAll channel_{device_};
    // Same IDs and texts as ScriptedHid::UnitDevice minus its trailing spaces; this record still
    // connects, while one with a different product text gets kConnectOpenFailed.
    UsbMatchRecord match_ = MakeUsbMatchRecord(test::kUnitVendorId, test::kUnitProductId,
                                               u"Kelvastor Electronics", u"Q5X Mix");
    // Connect writes the identify reply here; byte 1 holds the command ID, which the first test
    // checks.
    std::uint8_t out_[2048] = {};
};

TEST_F(ChannelOverUsb, ConnectsAndSendsEachFrameAsOneOutputReport) {
    ASSERT_EQ(Connect(), kConnectOk);
    EXPECT_EQ(channel_.InterfaceKindNow(), kInterfaceUsb);
    EXPECT_EQ(channel_.DefaultReplyTimeout(), kUsbReplyTimeoutMs);
    EXPECT_EQ(out_[1], cmd::kIdentify);

    std::uint8_t reply[kParsedFrameMax];
    const Bytes volume = test::VolumeFrame(6, 12);
    // With kWaitForever the call blocks until the reply comes; the returned count is the reply
    // length, here exactly an ack.
    ASSERT_EQ(channel_.SendFrame(volume.data(), static_cast<int>(volume.size()), reply, nullptr,
                                 kWaitForever, true),
              kAckSize);
    EXPECT_TRUE(IsAck(reply, kAckSize, cmd::kSetMicVolume));

    // [0x00 report ID, frame, zero fill up to the output report length]
    const auto writes = device_->Writes();
    ASSERT_EQ(writes.size(), 3u);  // identify, login, volume
    const auto& last = writes.back();
    // Each write is one full output report of 65 bytes: report ID 0 at byte 0, a frame of n bytes
    // at 1..n, zero fill to the end.
    ASSERT_EQ(last.size(), static_cast<std::size_t>(test::kScriptedReportLength));
    EXPECT_EQ(last[0], 0x00);
    EXPECT_TRUE(std::equal(volume.begin(), volume.end(), last.begin() + 1));
    EXPECT_TRUE(std::all_of(last.begin() + 1 + static_cast<long>(volume.size()), last.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST_F(ChannelOverUsb, ReportsComeAsInputReports) {
    ASSERT_EQ(Connect(), kConnectOk);
    device_->InjectReport(unit_.StatusReportFrame());
    // The channel posts kMsgReportReady to the window when an unsolicited input report arrives,
    // and TakeReport then hands it over within 200 ms.
    ASSERT_TRUE(window_.WaitFor(kMsgReportReady, 0));
    std::uint8_t taken[64];
    EXPECT_GT(channel_.TakeReport(taken, sizeof taken, 200), 2);
    EXPECT_EQ(taken[1], cmd::kStatus);
}

TEST_F(ChannelOverUsb, RemovalIsAnnouncedAndLaterCommandsFailAtOnce) {
    ASSERT_EQ(Connect(), kConnectOk);
    device_->Remove();
    ASSERT_TRUE(window_.WaitFor(kMsgDeviceChange, kDeviceRemoveComplete));

    const Bytes volume = test::VolumeFrame(1, 1);
    std::uint8_t reply[kParsedFrameMax];
    const auto start = steady_clock::now();
    // Even with kWaitForever the send returns 0 well within 2 s, because the write itself fails
    // once the device is gone.
    EXPECT_EQ(channel_.SendFrame(volume.data(), static_cast<int>(volume.size()), reply, nullptr,
                                 kWaitForever, true),
              0);
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_TRUE(window_.WaitFor(kMsgChangeNotice, kWriteFailed));
    // The failure is announced as kWriteFailed rather than as a missing reply to this command.
    EXPECT_EQ(window_.Count(kMsgNoReply, cmd::kSetMicVolume), 0);
    const auto disconnectStart = steady_clock::now();
    channel_.Disconnect();
    EXPECT_LT(MsSince(disconnectStart), 2000);
}

TEST_F(ChannelOverUsb, ConnectResults) {
    // A null match record is refused as a bad interface before any device is touched.
    EXPECT_EQ(channel_.Connect(u"USB", nullptr, out_, sizeof out_, window_.Handle()),
              kConnectBadInterface);
    EXPECT_EQ(Connect(u"654321"), kConnectLoginRefused);
    // A refused login leaves the channel with no interface.
    EXPECT_EQ(channel_.InterfaceKindNow(), kInterfaceNone);
    device_->SetBusy(true);
    EXPECT_EQ(Connect(), kConnectBusy);
    device_->SetBusy(false);
    UsbMatchRecord other = MakeUsbMatchRecord(test::kUnitVendorId, test::kUnitProductId,
                                              u"Kelvastor Electronics", u"Q5X Mix Pro");
    EXPECT_EQ(channel_.Connect(u"USB", &other, out_, sizeof out_, window_.Handle()),
              kConnectOpenFailed);
    // After refused, busy and failed opens, a normal connect still succeeds, so none of them leave
    // state behind.
    EXPECT_EQ(Connect(), kConnectOk);
}

TEST_F(ChannelOverUsb, LoginGoesOutInUsbModeWithTheStoredCode) {
    ASSERT_EQ(Connect(), kConnectOk);
    // The login went out in mode 0 with the code set beforehand.
    const auto writes = device_->Writes();
    ASSERT_GE(writes.size(), 2u);
    // Write 0 is the identify, write 1 the login; bytes 5 to 10 hold the six characters of the
    // code one byte each.
    const auto& login = writes[1];
    EXPECT_EQ(login[3], cmd::kLogin);
    EXPECT_EQ(login[4], kLoginModeUsb);
    EXPECT_EQ(std::string(login.begin() + 5, login.begin() + 11), "123456");
}

}  // namespace
}  // namespace q5
