// The microphone widgets: the button's image sets, the strip's options, the setters' ranges,
// the two-line name layout, SetCount and the control factory's tags.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "UiTestSupport.h"
#include "app/widgets/CButtonMicUI.h"
#include "app/widgets/CListControlMicUI.h"
#include "app/widgets/CListMicUI.h"
#include "app/widgets/CMyCheckBoxUI.h"
#include "app/widgets/MicName.h"
#include "platform/CodePage.h"
#include "protocol/SettingsImage.h"
#include "ui/CMenuUI.h"
#include "ui/CStackWinUI.h"
#include "ui/Controls.h"

namespace q5::test {
namespace {

// Calls `App()` before each test.
class MicWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

// Each case starts from status 2 (open), so a refused status shows up as state 2 and the
// "mic_open1.png" image left in place. An accepted status maps to one image set whose normal, hot
// and pushed images end in "1.png", "0.png" and "2.png". Without bit 8, any two of 1, 2 and 4
// together are refused. With bit 8 set they are accepted, with precedence open over always-on over
// disabled. 16 is refused, while -1 is accepted and shows the open, powered set.
TEST_F(MicWidgetsTest, ButtonImageSetFollowsTheStatus) {
    const struct {
        int status;
        const char* set;  // nullptr: refused
    } cases[] = {
        {0, "mic_close"},       {1, "mic_aon"},
        {2, "mic_open"},        {4, "mic_close_dis"},
        {8, "mic_close_magic"}, {10, "mic_open_magic"},
        {9, "mic_aon_magic"},   {12, "mic_close_magic_dis"},
        {11, "mic_open_magic"},  // open wins over always-on when powered
        {13, "mic_aon_magic"},   // always-on wins over disabled when powered
        {14, "mic_open_magic"}, {3, nullptr},
        {6, nullptr},           {5, nullptr},
        {16, nullptr},          {-1, "mic_open_magic"},
    };
    for (const auto& c : cases) {
        CButtonMicUI button;
        ASSERT_TRUE(button.SetState(2));
        const bool ok = button.SetState(c.status);
        if (c.set == nullptr) {
            EXPECT_FALSE(ok) << c.status;
            EXPECT_EQ(button.GetState(), 2) << c.status;  // nothing changed
            EXPECT_EQ(button.GetNormalImage(), QLatin1String("mic_open1.png")) << c.status;
            continue;
        }
        EXPECT_TRUE(ok) << c.status;
        EXPECT_EQ(button.GetState(), c.status);
        const QString set = QString::fromLatin1(c.set);
        EXPECT_EQ(button.GetNormalImage(), set + "1.png") << c.status;
        EXPECT_EQ(button.GetHotImage(), set + "0.png") << c.status;
        EXPECT_EQ(button.GetPushedImage(), set + "2.png") << c.status;
    }
}

// A missing image file must not prevent painting: `grab` still yields a non-null pixmap.
TEST_F(MicWidgetsTest, ButtonWithoutItsImagesStillPaints) {
    CButtonMicUI button;
    button.resize(52, 52);
    button.SetNormalImage("no-such-image.png");
    EXPECT_FALSE(button.grab().isNull());
}

// In GBK, ASCII letters take one byte and these Chinese characters take two. Names of up to 6
// bytes stay on one line. A longer name is split at half its byte length rounded down, keeping
// only characters that end within that half. Trace: "A一二三四" is 9 bytes, half 4. "A" is byte 1 and
// 一 bytes 2–3, while 二 would take bytes 4–5, so the first line is "A一". "Guest 5" is 7 bytes, half
// 3, giving "Gue".
TEST_F(MicWidgetsTest, NameSplitCountsBytesOfTheUnitsCodePage) {
    ASSERT_TRUE(SetUnitCodePage("GBK"));
    const struct {
        const char16_t* name;
        bool twoLines;
        const char16_t* first;
        const char16_t* second;
    } cases[] = {
        {u"MIC1", false, u"MIC1", u""},
        {u"ABCDEF", false, u"ABCDEF", u""},         // 6 bytes: one line
        {u"主席三", false, u"主席三", u""},         // 6 bytes
        {u"ABCDEFGHI", true, u"ABCD", u"EFGHI"},    // 9 bytes: 4 in the first half
        {u"一二三四五", true, u"一二", u"三四五"},  // 10 bytes: the 3rd starts at byte 4
        {u"ABC一二", true, u"ABC", u"一二"},        // 7 bytes
        {u"AB一二三", true, u"AB一", u"二三"},      // 8 bytes: 一 ends the first half
        {u"A一二三四", true, u"A一", u"二三四"},    // 9 bytes: 二 would straddle the half
        {u"Guest 5", true, u"Gue", u"st 5"},
    };
    for (const auto& c : cases) {
        const MicNameLines lines = SplitMicName(QString::fromUtf16(c.name));
        EXPECT_EQ(lines.twoLines, c.twoLines) << QString::fromUtf16(c.name).toStdString();
        EXPECT_EQ(lines.first, QString::fromUtf16(c.first))
            << QString::fromUtf16(c.name).toStdString();
        EXPECT_EQ(lines.second, QString::fromUtf16(c.second))
            << QString::fromUtf16(c.name).toStdString();
    }
    // A name longer than the layout's 29 bytes is cut at a character boundary.
    const MicNameLines long_ = SplitMicName(QString(20, QChar(0x4E00)));  // 40 bytes
    EXPECT_EQ((long_.first + long_.second).size(), 14);
    EXPECT_EQ(long_.first.size(), 7);
}

// Only the first `%d` or `%i` is filled with the number. Later fields, `%s` and `%n` stay as text,
// `%%` becomes a single `%`, and a lone trailing `%` is kept.
TEST_F(MicWidgetsTest, LayoutNumberFormatsFillOnlyAnInteger) {
    EXPECT_EQ(FormatWithNumber("MIC%d", 1), "MIC1");
    EXPECT_EQ(FormatWithNumber("话筒%i", 8), QStringLiteral("话筒8"));
    EXPECT_EQ(FormatWithNumber("%d-%d", 3), "3-%d");              // one field
    EXPECT_EQ(FormatWithNumber("%s %n 100%%", 2), "%s %n 100%");  // never a text or a write
    EXPECT_EQ(FormatWithNumber("MIC", 2), "MIC");
    EXPECT_EQ(FormatWithNumber("50%", 2), "50%");
}

// Works on raw bytes: a byte with the high bit set is a lead byte and takes the following byte
// with it. Only characters that end within the first half of the length count. Trace: "AB" + pair
// + "CD" is 6 bytes, half 3. A and B fit, but the pair occupies bytes 3–4, so the result is 2.
TEST_F(MicWidgetsTest, CharactersInFirstHalfWalksLeadBytes) {
    EXPECT_EQ(CharactersInFirstHalf(""), 0);
    EXPECT_EQ(CharactersInFirstHalf("\xB0\xA1"), 0);  // half ends after a lead byte
    EXPECT_EQ(CharactersInFirstHalf("\xB0\xA1\xB0\xA1"), 1);
    EXPECT_EQ(CharactersInFirstHalf("A\xB0\xA1"
                                    "B"),
              1);  // half 2 ends after the lead
    EXPECT_EQ(CharactersInFirstHalf("AB\xB0\xA1"
                                    "CD"),
              2);
}

// A one-line name is wrapped in `<f 1>` with text style 0x25. A two-line name puts each half in
// `<f 0>`, joins them with `<n>`, and uses style 5. `GetName` returns the plain name without
// markup, and index 8 is refused.
TEST_F(MicWidgetsTest, ListSetNameUsesMarkupAndTextStyle) {
    CListMicUI list(SourceSkinFolder());
    ASSERT_EQ(list.GetCount(), 8);
    ASSERT_TRUE(list.SetName(0, "ABCDEF"));
    QWidget* label = FindControl(list.GetItemAt(0), "micname00");
    EXPECT_EQ(GetText(label), QLatin1String("<f 1>ABCDEF</f>"));
    EXPECT_EQ(GetTextStyle(label), 0x25u);
    EXPECT_EQ(list.GetName(0), QLatin1String("ABCDEF"));
    ASSERT_TRUE(list.SetName(0, QStringLiteral("一二三四五")));
    EXPECT_EQ(GetText(label), QStringLiteral("<f 0>一二</f><n><f 0>三四五</f>"));
    EXPECT_EQ(GetTextStyle(label), 5u);
    EXPECT_EQ(list.GetName(0), QStringLiteral("一二三四五"));
    EXPECT_FALSE(list.SetName(8, "X"));
}

// Each item's first three children are the button, the name label and the hidden name editor, all
// suffixed with the two-digit index. Each button's tag is its index. The list state follows the
// same rule as the button: 3 is refused, 9 is accepted, and an index outside the list reads as -1.
TEST_F(MicWidgetsTest, MicListItemsAreNamedAndNumbered) {
    CListMicUI list(SourceSkinFolder());
    for (int i = 0; i < 8; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        QWidget* item = list.GetItemAt(i);
        EXPECT_EQ(item->objectName(), "preMicTop" + n);
        auto* button = qobject_cast<CButtonMicUI*>(ChildControl(item, 0));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), "micpng" + n);
        EXPECT_EQ(ChildControl(item, 1)->objectName(), "micname" + n);
        EXPECT_EQ(ChildControl(item, 2)->objectName(), "micnameedt" + n);
        EXPECT_EQ(GetTag(button), i);
        EXPECT_EQ(list.GetState(i), 0);
        EXPECT_EQ(list.GetDefaultName(i), QStringLiteral("MIC%1").arg(i + 1));
        EXPECT_EQ(list.GetName(i), QStringLiteral("MIC%1").arg(i + 1));
    }
    EXPECT_EQ(list.GetState(8), -1);
    EXPECT_FALSE(list.SetState(0, 3));
    EXPECT_TRUE(list.SetState(0, 9));
    EXPECT_EQ(list.GetState(0), 9);
}

