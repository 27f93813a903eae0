// The USB HID transport against a scripted device.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/CommResult.h"
#include "comm/ScriptedHidBackend.h"
#include "comm/UsbHidMt.h"
#include "engine/DynQueue.h"
#include "engine/WaitFor.h"
#include "support/RecordingWindow.h"

namespace q5 {
namespace {

using test::MsSince;
using test::RecordingWindow;
using test::ScriptedHidBackend;
using test::WaitFor;
using Bytes = std::vector<std::uint8_t>;

// The match record used by the fixture and the layout test: fixed vendor and product ids plus both
// texts, so a device must agree on all four to be taken.
const UsbMatchRecord kUnit =
    MakeUsbMatchRecord(0x0483, 0x5752, u"Kelvastor Electronics", u"Q5X Mix");

// Builds a device entry that matches kUnit with its defaults. The release 0x0102 is what the
// enumeration test expects back as the version text "0102", and the serial is fixed so only the
// arguments differ between devices.
HidDeviceInfo Device(const std::string& path, std::uint16_t vendor = 0x0483,
                     std::uint16_t product = 0x5752,
                     std::u16string manufacturer = u"Kelvastor Electronics",
                     std::u16string productText = u"Q5X Mix") {
    HidDeviceInfo info;
    info.path = path;
    info.vendorId = vendor;
    info.productId = product;
    info.release = 0x0102;
    info.manufacturer = std::move(manufacturer);
    info.product = std::move(productText);
    info.serial = u"0001";
    return info;
}

// Each row checks one rule of UsbMatchTakes: an id of -1 accepts any value, an empty text in the
// record accepts any device text, and with both ids fixed a given text must equal the device's
// exactly, case included. In the wildcard rows the record's texts "x" and "y" do not refuse
// devices whose texts are empty.
TEST(UsbMatchTest, TheMatchTableDecidesWhichDevicesAreTaken) {
    const struct {
        const char* why;
        UsbMatchRecord match;
        int vendor;
        int product;
        std::u16string_view manufacturer;
        std::u16string_view productText;
        bool taken;
    } cases[] = {
        {"the unit", kUnit, 0x0483, 0x5752, u"Kelvastor Electronics", u"Q5X Mix", true},
        {"other product text", kUnit, 0x0483, 0x5752, u"Kelvastor Electronics", u"Q5X Mix 2",
         false},
        {"texts are case-sensitive", kUnit, 0x0483, 0x5752, u"KELVASTOR ELECTRONICS", u"Q5X Mix",
         false},
        {"other vendor", kUnit, 0x0484, 0x5752, u"Kelvastor Electronics", u"Q5X Mix", false},
        {"any device", MakeUsbMatchRecord(-1, -1, u"x", u"y"), 1, 2, u"", u"", true},
        {"any vendor, product given", MakeUsbMatchRecord(-1, 0x5752, u"x", u"y"), 7, 0x5752, u"",
         u"", true},
        {"any vendor, other product", MakeUsbMatchRecord(-1, 0x5752, u"", u""), 7, 0x5753, u"", u"",
         false},
        {"any product, vendor given", MakeUsbMatchRecord(0x0483, -1, u"x", u"y"), 0x0483, 9, u"",
         u"", true},
        {"ids only", MakeUsbMatchRecord(0x0483, 0x5752, u"", u""), 0x0483, 0x5752, u"Other",
         u"Other", true},
        {"manufacturer only", MakeUsbMatchRecord(0x0483, 0x5752, u"Kelvastor Electronics", u""),
         0x0483, 0x5752, u"Kelvastor Electronics", u"Other", true},
        {"product only, wrong", MakeUsbMatchRecord(0x0483, 0x5752, u"", u"Q5X Mix"), 0x0483, 0x5752,
         u"Kelvastor Electronics", u"Other", false},
    };
    // The why text goes into the failure message, so a failing row names itself.
    for (const auto& c : cases) {
        EXPECT_EQ(UsbMatchTakes(c.match, c.vendor, c.product, c.manufacturer, c.productText),
                  c.taken)
            << c.why;
    }
    // Only trailing spaces are cut: leading and inner spaces stay, and an all-space text becomes
    // empty.
    EXPECT_EQ(TrimTrailingSpaces(u"Q5X Mix   "), u"Q5X Mix");
    EXPECT_EQ(TrimTrailingSpaces(u"   "), u"");
    EXPECT_EQ(TrimTrailingSpaces(u" a b"), u" a b");
}

// Read back byte by byte, the vendor id sits at offset 0 low byte first (0x0483 gives 0x83 then
// 0x04), the product id at offset 4, the manufacturer text at 8 and the product text at 528. That
// is 528 - 8 = 520 bytes per text field, and 528 + 520 = 1048.
TEST(UsbMatchTest, TheRecordIsTheFixed1048ByteLayout) {
    const UsbMatchRecord r = kUnit;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
    EXPECT_EQ(bytes[0], 0x83);
    EXPECT_EQ(bytes[1], 0x04);
    EXPECT_EQ(bytes[4], 0x52);
    EXPECT_EQ(bytes[8], 'K');
    EXPECT_EQ(bytes[528], 'Q');
    EXPECT_EQ(MatchText(r.product), u"Q5X Mix");
    // A text that fills its field is cut so that it stays terminated.
    const UsbMatchRecord longText = MakeUsbMatchRecord(1, 2, std::u16string(400, u'a'), u"");
    // The 400-unit manufacturer overflows its field, so the record keeps kUsbMatchTextUnits - 1
    // units and the last unit holds the terminator.
    EXPECT_EQ(MatchText(longText.manufacturer).size(), kUsbMatchTextUnits - 1);
}

// Each test gets a fresh scripted backend and a transport that pushes input reports into queue,
// with kUnit as its match record.
class UsbHidTest : public ::testing::Test {
protected:
    void SetUp() override {
        hid.SetRecQueuePtr(&queue);
        hid.SetMatch(kUnit);
    }

