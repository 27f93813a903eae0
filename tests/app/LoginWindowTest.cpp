// The login window and its record, the login settings helpers, and the two progress windows,
// without a unit.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "app/ConnectWorker.h"
#include "app/LoginDlg.h"
#include "app/LoginSettings.h"
#include "app/LoginTestSupport.h"
#include "app/LogoDlg.h"
#include "app/WaitDlg.h"
#include "app/widgets/ControlFactory.h"
#include "platform/CodePage.h"
#include "tools/emu/EmulatedUnit.h"
#include "ui/Controls.h"
#include "ui/UiTestSupport.h"

namespace q5::test {
namespace {

// Each call loads a new resource set from the skin folder in the source tree.
SkinResourcesPtr Skin() {
    return std::make_shared<SkinResources>(SourceSkinFolder());
}

QString Q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Returns an empty vector when the file cannot be opened.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One login window on a state block, shown (not modal: the test keeps the event loop).
class LoginWindowTest : public ::testing::Test {
protected:
    // Makes sure the application object exists before any widget is built.
    void SetUp() override { App(); }

    CLoginDlg& Open(
        std::u16string carried = {}, std::function<bool()> controlHeld = [] { return false; }) {
        // Assigning the new window destroys the previous one, so tests that loop can call Open
        // again after closing.
        window_ = std::make_unique<CLoginDlg>(state_, std::move(carried), &factory_);
        window_->SetResources(Skin());
        window_->SetControlKeyQuery(std::move(controlHeld));
        EXPECT_TRUE(window_->Create()) << window_->BuildError().toStdString();
        // Topmost before it is shown: changing the flags of a shown window hides it, which
        // would end its modal run as if the operator had accepted.
        EXPECT_TRUE(window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        window_->show();
        // Tests act only after the window has run its initialisation, which fills the controls
        // from state_.
        EXPECT_TRUE(WaitFor([this] { return window_->IsInitialised(); }));
        return *window_;
    }
    QWidget* Control(const char* name) { return window_->FindControl(QString::fromLatin1(name)); }
    bool Closed() {
        // Closing hides the window. This waits up to 2000 for that instead of checking right after
        // the click.
        return WaitFor([this] { return !window_->isVisible(); }, 2000);
    }

    // The window writes into this block, and the tests read their results back from it.
    StateBlock state_{};
    CControlFactory factory_;
    std::unique_ptr<CLoginDlg> window_;
};

TEST_F(LoginWindowTest, NewStateShowsFirstEntryAndWaitsForTheOperator) {
    CLoginDlg& window = Open();
    auto* interfaces = qobject_cast<QComboBox*>(Control("LoginComInterface"));
    ASSERT_NE(interfaces, nullptr);
    EXPECT_EQ(interfaces->currentIndex(), 0);
    // The combo box lists exactly as many entries as the record says.
    EXPECT_EQ(state_.interfaceCount, interfaces->count());
    EXPECT_TRUE(PasswordEdit(window)->text().isEmpty());
    EXPECT_FALSE(IsSelected(Control("LoginAutoLogin")));
    EXPECT_FALSE(IsSelected(Control("LoginRememberPass")));
    EXPECT_TRUE(window.FailureLine().isEmpty());
    EXPECT_TRUE(window.isVisible());

    interfaces->setCurrentIndex(1);  // the operator's choice: recorded with its text
    // The choice is stored as soon as the selection changes, before any Enter or close.
    EXPECT_EQ(state_.interfaceIndex, 1);
    EXPECT_EQ(Q(state_.InterfaceText()), interfaces->itemText(1));

    Click(window, "btn_return");
    ASSERT_TRUE(Closed());
    // The return button closes the window with the cancelled result.
    EXPECT_EQ(window.result(), kLoginCancelled);
}

// Which password the window starts with, and what the record holds for the connect.
TEST_F(LoginWindowTest, PasswordStartsFromTheRecordOrTheCarriedText) {
    struct Case {
        const char* why;
        bool remember;
        std::u16string stored, carried, shown;
    };
    const Case cases[] = {
        {"remembered: the record wins", true, u"abc", u"typed", u"abc"},
        {"not remembered: the carried text, for this sequence only", false, u"old", u"typed",
         u"typed"},
        {"not remembered, nothing carried: empty", false, u"old", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from a fresh record, so settings do not carry over from the previous
        // case.
        state_ = StateBlock{};
        state_.rememberPassword = c.remember ? 1 : 0;
        state_.SetPassword(c.stored);
        CLoginDlg& window = Open(c.carried);
        EXPECT_EQ(PasswordEdit(window)->text(), Q(c.shown));
        EXPECT_EQ(window.PasswordText(), c.shown);
        // The record already holds the shown password when the window opens, so a connect would
        // use it.
        EXPECT_EQ(state_.Password(), c.shown);
        // The window is closed before the next Open replaces it.
        window.Close(kLoginCancelled);
    }
}

TEST_F(LoginWindowTest, TypedPasswordReachesTheFileOnlyWhileRemembered) {
    TempStateFolder folder;
    CLoginDlg& window = Open();
    TypeInto(PasswordEdit(window), QStringLiteral("pw1"));
    EXPECT_EQ(state_.Password(), u"pw1");  // the connect takes it from the record
    ASSERT_EQ(SaveStateFile(folder.Path(), state_), kStateSaved);
    const auto file = folder.Path() / kStateFileName;
    std::vector<std::uint8_t> bytes = FileBytes(file);
    ASSERT_EQ(bytes.size(), kStateFileSize);
    // While remember is off, all 64 password bytes in the saved file are zero, even though the
    // record holds "pw1".
    EXPECT_TRUE(std::all_of(bytes.begin() + state::kPassword, bytes.begin() + state::kPassword + 64,
                            [](std::uint8_t b) { return b == 0; }));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The state file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto* remember = qobject_cast<QAbstractButton*>(Control("LoginRememberPass"));
    // Turning remember on lets the next save write the password to the file.
    remember->click();
    EXPECT_EQ(state_.rememberPassword, 1);
    ASSERT_EQ(SaveStateFile(folder.Path(), state_), kStateSaved);
    StateBlock reloaded;
    ASSERT_EQ(LoadStateFile(folder.Path(), reloaded), kStateLoaded);
    EXPECT_EQ(reloaded.Password(), u"pw1");
    // Kept scrambled in the file.
    bytes = FileBytes(file);
    // The first stored byte is 'p' XORed with 0x3C, not a plain 'p'.
    EXPECT_EQ(bytes[state::kPassword], 'p' ^ 0x3C);

    remember->click();  // clearing it forgets the password at once, field included
    EXPECT_EQ(state_.rememberPassword, 0);
    EXPECT_TRUE(PasswordEdit(window)->text().isEmpty());
    EXPECT_TRUE(window.PasswordText().empty());
    EXPECT_TRUE(state_.Password().empty());
}

TEST_F(LoginWindowTest, AutomaticLoginUnlessControlIsHeld) {
    struct Case {
        bool autoLogin;
        bool controlHeld;
        bool closesAtOnce;
    };
    // Automatic login closes at once only when it is on and Control is not held. Holding Control
    // keeps the window open with the box still ticked.
    for (const Case c :
         {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "auto " << c.autoLogin << " control " << c.controlHeld);
        state_.autoLogin = c.autoLogin ? 1 : 0;
        // The lambda captures c by value, so it reports this case's Control state for the window's
        // whole life.
        Open({}, [c] { return c.controlHeld; });
        if (c.closesAtOnce) {
            ASSERT_TRUE(Closed());
            EXPECT_EQ(window_->result(), kLoginAccepted);
        } else {
            EXPECT_TRUE(window_->isVisible());
            EXPECT_EQ(IsSelected(Control("LoginAutoLogin")), c.autoLogin);
            window_->Close(kLoginCancelled);
        }
    }
}

// The scramble would cut the password at "<": the window says so instead of connecting with
// half of it.
TEST_F(LoginWindowTest, PasswordWithTheScrambleMaskIsRefused) {
    CLoginDlg& window = Open();
    // keyClicks types each character, so the window sees the same edits an operator would make.
    TypeInto(PasswordEdit(window), QStringLiteral("ab<cd"));
    Click(window, "LoginEnter");
    EXPECT_TRUE(window.isVisible());
    // The window stays open and names the offending character in its failure line.
    EXPECT_TRUE(window.FailureLine().contains(QLatin1Char('<')));

    // The field is cleared first because keyClicks appends to the existing text.
    PasswordEdit(window)->clear();
    TypeInto(PasswordEdit(window), QStringLiteral("abcd"));
    Click(window, "LoginEnter");
    ASSERT_TRUE(Closed());
    EXPECT_EQ(window.result(), kLoginAccepted);
    EXPECT_EQ(state_.Password(), u"abcd");
}

TEST_F(LoginWindowTest, EscapeAndTheReturnButtonGiveUp) {
    // Escape, the return button and the close button all end with the cancelled result.
    for (const char* how : {"escape", "btn_return", "closebtn"}) {
        SCOPED_TRACE(how);
        CLoginDlg& window = Open();
        if (std::string(how) == "escape") {
            // Keys go to the focused control, or to the window when none has the focus.
            QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
            QTest::keyClick(target, Qt::Key_Escape);
        } else {
            Click(window, how);
        }
        ASSERT_TRUE(Closed());
        EXPECT_EQ(window.result(), kLoginCancelled);
    }
}

TEST_F(LoginWindowTest, NetworkEntriesAreCheckedAndStored) {
    state_.interfaceIndex = kInterfaceIndexNetwork;
    CLoginDlg& window = Open();
    auto* address = qobject_cast<QLineEdit*>(Control("LoginNetAddress"));
    auto* port = qobject_cast<QLineEdit*>(Control("LoginNetPort"));
    ASSERT_NE(address, nullptr);
    ASSERT_NE(port, nullptr);
    // The network index shows the address panel and hides the serial one.
    EXPECT_TRUE(Control("LoginNetPanel")->isVisible());
    EXPECT_FALSE(Control("LoginSerialPanel")->isVisible());

    struct Case {
        const char* address;
        const char* port;
    };
    // Refused: an octet over 255, three octets, the all-zero address (ParseIpv4 accepts it, but
    // the window does not), port 0 and a port over 65535. Each refusal keeps the window open with
    // a failure line.
    for (const Case bad :
         {Case{"192.168.1.300", "47100"}, Case{"192.168.1", "47100"}, Case{"0.0.0.0", "47100"},
          Case{"192.168.1.20", "0"}, Case{"192.168.1.20", "70000"}}) {
        SCOPED_TRACE(testing::Message() << bad.address << ":" << bad.port);
        address->setText(QString::fromLatin1(bad.address));
        port->setText(QString::fromLatin1(bad.port));
        Click(window, "LoginEnter");
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.FailureLine().isEmpty());
    }
    address->setText(QStringLiteral("192.168.1.20"));
    port->setText(QStringLiteral("47100"));
    Click(window, "LoginEnter");
    ASSERT_TRUE(Closed());
    const auto* block = state_.data();
    EXPECT_EQ(std::vector<int>(block + state::kNetAddress, block + state::kNetAddress + 4),
              (std::vector<int>{192, 168, 1, 20}));
    // The port is stored low byte first. 47100 is 0xB7FC, so the block holds 252 then 183, and 252
    // | 183 << 8 gives 47100 again.
    EXPECT_EQ(block[state::kNetPort] | (block[state::kNetPort + 1] << 8), 47100);
}

TEST_F(LoginWindowTest, SerialChoiceIsCheckedAndStored) {
    struct Case {
        const char* typed;
        std::u16string stored;  // empty: refused
    };
    // "COM5" is stored as "5", a bare number is kept, and a device path is kept whole. "COM0" and
    // "ttyS0" are refused and leave the record's port empty.
    for (const Case& c :
         {Case{"COM5", u"5"}, Case{"7", u"7"}, Case{"/dev/ttyUSB0", u"/dev/ttyUSB0"},
          Case{"COM0", u""}, Case{"ttyS0", u""}}) {
        SCOPED_TRACE(c.typed);
        state_ = StateBlock{};
        state_.interfaceIndex = kInterfaceIndexSerial;
        CLoginDlg& window = Open();
        auto* port = qobject_cast<QComboBox*>(Control("LoginSerialPort"));
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(Control("LoginSerialPanel")->isVisible());
        port->setEditText(QString::fromLatin1(c.typed));
        Click(window, "LoginEnter");
        if (c.stored.empty()) {
            EXPECT_TRUE(window.isVisible());
            EXPECT_FALSE(window.FailureLine().isEmpty());
            EXPECT_TRUE(state_.SerialPort().empty());
            window.Close(kLoginCancelled);
        } else {
            ASSERT_TRUE(Closed());
            EXPECT_EQ(state_.SerialPort(), c.stored);
            // The interface name is "COM" plus the stored text, so a device path gives
            // "COM/dev/ttyUSB0".
            EXPECT_EQ(InterfaceNameFor(state_), u"COM" + c.stored);
        }
    }
}

TEST(LoginSettings, InterfaceNameForEachIndex) {
    struct Case {
        int index;
        std::u16string serial;
        std::u16string name;
    };
    // Indexes 0 and 2 both name USB. Index 4 with no port gives a bare "COM", and out-of-range
    // indexes 5 and 255 give an empty name.
    const Case cases[] = {
        {0, u"", u"USB"}, {1, u"", u"SIM"},   {2, u"", u"USB"},
        {3, u"", u"TCP"}, {4, u"3", u"COM3"}, {4, u"/dev/pts/4", u"COM/dev/pts/4"},
        {4, u"", u"COM"},  // nothing chosen: the channel refuses it (-1)
        {5, u"3", u""},   {255, u"", u""},
    };
    for (const Case& c : cases) {
        StateBlock state{};
        state.interfaceIndex = static_cast<std::uint8_t>(c.index);
        state.SetSerialPort(c.serial);
        EXPECT_EQ(InterfaceNameFor(state), c.name) << c.index;
    }
}

TEST(LoginSettings, AddressAndPortText) {
    std::array<std::uint8_t, 4> address{};
    std::uint16_t port = 0;
    for (const char* good : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "10.1.2.3"}) {
        EXPECT_TRUE(ParseIpv4(good, address)) << good;
    }
    // Rejected: too few or too many parts, an octet over 255, an empty part, surrounding spaces, a
    // sign, a port suffix, a four-digit octet and letters.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "1.2.3.4 ", " 1.2.3.4",
                            "+1.2.3.4", "1.2.3.4:5", "1.2.3.0004", "a.b.c.d"}) {
        EXPECT_FALSE(ParseIpv4(bad, address)) << bad;
    }
    EXPECT_TRUE(ParsePort("65535", port));
    EXPECT_EQ(port, 65535);
    // Valid ports are 1 to 65535, digits only, and at most five characters.
    for (const char* bad : {"", "0", "65536", "-1", "12a", "123456"}) {
        EXPECT_FALSE(ParsePort(bad, port)) << bad;
    }
}