// Which mode option is selected and the power option state, after strip SetState.
struct StripState {
    int mode;   // 0 normal, 1 always on, 2 disabled
    int power;  // 1 on, 0 off
};

// Reads the checked state of the strip's mode options at `kModeNormal` + 0..2 and of its two power
// options. A value stays -1 when none is checked. The casts assume those children are buttons.
StripState ReadStrip(CListControlMicUI& list, int index) {
    QWidget* item = list.GetItemAt(index);
    auto checked = [&](int position) {
        return qobject_cast<QAbstractButton*>(ChildControl(item, position))->isChecked();
    };
    StripState s{-1, -1};
    for (int m = 0; m < 3; ++m) {
        if (checked(CListControlMicUI::kModeNormal + m)) s.mode = m;
    }
    if (checked(CListControlMicUI::kPowerOn)) s.power = 1;
    if (checked(CListControlMicUI::kPowerOff)) s.power = 0;
    return s;
}

// Each case runs twice, after first setting 4 (disabled, power off) or 12 (disabled, power on).
// Without bit 8 the power is left as it was, except that disabled (4) turns it off. With bit 8 the
// power ends up on. A refused status leaves the disabled mode and the earlier power.
TEST_F(MicWidgetsTest, StripStateSelectsModeAndPower) {
    const struct {
        int status;
        bool ok;
        int mode;
        int powerFromOff;  // power afterwards when it was off before
        int powerFromOn;   // power afterwards when it was on before
    } cases[] = {
        {0, true, 0, 0, 1},  {2, true, 0, 0, 1},  {1, true, 1, 0, 1},  // power unchanged
        {4, true, 2, 0, 0},                                            // disabled: power off
        {8, true, 0, 1, 1},  {10, true, 0, 1, 1}, {9, true, 1, 1, 1},
        {12, true, 2, 1, 1}, {11, true, 0, 1, 1}, {13, true, 1, 1, 1},
        {3, false, 2, 0, 1}, {5, false, 2, 0, 1}, {16, false, 2, 0, 1},  // nothing changed
    };
    // Built without a settings image, so the names come from the layout.
    CListControlMicUI list(SourceSkinFolder(), nullptr);
    for (const auto& c : cases) {
        for (int before : {0, 1}) {
            ASSERT_TRUE(list.SetState(1, before == 1 ? 12 : 4));  // disabled, power as wanted
            ASSERT_EQ(ReadStrip(list, 1).power, before);
            EXPECT_EQ(list.SetState(1, c.status), c.ok) << c.status;
            const StripState s = ReadStrip(list, 1);
            EXPECT_EQ(s.mode, c.mode) << c.status;
            EXPECT_EQ(s.power, before == 1 ? c.powerFromOn : c.powerFromOff) << c.status;
        }
    }
    EXPECT_FALSE(list.SetState(8, 0));
}

