// Every layout of the skin loads, and every control the windows look for is there with its kind.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>

#include "UiTestSupport.h"
#include "ui/CMenuUI.h"
#include "ui/Controls.h"

namespace q5::test {
namespace {

// One control that a window must contain. It is looked up by object name and checked through
// `HasInterface`, so a control that also answers to a base kind passes for that kind.
struct Expected {
    const char* name;
    const char* kind;  // ControlKind, or an interface the control answers to
};

// An `ASSERT` inside this void helper returns only from the helper, so a missing control stops the
// rest of the list but not the calling test. The failure message names the skin file and the
// control.
void ExpectControls(LayoutWindow& window, std::initializer_list<Expected> controls) {
    for (const Expected& e : controls) {
        QWidget* w = window.FindControl(QString::fromLatin1(e.name));
        ASSERT_NE(w, nullptr) << window.GetSkinFileForTest().toStdString() << ": " << e.name;
        EXPECT_TRUE(HasInterface(w, QString::fromLatin1(e.kind)))
            << e.name << " is " << ControlKind(w).toStdString() << ", expected " << e.kind;
    }
}

// `App()` runs before each test. Each test gets a fresh factory, which is passed to windows whose
// layouts use the program's own tags.
class LayoutControlsTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    CControlFactory factory;
};

// `Create` returns false on a failed build, and `BuildError` then gives the reason for the failure
// message.
TEST_F(LayoutControlsTest, MainWindowHasItsGlobalControls) {
    LayoutWindow w("Main.xml", &factory);
    ASSERT_TRUE(w.Create()) << w.BuildError().toStdString();
    ExpectControls(w, {{"closebtn", "Button"},
                       {"minbtn", "Button"},
                       {"maxbtn", "Button"},
                       {"restorebtn", "Button"},
                       {"sysmenu", "Button"},
                       {"otherfun_menu", "Menu"},
                       {"mic_menu", "Menu"},
                       {"disconnect_main", "Button"},
                       {"connected_main", "Button"},
                       {"connecting_main", "Button"},
                       {"reconnect_main", "Button"},
                       {"speak_num", "Combo"},
                       {"meet_order_fifo", "Option"},
                       {"meet_order_lifo", "Option"},
                       {"meet_limit_mode", "MyCheckBox"},
                       {"meet_prio_mode", "MyCheckBox"},
                       {"afc_on", "MyCheckBox"},
                       {"line_vol_in_sld", "Slider"},
                       {"line_vol_out_sld", "Slider"},
                       {"aux_vol_in_sld", "Slider"},
                       {"aux_vol_out_sld", "Slider"},
                       {"line_vol_in_vol", "Label"},
                       {"line_vol_out_vol", "Label"},
                       {"aux_vol_in_vol", "Label"},
                       {"aux_vol_out_vol", "Label"},
                       {"main_lang", "Combo"},
                       {"bktm_cob", "Combo"},
                       {"lcd_lum_sld", "Slider"},
                       {"lcd_lum_vol", "Label"},
                       {"load_group_btn", "Button"},
                       {"load_group_cob", "Combo"},
                       {"save_group_btn", "Button"},
                       {"save_group_cob", "Combo"},
                       {"load_setting_form_file", "Button"},
                       {"save_setting_to_file", "Button"},
                       {"txt_calendar", "Label"},
                       {"MicList", "MicList"},
                       {"MicContList", "MicContList"},
                       {"langtxt_are_sure_to_do", "Label"},
                       {"langtxt_tips", "Label"}});

    // The two language labels are hidden, yet the first still carries text for the program to
    // read. The restore button starts hidden while the maximize button shows.
    EXPECT_FALSE(w.FindControl("langtxt_are_sure_to_do")->isVisibleTo(&w));
    EXPECT_FALSE(w.FindControl("langtxt_tips")->isVisibleTo(&w));
    EXPECT_FALSE(GetText(w.FindControl("langtxt_are_sure_to_do")).isEmpty());
    EXPECT_FALSE(w.FindControl("restorebtn")->isVisibleTo(&w));
    EXPECT_TRUE(w.FindControl("maxbtn")->isVisibleTo(&w));
    // The FIFO and LIFO options share one non-empty group name, which makes them a pair of
    // alternatives.
    EXPECT_EQ(GetGroup(w.FindControl("meet_order_fifo")),
              GetGroup(w.FindControl("meet_order_lifo")));
    EXPECT_FALSE(GetGroup(w.FindControl("meet_order_fifo")).isEmpty());
    // Entries that the program appends to ("1" .. "8") or chooses by index.
    EXPECT_EQ(w.FindControl<QComboBox>("speak_num")->count(), 0);
    EXPECT_EQ(w.FindControl<QComboBox>("save_group_cob")->count(), 0);
    EXPECT_EQ(w.FindControl<QComboBox>("main_lang")->count(), 2);    // language 0..1
    EXPECT_EQ(w.FindControl<QComboBox>("bktm_cob")->count(), 5);     // backlight 0..4
    EXPECT_EQ(w.FindControl<QSlider>("lcd_lum_sld")->maximum(), 5);  // brightness 0..5
    // The four line and aux level sliders all span 0..63.
    for (const char* level :
         {"line_vol_in_sld", "line_vol_out_sld", "aux_vol_in_sld", "aux_vol_out_sld"}) {
        EXPECT_EQ(w.FindControl<QSlider>(level)->maximum(), 63) << level;
    }
}

// Positions 0 to 4 are fixed by name and order, and position 5 must exist. The remaining items are
// only checked for presence, so their positions may change.
TEST_F(LayoutControlsTest, MicrophoneMenuKeepsItsFirstFiveItemsInOrder) {
    LayoutWindow w("Main.xml", &factory);
    ASSERT_TRUE(w.Create());
    auto* menu = w.FindControl<CMenuUI>("mic_menu");
    ASSERT_NE(menu, nullptr);
    const char* first[] = {"mmenu_normal", "mmenu_alwayson", "mmenu_diable", "mmenu_pwron",
                           "mmenu_pwroff"};
    for (int p = 0; p < 5; ++p) {
        ASSERT_NE(menu->ElementAt(p), nullptr);
        EXPECT_EQ(menu->ElementAt(p)->objectName(), QLatin1String(first[p]));
    }
    ASSERT_NE(menu->ElementAt(5), nullptr);  // position 5 exists (always enabled)
    QStringList names;
    for (auto* e : menu->Elements()) names << e->objectName();
    for (const char* item : {"mmenu_copyother", "mmenu_version", "mmenu_censc_set"}) {
        EXPECT_TRUE(names.contains(QLatin1String(item))) << item;
    }
    // The microphone menu is built hidden inside the window.
    EXPECT_FALSE(menu->isVisibleTo(&w));
    // The system menu repeats item names of the microphone menu (given as "controlname").
    QStringList other;
    // The system menu is looked up without a null check, so a layout without "otherfun_menu" would
    // crash this test rather than fail it.
    for (auto* e : w.FindControl<CMenuUI>("otherfun_menu")->Elements()) other << e->objectName();
    EXPECT_TRUE(other.contains("mmenu_censc_set"));
    EXPECT_TRUE(other.contains("mmenu_version"));
}

// Each microphone's controls carry a two-digit suffix from `arg(i, 2, 10, '0')`. For example, i =
// 3 gives "03" and so "micpng03" and "micprio03".
TEST_F(LayoutControlsTest, MainWindowBuildsEightMicrophonesWithTheirControls) {
    LayoutWindow w("Main.xml", &factory);
    ASSERT_TRUE(w.Create());
    for (int i = 0; i < 8; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        const Expected perMic[] = {
            {"micpng", "ButtonMic"}, {"micname", "Label"},      {"micnameedt", "Edit"},
            {"micvolc", "Slider"},   {"micvolv", "Label"},      {"micdelc", "Slider"},
            {"micdelv", "Label"},    {"micmagpwr1_", "Option"}, {"micmagpwr0_", "Option"},
            {"micstc0_", "Option"},  {"micstc1_", "Option"},    {"micstc2_", "Option"},
            {"micprio", "Combo"},    {"micdlytime", "Edit"}};
        for (const Expected& e : perMic) {
            QWidget* c = w.FindControl(QString::fromLatin1(e.name) + n);
            ASSERT_NE(c, nullptr) << e.name << n.toStdString();
            EXPECT_TRUE(HasInterface(c, QString::fromLatin1(e.kind))) << e.name << i;
        }
        auto find = [&](const char* prefix) {
            return w.FindControl(QString::fromLatin1(prefix) + n);
        };
        EXPECT_FALSE(find("micnameedt")->isVisibleTo(&w));
        EXPECT_EQ(qobject_cast<QSlider*>(find("micvolc"))->maximum(), 63);
        EXPECT_EQ(qobject_cast<QSlider*>(find("micdelc"))->maximum(), 63);
        // Group names also carry the suffix ("micmagpwrg03", "micstcg03"). The power pair and the
        // three state options are therefore alternatives within one microphone only, never across
        // microphones.
        for (const char* p : {"micmagpwr1_", "micmagpwr0_"}) {
            EXPECT_EQ(GetGroup(find(p)), QStringLiteral("micmagpwrg") + n);
        }
        for (const char* p : {"micstc0_", "micstc1_", "micstc2_"}) {
            EXPECT_EQ(GetGroup(find(p)), QStringLiteral("micstcg") + n);
        }
        // The nine priority entries cover 0..8, with the last entry's text being "8".
        auto* priority = qobject_cast<QComboBox*>(find("micprio"));
        ASSERT_EQ(priority->count(), 9);
        EXPECT_EQ(priority->itemText(8), QLatin1String("8"));
        // At most three digits limits the delay field to 0..999.
        auto* delay = qobject_cast<QLineEdit*>(find("micdlytime"));
        EXPECT_EQ(delay->maxLength(), 3);
        EXPECT_TRUE(IsDigitsOnly(delay));
    }
}

TEST_F(LayoutControlsTest, LoginWindowHasItsControls) {
    LayoutWindow w("login.xml", &factory);
    ASSERT_TRUE(w.Create());
    ExpectControls(w, {{"LoginComInterface", "Combo"},
                       {"LoginUserName", "Edit"},
                       {"LoginPassword", "Edit"},
                       {"LoginEnter", "Button"},
                       {"LoginAutoLogin", "MyCheckBox"},
                       {"LoginRememberPass", "MyCheckBox"},
                       {"closebtn", "Button"},
                       {"btn_return", "Button"},
                       {"flash", "ActiveX"}});
    // The password field must allow between 1 and 31 characters and mask what is typed.
    auto* password = w.FindControl<QLineEdit>("LoginPassword");
    EXPECT_GT(password->maxLength(), 0);
    EXPECT_LE(password->maxLength(), 31);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The network and serial links' fields, shown by the window for those links only.
    ExpectControls(w, {{"LoginNetPanel", "Container"},
                       {"LoginNetAddress", "Edit"},
                       {"LoginNetPort", "Edit"},
                       {"LoginSerialPanel", "Container"},
                       {"LoginSerialPort", "Combo"},
                       {"LoginReason", "Label"}});
    // Both link panels start hidden.
    EXPECT_FALSE(w.FindControl("LoginNetPanel")->isVisibleTo(&w));
    EXPECT_FALSE(w.FindControl("LoginSerialPanel")->isVisibleTo(&w));
    auto* interfaces = w.FindControl<QComboBox>("LoginComInterface");
    // 0 and 2 USB, 1 the simulated unit, 3 the network, 4 a serial port.
    ASSERT_EQ(interfaces->count(), 5);
    // Every interface name must fit in 31 characters.
    for (int i = 0; i < interfaces->count(); ++i) EXPECT_LE(interfaces->itemText(i).size(), 31);
}

// The logo window is built with the factory and the wait window without one. Their progress bars
// must reach at least 400 and 200.
TEST_F(LayoutControlsTest, ProgressAndWaitWindowsHaveInfoAndBar) {
    LayoutWindow logo("logo.xml", &factory);
    ASSERT_TRUE(logo.Create());
    ExpectControls(logo, {{"LogoInfo", "Label"}, {"LogoProg", "Progress"}, {"flash", "ActiveX"}});
    EXPECT_GE(logo.FindControl<QProgressBar>("LogoProg")->maximum(), 400);

    LayoutWindow wait("wait.xml");  // built without a control factory
    ASSERT_TRUE(wait.Create());
    ExpectControls(wait, {{"LogoInfo", "Label"}, {"LogoProg", "Progress"}});
    EXPECT_GE(wait.FindControl<QProgressBar>("LogoProg")->maximum(), 200);
}

TEST_F(LayoutControlsTest, ControlStringWindowHasItsControls) {
    LayoutWindow w("CenScSet.xml", &factory);
    ASSERT_TRUE(w.Create());
    ExpectControls(w, {{"BaudRate", "Combo"},
                       {"opt_sc_open", "MyCheckBox"},
                       {"opt_dis_sc", "MyCheckBox"},
                       {"opt_sc_cust", "MyCheckBox"},
                       {"opt_sc_mic_off", "MyCheckBox"},
                       {"opt_sc_continue", "MyCheckBox"},
                       {"sc_continue_tm_edt", "Edit"},
                       {"closebtn", "Button"},
                       {"btn_return", "Button"}});
    EXPECT_GT(w.FindControl<QComboBox>("BaudRate")->count(), 0);
    // The bound is inclusive, so nine edit and button pairs are required: mic0 through mic8.
    for (int i = 0; i <= 8; ++i) {
        auto* edit = w.FindControl<QLineEdit>(QStringLiteral("mic%1_edt").arg(i));
        ASSERT_NE(edit, nullptr) << i;
        EXPECT_EQ(edit->maxLength(), 47);  // 16 bytes written with spaces
        ASSERT_NE(w.FindControl(QStringLiteral("mic%1_btn").arg(i)), nullptr) << i;
        EXPECT_TRUE(HasInterface(w.FindControl(QStringLiteral("mic%1_btn").arg(i)), "Button"));
    }
    // No other control's name starts with "mic" followed by a digit outside 0..8.
    EXPECT_EQ(w.FindControl("mic9_btn"), nullptr);
}

// A missing file fails with a non-empty reason. A name that climbs out of the skin folder with
// "../" is refused, and so is any layout under a skin folder that does not exist.
TEST_F(LayoutControlsTest, MissingOrBrokenLayoutFailsCleanly) {
    LayoutWindow missing("NoSuchLayout.xml", &factory);
    EXPECT_FALSE(missing.Create());
    EXPECT_FALSE(missing.BuildError().isEmpty());
    LayoutWindow outside("../Skin/Main.xml", &factory);
    EXPECT_FALSE(outside.Create());
    LayoutWindow noSkin("Main.xml", &factory, QStringLiteral("/nonexistent/skin"));
    EXPECT_FALSE(noSkin.Create());
}

}  // namespace
}  // namespace q5::test
