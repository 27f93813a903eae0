// The main window's global controls against the emulated unit: what RefreshAll shows, what each
// control sends and which image byte it writes, the feedback-suppression warning, the
// connection indicator, the hidden key sequence, and the send operations.
#include <QCoreApplication>
#include <QTimer>

#include <fstream>
#include <iterator>

#include "app/MainFrameHarness.h"
#include "app/TestImages.h"
#include "platform/CodePage.h"

namespace q5::test {
namespace {

class MainFrameGlobal : public MainFrameHarness {
public:
    SettingsImage StartImage() const override { return DistinctImage(); }
};

TEST_F(MainFrameGlobal, RefreshAllShowsTheImageReadFromTheUnit) {
    const SettingsImage memory = unit_.Memory();
    ASSERT_EQ(frame_->Image(), memory);
    // Filling the controls is no operator action: nothing went to the unit.
    EXPECT_TRUE(Received().empty());

    EXPECT_EQ(ComboIndex("speak_num"), 3);
    EXPECT_EQ(ComboIndex("main_lang"), 1);
    EXPECT_EQ(ComboIndex("bktm_cob"), 3);
    EXPECT_EQ(SliderValue("line_vol_out_sld"), 30);
    EXPECT_EQ(SliderValue("aux_vol_out_sld"), 20);
    EXPECT_EQ(SliderValue("line_vol_in_sld"), 50);
    EXPECT_EQ(SliderValue("aux_vol_in_sld"), 7);
    EXPECT_EQ(Text("line_vol_out_vol"), "30");
    EXPECT_EQ(Text("aux_vol_in_vol"), "7");
    EXPECT_EQ(Control<QSlider>("line_vol_in_sld")->maximum(), kLevelSliderMax);
    EXPECT_EQ(SliderValue("lcd_lum_sld"), 1);
    EXPECT_EQ(Text("lcd_lum_vol"), "1");
    EXPECT_TRUE(Selected("meet_order_lifo"));
    EXPECT_FALSE(Selected("meet_order_fifo"));
    EXPECT_TRUE(Selected("meet_limit_mode"));
    EXPECT_FALSE(Selected("meet_prio_mode"));
    EXPECT_TRUE(Selected("afc_on"));

    CListMicUI* buttons = frame_->MicList();
    for (int i = 0; i < kMicCount; ++i) {
        SCOPED_TRACE(i);
        const int status = DerivedStatus(memory, i);
        EXPECT_EQ(buttons->GetState(i), status);
        EXPECT_EQ(SliderValue(Mic("micvolc", i)), memory.MicByte(i, rec::kVolume));
        EXPECT_EQ(SliderValue(Mic("micdelc", i)), memory.MicByte(i, rec::kSecondLevel));
        EXPECT_EQ(ComboIndex(Mic("micprio", i)), memory.MicByte(i, rec::kPriority));
        EXPECT_EQ(Text(Mic("micdlytime", i)), QString::number(memory.MicDelay(i)));
        const bool power = (status & kStatusPower) != 0;
        EXPECT_EQ(Selected(Mic("micmagpwr1_", i)), power);
        EXPECT_EQ(Selected(Mic("micmagpwr0_", i)), !power);
        const char* mode = (status & kStatusDisabled)   ? "micstc2_"
                           : (status & kStatusAlwaysOn) ? "micstc1_"
                                                        : "micstc0_";
        EXPECT_TRUE(Selected(Mic(mode, i)));
    }
    EXPECT_EQ(buttons->GetName(0), "Chair");
    EXPECT_EQ(buttons->GetName(1), QString::fromUtf16(u"张三"));
    EXPECT_EQ(buttons->GetName(4), "MIC5");  // no name in the unit: the default name
    EXPECT_EQ(buttons->GetState(1), kStatusAlwaysOn | kStatusPower);
    EXPECT_EQ(buttons->GetState(2), kStatusDisabled);

    // The indicator shows "connected" only.
    EXPECT_FALSE(Control("connected_main")->isHidden());
    EXPECT_TRUE(Control("disconnect_main")->isHidden());
    EXPECT_TRUE(Control("connecting_main")->isHidden());
}

// One operator action, the payloads it must send (in order) and the image byte it must write.
struct GlobalCase {
    const char* what;
    std::function<void(MainFrameGlobal&)> act;
    std::vector<Bytes> sent;
    std::size_t offset;
    std::uint8_t value;
};

TEST_F(MainFrameGlobal, EachGlobalControlSendsItsCommandAndWritesItsByte) {
    const std::vector<GlobalCase> cases = {
        {"speakers", [](auto& t) { t.Choose("speak_num", 6); }, {{0x36, 7}}, 175, 7},
        {"backlight", [](auto& t) { t.Choose("bktm_cob", 1); }, {{0x65, 1}}, 5, 1},
        {"language", [](auto& t) { t.Choose("main_lang", 0); }, {{0x26, 0}}, 174, 0},
        {"brightness", [](auto& t) { t.MoveSlider("lcd_lum_sld", 4); }, {{0x25, 4}}, 4, 4},
        {"line out",
         [](auto& t) { t.MoveSlider("line_vol_out_sld", 33); },
         {{0x28, 0, 33}},
         168,
         33},
        {"aux out", [](auto& t) { t.MoveSlider("aux_vol_out_sld", 1); }, {{0x28, 1, 1}}, 169, 1},
        {"line in", [](auto& t) { t.MoveSlider("line_vol_in_sld", 62); }, {{0x28, 2, 62}}, 170, 62},
        {"aux in", [](auto& t) { t.MoveSlider("aux_vol_in_sld", 0); }, {{0x28, 3, 0}}, 171, 0},
        {"fifo", [](auto& t) { t.Click("meet_order_fifo"); }, {{0x32, 0}}, 173, 0},
        // Selecting the order already in force sends nothing.
        {"fifo again", [](auto& t) { t.Click("meet_order_fifo"); }, {}, 173, 0},
        {"lifo", [](auto& t) { t.Click("meet_order_lifo"); }, {{0x32, 1}}, 173, 1},
        {"limit off", [](auto& t) { t.Click("meet_limit_mode"); }, {{0x31, 0x5A}}, 176, 0},
        {"priority on", [](auto& t) { t.Click("meet_prio_mode"); }, {{0x33, 0xA5}}, 177, 1},
    };
    for (const GlobalCase& c : cases) {
        SCOPED_TRACE(c.what);
        unit_.Trace().Clear();
        c.act(*this);
        EXPECT_EQ(Received(), c.sent);
        EXPECT_EQ(ImageByte(c.offset), c.value);
        EXPECT_EQ(UnitByte(c.offset), c.value);
    }
    EXPECT_EQ(Text("line_vol_out_vol"), "33");
    EXPECT_EQ(Text("lcd_lum_vol"), "4");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(frame_->Image(), unit_.Memory());
}

TEST_F(MainFrameGlobal, CalendarLineRunsOnItsTimer) {
    QWidget* label = Control("txt_calendar");
    EXPECT_TRUE(frame_->Manager().HasTimer(label, kCalendarTimerId));
    EXPECT_TRUE(Text("txt_calendar").contains(QString::fromUtf16(u"星期")));
    SetText(label, QString());
    Notify(label, notify::kTimer, kCalendarTimerId);
    EXPECT_TRUE(Text("txt_calendar").contains(QString::fromUtf16(u"星期")));
}

// The image lives in the state block, which the window writes to the state file when it goes.
TEST_F(MainFrameGlobal, DestroyingTheWindowWritesTheStateFile) {
    MoveSlider("aux_vol_in_sld", 45);
    frame_.reset();
    StateBlock saved;
    ASSERT_EQ(LoadStateFile(stateFolder_.Path(), saved), kStateLoaded);
    SettingsImage expected = unit_.Memory();
    EXPECT_EQ(saved.image, expected);
    EXPECT_EQ(saved.image[img::kAuxInLevel], 45);
    const auto perms = std::filesystem::status(stateFolder_.Path() / kStateFileName).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(MainFrameGlobal, DraggingASliderSendsOneCommandPerValue) {
    for (int v = 31; v <= 35; ++v) MoveSlider("aux_vol_out_sld", v);
    EXPECT_EQ(ReceivedCount(cmd::kSetLevel), 5);
    EXPECT_EQ(UnitByte(img::kAuxOutLevel), 35);
}

struct FeedbackCase {
    int lineOut;
    int lowered;
};

TEST_F(MainFrameGlobal, FeedbackOffConfirmedLowersTheMainOutputByTwelveSteps) {
    for (const FeedbackCase c : {FeedbackCase{30, 18}, {13, 1}, {12, 1}, {7, 1}, {1, 1}, {0, 0}}) {
        SCOPED_TRACE(c.lineOut);
        MoveSlider("line_vol_out_sld", c.lineOut);
        if (!Selected("afc_on")) Click("afc_on");
        unit_.Trace().Clear();
        boxes_.clear();
        nextAnswer_ = kMessageOk;
        Click("afc_on");
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].caption, QString::fromUtf16(u"警告："));
        EXPECT_EQ(boxes_[0].text, QString::fromUtf16(u"    为避免啸叫，在“啸叫抑制”关闭的同时，\n"
                                                     u"系统会将主输出音量（MAIN OUT）调低12dB。\n"
                                                     u"请重新调节音量到合适状态！"));
        EXPECT_EQ(boxes_[0].buttons, MessageButtons::kOkCancel);
        EXPECT_EQ(boxes_[0].icon, MessageIcon::kNone);
        const std::vector<Bytes> sent = {{0x28, 0, static_cast<std::uint8_t>(c.lowered)},
                                         {0x94, 0x5A}};
        EXPECT_EQ(Received(), sent);
        EXPECT_EQ(SliderValue("line_vol_out_sld"), c.lowered);
        EXPECT_EQ(Text("line_vol_out_vol"), QString::number(c.lowered));
        EXPECT_EQ(ImageByte(img::kLineOutLevel), c.lowered);
        EXPECT_EQ(ImageByte(img::kFeedback), 0);
        EXPECT_EQ(unit_.Memory(), frame_->Image());
    }
}

TEST_F(MainFrameGlobal, FeedbackOffCancelledTicksTheBoxAgainAndKeepsTheLevel) {
    ASSERT_TRUE(Selected("afc_on"));
    nextAnswer_ = kMessageCancel;
    Click("afc_on");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(Selected("afc_on"));
    // Ticking it again is an ordinary tick: suppression on is sent, nothing else.
    const std::vector<Bytes> sent = {{0x94, 0xA5}};
    EXPECT_EQ(Received(), sent);
    EXPECT_EQ(ImageByte(img::kLineOutLevel), 30);
    EXPECT_EQ(SliderValue("line_vol_out_sld"), 30);
    EXPECT_EQ(ImageByte(img::kFeedback), 1);
    EXPECT_EQ(UnitByte(img::kFeedback), 1);
}

TEST_F(MainFrameGlobal, DisconnectAndReconnectOnlyActInTheirState) {
    Click("reconnect_main");  // connected: nothing happens (no login window either)
    EXPECT_EQ(frame_->Channel().InterfaceKindNow(), kInterfaceNetwork);
    EXPECT_TRUE(frame_->IsConnected());

    Click("disconnect_main");
    EXPECT_FALSE(frame_->IsConnected());
    EXPECT_EQ(frame_->Channel().InterfaceKindNow(), kInterfaceNone);
    EXPECT_FALSE(Control("disconnect_main")->isHidden());
    EXPECT_TRUE(Control("connected_main")->isHidden());
    Click("disconnect_main");  // again: nothing
    EXPECT_FALSE(frame_->IsConnected());

    // Disconnected, the controls still write the image; the closed channel sends nothing.
    unit_.Trace().Clear();
    MoveSlider("aux_vol_in_sld", 44);
    EXPECT_EQ(ImageByte(img::kAuxInLevel), 44);
    EXPECT_TRUE(Received().empty());

    frame_->ShowConnectionState(5);
    EXPECT_FALSE(Control("connecting_main")->isHidden());
    EXPECT_TRUE(Control("disconnect_main")->isHidden());
}

TEST_F(MainFrameGlobal, HiddenKeySequenceShowsTheInformationOnce) {
    const int keys[] = {'3', '1', '4', '1', '5', '9', '2', '6', '5'};
    // A wrong key in the middle starts the count again.
    for (int k : {'3', '1', '4', '7'}) frame_->OnKeyCode(k);
    for (int k : keys) frame_->OnKeyCode(k);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].caption.isEmpty());
    EXPECT_EQ(boxes_[0].buttons, MessageButtons::kOk);
    EXPECT_TRUE(boxes_[0].text.contains(QString::fromUtf16(u"版本:V2.1")));
    // The null key code does not break a sequence; a tenth key starts a new count.
    for (int i = 0; i < 9; ++i) {
        frame_->OnKeyCode(0);
        frame_->OnKeyCode(keys[i]);
    }
    EXPECT_EQ(boxes_.size(), 2u);
    frame_->OnKeyCode('3');
    EXPECT_EQ(boxes_.size(), 2u);
}

