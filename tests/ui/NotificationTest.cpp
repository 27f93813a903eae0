// What the controls notify, and what they must not: the program's own settings of sliders,
// edits and silent check boxes stay quiet; selections notify like the operator's.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>

#include "UiTestSupport.h"
#include "app/widgets/CButtonMicUI.h"
#include "app/widgets/CMyCheckBoxUI.h"
#include "ui/CMenuUI.h"
#include "ui/Controls.h"

namespace q5::test {
namespace {

// Each test builds the main layout window through the control factory and waits until the first
// show has set initialised. It then clears what the window recorded, drives one kind of control,
// and counts the recorded notifications by type and sender. Clearing only after that wait keeps
// the window-init and start-up traffic out of every test's counts. Find looks controls up by
// object name in the built layout. Tests that need another layout build their own window from the
// same factory.
class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        window = std::make_unique<LayoutWindow>("Main.xml", &factory);
        ASSERT_TRUE(window->Create()) << window->BuildError().toStdString();
        window->show();
        // Waiting for initialised before Clear means anything sent during creation or the first
        // show is dropped, so each test counts from zero.
        ASSERT_TRUE(WaitFor([&] { return window->initialised; }));
        window->Clear();
    }

    // The QWidget default serves tests that only click or focus a control. A missing name adds a
    // non-fatal failure naming it and returns null.
    template <class T = QWidget>
    T* Find(const char* name) {
        T* w = window->FindControl<T>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The window is given this object's address. Because members are destroyed in reverse order of
    // declaration, window is destroyed before factory.
    CControlFactory factory;
    std::unique_ptr<LayoutWindow> window;
};

TEST_F(NotificationTest, WindowInitArrivesOnceAfterTheFirstShow) {
    // A window of its own is needed because the fixture's window has already been shown and
    // cleared.
    LayoutWindow w("logo.xml", &factory);
    ASSERT_TRUE(w.Create());
    EXPECT_EQ(w.Count(notify::kWindowInit), 0);  // not before the window is shown
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.initialised; }));
    w.hide();
    w.show();
    // After hiding and showing again, posted events are delivered so that a second init, if one
    // were queued, would be counted here.
    DeliverPostedEvents();
    EXPECT_EQ(w.Count(notify::kWindowInit), 1);
    // The first recorded entry is the init, and it is sent under the root widget's name rather
    // than a control's.
    EXPECT_EQ(w.received.front().sender, QLatin1String("logo"));  // the layout's root
}

TEST_F(NotificationTest, ButtonsNotifyClickAndButtonDown) {
    QTest::mouseClick(Find("load_group_btn"), Qt::LeftButton);
    EXPECT_EQ(window->Count(notify::kButtonDown, "load_group_btn"), 1);
    EXPECT_EQ(window->Count(notify::kClick, "load_group_btn"), 1);
    // The types from this one sender are collected in arrival order, so the check proves
    // button-down comes before click, not just that both arrive.
    std::vector<QString> order;
    for (const Recorded& r : window->received) {
        if (r.sender == QLatin1String("load_group_btn")) order.push_back(r.type);
    }
    EXPECT_EQ(order, (std::vector<QString>{notify::kButtonDown, notify::kClick}));
}

TEST_F(NotificationTest, SliderNotifiesTheOperatorNeverTheProgram) {
    auto* slider = Find<QSlider>("line_vol_out_sld");
    slider->setValue(20);
    // Both of these are program changes and must record nothing. The top of 63 is also what the
    // key press further down runs into.
    slider->setMaximum(63);
    EXPECT_EQ(window->Count(notify::kValueChanged), 0);

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_EQ(window->Count(notify::kValueChanged, "line_vol_out_sld"), 1);
    // wParam carries the new value: 20 plus one key step gives 21.
    EXPECT_EQ(window->received.back().wParam, 21);

    // Each step of a drag is one notification.
    slider->setSliderDown(true);
    // While the slider is held down, each position change counts as the operator's: 22 and 23 add
    // two to the one key press, making 3.
    slider->setSliderPosition(22);
    slider->setSliderPosition(23);
    slider->setSliderDown(false);
    EXPECT_EQ(window->Count(notify::kValueChanged, "line_vol_out_sld"), 3);

    // An operator action that does not change the value says nothing, and leaves no trace
    // that a later program change could be mistaken for.
    slider->setValue(63);
    window->Clear();
    // At the maximum of 63 this key press cannot move the value, so nothing is sent. The program's
    // setValue(10) right after must also stay silent.
    QTest::keyClick(slider, Qt::Key_Right);
    slider->setValue(10);
    EXPECT_EQ(window->Count(notify::kValueChanged), 0);
}