// A new strip starts with volume 0 shown as "0", priority 5, delay "10" and normal mode. Its
// container name uses the unpadded index, and its label shows index + 1 ("MIC3"). The setters
// accept 0..63 for both levels, 0..8 for priority and 0..999 for delay. A refused value leaves the
// control as it was.
TEST_F(MicWidgetsTest, StripSettersCheckTheirRanges) {
    CListControlMicUI list(SourceSkinFolder(), nullptr);
    QWidget* item = list.GetItemAt(2);
    auto* volume = qobject_cast<QSlider*>(ChildControl(item, CListControlMicUI::kVolumeSlider));
    auto* second = qobject_cast<QSlider*>(ChildControl(item, CListControlMicUI::kSecondSlider));
    auto* priority = qobject_cast<QComboBox*>(ChildControl(item, CListControlMicUI::kPriority));
    auto* delay = qobject_cast<QLineEdit*>(ChildControl(item, CListControlMicUI::kDelay));

    // The state every new strip starts in.
    EXPECT_EQ(volume->value(), 0);
    EXPECT_EQ(GetText(ChildControl(item, CListControlMicUI::kVolumeText)), "0");
    EXPECT_EQ(priority->currentIndex(), 5);
    EXPECT_EQ(delay->text(), "10");
    EXPECT_EQ(ReadStrip(list, 2).mode, 0);
    EXPECT_EQ(item->objectName(), "MicContContainer 2");
    EXPECT_EQ(GetText(ChildControl(item, 0)), "MIC3");

    EXPECT_TRUE(list.SetVolume(2, 63));
    EXPECT_EQ(volume->value(), 63);
    EXPECT_EQ(GetText(ChildControl(item, CListControlMicUI::kVolumeText)), "63");
    EXPECT_FALSE(list.SetVolume(2, 64));
    EXPECT_FALSE(list.SetVolume(2, -1));
    EXPECT_EQ(volume->value(), 63);
    EXPECT_TRUE(list.SetSecondLevel(2, 17));
    EXPECT_EQ(second->value(), 17);
    EXPECT_EQ(GetText(ChildControl(item, CListControlMicUI::kSecondText)), "17");
    EXPECT_FALSE(list.SetSecondLevel(2, 64));
    EXPECT_TRUE(list.SetPriority(2, 8));
    EXPECT_EQ(priority->currentIndex(), 8);
    EXPECT_FALSE(list.SetPriority(2, 9));
    EXPECT_EQ(priority->currentIndex(), 8);
    EXPECT_TRUE(list.SetDelayTime(2, 999));
    EXPECT_EQ(delay->text(), "999");
    EXPECT_FALSE(list.SetDelayTime(2, 1000));
    EXPECT_FALSE(list.SetDelayTime(2, -1));
    EXPECT_EQ(delay->text(), "999");
    EXPECT_TRUE(list.SetPower(2, true));
    EXPECT_EQ(ReadStrip(list, 2).power, 1);
    EXPECT_TRUE(list.SetName(2, QStringLiteral("翻译")));
    EXPECT_EQ(GetText(ChildControl(item, 0)), QStringLiteral("翻译"));

    // Loops over pointers to members, so all four setters are held to the same index check: 8 and
    // -1 are refused.
    for (auto setter : {&CListControlMicUI::SetVolume, &CListControlMicUI::SetSecondLevel,
                        &CListControlMicUI::SetPriority, &CListControlMicUI::SetDelayTime}) {
        EXPECT_FALSE((list.*setter)(8, 1));
        EXPECT_FALSE((list.*setter)(-1, 1));
    }
    EXPECT_FALSE(list.SetPower(8, true));
    EXPECT_FALSE(list.SetName(8, "x"));
}

