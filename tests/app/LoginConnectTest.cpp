// The login sequence end to end: DoLogin with its login, progress and message windows against
// the emulated unit over UDP on loopback, and over USB through the scripted HID stand-in
// (device removal included).
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "app/ConnectWorker.h"
#include "app/LoginSettings.h"
#include "app/LoginTestSupport.h"
#include "app/MainFrame.h"
#include "e2e/ScriptedHid.h"
#include "platform/CodePage.h"
#include "protocol/Commands.h"
#include "tools/emu/PtyLink.h"
#include "ui/UiTestSupport.h"

namespace q5::test {
namespace {

// Upper bound in milliseconds for waits on a full connect and login.
constexpr int kConnectBoundMs = 30000;

// Progress values seen during a complete image read, in order. The serial and network paths must
// both produce exactly these.
const std::vector<int> kFullReadProgress = {1,   24,  47,  71,  94,  118, 141, 164,
                                            188, 211, 235, 258, 281, 305, 328, 352};

class LoginConnect : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    // Each call replaces the previous frame. Every message box is recorded as "text|caption" and
    // answered with OK.
    MainFrame& MakeFrame(std::shared_ptr<IHidBackend> hid = nullptr) {
        frame_ = std::make_unique<MainFrame>(std::move(hid));
        frame_->SetResources(std::make_shared<SkinResources>(SourceSkinFolder()));
        frame_->SetMessageBoxHook(
            [this](const QString& text, const QString& caption, MessageButtons, MessageIcon) {
                messages_.push_back(text + QLatin1Char('|') + caption);
                return kMessageOk;
            });
        // The first login window logs in by itself; from the second on the operator acts, as
        // if holding Control (else a failing automatic login would retry for ever).
        frame_->GetLoginOptions().controlKeyHeld = [this] { return controlAsked_++ > 0; };
        return *frame_;
    }

    // With a remembered password and automatic login, the first login window logs in without any
    // input.
    static void LogInBy(StateBlock& state, int interfaceIndex) {
        state.interfaceIndex = static_cast<std::uint8_t>(interfaceIndex);
        state.rememberPassword = 1;
        state.autoLogin = 1;
        state.SetPassword(kDemoLoginCode);
    }
    // Loopback address and the port of the unit emulated for the test.
    static void UseNetwork(StateBlock& state, std::uint16_t port) {
        LogInBy(state, kInterfaceIndexNetwork);
        state.netAddress = {127, 0, 0, 1};
        state.SetNetPort(port);
    }

    // Runs DoLogin expecting the connect to fail: a login window without a failure line is
    // accepted (unless the automatic login did that), the first one with a line reports it and
    // gives up.
    int LoginExpectingFailure(QString& line) {
        // Called once per login window shown. A window with no failure line is submitted, and the
        // first one with a line records it and gives up.
        LoginWindowDriver driver([&line](CLoginDlg& window, int) {
            if (window.FailureLine().isEmpty()) {
                Click(window, "LoginEnter");
                return;
            }
            line = window.FailureLine();
            Click(window, "btn_return");
        });
        const int result = frame_->DoLogin();
        // At least one login window must have appeared.
        EXPECT_GE(driver.Seen(), 1);
        return result;
    }

