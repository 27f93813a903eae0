// q5ctl monitor against the emulated unit: changes made on the unit and live statuses, one line
// each, until the stop descriptor is signalled.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>

#include <cstring>
#include <future>

#include "CtlHarness.h"
#include "protocol/Commands.h"
#include "tools/q5ctl/ExitCodes.h"

namespace q5::ctl::test {
namespace {

class StopEvent {
public:
    StopEvent() : fd_(::eventfd(0, EFD_CLOEXEC)) {}
    ~StopEvent() { ::close(fd_); }
    int fd() const { return fd_; }
    void Signal() {
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }

private:
    int fd_;
};

// monitor on its own thread, ended by the test.
class RunningMonitor {
public:
    RunningMonitor(CtlHarness& emu, std::vector<std::string> args) {
        args.insert(args.begin(), "monitor");
        result_ = std::async(std::launch::async,
                             [&emu, args, this] { return emu.Run(args, out_, kCode, stop_.fd()); });
    }
    ~RunningMonitor() {
        if (result_.valid()) {
            stop_.Signal();
            result_.wait();
        }
    }
    RecordingOutput& out() { return out_; }
    // Stops it; its exit status, or -1 when it did not end within the bound.
    int Stop() {
        stop_.Signal();
        return Ended();
    }
    // Its exit status once it ends by itself, or -1 when it runs on past the bound.
    int Ended() {
        if (result_.wait_for(kBound) != std::future_status::ready) return -1;
        return result_.get();
    }

private:
    RecordingOutput out_;
    StopEvent stop_;
    std::future<int> result_;
};

// The unit copies a microphone to the others, as when its menu asks for it.
void CopyOnTheUnit(emu::EmulatedUnit& unit, int mic) {
    emu::Session front(emu::LinkKind::kSerial);
    const Bytes parsed = {2, cmd::kCopyMicToOthers, static_cast<std::uint8_t>(mic), kFrameTrailer};
    const emu::UnitResponse response =
        unit.HandleFrame(parsed.data(), static_cast<int>(parsed.size()), front);
    for (const Bytes& b : response.broadcasts) unit.Broadcast(b);
}

class CtlMonitorTest : public testing::TestWithParam<Link> {
protected:
    CtlHarness emu_{GetParam()};
};

// Over either link: a change made on the unit and a microphone that starts speaking.
TEST_P(CtlMonitorTest, ShowsAChangeOnTheUnitAndAStatus) {
    ASSERT_TRUE(emu_.Ready());
    RunningMonitor monitor(emu_, {});
    RecordingOutput& out = monitor.out();
    // The first report shows every microphone.
    ASSERT_TRUE(out.WaitForLine("status mic1 closed power=on"));
    ASSERT_TRUE(out.WaitForLine("status mic8 closed power=on"));

    ASSERT_TRUE(emu_.unit().FrontPanelChange(MicFieldOffset(2, rec::kVolume), {30}));
    EXPECT_TRUE(out.WaitForLine("change mic3.volume=30"));
    ASSERT_TRUE(emu_.unit().RequestToSpeak(2));
    EXPECT_TRUE(out.WaitForLine("status mic3 open power=on"));

    EXPECT_EQ(monitor.Stop(), kExitOk);
    EXPECT_TRUE(out.Errors().empty());
    const auto lines = out.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "change mic3.volume=30"), 1);
}

TEST_P(CtlMonitorTest, ShowsJsonLines) {
    ASSERT_TRUE(emu_.Ready());
    RunningMonitor monitor(emu_, {"--json"});
    RecordingOutput& out = monitor.out();
    ASSERT_TRUE(
        out.WaitForLine(R"({"event":"status","mic":1,"state":"closed","power":true,"status":8})"));
    ASSERT_TRUE(emu_.unit().FrontPanelChange(MicFieldOffset(2, rec::kVolume), {30}));
    EXPECT_TRUE(out.WaitForLineWhere([](const std::string& l) {
        return l.rfind(R"({"event":"change",)", 0) == 0 &&
               l.find(R"("settings":{"mic3.volume":30})") != std::string::npos;
    }));
    EXPECT_EQ(monitor.Stop(), kExitOk);
}

INSTANTIATE_TEST_SUITE_P(Links, CtlMonitorTest, testing::Values(Link::kUdp, Link::kPty), LinkName);