TEST_F(MicWidgetsTest, StripNamesComeFromTheSettingsImage) {
    ASSERT_TRUE(SetUnitCodePage("GBK"));
    SettingsImage image;
    const std::string chair = ToUnitCodePage(u"主席");
    // The array is zero-filled, so the bytes after the copied name stay zero. Microphone 0's name
    // is left empty, so its label keeps the layout's "MIC1".
    std::array<std::uint8_t, kMicNameSize> name{};
    std::copy(chair.begin(), chair.end(), name.begin());
    image.SetMicName(1, name);
    CListControlMicUI list(SourceSkinFolder(), &image);
    EXPECT_EQ(GetText(ChildControl(list.GetItemAt(0), 0)), "MIC1");  // empty name: the layout's
    EXPECT_EQ(GetText(ChildControl(list.GetItemAt(1), 0)), QStringLiteral("主席"));
}

// With 8 columns, shrinking to 4 items also reduces the columns to 4 so they stay in one row. The
// surviving items keep their widgets. Growing back adds items named and numbered like the
// originals, and setting the same count again succeeds.
TEST_F(MicWidgetsTest, SetCountShrinksToOneRowAndGrowsBack) {
    CListMicUI list(SourceSkinFolder());
    list.SetColumns(8);
    QWidget* kept = list.GetItemAt(3);
    ASSERT_TRUE(list.SetCount(4));
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetColumns(), 4);
    EXPECT_EQ(list.GetItemAt(3), kept);
    EXPECT_TRUE(list.SetCount(4));

    ASSERT_TRUE(list.SetCount(8));
    EXPECT_EQ(list.GetCount(), 8);
    EXPECT_EQ(list.GetColumns(), 4);  // growing leaves the columns
    EXPECT_EQ(list.GetItemAt(3), kept);
    for (int i = 4; i < 8; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(list.GetItemAt(i)->objectName(), "preMicTop" + n);
        EXPECT_EQ(ChildControl(list.GetItemAt(i), 0)->objectName(), "micpng" + n);
        EXPECT_EQ(list.GetDefaultName(i), QStringLiteral("MIC%1").arg(i + 1));
    }
}

