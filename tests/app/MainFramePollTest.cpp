// What the unit reports on its own reaching the main window: front-panel changes through the
// change poll (1128), copies announced as whole records, status reports (1130), and the mode
// changes that a report makes the panel send back once.
#include <QLayout>
#include <QMouseEvent>

#include "app/MainFrameHarness.h"
#include "app/TestImages.h"

namespace q5::test {
namespace {

class ChangePoll : public MainFrameHarness {
public:
    SettingsImage StartImage() const override { return DistinctImage(); }

    // A change on the unit's front panel, and the poll that it sets off, up to the status poll
    // that ends the poll.
    void FrontPanel(std::size_t offset, const Bytes& bytes) {
        unit_.Trace().Clear();
        ASSERT_TRUE(unit_.FrontPanelChange(offset, bytes));
        ASSERT_TRUE(Until([&] { return PollFinished(); })) << offset;
    }
    bool PollFinished() const {
        for (const auto& e : unit_.Trace().Entries()) {
            if (e.direction == emu::TraceDirection::kReceived && e.bytes.size() > 2 &&
                e.bytes[2] == cmd::kStatus) {
                return true;
            }
        }
        return false;
    }
};

struct FrontPanelCase {
    const char* what;
    std::size_t offset;
    Bytes bytes;
    std::function<bool(ChangePoll&)> shown;
};

TEST_F(ChangePoll, FrontPanelChangesReachTheControls) {
    const std::vector<FrontPanelCase> cases = {
        {"brightness",
         4,
         {5},
         [](auto& t) { return t.SliderValue("lcd_lum_sld") == 5 && t.Text("lcd_lum_vol") == "5"; }},
        {"backlight", 5, {0}, [](auto& t) { return t.ComboIndex("bktm_cob") == 0; }},
        {"line in",
         170,
         {12},
         [](auto& t) {
             return t.SliderValue("line_vol_in_sld") == 12 && t.Text("line_vol_in_vol") == "12";
         }},
        {"fifo", 173, {0}, [](auto& t) { return t.Selected("meet_order_fifo"); }},
        {"language", 174, {0}, [](auto& t) { return t.ComboIndex("main_lang") == 0; }},
        {"speakers", 175, {8}, [](auto& t) { return t.ComboIndex("speak_num") == 7; }},
        {"limit", 176, {0}, [](auto& t) { return !t.Selected("meet_limit_mode"); }},
        {"priority mode", 177, {1}, [](auto& t) { return t.Selected("meet_prio_mode"); }},
        {"mic 5 volume",
         MicFieldOffset(5, rec::kVolume),
         {9},
         [](auto& t) { return t.SliderValue("micvolc05") == 9; }},
        {"mic 5 second level",
         MicFieldOffset(5, rec::kSecondLevel),
         {61},
         [](auto& t) { return t.SliderValue("micdelc05") == 61; }},
        {"mic 5 priority",
         MicFieldOffset(5, rec::kPriority),
         {8},
         [](auto& t) { return t.ComboIndex("micprio05") == 8; }},
        // The low byte of the delay: the unit's list says one byte, two are read, the edit shows
        // the whole 16-bit value.
        {"mic 0 delay",
         MicFieldOffset(0, rec::kDelay),
         {0x2C, 0x01},
         [](auto& t) { return t.Text("micdlytime00") == "300"; }},
    };
    for (const FrontPanelCase& c : cases) {
        SCOPED_TRACE(c.what);
        FrontPanel(c.offset, c.bytes);
        EXPECT_TRUE(c.shown(*this));
        // A change the unit made is not sent back to it.
        EXPECT_EQ(ReceivedCount(cmd::kSetMicMode) + ReceivedCount(cmd::kSetMicPower), 0);
    }
    EXPECT_EQ(frame_->Image(), unit_.Memory());
}

// A mode or power change on the unit moves the strip's option; its handler brings the button up
// to date and sends the same setting back to the unit, once.
TEST_F(ChangePoll, ReportedModeAndPowerChangesAreSentBackOnce) {
    FrontPanel(MicFieldOffset(4, rec::kMode), {kModeCodeAlwaysOn});
    EXPECT_EQ(frame_->MicList()->GetState(4), kStatusAlwaysOn | kStatusPower);
    EXPECT_TRUE(Selected("micstc1_04"));
    const std::vector<Bytes> received = Received();
    ASSERT_EQ(received.size(), 3u);  // change list, read, the setting sent back
    EXPECT_EQ(received[0], Bytes{cmd::kReadChangeList});
    EXPECT_EQ(received[1][0], cmd::kReadBlock);
    EXPECT_EQ(received[2], (Bytes{0x17, 4, 0xBB}));

    FrontPanel(MicFieldOffset(4, rec::kPower), {0});
    EXPECT_EQ(frame_->MicList()->GetState(4), kStatusAlwaysOn);
    EXPECT_TRUE(Selected("micmagpwr0_04"));
    EXPECT_EQ(ReceivedCount(cmd::kSetMicPower), 1);
    EXPECT_EQ(frame_->Image(), unit_.Memory());
}

TEST_F(ChangePoll, CopyOnTheUnitRefreshesTheOtherMicrophones) {
    // Another client (a serial link needs no login) copies microphone 3 to the others.
    emu::Session other(emu::LinkKind::kSerial);
    const std::uint8_t copy[] = {2, cmd::kCopyMicToOthers, 3, kFrameTrailer};
    const SettingsImage before = frame_->Image();
    unit_.Trace().Clear();
    const emu::UnitResponse response = unit_.HandleFrame(copy, sizeof copy, other);
    for (const Bytes& b : response.broadcasts) unit_.Broadcast(b);
    ASSERT_TRUE(Until([&] { return PollFinished(); }));
    for (int j = 0; j < kMicCount; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(frame_->Image().MicName(j), before.MicName(j));
        if (j == 3) continue;
        EXPECT_EQ(SliderValue(Mic("micvolc", j)), 10);
        EXPECT_EQ(Text(Mic("micdlytime", j)), "300");
        EXPECT_EQ(frame_->MicList()->GetState(j), kStatusPower);
    }
    EXPECT_EQ(frame_->Image(), unit_.Memory());
}

TEST_F(ChangePoll, ANameChangeIsReadAndDropped) {
    const SettingsImage before = frame_->Image();
    FrontPanel(MicRecordOffset(2), Bytes{'D', 'E', 'L', 'E', 'G', 'A', 'T', 'E', 0, 0, 0, 0});
    EXPECT_EQ(ReceivedCount(cmd::kReadBlock), 1);
    EXPECT_EQ(frame_->Image(), before);
}

// ApplyChange refuses what cannot be a change of at most four bytes inside the image.
TEST_F(ChangePoll, ApplyChangeRefusesBadChanges) {
    const SettingsImage before = frame_->Image();
    const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    frame_->ApplyChange(4, bytes, 5);
    frame_->ApplyChange(4, nullptr, 1);
    frame_->ApplyChange(473, bytes, 1);
    frame_->ApplyChange(471, bytes, 4);  // would run past the end
    frame_->ApplyChange(4, bytes, 0);
    EXPECT_EQ(frame_->Image(), before);
    frame_->RefreshOtherMicrophones(8);
    EXPECT_EQ(frame_->Image(), before);
    EXPECT_TRUE(Received().empty());
}

TEST_F(ChangePoll, CaptionDoubleClickPollsAndDoesNotMaximise) {
    frame_->resize(1024, 550);
    frame_->Root()->resize(1024, 550);
    frame_->layout()->activate();
    const QPoint inCaption(200, 10);
    QWidget* under = frame_->childAt(inCaption);
    ASSERT_NE(under, nullptr);
    ASSERT_NE(ControlKind(under), "Button");
    const QPointF local(inCaption);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, local, frame_->mapToGlobal(local), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame_.get(), &dbl);
    EXPECT_FALSE(frame_->isMaximized());
    EXPECT_EQ(ReceivedCount(cmd::kReadChangeList), 1);
    EXPECT_TRUE(Until([&] { return PollFinished(); }));
}

// --- Status reports -------------------------------------------------------------------------

class StatusReports : public MainFrameHarness {};  // default image: all normal, power on

TEST_F(StatusReports, AReportShowsOnButtonsAndStrips) {
    // The parsed report 05 64 21 04 00 80 55.
    unit_.Broadcast(WireFrame({0x64, 0x21, 0x04, 0x00, 0x80}, 0x55));
    CListMicUI* buttons = frame_->MicList();
    ASSERT_TRUE(Until([&] { return buttons->GetState(2) == kStatusDisabled; }));
    const int expected[kMicCount] = {1, 2, 4, 0, 0, 0, 0, 8};
    for (int i = 0; i < kMicCount; ++i) EXPECT_EQ(buttons->GetState(i), expected[i]) << i;
    EXPECT_TRUE(Selected("micstc1_00"));
    EXPECT_TRUE(Selected("micstc0_01"));
    EXPECT_TRUE(Selected("micstc2_02"));
    EXPECT_TRUE(Selected("micmagpwr0_02"));
    EXPECT_TRUE(Selected("micmagpwr1_07"));

    // The mode changes it showed went back to the unit, each once: microphone 0 always-on,
    // microphone 2 disabled and without power.
    const std::vector<Bytes> sent = {{0x17, 0, 0xBB}, {0x17, 2, 0x5A}, {0x57, 2, 0x5A}};
    ASSERT_TRUE(Until([&] { return Received().size() >= sent.size(); }));
    EXPECT_EQ(Received(), sent);
    EXPECT_EQ(frame_->Image().MicByte(0, rec::kMode), kModeCodeAlwaysOn);
    EXPECT_EQ(frame_->Image().MicByte(2, rec::kMode), kModeCodeDisabled);
    EXPECT_EQ(frame_->Image().MicByte(2, rec::kPower), 0);

    // The same report again changes nothing and sends nothing.
    unit_.Trace().Clear();
    unit_.Broadcast(WireFrame({0x64, 0x21, 0x04, 0x00, 0x80}, 0x55));
    unit_.Broadcast(WireFrame({0x80}));  // a marker: once its poll ran, the report was handled
    ASSERT_TRUE(Until([&] { return ReceivedCount(cmd::kReadChangeList) >= 1; }));
    EXPECT_EQ(ReceivedCount(cmd::kSetMicMode), 0);
    EXPECT_EQ(ReceivedCount(cmd::kSetMicPower), 0);
}

TEST_F(StatusReports, TheUnitsOwnReportsFollowSpeakers) {
    ASSERT_TRUE(unit_.RequestToSpeak(5));
    unit_.BroadcastStatusReport();
    ASSERT_TRUE(
        Until([&] { return frame_->MicList()->GetState(5) == (kStatusOpen | kStatusPower); }));
    unit_.StopSpeaking(5);
    unit_.BroadcastStatusReport();
    ASSERT_TRUE(Until([&] { return frame_->MicList()->GetState(5) == kStatusPower; }));
    EXPECT_TRUE(Received().empty());
}

}  // namespace
}  // namespace q5::test