TEST_F(NotificationTest, ComboSelectionNotifiesButFillingItDoesNot) {
    auto* combo = Find<QComboBox>("speak_num");
    ASSERT_EQ(combo->count(), 0);
    for (int i = 1; i <= 8; ++i) combo->addItem(QString::number(i));  // first entry selects 0
    EXPECT_EQ(window->Count(notify::kItemSelect), 0);

    combo->setCurrentIndex(5);  // the program's selection is a normal selection
    ASSERT_EQ(window->Count(notify::kItemSelect, "speak_num"), 1);
    // wParam carries the selected index.
    EXPECT_EQ(window->received.back().wParam, 5);
    combo->setCurrentIndex(5);  // already selected: nothing
    EXPECT_EQ(window->Count(notify::kItemSelect), 1);

    // Emptying the list drops the current index to -1 without any selection being reported, so the
    // count stays at the one earlier selection.
    combo->clear();
    EXPECT_EQ(window->Count(notify::kItemSelect), 1);
}

TEST_F(NotificationTest, EditNotifiesTypingAndLosingFocusNotSettingText) {
    auto* edit = Find<QLineEdit>("micdlytime03");
    edit->setText("55");
    EXPECT_EQ(window->Count(notify::kTextChanged), 0);

    // Key clicks and the later focus-out need real keyboard focus, so the window is activated and
    // the focus is awaited.
    window->activateWindow();
    edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
    // clear is a program change and is not counted. Each of the two digits typed after it counts
    // once.
    edit->clear();
    QTest::keyClicks(edit, "12");
    EXPECT_EQ(window->Count(notify::kTextChanged, "micdlytime03"), 2);
    QTest::keyClicks(edit, "x");  // digits only: refused, nothing changed
    EXPECT_EQ(edit->text(), QLatin1String("12"));
    EXPECT_EQ(window->Count(notify::kTextChanged, "micdlytime03"), 2);

    // Focus moves to the neighbouring edit. WaitFor allows the focus change to arrive through the
    // event loop.
    Find("micdlytime04")->setFocus();
    ASSERT_TRUE(WaitFor([&] { return window->Count(notify::kKillFocus, "micdlytime03") == 1; }));
}

TEST_F(NotificationTest, HidingTheFocusedNameEditTakesItsFocusAway) {
    auto* edit = Find<QLineEdit>("micnameedt02");
    window->activateWindow();
    edit->show();
    edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
    edit->hide();
    // The count is checked straight after hide, with no wait, so the focus loss has to be reported
    // while hide runs.
    EXPECT_EQ(window->Count(notify::kKillFocus, "micnameedt02"), 1);
}

TEST_F(NotificationTest, OptionGroupNotifiesOnlyTheNewlySelectedOption) {
    auto* normal = Find<QAbstractButton>("micstc0_01");
    auto* alwaysOn = Find<QAbstractButton>("micstc1_01");
    ASSERT_TRUE(normal->isChecked());

    // The group unchecks the previous option as a side effect, and only the newly checked option
    // may report it.
    SetSelected(alwaysOn, true);
    EXPECT_FALSE(normal->isChecked());
    EXPECT_EQ(window->Count(notify::kSelectChanged, "micstc1_01"), 1);
    EXPECT_EQ(window->Count(notify::kSelectChanged, "micstc0_01"), 0);

    window->Clear();
    QTest::mouseClick(alwaysOn, Qt::LeftButton);  // clicking the selected one changes nothing
    EXPECT_TRUE(alwaysOn->isChecked());
    EXPECT_EQ(window->Count(notify::kSelectChanged), 0);
    // A click on the already selected option still counts as a click, even though the selection
    // does not change.
    EXPECT_EQ(window->Count(notify::kClick, "micstc1_01"), 1);

    QTest::mouseClick(normal, Qt::LeftButton);
    EXPECT_EQ(window->Count(notify::kSelectChanged, "micstc0_01"), 1);
    EXPECT_EQ(window->Count(notify::kSelectChanged, "micstc1_01"), 0);
    // Groups are per microphone.
    EXPECT_TRUE(Find<QAbstractButton>("micstc0_02")->isChecked());
}

TEST_F(NotificationTest, CheckBoxNotifiesBothWaysUnlessSetSilently) {
    auto* box = Find<CMyCheckBoxUI>("meet_limit_mode");
    // Whatever the starting state, neither silent call may notify, including the repeat that
    // changes nothing.
    box->SetCheckSilent(true);
    box->SetCheckSilent(true);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(window->Count(notify::kSelectChanged), 0);

    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_EQ(window->Count(notify::kSelectChanged, "meet_limit_mode"), 1);
    // The click unchecks the box and reports wParam 0. SetSelected is a program call, yet unlike
    // the silent setter it reports the new state, 1.
    EXPECT_EQ(window->received.back().wParam, 0);
    SetSelected(box, true);
    EXPECT_EQ(window->Count(notify::kSelectChanged, "meet_limit_mode"), 2);
    EXPECT_EQ(window->received.back().wParam, 1);
}

