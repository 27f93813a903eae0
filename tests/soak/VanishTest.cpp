// The unit goes away (its UDP port or its serial line closes, as a unit switched off or
// unplugged) while the panel reads it at connect time, while a settings file is being written
// into it, and while the panel sits connected and idle. Within 5 s the operator must have a
// usable panel again (the login window, or the disconnected indicator), and the state file must
// stay whole: never half written, and never holding a half-read image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/LoginSettings.h"
#include "app/LoginTestSupport.h"
#include "app/MainFrame.h"
#include "app/core/StateFile.h"
#include "platform/CodePage.h"
#include "soak/SoakSupport.h"
#include "tools/emu/PtyLink.h"
#include "tools/emu/UdpLink.h"
#include "ui/SkinResources.h"
#include "ui/UiTestSupport.h"

namespace q5::test {
namespace {

constexpr double kUsableWithinMs = 5000;
// How long a test watches for the panel to become usable before it calls it a failure.
constexpr int kWatchMs = 15000;

enum class Link { kUdp, kPty };

std::string LinkName(const ::testing::TestParamInfo<Link>& info) {
    return info.param == Link::kUdp ? "Udp" : "Pty";
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records when something happens first, from any thread.
class Moment {
public:
    void Mark() {
        std::lock_guard lock(mutex_);
        if (!at_) at_ = SteadyClock::now();
    }
    bool Marked() const {
        std::lock_guard lock(mutex_);
        return at_.has_value();
    }
    double MsAfter(const Moment& earlier) const {
        std::lock_guard lock(mutex_);
        return at_ && earlier.Marked() ? MsBetween(*earlier.At(), *at_) : 1e9;
    }

private:
    std::optional<SteadyClock::time_point> At() const {
        std::lock_guard lock(mutex_);
        return at_;
    }
    mutable std::mutex mutex_;
    std::optional<SteadyClock::time_point> at_;
};

class UnitVanishes : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override {
        App();
        unit_ = std::make_unique<emu::EmulatedUnit>(emu::UnitConfig{.memory = DistinctImage()});
        if (GetParam() == Link::kUdp) {
            auto udp = std::make_unique<emu::UdpLink>(*unit_);
            ASSERT_EQ(udp->Start(), 0);
            port_ = static_cast<std::uint16_t>(udp->Port());
            link_ = std::move(udp);
        } else {
            emu::PtyLinkConfig line;
            line.pace = false;
            auto pty = std::make_unique<emu::PtyLink>(*unit_, line);
            ASSERT_EQ(pty->Start(), 0);
            path_ = pty->Path();
            link_ = std::move(pty);
        }
        frame_ = std::make_unique<MainFrame>();
        frame_->SetResources(std::make_shared<SkinResources>(SourceSkinFolder()));
        ASSERT_TRUE(frame_->Create()) << frame_->BuildError().toStdString();
        frame_->InitControls();
        frame_->SetMessageBoxHook(
            [this](const QString& text, const QString&, MessageButtons, MessageIcon) {
                messages_.push_back(text);
                // The transfer's outcome; the warning before it does not count.
                if (text == QStringLiteral("执行失败！") || text == QStringLiteral("执行成功！")) {
                    outcomeShown_.Mark();
                }
                return kMessageOk;
            });
        // The first login window logs in by itself; a later one is the operator's.
        frame_->GetLoginOptions().controlKeyHeld = [this] { return controlAsked_++ > 0; };
        StateBlock& state = frame_->State();
        state.rememberPassword = 1;
        state.autoLogin = 1;
        state.SetPassword(kDemoLoginCode);
        if (GetParam() == Link::kUdp) {
            state.interfaceIndex = kInterfaceIndexNetwork;
            state.netAddress = {127, 0, 0, 1};
            state.SetNetPort(port_);
        } else {
            state.interfaceIndex = kInterfaceIndexSerial;
            ASSERT_TRUE(state.SetSerialPort(FromUtf8(path_)));
        }
        stateFile_ = folder_.Path() / kStateFileName;
        fileBefore_ = ReadFile(stateFile_);
        ASSERT_EQ(fileBefore_.size(), kStateFileSize);
        // The moment the link closes, seen from outside the panel.
        watcher_ = std::thread([this] {
            while (!stopWatching_) {
                if (link_->Vanished()) {
                    vanished_.Mark();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    void TearDown() override {
        stopWatching_ = true;
        if (watcher_.joinable()) watcher_.join();
        if (frame_ != nullptr) frame_->Channel().Disconnect();
        frame_.reset();
        if (link_ != nullptr) link_->Stop();
    }

    // Logs in through the login window (automatic login) and reads the unit.
    void Connect() {
        // A login window that names a failure means the connect failed: give up there.
        LoginWindowDriver driver([](CLoginDlg& window, int) {
            if (!window.FailureLine().isEmpty()) Click(window, "btn_return");
        });
        ASSERT_EQ(frame_->DoLogin(), kLoginConnected);
        ASSERT_EQ(frame_->Image(), unit_->Memory());
        frame_->RefreshAll();
        frame_->ShowConnectionState(1);
    }

    // The link closes once it has received this many more frames.
    void VanishAfterFrames(int frames) {
        emu::FaultSettings faults;
        faults.vanishAfter = static_cast<int>(link_->FramesReceived()) + frames;
        link_->Faults().Set(faults);
    }

    // What the operator can use: a login window, or the main window saying "disconnected".
    bool Usable() const {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* login = qobject_cast<CLoginDlg*>(widget);
            if (login != nullptr && login->isVisible() && !login->IsClosing()) return true;
        }
        const QWidget* off = frame_->FindControl<QWidget>(QStringLiteral("disconnect_main"));
        return off != nullptr && !off->isHidden() && !frame_->IsConnected();
    }

    // The file on disk is the one from before; after the panel has gone it holds `image` and
    // loads without repair.
    void ExpectStateFileWhole(const SettingsImage& image) {
        EXPECT_EQ(ReadFile(stateFile_), fileBefore_) << "written while the unit went away";
        frame_.reset();
        const std::vector<std::uint8_t> after = ReadFile(stateFile_);
        ASSERT_EQ(after.size(), kStateFileSize);
        StateBlock loaded{};
        EXPECT_EQ(LoadStateFile(folder_.Path(), loaded), kStateLoaded);
        EXPECT_EQ(loaded.image, image);
        EXPECT_TRUE(
            std::equal(image.data(), image.data() + kImageSize, after.data() + state::kImage));
    }

    TempStateFolder folder_;
    std::unique_ptr<emu::EmulatedUnit> unit_;
    std::unique_ptr<emu::UnitLink> link_;
    std::uint16_t port_ = 0;
    std::string path_;
    std::unique_ptr<MainFrame> frame_;
    std::filesystem::path stateFile_;
    std::vector<std::uint8_t> fileBefore_;
    std::vector<QString> messages_;
    int controlAsked_ = 0;
    Moment vanished_;
    Moment outcomeShown_;
    std::atomic<bool> stopWatching_{false};
    std::thread watcher_;
};

// Identify, login (network only), then four of the 15 pieces: the fifth read finds no unit.
TEST_P(UnitVanishes, DuringTheConnectReadTheLoginWindowReturns) {
    const SettingsImage before = frame_->Image();
    VanishAfterFrames(GetParam() == Link::kUdp ? 6 : 5);
    Moment loginAgain;
    LoginWindowDriver driver([&](CLoginDlg& window, int) {
        // The first window logs in by itself, mostly before it is seen; the one after a failed
        // connect names the failure.
        if (window.FailureLine().isEmpty()) return;
        loginAgain.Mark();
        Click(window, "btn_return");
    });
    EXPECT_EQ(frame_->DoLogin(), kLoginGivenUp);
    ASSERT_TRUE(vanished_.Marked());
    ASSERT_TRUE(loginAgain.Marked());
    const double ms = loginAgain.MsAfter(vanished_);
    std::printf("vanish during the connect read (%s): login window again after %.0f ms\n",
                GetParam() == Link::kUdp ? "udp" : "pty", ms);
    EXPECT_LT(ms, kUsableWithinMs);
    EXPECT_EQ(frame_->Image(), before) << "a half-read image replaced the panel's";
    ExpectStateFileWhole(before);
}

// Four of the twelve blocks are written; the fifth finds no unit. The transfer reports its
// failure and the program restarts into its login window.
TEST_P(UnitVanishes, DuringASettingsFileTransferTheFailureIsShown) {
    Connect();
    if (HasFatalFailure()) return;
    const SettingsImage image = frame_->Image();
    const std::filesystem::path file = folder_.Path() / "other.q5dat";
    {
        SettingsImage other = DefaultImage();
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(other.data()), kImageSize);
    }
    frame_->SetFileDialogHook([&](FileDialogKind, const QString&, const QString&) {
        return QString::fromStdString(file.string());
    });
    Moment restarted;
    frame_->SetRestartHook([&] { restarted.Mark(); });
    VanishAfterFrames(4);
    messages_.clear();
    frame_->OnLoadSettingsFile();
    // The watcher looks every millisecond; over the pty the panel may be quicker than that.
    ASSERT_TRUE(WaitFor([&] { return vanished_.Marked(); }, 5000));
    ASSERT_TRUE(restarted.Marked());
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), QStringLiteral("执行失败！"));
    const double ms = outcomeShown_.MsAfter(vanished_);
    std::printf("vanish during a settings transfer (%s): failure shown after %.0f ms\n",
                GetParam() == Link::kUdp ? "udp" : "pty", ms);
    EXPECT_LT(ms, kUsableWithinMs);
    ExpectStateFileWhole(image);
}

// Connected and idle, polled every 2 s: the panel must notice that the unit has gone.
TEST_P(UnitVanishes, WhileIdleThePanelSaysDisconnected) {
    Connect();
    if (HasFatalFailure()) return;
    const SettingsImage image = frame_->Image();
    link_->Vanish();
    ASSERT_TRUE(WaitFor([&] { return vanished_.Marked(); }, 5000));
    Moment usable;
    WaitFor(
        [&] {
            if (Usable()) usable.Mark();
            return usable.Marked();
        },
        kWatchMs);
    ASSERT_TRUE(usable.Marked()) << "still 'connected' " << kWatchMs << " ms after the unit went";
    const double ms = usable.MsAfter(vanished_);
    std::printf("vanish while idle (%s): disconnected shown after %.0f ms\n",
                GetParam() == Link::kUdp ? "udp" : "pty", ms);
    EXPECT_LT(ms, kUsableWithinMs);
    ExpectStateFileWhole(image);
}

INSTANTIATE_TEST_SUITE_P(Links, UnitVanishes, ::testing::Values(Link::kUdp, Link::kPty), LinkName);

}  // namespace
}  // namespace q5::test