TEST(LoginSettings, DemoLogsInWithTheEmulatedUnitsCode) {
    // The demo code, converted to UTF-8, must equal the emulator's default login code, so a demo
    // login is accepted.
    EXPECT_EQ(ToUtf8(kDemoLoginCode), std::string(emu::kDefaultLoginCode));
}

TEST(ConnectSteps, ProgressAfterEachPiece) {
    std::vector<int> values;
    // There is one value per block of the read plan. The values rise by 23 or 24 each step and end
    // at 352 after the last piece.
    for (int n = 1; n <= kReadPlanBlocks; ++n) values.push_back(ProgressAfterPiece(n));
    EXPECT_EQ(values, (std::vector<int>{24, 47, 71, 94, 118, 141, 164, 188, 211, 235, 258, 281, 305,
                                        328, 352}));
}

TEST(ConnectSteps, FailureLineNamesTheReason) {
    struct Case {
        int detail;
        int index;
        std::u16string reason;
    };
    const Case cases[] = {
        {kConnectNoAnswer, 0, u"设备无应答"},
        {kConnectBusy, 0, u"设备被占用或无访问权限"},
        {kConnectOpenFailed, kInterfaceIndexUsb, u"未找到设备"},
        {kConnectOpenFailed, kInterfaceIndexNetwork, u"网络连接失败"},
        {kConnectOpenFailed, kInterfaceIndexSerial, u"串口无法打开"},
        {kConnectLoginRefused, 0, u"密码错误"},
        {kConnectBadInterface, 7, u"接口选择无效"},
        {kConnectImageUnreadable, 3, u"读取设备设置失败"},
        {kConnectNoMicrophones, 3, u"设备未报告任何话筒"},
        {kConnectTimeLimit, 3, u"连接超时"},
    };
    for (const Case& c : cases) {
        const std::u16string line = ConnectFailureText(c.detail, c.index);
        EXPECT_NE(line.find(c.reason), std::u16string::npos) << c.detail;
        // Each reason must fit on a single line of the window.
        EXPECT_EQ(line.find(u'\n'), std::u16string::npos);
    }
    EXPECT_TRUE(ConnectFailureText(kConnectOk, 0).empty());
    // An unreadable image and a unit reporting no microphones are reported as no answer, while a
    // refused login is reported as itself.
    EXPECT_EQ(ReportedResult(kConnectImageUnreadable), kConnectNoAnswer);
    EXPECT_EQ(ReportedResult(kConnectNoMicrophones), kConnectNoAnswer);
    EXPECT_EQ(ReportedResult(kConnectLoginRefused), kConnectLoginRefused);
}