// With no layout, no items are built, yet the count is recorded, and `SetCount` still returns true
// while the list stays empty.
TEST_F(MicWidgetsTest, SetCountWithoutItsLayoutAddsNothing) {
    CListMicUI list(QStringLiteral("/nonexistent/skin"));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCountSet(), 8u);  // the count is recorded anyway
    EXPECT_TRUE(list.SetCount(8));
    EXPECT_TRUE(list.SetCount(2));
    EXPECT_EQ(list.GetCount(), 0);
}

// `received` collects the window's notifications and `Clear` empties it. Growing from 2 to 8 must
// add no notifications of its own. The failure message prints the first one, which is only reached
// when the list is not empty.
TEST_F(MicWidgetsTest, GrowingAListInAWindowDoesNotNotifyTheNewItemsSetUp) {
    CControlFactory factory;
    LayoutWindow w("Main.xml", &factory);
    ASSERT_TRUE(w.Create());
    auto* strips = w.FindControl<CListControlMicUI>("MicContList");
    ASSERT_TRUE(strips->SetCount(2));
    w.Clear();
    ASSERT_TRUE(strips->SetCount(8));
    EXPECT_TRUE(w.received.empty())
        << w.received.front().type.toStdString() << " " << w.received.front().sender.toStdString();
    // The new items are wired: their selections do notify now.
    ASSERT_TRUE(strips->SetState(5, 1));
    EXPECT_EQ(w.Count(notify::kSelectChanged, "micstc1_05"), 1);
    EXPECT_EQ(GetGroup(w.FindControl("micstc1_05")), "micstcg05");
    EXPECT_FALSE(w.FindControl<QAbstractButton>("micstc0_05")->isChecked());
}