// The information text must not be readable in the program file.
TEST_F(MainFrameGlobal, HiddenInformationIsNotPlainInTheBinary) {
    frame_->OnKeyCode(0);
    for (int k : {'3', '1', '4', '1', '5', '9', '2', '6', '5'}) frame_->OnKeyCode(k);
    ASSERT_EQ(boxes_.size(), 1u);
    const std::u16string shown = boxes_[0].text.toStdU16String();
    // Four characters of its last line, taken from what was shown (the test holds no copy).
    const std::u16string part = shown.substr(shown.rfind(u'\n') + 1, 4);
    ASSERT_EQ(part.size(), 4u);
    std::ifstream exe("/proc/self/exe", std::ios::binary);
    const std::string binary((std::istreambuf_iterator<char>(exe)),
                             std::istreambuf_iterator<char>());
    ASSERT_GT(binary.size(), 1000u);
    const std::string utf16(reinterpret_cast<const char*>(part.data()), part.size() * 2);
    EXPECT_EQ(binary.find(utf16), std::string::npos);
    EXPECT_EQ(binary.find(ToUtf8(part)), std::string::npos);
}

TEST_F(MainFrameGlobal, SendConfirmedReturnsTheAcknowledgementAndCopiesTheReply) {
    std::uint8_t frame[kQueuedFrameMax];
    const int length = BuildSetMicVolume(frame, 2, 9);
    std::uint8_t copy[kParsedFrameMax] = {};
    EXPECT_EQ(frame_->SendConfirmed(frame, length, -1, true, true, copy), kAckSize);
    EXPECT_EQ(copy[1], cmd::kSetMicVolume);
    EXPECT_EQ(copy[2], kFlagOn);
    // Without expecting a reply, or asynchronous: 0.
    EXPECT_EQ(frame_->SendConfirmed(frame, length, -1, true, false, nullptr), 0);
    EXPECT_EQ(frame_->SendConfirmed(frame, length, -1, false, true, nullptr), 0);
    // A reply that is no acknowledgement (a read reply) gives 0 but is still copied.
    const int read = BuildReadBlock(frame, 0, 8);
    EXPECT_EQ(frame_->SendConfirmed(frame, read, -1, true, true, copy), 0);
    EXPECT_EQ(copy[1], cmd::kReadBlock);
    // A refused setting (microphone 9 does not exist) is no acknowledgement either.
    const int bad = BuildSetMicVolume(frame, 9, 1);
    EXPECT_EQ(frame_->SendConfirmed(frame, bad, -1, true, true, nullptr), 0);
}

// While a command waits for its (late) reply, the window keeps running its event loop for
// painting and timers, but operator input and the channel's messages wait until it is done.
TEST_F(MainFrameGlobal, AWaitingCommandKeepsTheEventLoopRunning) {
    emu::FaultSettings faults;
    faults.delay = 1;
    faults.delayMs = 1200;
    link_.Faults().Set(faults);
    bool timerRan = false;
    bool sendDone = false;
    bool timerRanDuringSend = false;
    QTimer::singleShot(50, [&] {
        timerRan = true;
        timerRanDuringSend = !sendDone;
    });
    MoveSlider("micvolc05", 17);
    sendDone = true;
    link_.Faults().Set({});
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(timerRanDuringSend);
    EXPECT_EQ(UnitByte(MicFieldOffset(5, rec::kVolume)), 17);
}

}  // namespace
}  // namespace q5::test