TEST(ProgressWindows, DotsRunFromTwoToSixAndBackToOne) {
    App();
    QLabel label(QStringLiteral("连接中"));
    DotAnimation dots;
    dots.Start(&label);
    std::vector<int> shown;
    for (int i = 0; i < 8; ++i) {
        dots.Step();
        // The label's length minus the three characters of the prefix is the number of dots. Five
        // steps go from 2 to 6, and the sixth step wraps to 1.
        shown.push_back(static_cast<int>(label.text().size() - 3));
        EXPECT_TRUE(label.text().startsWith(QStringLiteral("连接中")));
    }
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 4, 5, 6, 1, 2, 3}));
}

TEST(ProgressWindows, LogoWindowGivesUpAfterItsLimitAndSwallowsEscape) {
    App();
    CControlFactory factory;
    CLogoDlg window(QString(), false, 300, &factory);
    window.SetResources(Skin());
    ASSERT_TRUE(window.Create());
    window.open();
    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
    // The posted value is applied only when the window's loop runs, hence the wait.
    ASSERT_TRUE(PostProgress(window.Handle(), 188));
    ASSERT_TRUE(WaitFor([&] { return window.Progress() == 188; }));
    // Escape does not close the progress window.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    // Up to 5000 is allowed for the window to reach its own limit and close itself.
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }, 5000));
    EXPECT_EQ(window.result(), kProgressGivenUp);
    // A worker's close that comes after the limit changes nothing.
    EXPECT_TRUE(SkinWindow::PostClose(window.Handle(), 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.result(), kProgressGivenUp);
}