    // Declared before hid, so the backend and queue are built first and the transport is destroyed
    // before either of them.
    std::shared_ptr<ScriptedHidBackend> backend = std::make_shared<ScriptedHidBackend>();
    CDynQueue queue{200, 132};
    CUsbHidMt hid{nullptr, backend};
};

// Of four devices only hidraw1 and hidraw3 are kept, in backend order: hidraw0 has other ids and
// hidraw2's product text has extra letters. hidraw1 matches only once the trailing spaces of its
// texts are trimmed.
TEST_F(UsbHidTest, EnumerationKeepsMatchingDevicesInOrderWithTrimmedTexts) {
    backend->AddDevice(Device("/dev/hidraw0", 0x046D, 0xC077, u"Logitech", u"Mouse"));
    backend->AddDevice(
        Device("/dev/hidraw1", 0x0483, 0x5752, u"Kelvastor Electronics   ", u"Q5X Mix "),
        {0, 0});  // descriptor unreadable: 65-byte reports
    backend->AddDevice(
        Device("/dev/hidraw2", 0x0483, 0x5752, u"Kelvastor Electronics", u"Q5X Mixer"));
    // The pair gives the input and output report lengths, here 33 and 17, and the kept record
    // carries them unchanged.
    backend->AddDevice(Device("/dev/hidraw3"), {33, 17});
    hid.Enumerate();

    ASSERT_EQ(hid.DeviceCount(), 2);
    const HidDeviceRecord* first = hid.Device(0);
    EXPECT_EQ(first->path, "/dev/hidraw1");
    EXPECT_EQ(first->manufacturer, u"Kelvastor Electronics");
    EXPECT_EQ(first->product, u"Q5X Mix");
    // The release 0x0102 comes back as four hex digits.
    EXPECT_EQ(first->versionText, "0102");
    EXPECT_EQ(first->inputReportLength, 65);
    EXPECT_EQ(first->outputReportLength, 65);
    EXPECT_EQ(hid.Device(1)->path, "/dev/hidraw3");
    EXPECT_EQ(hid.Device(1)->outputReportLength, 17);
    // An index past the end yields null rather than failing.
    EXPECT_EQ(hid.Device(2), nullptr);

    // SetMatch alone filters again what Enumerate found: with both ids -1 and empty texts, all
    // four devices count without a new Enumerate.
    hid.SetMatch(MakeUsbMatchRecord(-1, -1, u"", u""));
    EXPECT_EQ(hid.DeviceCount(), 4);
}

TEST_F(UsbHidTest, OpeningChecksTheIndexAndReportsABusyDevice) {
    backend->AddDevice(Device("/dev/hidraw0"));
    backend->AddDevice(Device("/dev/hidraw1"));
    hid.Enumerate();
    // A successful open returns 0 and starts receiving at once.
    ASSERT_EQ(hid.OpenDevice(0), 0);
    EXPECT_TRUE(hid.IsReceiving());
    EXPECT_EQ(hid.DeviceIndex(), 0);
    // -1 and the count 2 both lie outside 0..1, so each is rejected before the open device is
    // touched.
    for (int bad : {-1, 2}) {
        EXPECT_EQ(hid.OpenDevice(bad), kCommErrInvalidParameter) << bad;
        EXPECT_TRUE(backend->IsOpen("/dev/hidraw0")) << "the open device is left alone";
    }

    // Opening another device first closes the current one, so this failed open leaves nothing
    // open, not even hidraw0.
    backend->SetOpenError("/dev/hidraw1", kCommErrAccessDenied);
    EXPECT_EQ(hid.OpenDevice(1), kCommErrAccessDenied);
    EXPECT_FALSE(hid.IsOpen());
    EXPECT_FALSE(backend->IsOpen("/dev/hidraw0"));
}

TEST_F(UsbHidTest, AFrameGoesOutAsOneZeroFilledOutputReport) {
    // Both report lengths are 65: the report ID at byte 0 and 64 bytes after it.
    backend->AddDevice(Device("/dev/hidraw0"), {65, 65});
    hid.Enumerate();
    ASSERT_EQ(hid.OpenDevice(0), 0);

    // What the channel hands over: the report ID 0x00, then a 10-byte frame.
    const Bytes frame = {0xAA, 0x07, 0x29, 0x03, 0x40, 0x00, 0x00, 0x00, 0x00, 0x55};
    Bytes report = {0x00};
    report.insert(report.end(), frame.begin(), frame.end());
    // The 11 bytes given are copied to the front of a 65-byte report and the rest is zero-filled.
    // The return is the full report length, not 11.
    EXPECT_EQ(hid.WriteReport(report.data(), static_cast<int>(report.size())), 65);

    const std::vector<Bytes> writes = backend->Writes("/dev/hidraw0");
    ASSERT_EQ(writes.size(), 1u);
    Bytes expected(65, 0x00);
    std::copy(frame.begin(), frame.end(), expected.begin() + 1);
    EXPECT_EQ(writes[0], expected);

    // The backend's write result sets the return: kHidFailed gives 0, kHidGone gives -1, and a
    // closed transport gives -1 as well.
    backend->SetWriteResult(kHidFailed);
    EXPECT_EQ(hid.WriteReport(report.data(), 11), 0);
    backend->SetWriteResult(kHidGone);
    EXPECT_EQ(hid.WriteReport(report.data(), 11), -1);
    hid.Close();
    EXPECT_EQ(hid.WriteReport(report.data(), 11), -1);
}

TEST_F(UsbHidTest, InputReportsReachTheQueueWholeAndWaitInUsbRecWithoutOne) {
    backend->AddDevice(Device("/dev/hidraw0"));
    hid.Enumerate();
    ASSERT_EQ(hid.OpenDevice(0), 0);

    Bytes report(64, 0x00);  // one 12-byte frame in a 64-byte report
    const Bytes frame = {0xAA, 0x09, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 0x55};
    std::copy(frame.begin(), frame.end(), report.begin());
    backend->QueueInput("/dev/hidraw0", report);
    std::uint8_t buffer[256];
    // The whole 64-byte report reaches the queue, zero padding included; the transport does not
    // cut it down to the 12-byte frame.
    const unsigned n = queue.PopInto(buffer, sizeof buffer, 10000);
    EXPECT_EQ(Bytes(buffer, buffer + n), report);
    // With an outside queue set, the transport's own ReceiveQueue stays empty.
    EXPECT_TRUE(hid.ReceiveQueue().IsEmpty());

    // With no outside queue, input is kept in ReceiveQueue instead, exactly as sent: here the bare
    // 12-byte frame.
    hid.SetRecQueuePtr(nullptr);
    backend->QueueInput("/dev/hidraw0", frame);
    const unsigned kept = hid.ReceiveQueue().PopInto(buffer, sizeof buffer, 10000);
    EXPECT_EQ(Bytes(buffer, buffer + kept), frame);
}

TEST_F(UsbHidTest, RemovalIsPostedAndTheReadThreadRestsInsteadOfSpinning) {
    RecordingWindow window;
    backend->AddDevice(Device("/dev/hidraw0"));
    hid.Enumerate();
    ASSERT_EQ(hid.SetNotifyWindow(window.Handle()), 0);
    ASSERT_EQ(hid.OpenDevice(0), 0);

    // Removing the open device must post kMsgDeviceChange with kDeviceRemoveComplete to the window
    // that was set before opening.
    backend->Remove("/dev/hidraw0");
    const auto removal = [&] {
        for (const test::PostedMessage& m : window.Messages()) {
            if (m.msg == kMsgDeviceChange && m.wParam == kDeviceRemoveComplete) return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitFor(removal));
    // Two reads that found the device gone: a whole pause lies between them.
    ASSERT_TRUE(WaitFor([&] { return backend->GoneReads().size() >= 2; }));
    const auto gone = backend->GoneReads();
    // The 50 ms taken off kGonePauseMs is timing slack, so the check still proves that the thread
    // paused instead of retrying at once.
    EXPECT_GE(gone[1] - gone[0], std::chrono::milliseconds(CUsbHid::kGonePauseMs - 50));
    EXPECT_TRUE(hid.IsReceiving());  // it keeps trying until Close
    const Bytes report = {0x00, 0xAA, 0x01, 0x10, 0x55};
    // A write to the removed device fails with -1 while the read thread keeps going.
    EXPECT_EQ(hid.WriteReport(report.data(), 5), -1);
}

TEST_F(UsbHidTest, CloseEndsTheReadThreadWithinItsBoundEvenDuringAPause) {
    backend->AddDevice(Device("/dev/hidraw0"));
    hid.Enumerate();
    ASSERT_EQ(hid.OpenDevice(0), 0);
    auto start = std::chrono::steady_clock::now();
    hid.Close();  // the thread is inside a read that nothing answers
    // Close must come back within 5 s although the read is never answered, so the read is cut
    // short rather than waited out.
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_FALSE(hid.IsReceiving());
    EXPECT_FALSE(backend->IsOpen("/dev/hidraw0"));

    // Set before opening, this long pause means that a quick return from Close can only come from
    // Close ending the pause itself.
    hid.SetGonePauseMs(600000);
    backend->AddDevice(Device("/dev/hidraw1"));
    hid.Enumerate();
    ASSERT_EQ(hid.OpenDevice(1), 0);
    backend->Remove("/dev/hidraw1");
    ASSERT_TRUE(WaitFor([&] { return backend->GoneReads().size() == 1; }));
    start = std::chrono::steady_clock::now();
    hid.Close();  // cuts the ten-minute pause short
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_FALSE(hid.IsReceiving());
    // Only one gone read was made, so no further read followed once Close ended the pause.
    EXPECT_EQ(backend->GoneReads().size(), 1u);
}

TEST_F(UsbHidTest, TheNotifyWindowIsRegisteredOnceAndOutlivesClose) {
    RecordingWindow window;
    RecordingWindow dead;
    // A closed window's handle is refused with kCommErrInvalidParameter and starts no device
    // watch.
    dead.Close();
    EXPECT_EQ(hid.SetNotifyWindow(dead.Handle()), kCommErrInvalidParameter);
    EXPECT_EQ(backend->WatchStarts(), 0);

    backend->AddDevice(Device("/dev/hidraw0"));
    hid.Enumerate();
    EXPECT_EQ(hid.SetNotifyWindow(window.Handle()), 0);
    // Setting the same window again succeeds without starting a second watch.
    EXPECT_EQ(hid.SetNotifyWindow(window.Handle()), 0);
    EXPECT_EQ(backend->WatchStarts(), 1);
    ASSERT_EQ(hid.OpenDevice(0), 0);
    hid.Close();
    // Close clears the window, but the watch started earlier stays, so setting the window again
    // after Close starts no new one.
    EXPECT_EQ(hid.NotifyWindow(), kNoWindow);
    EXPECT_EQ(hid.SetNotifyWindow(window.Handle()), 0);  // registered afresh after Close
    EXPECT_EQ(backend->WatchStarts(), 1);

    backend->Remove("/dev/hidraw0");  // no device open: the window still hears of it
    // The count is checked straight after Remove, so the notice is expected to be posted before
    // Remove returns.
    EXPECT_EQ(window.Count(kMsgDeviceChange), 1);
}

TEST_F(UsbHidTest, WithoutDeviceNoticesTheWindowIsStillKept) {
    backend->SetWatchSupported(false);
    RecordingWindow window;
    // Without watch support the call returns kCommErrGeneral, yet the handle is still stored and
    // NotifyWindow returns it.
    EXPECT_EQ(hid.SetNotifyWindow(window.Handle()), kCommErrGeneral);
    EXPECT_EQ(hid.NotifyWindow(), window.Handle());
}

}  // namespace
}  // namespace q5