TEST_F(NotificationTest, SilentCheckInAGroupClearsTheOthersQuietly) {
    // These two boxes are not in the layout, so they are attached to the window's manager to have
    // their notifications recorded, then given one group name.
    auto* a = new CMyCheckBoxUI(window->Root());
    auto* b = new CMyCheckBoxUI(window->Root());
    a->setObjectName("a");
    b->setObjectName("b");
    window->Manager().AttachControls(a);
    window->Manager().AttachControls(b);
    SetGroup(a, "pair");
    SetGroup(b, "pair");
    a->SetCheckSilent(true);
    b->SetCheckSilent(true);
    // Checking b silently unchecks a, the same as an option group would, still without any
    // notification.
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    b->SetCheckSilent(false);  // the program may clear the last member of a group
    EXPECT_FALSE(b->isChecked());
    EXPECT_EQ(window->Count(notify::kSelectChanged), 0);
}

TEST_F(NotificationTest, ClickableLabelNotifiesClick) {
    QTest::mouseClick(Find("micname04"), Qt::LeftButton);
    EXPECT_EQ(window->Count(notify::kClick, "micname04"), 1);
    QTest::mouseClick(Find("micvolv04"), Qt::LeftButton);  // a plain label does not
    EXPECT_EQ(window->Count(notify::kClick, "micvolv04"), 0);
}

TEST_F(NotificationTest, RightClickOnMicrophoneButtonAsksForTheMenu) {
    auto* button = Find<CButtonMicUI>("micpng05");
    const QPoint local(10, 12);
    // A context-menu event is built and sent directly, so no real right click is needed. The tag
    // read back, 5, matches the 05 ending of the button's name.
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, button->mapToGlobal(local));
    QCoreApplication::sendEvent(button, &event);
    ASSERT_EQ(window->Count(notify::kMenu, "micpng05"), 1);
    EXPECT_EQ(GetTag(button), 5);
}

TEST_F(NotificationTest, MenuItemsCarryTagsAndGreyedItemsCannotBeChosen) {
    auto* menu = Find<CMenuUI>("mic_menu");
    for (int p = 0; p < 6; ++p) {
        // Positions 1 and 3 are greyed out and every item gets tag 6.
        menu->ElementAt(p)->setEnabled(p != 1 && p != 3);
        SetTag(menu->ElementAt(p), 6);
    }
    QMenu* popup = menu->Popup(QPoint(100, 100));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(WaitFor([&] { return popup->isVisible(); }));
    // The popup's actions are expected in element order, so actions[p] corresponds to
    // ElementAt(p).
    const QList<QAction*> actions = popup->actions();
    ASSERT_GE(actions.size(), 6);
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_FALSE(actions[3]->isEnabled());
    EXPECT_TRUE(actions[5]->isEnabled());
    // Triggering the enabled fifth action must be reported under the name mmenu_pwroff, which is
    // the name element 4 of this menu carries.
    actions[4]->trigger();
    ASSERT_EQ(window->Count(notify::kItemClick, "mmenu_pwroff"), 1);
    popup->close();
}

TEST_F(NotificationTest, TimersNotifyWithTheirIdUntilKilled) {
    QWidget* label = Find("txt_calendar");
    ASSERT_TRUE(window->Manager().SetTimer(label, 10, 5));
    // Waiting for at least two ticks shows that the timer repeats rather than firing once. Id 10
    // comes back in wParam.
    ASSERT_TRUE(WaitFor([&] { return window->Count(notify::kTimer, "txt_calendar") >= 2; }));
    EXPECT_EQ(window->received.back().wParam, 10);
    window->Manager().KillTimer(label, 10);
    EXPECT_FALSE(window->Manager().HasTimer(label, 10));
    // After the kill, anything still queued is delivered; a tick left in the queue would show up
    // in the zero count below.
    window->Clear();
    DeliverPostedEvents();
    EXPECT_EQ(window->Count(notify::kTimer), 0);
}

TEST_F(NotificationTest, ActiveXHostAnnouncesItselfWhenShown) {
    LayoutWindow login("login.xml", &factory);
    ASSERT_TRUE(login.Create());
    login.show();
    // The login layout holds an animation host named flash, and its window's first show must
    // announce it exactly once.
    ASSERT_TRUE(WaitFor([&] { return login.Count(notify::kShowActiveX, "flash") == 1; }));
}

}  // namespace
}  // namespace q5::test
