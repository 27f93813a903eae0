// Drag scrolling and the decaying glide of the microphone lists, tick by tick.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWheelEvent>

#include "UiTestSupport.h"
#include "app/widgets/CListControlMicUI.h"
#include "ui/Controls.h"

namespace q5::test {
namespace {

// Builds one eight-column strip list that is shorter than its strips, so it scrolls, and starts
// each test at position 100 so movement either way can be seen. Wheel events, mouse events sent to
// the viewport, and the list's own notch and line calls set a glide velocity and step count. The
// tests then call OnScrollTimer by hand instead of waiting for the real timer, so each tick's
// change in position can be compared exactly. Glide collects those changes until the timer stops.
class TileScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        list = std::make_unique<CListControlMicUI>(SourceSkinFolder(), nullptr);
        list->SetColumns(8);
        list->resize(1000, 120);  // strips are taller: the list scrolls
        list->show();
        // Waiting for a range above 100 makes the starting position of 100 reachable.
        ASSERT_TRUE(WaitFor([&] { return list->GetScrollRange() > 100; }));
        list->SetScrollPos(100);
    }

    void Mouse(QEvent::Type type, int y, Qt::MouseButtons buttons) {
        const QPointF pos(200, y);
        QMouseEvent event(type, pos, pos, list->mapToGlobal(pos.toPoint()), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        // Drags are handled at the viewport, so events go there. Only y varies, while x stays at
        // 200.
        QCoreApplication::sendEvent(list->viewport(), &event);
    }

    // Scroll position changes of the ticks until the glide stops (at most limit ticks).
    std::vector<int> Glide(int limit = 100) {
        std::vector<int> moves;
        while (list->IsScrollTimerActive() && limit-- > 0) {
            const int before = list->GetScrollPos();
            list->OnScrollTimer();
            // A tick after which the timer has stopped is not recorded, so the final zero move of
            // a glide is left out.
            if (list->IsScrollTimerActive()) moves.push_back(before - list->GetScrollPos());
        }
        return moves;
    }

    std::unique_ptr<CListControlMicUI> list;
};

TEST_F(TileScrollTest, WheelNotchGlidesSixFiveThreeTwoTwoOne) {
    QWheelEvent notch(QPointF(200, 50), list->mapToGlobal(QPoint(200, 50)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list->viewport(), &notch);
    // One notch of 120 units gives velocity 8 over 10 steps.
    EXPECT_EQ(list->GlideVelocity(), 8);
    EXPECT_EQ(list->GlideTotalSteps(), 10u);
    ASSERT_TRUE(list->IsScrollTimerActive());
    // Each tick moves trunc((remaining/total)^2 x velocity). With 8 over 10 steps, 0.81 x 8 gives
    // 6 and 0.64 x 8 gives 5, down to 0.09 x 8 = 0.72, which truncates to 0.
    EXPECT_EQ(Glide(), (std::vector<int>{6, 5, 3, 2, 2, 1}));  // the 7th tick moves 0: stop
    // The moves add up to 19, and a positive velocity lowers the position.
    EXPECT_EQ(list->GetScrollPos(), 100 - 19);
    EXPECT_FALSE(list->IsScrollTimerActive());
    EXPECT_EQ(list->GlideVelocity(), 0);
    EXPECT_EQ(list->GlideRemainingSteps(), 0u);
}

TEST_F(TileScrollTest, WheelTowardsTheUserGlidesTheOtherWay) {
    list->WheelNotch(false);
    EXPECT_EQ(list->GlideVelocity(), -8);
    EXPECT_EQ(Glide(), (std::vector<int>{-6, -5, -3, -2, -2, -1}));
}

TEST_F(TileScrollTest, WheelAddsToTheCurrentGlideAndTurnsItAround) {
    list->WheelNotch(true);
    list->WheelNotch(true);  // full speed 8 still: 8 + 8
    EXPECT_EQ(list->GlideVelocity(), 16);
    EXPECT_EQ(list->GlideTotalSteps(), 20u);
    list->OnScrollTimer();  // remaining 19 of 20: speed trunc(0.9025 x 16) = 14
    list->WheelNotch(false);
    EXPECT_EQ(list->GlideVelocity(), 14 - 12);
    // The step counts seen in this file are 1.25 times the speed, kept between 5 and 50: 8 gives
    // 10, 16 gives 20, and speed 2 gets the minimum of 5.
    EXPECT_EQ(list->GlideTotalSteps(), 5u);
    for (int i = 0; i < 30; ++i) list->WheelNotch(true);
    EXPECT_EQ(list->GlideVelocity(), 100);  // limited
    EXPECT_EQ(list->GlideTotalSteps(), 50u);
}

TEST_F(TileScrollTest, GlideStopsAtTheEndOfTheContent) {
    list->SetScrollPos(0);
    list->WheelNotch(true);  // towards the top, already there
    // A tick at either end of the range stops the glide at once and leaves the position inside the
    // range.
    list->OnScrollTimer();
    EXPECT_FALSE(list->IsScrollTimerActive());
    list->SetScrollPos(list->GetScrollRange());
    list->WheelNotch(false);
    list->OnScrollTimer();
    EXPECT_FALSE(list->IsScrollTimerActive());
    EXPECT_EQ(list->GetScrollPos(), list->GetScrollRange());
}

TEST_F(TileScrollTest, DragMovesTheContentWithThePointer) {
    Mouse(QEvent::MouseButtonPress, 60, Qt::LeftButton);
    EXPECT_TRUE(list->IsDragging());
    EXPECT_TRUE(list->IsScrollTimerActive());
    Mouse(QEvent::MouseMove, 90, Qt::LeftButton);
    list->OnScrollTimer();
    // While dragging, each tick applies the pointer's movement since the last tick. Down 30, from
    // 60 to 90, takes 100 to 70; up 10 takes it to 80.
    EXPECT_EQ(list->GetScrollPos(), 70);
    Mouse(QEvent::MouseMove, 80, Qt::LeftButton);
    list->OnScrollTimer();
    EXPECT_EQ(list->GetScrollPos(), 80);
    Mouse(QEvent::MouseButtonRelease, 80, Qt::NoButton);  // released where it was last seen
    EXPECT_FALSE(list->IsDragging());
    EXPECT_FALSE(list->IsScrollTimerActive());
    EXPECT_EQ(list->GlideVelocity(), 0);
}

TEST_F(TileScrollTest, DragReleasedAwayFromItsLastPositionGlides) {
    Mouse(QEvent::MouseButtonPress, 10, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 210, Qt::NoButton);
    EXPECT_EQ(list->GlideVelocity(), 120);  // 200 limited to 120
    EXPECT_EQ(list->GlideTotalSteps(), 50u);
    EXPECT_EQ(list->GlideRemainingSteps(), 50u);
    EXPECT_TRUE(list->IsScrollTimerActive());
    list->OnScrollTimer();  // trunc((49/50)^2 x 120) = 115, limited by the top
    // The 115 exceeds the 100 available, so the position stops at 0.
    EXPECT_EQ(list->GetScrollPos(), 0);

    list->SetScrollPos(50);
    Mouse(QEvent::MouseButtonPress, 100, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 97, Qt::NoButton);
    // A 3-pixel move upward gives velocity -3 and the minimum of 5 steps.
    EXPECT_EQ(list->GlideVelocity(), -3);
    EXPECT_EQ(list->GlideTotalSteps(), 5u);
}

TEST_F(TileScrollTest, ButtonUpWithoutDragIsIgnored) {
    // Without a press first, the release neither starts the timer nor moves the list.
    Mouse(QEvent::MouseButtonRelease, 50, Qt::NoButton);
    EXPECT_FALSE(list->IsScrollTimerActive());
    EXPECT_EQ(list->GetScrollPos(), 100);
}

TEST_F(TileScrollTest, WheelOverASliderScrollsTheList) {
    QWidget* slider = ChildControl(list->GetItemAt(0), CListControlMicUI::kVolumeSlider);
    ASSERT_NE(slider, nullptr);
    // A wheel turned over a strip's volume slider reaches the list. The -120 delta is the reverse
    // direction, giving velocity -8.
    QWheelEvent notch(QPointF(5, 5), slider->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(slider, &notch);
    EXPECT_EQ(list->GlideVelocity(), -8);
}

TEST_F(TileScrollTest, LineStepIsEightWithoutAWindow) {
    EXPECT_EQ(list->LineStep(), 8);
    // One line step is 8, so 100 goes to 108 and back.
    list->LineDown();
    EXPECT_EQ(list->GetScrollPos(), 108);
    list->LineUp();
    EXPECT_EQ(list->GetScrollPos(), 100);
}

}  // namespace
}  // namespace q5::test