// Over UDP every frame is a datagram of its own, so nothing of the change poll is lost and each
// kind of change shows as the unit listed it. (On a serial line a reply that follows an
// unsolicited frame in one read is dropped by the channel; monitor then reads everything again,
// which the next test shows.)
TEST(CtlMonitorUdpTest, ShowsEachKindOfChangeAsTheUnitListsIt) {
    CtlHarness emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    RunningMonitor monitor(emu, {});
    RecordingOutput& out = monitor.out();
    ASSERT_TRUE(out.WaitForLine("status mic8 closed power=on"));

    ASSERT_TRUE(emu.unit().FrontPanelChange(MicFieldOffset(0, rec::kDelay), {0x2C, 0x01}));
    EXPECT_TRUE(out.WaitForLine("change mic1.delay=300"));

    Bytes name(kMicNameSize, 0);
    std::memcpy(name.data(), "Chair", 5);
    ASSERT_TRUE(emu.unit().FrontPanelChange(MicFieldOffset(0, rec::kName), name));
    EXPECT_TRUE(out.WaitForLine("change mic1.name=Chair"));

    ASSERT_TRUE(emu.unit().FrontPanelChange(img::kSpeakingOrder, {1}));
    EXPECT_TRUE(out.WaitForLine("change order=lifo"));

    ASSERT_TRUE(emu.unit().FrontPanelChange(ControlStringOffset(4), {2, 0xAB, 0xCD}));
    EXPECT_TRUE(out.WaitForLine("change cs.4=AB CD"));

    CopyOnTheUnit(emu.unit(), 1);
    EXPECT_TRUE(out.WaitForLine("copy mic2 to the others"));

    ASSERT_TRUE(emu.unit().FrontPanelChange(MicFieldOffset(4, rec::kMode), {kModeCodeDisabled}));
    EXPECT_TRUE(out.WaitForLine("change mic5.mode=disabled"));
    EXPECT_TRUE(out.WaitForLine("status mic5 disabled power=on"));

    EXPECT_EQ(monitor.Stop(), kExitOk);
    EXPECT_TRUE(out.Errors().empty());
}

TEST(CtlMonitorUdpTest, ShowsExactJsonForChangesAndCopies) {
    CtlHarness emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    RunningMonitor monitor(emu, {"--json"});
    RecordingOutput& out = monitor.out();
    ASSERT_TRUE(
        out.WaitForLine(R"({"event":"status","mic":8,"state":"closed","power":true,"status":8})"));
    ASSERT_TRUE(emu.unit().FrontPanelChange(MicFieldOffset(2, rec::kVolume), {30}));
    // The unit lists a one-byte field with count 1, which is read as 2 bytes; only the field
    // that changed is shown.
    EXPECT_TRUE(out.WaitForLine(
        "{\"event\":\"change\",\"offset\":" + std::to_string(MicFieldOffset(2, rec::kVolume)) +
        R"(,"count":2,"settings":{"mic3.volume":30},"bytes":"1E 2A"})"));
    CopyOnTheUnit(emu.unit(), 2);
    EXPECT_TRUE(out.WaitForLine(R"({"event":"copy","mic":3})"));
    EXPECT_EQ(monitor.Stop(), kExitOk);
}

TEST(CtlMonitorUdpTest, ALostChangeListIsMadeUpByReadingEverything) {
    CtlHarness emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    RunningMonitor monitor(emu, {});
    RecordingOutput& out = monitor.out();
    ASSERT_TRUE(out.WaitForLine("status mic8 closed power=on"));
    // The first answer to the change-list request is lost after the unit has emptied its list;
    // the channel's second request gets an empty list.
    int requests = 0;
    emu.unit().Trace().SetPrinter([&](const std::string& line) {
        if (line.find("<-") == std::string::npos ||
            line.find(" AA 01 82 55") == std::string::npos) {
            return;
        }
        emu::FaultSettings faults;
        faults.drop = ++requests == 1 ? 1.0 : 0.0;
        emu.link().Faults().Set(faults);
    });
    ASSERT_TRUE(emu.unit().FrontPanelChange(MicFieldOffset(6, rec::kPriority), {2}));
    EXPECT_TRUE(out.WaitForLine("change mic7.priority=2"));
    emu.unit().Trace().SetPrinter(nullptr);
    EXPECT_GE(requests, 2);
    EXPECT_EQ(monitor.Stop(), kExitOk);
}

TEST(CtlMonitorLinkTest, ALostLinkEndsMonitorWithItsStatus) {
    CtlHarness emu(Link::kPty);
    ASSERT_TRUE(emu.Ready());
    RunningMonitor monitor(emu, {});
    ASSERT_TRUE(monitor.out().WaitForLine("status mic1 closed power=on"));
    emu.link().Vanish();
    // The next status poll cannot be written to the gone terminal; monitor ends by itself.
    EXPECT_EQ(monitor.Ended(), kExitNoReply);
    ASSERT_EQ(monitor.out().Errors().size(), 1u);
    EXPECT_NE(monitor.out().Errors()[0].find("link is lost"), std::string::npos);
}

}  // namespace
}  // namespace q5::ctl::test