TEST(ProgressWindows, WorkerRequestsAfterTheWindowIsGoneAreHarmless) {
    App();
    auto window = std::make_unique<CLogoDlg>();
    window->SetResources(Skin());
    ASSERT_TRUE(window->Create());
    const WindowHandle handle = window->Handle();
    window.reset();
    // Once the window is destroyed, both posts through its old handle report failure.
    EXPECT_FALSE(PostProgress(handle, 5));
    EXPECT_FALSE(SkinWindow::PostClose(handle, 0));
}

TEST(ProgressWindows, WaitWindowFollowsItsWorker) {
    App();
    CWaitDlg window(QStringLiteral("wait.xml"));
    window.SetResources(Skin());
    ASSERT_TRUE(window.Create(nullptr)) << window.BuildError().toStdString();
    window.open();
    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
    ASSERT_TRUE(PostProgress(window.Handle(), 183));
    ASSERT_TRUE(WaitFor([&] { return window.Progress() == 183; }));
    // Escape leaves the window open while its worker still runs.
    QTest::keyClick(&window, Qt::Key_Escape);  // closing would not stop the transfer
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(SkinWindow::PostClose(window.Handle(), 0));
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    // The result is the code passed to PostClose.
    EXPECT_EQ(window.result(), 0);
}

}  // namespace
}  // namespace q5::test
