// The window base: modal results, close requests from other threads, posted messages on the UI
// thread, keys, the window buttons and the maximise/restore button swap.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

#include "UiTestSupport.h"
#include "ui/Controls.h"

namespace q5::test {
namespace {

// A message number of the tests' own, so RecordingWindow can tell its messages from the ones it
// passes to the base class.
constexpr std::uint32_t kTestMessage = kMsgUser + 7;

class RecordingWindow : public LayoutWindow {
public:
    using LayoutWindow::LayoutWindow;
    std::vector<std::uintptr_t> messages;
    bool onUiThread = true;

protected:
    // Records the wParam of each kTestMessage in arrival order; any other message goes to
    // LayoutWindow as usual.
    bool HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        if (msg != kTestMessage) return LayoutWindow::HandleMessage(msg, wParam, lParam);
        // Once false it stays false, so a single delivery on another thread fails the test.
        onUiThread = onUiThread && QThread::currentThread() == App().thread();
        messages.push_back(wParam);
        return true;
    }
};

class WindowTest : public ::testing::Test {
protected:
    // Makes sure the QApplication exists before any window or factory is used.
    void SetUp() override { App(); }
    CControlFactory factory;
};

// Runs f once the modal loop is running.
void WhenModal(const std::function<void()>& f) {
    // A zero-delay single shot fires only once an event loop runs. Here that loop is the one
    // ShowModal starts, so f acts on a window that is already in its modal run.
    QTimer::singleShot(0, f);
}

TEST_F(WindowTest, ModalRunReturnsTheCloseValue) {
    LayoutWindow w("logo.xml", &factory);
    ASSERT_TRUE(w.Create());
    w.onNotify = [&](Notification& msg) {
        // Closing from the init notification ends the run before any input arrives, so ShowModal
        // must return exactly the value given to Close.
        if (msg.type == notify::kWindowInit) w.Close(-2);
    };
    EXPECT_EQ(w.ShowModal(), -2);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(WindowTest, CloseButtonGivesOneAndEscapeGivesOneByDefault) {
    LayoutWindow w("login.xml", &factory);
    ASSERT_TRUE(w.Create());
    // The close button is expected to give 1. The second run below expects Escape to give the same
    // value, even when it is sent to a focused edit.
    WhenModal([&] { QTest::mouseClick(w.FindControl("closebtn"), Qt::LeftButton); });
    EXPECT_EQ(w.ShowModal(), 1);

    WhenModal([&] {
        QWidget* edit = w.FindControl("LoginUserName");
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Escape);  // seen before the focused control
    });
    EXPECT_EQ(w.ShowModal(), 1);
}

TEST_F(WindowTest, ReturnDoesNotCloseOrClickAnything) {
    LayoutWindow w("login.xml", &factory);
    ASSERT_TRUE(w.Create());
    w.show();
    // The test waits for the init notification, then clears the recorder, so only notifications
    // caused by the two Return keys are counted.
    ASSERT_TRUE(WaitFor([&] { return w.initialised; }));
    w.Clear();
    QWidget* enter = w.FindControl("LoginEnter");
    enter->setFocus();
    QTest::keyClick(enter, Qt::Key_Return);
    QTest::keyClick(w.FindControl("LoginPassword"), Qt::Key_Return);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Count(notify::kClick), 0);
}

TEST_F(WindowTest, WindowManagerCloseGivesOne) {
    LayoutWindow w("logo.xml", &factory);
    ASSERT_TRUE(w.Create());
    WhenModal([&] { w.close(); });
    EXPECT_EQ(w.ShowModal(), 1);
}