// Volume and delay set by the program stay silent. A new priority sends one item-select notice,
// and setting the same priority again sends none. A status of 4 selects both the disabled option
// and the power-off option, and each sends one notice.
TEST_F(MicWidgetsTest, StripSelectionsNotifyLikeTheOperators) {
    CControlFactory factory;
    LayoutWindow w("Main.xml", &factory);
    ASSERT_TRUE(w.Create());
    auto* strips = w.FindControl<CListControlMicUI>("MicContList");
    w.Clear();
    EXPECT_TRUE(strips->SetVolume(0, 30));
    EXPECT_TRUE(strips->SetDelayTime(0, 30));
    EXPECT_TRUE(w.received.empty());  // values set by the program stay quiet
    EXPECT_TRUE(strips->SetPriority(0, 2));
    EXPECT_EQ(w.Count(notify::kItemSelect, "micprio00"), 1);
    EXPECT_TRUE(strips->SetPriority(0, 2));
    EXPECT_EQ(w.Count(notify::kItemSelect, "micprio00"), 1);
    EXPECT_TRUE(strips->SetState(0, 4));
    EXPECT_EQ(w.Count(notify::kSelectChanged, "micstc2_00"), 1);
    EXPECT_EQ(w.Count(notify::kSelectChanged, "micmagpwr0_00"), 1);
}

// Each tag has its own comparison. "StackWin" and "MenuElement" must match exactly, while the
// header, item, body, menu, list and check-box tags are accepted in the other cases shown.
// "ButtonMic", toolkit class names and an empty tag return null. Every control that is created is
// parented to the given widget.
TEST_F(MicWidgetsTest, FactoryComparesEachTagItsOwnWay) {
    CControlFactory factory;
    QWidget parent;
    SetSkinFolderOf(&parent, SourceSkinFolder());
    const struct {
        const char* tag;
        const char* kind;  // nullptr: left to the toolkit
    } cases[] = {
        {"StackWin", "StackWin"},
        {"stackwin", nullptr},
        {"STACKWINHEADER", "StackWinHeader"},
        {"stackwinitem", "StackWinItem"},
        {"StackWinBody", "StackWinBody"},
        {"menu", "Menu"},
        {"MenuElement", "MenuElement"},
        {"menuelement", nullptr},
        {"miclist", "MicList"},
        {"MICCONTLIST", "MicContList"},
        {"mycheckbox", "MyCheckBox"},
        {"ButtonMic", nullptr},
        {"QPushButton", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        QWidget* w = factory.CreateControl(QString::fromLatin1(c.tag), &parent);
        if (c.kind == nullptr) {
            EXPECT_EQ(w, nullptr) << c.tag;
        } else {
            ASSERT_NE(w, nullptr) << c.tag;
            EXPECT_EQ(ControlKind(w), QLatin1String(c.kind)) << c.tag;
            EXPECT_EQ(w->parentWidget(), &parent);
        }
    }
    // A check box answers to its own kind, passes "CheckBox" on to its base, and does not answer
    // to unrelated kinds.
    auto* box = qobject_cast<CMyCheckBoxUI*>(factory.CreateControl("MyCheckBox", &parent));
    EXPECT_TRUE(HasInterface(box, "MyCheckBox"));
    EXPECT_TRUE(HasInterface(box, "CheckBox"));  // other interfaces go to the base
    EXPECT_FALSE(HasInterface(box, "ButtonMic"));
}

}  // namespace
}  // namespace q5::test