    // Holds the state the frame reads and writes during the test.
    TempStateFolder folder_;
    std::unique_ptr<MainFrame> frame_;
    std::vector<QString> messages_;
    int controlAsked_ = 0;
};

TEST_F(LoginConnect, AcceptedLoginReadsTheUnitsImageWithExactProgress) {
    UnitOnUdp unit(emu::UnitConfig{.memory = DistinctImage()});
    MainFrame& frame = MakeFrame();
    UseNetwork(frame.State(), unit.Port());
    ProgressRecorder progress;

    // A successful login replaces the frame's image with the unit's memory and leaves no login or
    // logo thread running.
    ASSERT_EQ(frame.DoLogin(), kLoginConnected);
    EXPECT_EQ(frame.Image(), unit.unit.Memory());
    EXPECT_NE(frame.Image(), DefaultImage());
    ASSERT_EQ(progress.Runs().size(), 1u);
    EXPECT_EQ(progress.Runs()[0], kFullReadProgress);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(unit.link.LoggedIn());
    EXPECT_EQ(frame.Channel().InterfaceKindNow(), kInterfaceNetwork);
    EXPECT_FALSE(frame.LoginInProgress());
    EXPECT_FALSE(frame.LogoThread().IsRunning());
    EXPECT_EQ(frame.LastConnectResult(), kConnectOk);
}

// The serial link names its port by a device path here: the emulated unit's pseudo-terminal.
TEST_F(LoginConnect, SerialLinkReadsTheImageThroughAPseudoTerminal) {
    emu::EmulatedUnit unit(emu::UnitConfig{.memory = DistinctImage()});
    emu::PtyLinkConfig line;
    // Pacing is turned off, so the transfer is not slowed to the line's baud rate.
    line.pace = false;  // no need to wait out 38400 baud here
    emu::PtyLink link(unit, line);
    ASSERT_EQ(link.Start(), 0);
    MainFrame& frame = MakeFrame();
    LogInBy(frame.State(), kInterfaceIndexSerial);
    // Fails the test if the device path cannot be stored as the serial port.
    ASSERT_TRUE(frame.State().SetSerialPort(FromUtf8(link.Path())));
    ProgressRecorder progress;

    ASSERT_EQ(frame.DoLogin(), kLoginConnected);
    EXPECT_EQ(frame.Channel().InterfaceKindNow(), kInterfaceSerial);
    EXPECT_EQ(frame.Image(), unit.Memory());
    ASSERT_EQ(progress.Runs().size(), 1u);
    EXPECT_EQ(progress.Runs()[0], kFullReadProgress);
    // Disconnects before the link stops, so the channel is not left on a vanished pseudo-terminal.
    frame.Channel().Disconnect();
    link.Stop();
}

TEST_F(LoginConnect, SimulatedUnitStepsTheBarAndReadsNothing) {
    MainFrame& frame = MakeFrame();
    LogInBy(frame.State(), kInterfaceIndexSimulated);
    const SettingsImage before = frame.Image();
    ProgressRecorder progress;

    ASSERT_EQ(frame.DoLogin(), kLoginConnected);
    EXPECT_EQ(frame.Channel().InterfaceKindNow(), kInterfaceSimulated);
    EXPECT_EQ(frame.Image(), before);
    ASSERT_EQ(progress.Runs().size(), 1u);
    // 399 steps, from 1 to 399. The simulated unit leaves the image as it was.
    std::vector<int> steps(399);
    std::iota(steps.begin(), steps.end(), 1);  // 0 is where the bar starts, so it shows no change
    EXPECT_EQ(progress.Runs()[0], steps);
}

TEST_F(LoginConnect, RefusedPasswordShowsOneMessageAndKeepsTheTypedPassword) {
    UnitOnUdp unit;
    MainFrame& frame = MakeFrame();
    UseNetwork(frame.State(), unit.Port());
    // Neither remembered nor automatic, so the first window waits for the driver to type.
    frame.State().autoLogin = 0;
    frame.State().rememberPassword = 0;

    QString secondPassword;
    QString line;
    LoginWindowDriver driver([&](CLoginDlg& window, int n) {
        if (n == 0) {
            // A wrong password is typed into the first window. The second window then shows
            // whether it was kept and what failure line went with it.
            TypeInto(PasswordEdit(window), QStringLiteral("654321"));
            Click(window, "LoginEnter");
            return;
        }
        secondPassword = PasswordEdit(window)->text();
        line = window.FailureLine();
        Click(window, "btn_return");
    });
    EXPECT_EQ(frame.DoLogin(), kLoginGivenUp);
    EXPECT_EQ(driver.Seen(), 2);
    // Exactly one message box for the refusal, and no second one for the window's return.
    EXPECT_EQ(messages_, (std::vector<QString>{QStringLiteral("密码错误|Error:")}));
    EXPECT_EQ(secondPassword, QStringLiteral("654321"));
    EXPECT_TRUE(line.contains(QStringLiteral("密码错误"))) << line.toStdString();
    EXPECT_EQ(unit.unit.Counters().loginsRefused, 1u);
    EXPECT_EQ(frame.Channel().InterfaceKindNow(), kInterfaceNone);
    EXPECT_FALSE(frame.LoginInProgress());
}

TEST_F(LoginConnect, ControlHeldKeepsTheAutomaticLoginWindowOpen) {
    UnitOnUdp unit;
    MainFrame& frame = MakeFrame();
    UseNetwork(frame.State(), unit.Port());
    // Always held, so even the first window waits, and the driver closes it.
    frame.GetLoginOptions().controlKeyHeld = [] { return true; };

    bool stayedOpen = false;
    LoginWindowDriver driver([&](CLoginDlg& window, int) {
        stayedOpen = window.isVisible();
        Click(window, "btn_return");
    });
    EXPECT_EQ(frame.DoLogin(), kLoginGivenUp);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(driver.Seen(), 1);
    // The unit never received a frame.
    EXPECT_EQ(unit.unit.Counters().frames, 0u);  // nothing was sent
}

TEST_F(LoginConnect, FailedConnectsReturnToTheLoginWindowWithTheReason) {
    struct Case {
        const char* why;
        std::function<void(UnitOnUdp&, StateBlock&)> arrange;
        QString reason;
        std::vector<QString> messages;
    };
    SettingsImage noMicrophones = DistinctImage();
    noMicrophones[img::kMicCountField] = 0;
    // Each case breaks one thing, then checks the failure line and any message box it produced.
    const Case cases[] = {
        {"interface index past the list",
         [](UnitOnUdp&, StateBlock& s) { s.interfaceIndex = 7; },
         QStringLiteral("接口选择无效"),
         {QStringLiteral("Error par|Error:")}},
        {"network address never set",
         [](UnitOnUdp&, StateBlock& s) {
             s.netAddress = {0, 0, 0, 0};
         },
         QStringLiteral("网络地址或端口无效"),
         {QStringLiteral("Error par|Error:")}},
        {"image without microphones",
         [&](UnitOnUdp& u, StateBlock&) { u.unit.SetMemory(noMicrophones); },
         QStringLiteral("设备未报告任何话筒"),
         {}},
        {"unit does not answer (three identify tries of 2 s)",
         [](UnitOnUdp& u, StateBlock&) { u.link.Faults().SetSilent(true); },
         QStringLiteral("设备无应答"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        messages_.clear();
        // Re-arms the automatic login for this case's new frame.
        controlAsked_ = 0;
        UnitOnUdp unit;
        MainFrame& frame = MakeFrame();
        UseNetwork(frame.State(), unit.Port());
        c.arrange(unit, frame.State());
        QString line;
        EXPECT_EQ(LoginExpectingFailure(line), kLoginGivenUp);
        EXPECT_TRUE(line.contains(c.reason)) << line.toStdString();
        EXPECT_EQ(messages_, c.messages);
        // A refused image does not replace the one we had.
        EXPECT_EQ(frame.Image(), DefaultImage());
        EXPECT_EQ(frame.Channel().InterfaceKindNow(), kInterfaceNone);
        EXPECT_FALSE(frame.LogoThread().IsRunning());
        // The frame is destroyed before this case's unit leaves scope at the end of the iteration.
        frame_.reset();
    }
}

TEST_F(LoginConnect, ProgressTimeLimitEndsAHangingConnect) {
    UnitOnUdp unit;
    unit.link.Faults().SetSilent(true);
    MainFrame& frame = MakeFrame();
    UseNetwork(frame.State(), unit.Port());
    // The progress window's time limit ends the connect long before the identify retries would run
    // out.
    frame.GetLoginOptions().progressLimitMs = 300;
    QString line;
    EXPECT_EQ(LoginExpectingFailure(line), kLoginGivenUp);
    EXPECT_TRUE(line.contains(QStringLiteral("连接超时"))) << line.toStdString();
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(frame.LogoThread().IsRunning());
    EXPECT_EQ(frame.Channel().InterfaceKindNow(), kInterfaceNone);
}

// --- USB, through the scripted HID device with the emulated unit behind it ----------------

int IdentifyWrites(const ScriptedHid& hid) {
    int n = 0;
    for (const auto& report : hid.Writes()) n += report.size() > 3 && report[3] == cmd::kIdentify;
    return n;
}

class LoginOverUsb : public LoginConnect {
protected:
    // Creates and shows the frame, then waits until it is connected and visible with the unit's
    // image read over USB.
    MainFrame& StartConnected() {
        MainFrame& frame = MakeFrame(hid_);
        LogInBy(frame.State(), kInterfaceIndexUsb);
        EXPECT_TRUE(frame.Create()) << frame.BuildError().toStdString();
        frame.show();  // its first "windowinit" runs the login
        EXPECT_TRUE(
            WaitFor([&] { return frame.IsConnected() && frame.isVisible(); }, kConnectBoundMs));
        EXPECT_EQ(frame.Channel().InterfaceKindNow(), kInterfaceUsb);
        EXPECT_EQ(frame.Image(), unit_.Memory());
        return frame;
    }

    emu::EmulatedUnit unit_{emu::UnitConfig{.memory = DistinctImage()}};
    // Declared after unit_, so the unit is constructed before the device that wraps it.
    std::shared_ptr<ScriptedHid> hid_ = std::make_shared<ScriptedHid>(unit_);
};

TEST_F(LoginOverUsb, RemovalNoticeWhileTheUnitStillAnswersChangesNothing) {
    MainFrame& frame = StartConnected();
    LoginWindowDriver driver([](CLoginDlg& window, int) { Click(window, "btn_return"); });
    const int before = IdentifyWrites(*hid_);
    // Some other HID device went away.
    ASSERT_TRUE(PostWindowMessage(frame.Handle(), kMsgDeviceChange, kDeviceRemoveComplete, 0));
    // Waits until an identify was written and the busy cursor is back to normal.
    ASSERT_TRUE(WaitFor([&] {
        return IdentifyWrites(*hid_) > before && QApplication::overrideCursor() == nullptr;
    }));
    QCoreApplication::processEvents();
    // Exactly one identify for one notice. No login window appeared and the connection stayed.
    EXPECT_EQ(IdentifyWrites(*hid_), before + 1);
    EXPECT_EQ(driver.Seen(), 0);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(frame.IsConnected());
    EXPECT_EQ(frame.Channel().InterfaceKindNow(), kInterfaceUsb);
}

TEST_F(LoginOverUsb, UnitGoneLogsInAgainOnceAndGivingUpEndsTheProgram) {
    MainFrame& frame = StartConnected();
    // Every login window from here on waits for the driver instead of logging in by itself.
    frame.GetLoginOptions().controlKeyHeld = [] { return true; };
    bool loginFlagged = false;
    QString line;
    LoginWindowDriver driver([&](CLoginDlg& window, int n) {
        if (n == 0) {
            loginFlagged = frame.LoginInProgress();
            // A second removal notice while the login runs starts no second login.
            PostWindowMessage(frame.Handle(), kMsgDeviceChange, kDeviceRemoveComplete, 0);
            Click(window, "LoginEnter");
            return;
        }
        line = window.FailureLine();
        Click(window, "btn_return");
    });
    QEventLoop loop;
    // The -1 exit marks a timeout, so it can be told apart from the program's own end.
    QTimer::singleShot(kConnectBoundMs, &loop, [&loop] { loop.exit(-1); });
    hid_->Remove();
    // The USB device is removed first. Then the loop runs until the program ends or the bound
    // expires.
    const int exitCode = loop.exec();  // the program's end (102) leaves every loop
    ClearQuitRequest();

    // Giving up on the second login window ends the program with the given-up code.
    EXPECT_EQ(exitCode, kLoginGivenUp);
    EXPECT_EQ(driver.Seen(), 2);
    EXPECT_TRUE(loginFlagged);
    EXPECT_TRUE(line.contains(QStringLiteral("未找到设备"))) << line.toStdString();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(frame.Channel().InterfaceKindNow(), kInterfaceNone);
}

TEST_F(LoginOverUsb, BusyOrMissingDeviceIsNamedOnTheLoginWindow) {
    struct Case {
        const char* why;
        std::function<void(ScriptedHid&)> arrange;
        QString reason;
    };
    const Case cases[] = {
        {"held by another program", [](ScriptedHid& hid) { hid.SetBusy(true); },
         QStringLiteral("设备被占用或无访问权限")},
        {"not plugged in", [](ScriptedHid& hid) { hid.Remove(); }, QStringLiteral("未找到设备")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets a fresh device and counter, so its first window logs in automatically.
        controlAsked_ = 0;
        auto hid = std::make_shared<ScriptedHid>(unit_);
        c.arrange(*hid);
        MainFrame& frame = MakeFrame(hid);
        LogInBy(frame.State(), kInterfaceIndexUsb);
        QString line;
        EXPECT_EQ(LoginExpectingFailure(line), kLoginGivenUp);
        EXPECT_TRUE(line.contains(c.reason)) << line.toStdString();
        EXPECT_TRUE(messages_.empty());
        // Destroys the frame before this case's device is released at the end of the iteration.
        frame_.reset();
    }
}

}  // namespace
}  // namespace q5::test