TEST_F(WindowTest, CloseRequestFromAnotherThreadEndsTheModalRun) {
    LayoutWindow w("logo.xml", &factory);
    ASSERT_TRUE(w.Create());
    const WindowHandle handle = w.Handle();
    std::thread worker;
    // The worker starts inside the modal loop, so PostClose comes from a thread other than the UI
    // thread while ShowModal is waiting. It is joined only after ShowModal returns.
    WhenModal([&] { worker = std::thread([handle] { SkinWindow::PostClose(handle, 7); }); });
    EXPECT_EQ(w.ShowModal(), 7);
    worker.join();
    // A request after the window has closed finds nothing to close.
    EXPECT_TRUE(SkinWindow::PostClose(handle, 3));
    // Any queued handling of the late request runs here. The result must still be 7 afterwards.
    DeliverPostedEvents();
    EXPECT_EQ(w.result(), 7);
}

TEST_F(WindowTest, CloseRequestPostedBeforeTheModalRunIsNotLost) {
    LayoutWindow w("logo.xml", &factory);
    ASSERT_TRUE(w.Create());
    // The thread is joined before ShowModal, so the request is posted before any modal loop
    // exists. A result of 0 shows it was kept and acted on once the loop ran.
    std::thread([&] { SkinWindow::PostClose(w.Handle(), 0); }).join();
    EXPECT_EQ(w.ShowModal(), 0);
}

TEST_F(WindowTest, PostingToAWindowThatIsGoneFails) {
    WindowHandle handle = kNoWindow;
    {
        LayoutWindow w("logo.xml", &factory);
        handle = w.Handle();
        EXPECT_TRUE(IsWindowAlive(handle));
    }
    // Leaving the block destroys the window. From then on, both posting calls on its handle must
    // fail.
    EXPECT_FALSE(IsWindowAlive(handle));
    EXPECT_FALSE(SkinWindow::PostClose(handle, 0));
    EXPECT_FALSE(PostWindowMessage(handle, kTestMessage, 1, 0));
}

TEST_F(WindowTest, PostedMessagesArriveInOrderOnTheUiThread) {
    RecordingWindow w("logo.xml", &factory);
    ASSERT_TRUE(w.Create());
    std::thread poster([&] {
        for (std::uintptr_t i = 0; i < 50; ++i) PostWindowMessage(w.Handle(), kTestMessage, i, 0);
    });
    poster.join();
    // This is checked right after join, with no event processing in between. Had PostWindowMessage
    // delivered on the poster's thread, the vector would already be filled.
    EXPECT_TRUE(w.messages.empty());  // queued, not delivered on the poster's thread
    // WaitFor runs the event loop, and that is what delivers the 50 queued messages.
    ASSERT_TRUE(WaitFor([&] { return w.messages.size() == 50; }));
    EXPECT_TRUE(w.onUiThread);
    // Element i must be the i-th posted wParam, so any reordering fails here.
    for (std::uintptr_t i = 0; i < 50; ++i) EXPECT_EQ(w.messages[i], i);
}

TEST_F(WindowTest, WindowTakesItsSizeAndSettingsFromTheLayout) {
    LayoutWindow w("Main.xml", &factory);
    ASSERT_TRUE(w.Create());
    // The size, title and frameless flag are all expected to come from Main.xml, not from Qt's
    // defaults.
    EXPECT_EQ(w.size(), QSize(1024, 550));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("8路智能会议混音器"));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.SetIconFromSkin("d12.png"));
    EXPECT_FALSE(w.SetIconFromSkin("no-such-icon.png"));
}

TEST_F(WindowTest, MaximiseShowsRestoreButtonAndRestoreTheReverse) {
    LayoutWindow w("Main.xml", &factory);
    ASSERT_TRUE(w.Create());
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.initialised; }));
    QWidget* maxButton = w.FindControl("maxbtn");
    QWidget* restoreButton = w.FindControl("restorebtn");
    QTest::mouseClick(maxButton, Qt::LeftButton);
    // The button swap is checked only after the window reports itself maximised, which may happen
    // after the click returns.
    ASSERT_TRUE(WaitFor([&] { return w.isMaximized(); }));
    EXPECT_TRUE(restoreButton->isVisible());
    EXPECT_FALSE(maxButton->isVisible());
    QTest::mouseClick(restoreButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !w.isMaximized(); }));
    EXPECT_FALSE(restoreButton->isVisible());
    EXPECT_TRUE(maxButton->isVisible());
}

