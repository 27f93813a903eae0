// The microphone panel against the emulated unit: button clicks, strip controls, names, the
// per-microphone menu with its greying, copy to the others and the version box.
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "app/MainFrameHarness.h"
#include "app/TestImages.h"
#include "app/widgets/CButtonMicUI.h"
#include "ui/CMenuUI.h"

namespace q5::test {
namespace {

class MicPanel : public MainFrameHarness {
public:
    SettingsImage StartImage() const override { return DistinctImage(); }

    int ButtonState(int mic) const { return frame_->MicList()->GetState(mic); }
    std::uint8_t RecordByte(int mic, std::size_t field) const {
        return frame_->Image().MicByte(mic, field);
    }

    // Opens the microphone's menu as a right click does and chooses an item of it.
    CMenuUI* OpenMenu(int mic) {
        QWidget* button = Control(Mic("micpng", mic));
        Notify(button, notify::kMenu, 0, button->mapToGlobal(QPoint(2, 2)));
        return Control<CMenuUI>("mic_menu");
    }
    void ChooseMenuItem(int mic, const QString& item) {
        CMenuUI* menu = OpenMenu(mic);
        ASSERT_NE(menu, nullptr);
        QMenu* popup = menu->OpenPopup();
        ASSERT_NE(popup, nullptr);
        QAction* action = popup->findChild<QAction*>(item);
        ASSERT_NE(action, nullptr) << item.toStdString();
        ASSERT_TRUE(action->isEnabled()) << item.toStdString();
        action->trigger();
        popup->close();
    }
    void ExpectUnitAgrees() { EXPECT_EQ(unit_.Memory(), frame_->Image()); }
};

TEST_F(MicPanel, ButtonClickTogglesDisabled) {
    // Microphone 2 is disabled without power: a click makes it normal, a second disables it.
    Click(Mic("micpng", 2));
    EXPECT_EQ(ButtonState(2), 0);
    EXPECT_TRUE(Selected(Mic("micstc0_", 2)));
    Click(Mic("micpng", 2));
    EXPECT_EQ(ButtonState(2), kStatusDisabled);
    EXPECT_TRUE(Selected(Mic("micstc2_", 2)));
    const std::vector<Bytes> sent = {{0x17, 2, 0xA5}, {0x17, 2, 0x5A}};
    EXPECT_EQ(Received(), sent);
    EXPECT_EQ(RecordByte(2, rec::kMode), kModeCodeDisabled);

    // Always-on with power (9) becomes disabled with power (12).
    unit_.Trace().Clear();
    Click(Mic("micpng", 1));
    EXPECT_EQ(ButtonState(1), kStatusDisabled | kStatusPower);
    EXPECT_EQ(Received(), (std::vector<Bytes>{{0x17, 1, 0x5A}}));
    EXPECT_EQ(RecordByte(1, rec::kMode), kModeCodeDisabled);
    ExpectUnitAgrees();
}

struct StripCase {
    const char* what;
    std::function<void(MicPanel&)> act;
    std::vector<Bytes> sent;
    int mic;
    std::size_t field;
    std::uint8_t value;
    int buttonState;  // -1: not checked
};

TEST_F(MicPanel, StripControlsSendTheirCommandsOnce) {
    const std::vector<StripCase> cases = {
        {"volume", [](auto& t) { t.MoveSlider("micvolc03", 55); }, {{0x29, 3, 55}}, 3, 14, 55, -1},
        {"second level",
         [](auto& t) { t.MoveSlider("micdelc03", 2); },
         {{0x30, 3, 2}},
         3,
         15,
         2,
         -1},
        {"priority", [](auto& t) { t.Choose("micprio03", 7); }, {{0x58, 3, 7}}, 3, 18, 7, -1},
        {"power off", [](auto& t) { t.Click("micmagpwr0_00"); }, {{0x57, 0, 0x5A}}, 0, 16, 0, 0},
        {"power on", [](auto& t) { t.Click("micmagpwr1_00"); }, {{0x57, 0, 0xA5}}, 0, 16, 1, 8},
        {"always on", [](auto& t) { t.Click("micstc1_00"); }, {{0x17, 0, 0xBB}}, 0, 17, 3, 9},
        {"disabled", [](auto& t) { t.Click("micstc2_00"); }, {{0x17, 0, 0x5A}}, 0, 17, 2, 12},
        {"normal", [](auto& t) { t.Click("micstc0_00"); }, {{0x17, 0, 0xA5}}, 0, 17, 0, 8},
        // The option the button already shows: nothing to send.
        {"normal again", [](auto& t) { t.Click("micstc0_00"); }, {}, 0, 17, 0, 8},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.what);
        unit_.Trace().Clear();
        c.act(*this);
        EXPECT_EQ(Received(), c.sent);
        EXPECT_EQ(RecordByte(c.mic, c.field), c.value);
        if (c.buttonState >= 0) {
            EXPECT_EQ(ButtonState(c.mic), c.buttonState);
        }
    }
    EXPECT_EQ(Text("micvolv03"), "55");
    ExpectUnitAgrees();
}

TEST_F(MicPanel, DelayIsSentAtEveryKeystroke) {
    auto* edit = Control<QLineEdit>("micdlytime03");
    ASSERT_NE(edit, nullptr);
    edit->clear();  // the program's change: nothing sent
    QTest::keyClicks(edit, "12");
    const std::vector<Bytes> sent = {{0x34, 3, 1, 0}, {0x34, 3, 12, 0}};
    EXPECT_EQ(Received(), sent);
    EXPECT_EQ(frame_->Image().MicDelay(3), 12);
    QTest::keyClicks(edit, "9");
    EXPECT_EQ(frame_->Image().MicDelay(3), 129);
    EXPECT_EQ(unit_.Memory().MicDelay(3), 129);
}

TEST_F(MicPanel, NameEditCommitsChangedNamesOnly) {
    CListMicUI* buttons = frame_->MicList();
    auto* edit = Control<QLineEdit>("micnameedt00");
    QWidget* label = Control("micname00");
    ASSERT_NE(edit, nullptr);

    // A click on the name opens the edit with the name, limited to 12 characters.
    Click("micname00");
    EXPECT_TRUE(label->isHidden());
    EXPECT_FALSE(edit->isHidden());
    EXPECT_EQ(edit->text(), "Chair");
    EXPECT_EQ(edit->maxLength(), 12);

    // Unchanged: nothing sent.
    Notify(edit, notify::kKillFocus);
    EXPECT_TRUE(edit->isHidden());
    EXPECT_FALSE(label->isHidden());
    EXPECT_TRUE(Received().empty());

    // Renamed.
    Click("micname00");
    edit->setText(QString::fromUtf16(u"主席台"));
    Notify(edit, notify::kKillFocus);
    const auto gbk = EncodeMicName(u"主席台");
    Bytes expected = {0x74, 0};
    expected.insert(expected.end(), gbk.begin(), gbk.end());
    EXPECT_EQ(Received(), std::vector<Bytes>{expected});
    EXPECT_EQ(buttons->GetName(0), QString::fromUtf16(u"主席台"));
    EXPECT_EQ(frame_->Image().MicName(0), gbk);

    // Emptied: the default name is stored and sent; the unit never gets an empty name.
    unit_.Trace().Clear();
    Click("micname00");
    edit->clear();
    Notify(edit, notify::kKillFocus);
    EXPECT_EQ(buttons->GetName(0), "MIC1");
    const std::vector<Bytes> mic1 = {{0x74, 0, 'M', 'I', 'C', '1', 0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(Received(), mic1);
    ExpectUnitAgrees();
}

// Return in the name edit hides it, and the loss of focus commits the name.
TEST_F(MicPanel, ReturnInTheNameEditCommits) {
    Click("micname01");
    auto* edit = Control<QLineEdit>("micnameedt01");
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(frame_->focusWidget(), edit);
    edit->setText("Vice");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(edit->isHidden());
    EXPECT_FALSE(Control("micname01")->isHidden());
    EXPECT_EQ(frame_->MicList()->GetName(1), "Vice");
    EXPECT_EQ(Received().size(), 1u);
    EXPECT_EQ(frame_->Image().MicName(1), EncodeMicName(u"Vice"));
}

// The greyed items: the current mode (positions 0..2) and the current power state (3, 4).
TEST_F(MicPanel, MenuGreysTheCurrentModeAndPower) {
    struct Case {
        int mic;
        std::vector<bool> enabled;  // positions 0..5
    };
    const Case cases[] = {
        {0, {false, true, true, false, true, true}},  // normal, power on
        {2, {true, true, false, true, false, true}},  // disabled, power off
        {1, {true, false, true, false, true, true}},  // always-on, power on
        {6, {true, false, true, true, false, true}},  // always-on, power off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mic);
        CMenuUI* menu = OpenMenu(c.mic);
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->OpenPopup(), nullptr);
        for (int p = 0; p < 6; ++p) {
            EXPECT_EQ(menu->ElementAt(p)->isEnabled(), c.enabled[p]) << p;
            EXPECT_EQ(GetTag(menu->ElementAt(p)), c.mic);
        }
        menu->OpenPopup()->close();
    }
}

TEST_F(MicPanel, MenuItemsSetModeAndPower) {
    ChooseMenuItem(3, "mmenu_alwayson");
    EXPECT_EQ(ButtonState(3), 9);
    EXPECT_TRUE(Selected("micstc1_03"));
    EXPECT_EQ(RecordByte(3, rec::kMode), kModeCodeAlwaysOn);
    ChooseMenuItem(3, "mmenu_pwroff");
    EXPECT_EQ(ButtonState(3), 1);
    EXPECT_TRUE(Selected("micmagpwr0_03"));
    ChooseMenuItem(3, "mmenu_diable");
    EXPECT_EQ(ButtonState(3), 4);
    ChooseMenuItem(3, "mmenu_pwron");
    EXPECT_EQ(ButtonState(3), 12);
    ChooseMenuItem(3, "mmenu_normal");
    EXPECT_EQ(ButtonState(3), 8);
    const std::vector<Bytes> sent = {
        {0x17, 3, 0xBB}, {0x57, 3, 0x5A}, {0x17, 3, 0x5A}, {0x57, 3, 0xA5}, {0x17, 3, 0xA5}};
    EXPECT_EQ(Received(), sent);
    EXPECT_EQ(RecordByte(3, rec::kPower), 1);
    EXPECT_EQ(RecordByte(3, rec::kMode), kModeCodeNormal);
    ExpectUnitAgrees();
}

TEST_F(MicPanel, VersionItemShowsTheVersion) {
    ChooseMenuItem(0, "mmenu_version");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QString::fromUtf16(u"版本:V2.1"));
    EXPECT_EQ(boxes_[0].caption, QString::fromUtf16(u"提示："));
    EXPECT_EQ(boxes_[0].buttons, MessageButtons::kOk);
    EXPECT_TRUE(Received().empty());
}

TEST_F(MicPanel, CopyToOthersCopiesSettingsButNotNames) {
    // Microphone 6 is speaking: after the copy it shows closed until a report says otherwise.
    frame_->MicList()->SetState(6, kStatusOpen);
    const SettingsImage before = frame_->Image();
    ChooseMenuItem(3, "mmenu_copyother");
    ASSERT_FALSE(Received().empty());
    EXPECT_EQ(Received().front(), (Bytes{0x84, 3}));
    const SettingsImage& image = frame_->Image();
    const int status = DerivedStatus(before, 3) & ~kStatusOpen;
    for (int j = 0; j < kMicCount; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(image.MicName(j), before.MicName(j));
        EXPECT_EQ(image.MicByte(j, rec::kFlag), before.MicByte(j, rec::kFlag));
        if (j == 3) continue;
        for (std::size_t f = rec::kDelay; f < rec::kFlag; ++f) {
            EXPECT_EQ(image.MicByte(j, f), before.MicByte(3, f)) << f;
        }
        EXPECT_EQ(ButtonState(j), status);
        EXPECT_EQ(SliderValue(Mic("micvolc", j)), before.MicByte(3, rec::kVolume));
        EXPECT_EQ(Text(Mic("micdlytime", j)), "300");
        EXPECT_EQ(ComboIndex(Mic("micprio", j)), 2);
    }
    // The unit announces the copy as a change of the whole record; the change poll that
    // follows leaves everything as it is and sends nothing back.
    ASSERT_TRUE(Until([&] { return ReceivedCount(cmd::kReadChangeList) >= 1; }));
    ASSERT_TRUE(Until([&] { return ReceivedCount(cmd::kReadBlock) >= 1; }));
    EXPECT_EQ(ReceivedCount(cmd::kSetMicMode), 0);
    EXPECT_EQ(ReceivedCount(cmd::kSetMicPower), 0);
    ExpectUnitAgrees();
    EXPECT_EQ(frame_->MicList()->GetName(1), QString::fromUtf16(u"张三"));
}

}  // namespace
}  // namespace q5::test