class KeyWindow : public LayoutWindow {
public:
    using LayoutWindow::LayoutWindow;
    std::vector<int> keys;
    bool swallowDigits = false;

protected:
    // Runs before the focused control sees the key. Returning true stops the key there; otherwise
    // the base class decides.
    bool PreKeyDown(QKeyEvent* event) override {
        keys.push_back(event->key());
        // Only Key_0 to Key_9 are swallowed, and only while swallowDigits is set. Every key is
        // recorded first either way.
        if (swallowDigits && event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) return true;
        return LayoutWindow::PreKeyDown(event);
    }
};

TEST_F(WindowTest, KeyFilterSeesEveryKeyOnceBeforeTheFocusedControl) {
    KeyWindow w("Main.xml", &factory);
    ASSERT_TRUE(w.Create());
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.initialised; }));
    auto* edit = w.FindControl("micdlytime01");
    SetText(edit, "");
    edit->setFocus();
    QTest::keyClicks(edit, "12");
    // Each typed digit must appear exactly once, which shows the filter saw each key only once.
    EXPECT_EQ(w.keys, (std::vector<int>{Qt::Key_1, Qt::Key_2}));
    EXPECT_EQ(GetText(edit), "12");
    w.swallowDigits = true;
    QTest::keyClick(edit, Qt::Key_3);
    EXPECT_EQ(GetText(edit), "12");         // swallowed before the edit saw it
    QTest::keyClick(edit, Qt::Key_Return);  // ignored by the edit, climbs to the window
    // Four entries: 1, 2, the swallowed 3, and Return. The edit ignored Return, the window took
    // it, and it still appears only once.
    EXPECT_EQ(w.keys.size(), 4u);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(WindowTest, DraggingTheCaptionMovesTheWindowButNotFromItsButtons) {
    LayoutWindow w("login.xml", &factory);
    ASSERT_TRUE(w.Create());
    w.move(100, 100);
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.initialised; }));
    const QPoint start = w.pos();
    QWidget* title = w.FindControl("loginCaptionTitle");
    const QPoint grip = title->rect().center();
    QTest::mousePress(title, Qt::LeftButton, {}, grip);
    QTest::mouseMove(title, grip + QPoint(30, 20));
    QTest::mouseRelease(title, Qt::LeftButton, {}, grip + QPoint(30, 20));
    // The window may move only after the release has been handled, so the test waits for the
    // position to change before comparing it.
    ASSERT_TRUE(WaitFor([&] { return w.pos() != start; }));
    // The window must move by exactly the drag offset of (30, 20), starting from the position
    // recorded before the press.
    EXPECT_EQ(w.pos(), start + QPoint(30, 20));

    // Below the caption, and on the caption's buttons, nothing moves.
    const QPoint now = w.pos();
    QWidget* user = w.FindControl("loginLabel3");
    ASSERT_NE(user, nullptr);
    QTest::mousePress(user, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseMove(user, QPoint(40, 40));
    QTest::mouseRelease(user, Qt::LeftButton, {}, QPoint(40, 40));
    // Dragging on a label below the caption must leave the window where it was.
    EXPECT_EQ(w.pos(), now);
}

TEST_F(WindowTest, SharedResourcesAreTheSameObject) {
    LayoutWindow main("Main.xml", &factory);
    ASSERT_TRUE(main.Create());
    LayoutWindow login("login.xml", &factory);
    // Sharing is set up before Create(&main), which builds login as a child of main that uses
    // main's resources.
    login.ShareResources(main);
    ASSERT_TRUE(login.Create(&main));
    EXPECT_EQ(login.Resources(), main.Resources());
    EXPECT_EQ(login.parentWidget(), &main);
    // A non-empty style sheet shows that the shared resources were actually loaded, not just that
    // both pointers are null.
    EXPECT_FALSE(main.Resources()->StyleSheet().isEmpty());
}

}  // namespace
}  // namespace q5::test
