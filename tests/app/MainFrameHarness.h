// The main window against the emulated unit over real UDP on loopback.
//
// The fixture builds MainFrame from the source tree's skin (never shown, so no login window
// opens), connects its channel with the network link to an in-process emulated unit, reads the
// unit's image in the 15 pieces the connect step reads, and fills the controls (RefreshAll).
// Message boxes go to a recorder that answers with nextAnswer.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "app/widgets/CListControlMicUI.h"
#include "app/widgets/CListMicUI.h"
#include "protocol/Commands.h"
#include "support/WireFrame.h"
#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/UdpLink.h"
#include "ui/Controls.h"
#include "ui/SkinResources.h"
#include "ui/UiTestSupport.h"

namespace q5::test {

using Bytes = std::vector<std::uint8_t>;

struct MessageCall {
    QString text;
    QString caption;
    MessageButtons buttons;
    MessageIcon icon;
};

// A state folder of its own for each test, removed afterwards.
class TempStateFolder {
public:
    TempStateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "q5app-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        setenv("Q5PANEL_STATE_DIR", path_.c_str(), 1);
    }
    ~TempStateFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        unsetenv("Q5PANEL_STATE_DIR");
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

class MainFrameHarness : public ::testing::Test {
public:
    // The unit's memory when the test starts.
    virtual SettingsImage StartImage() const { return DefaultImage(); }

    void SetUp() override {
        App();
        unit_.SetMemory(StartImage());
        ASSERT_EQ(link_.Start(), 0);
        frame_ = std::make_unique<MainFrame>();
        frame_->SetResources(std::make_shared<SkinResources>(SourceSkinFolder()));
        ASSERT_TRUE(frame_->Create()) << frame_->BuildError().toStdString();
        frame_->SetMessageBoxHook([this](const QString& text, const QString& caption,
                                         MessageButtons buttons, MessageIcon icon) {
            boxes_.push_back({text, caption, buttons, icon});
            return nextAnswer_;
        });
        frame_->InitControls();
        ASSERT_NE(frame_->MicList(), nullptr);
        ASSERT_NE(frame_->MicStrips(), nullptr);
        ConnectAndRead();
        frame_->RefreshAll();
        frame_->ShowConnectionState(1);
        unit_.Trace().Clear();
    }

    void TearDown() override {
        frame_.reset();
        link_.Stop();
    }

    void ConnectAndRead() {
        CCommCmdAll& channel = frame_->Channel();
        channel.SetNetworkAddress({127, 0, 0, 1}, static_cast<std::uint16_t>(link_.Port()));
        std::uint8_t out[2048] = {};
        ASSERT_EQ(channel.Connect(u"TCP", u"123456", out, sizeof out, frame_->Handle()),
                  kConnectOk);
        for (const ImageBlock& block : MakeReadPlan()) {
            std::uint8_t frame[kQueuedFrameMax];
            const int length = BuildReadBlock(frame, block.offset, block.count);
            std::uint8_t reply[kParsedFrameMax];
            int size = 0;
            ASSERT_EQ(channel.SendFrame(frame, length, reply, &size, -1, true), block.replySize);
            ASSERT_TRUE(
                ExtractReadReply(reply, size, block.count, frame_->Image().data() + block.offset));
        }
    }

    // --- Controls ---
    template <class T = QWidget>
    T* Control(const QString& name) const {
        T* control = FindControl<T>(frame_->Root(), name);
        EXPECT_NE(control, nullptr) << name.toStdString();
        return control;
    }
    static QString Mic(const char* prefix, int mic) {
        return QString::asprintf("%s%02d", prefix, mic);
    }
    // An operator's slider move (the toolkit tells it apart from the program's setValue).
    void MoveSlider(const QString& name, int value) {
        QSlider* slider = Control<QSlider>(name);
        ASSERT_NE(slider, nullptr);
        slider->setSliderPosition(value);
    }
    // Buttons, options and check boxes click; clickable labels take a mouse click.
    void Click(const QString& name) {
        QWidget* control = Control(name);
        ASSERT_NE(control, nullptr);
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->click();
        } else {
            QTest::mouseClick(control, Qt::LeftButton);
        }
    }
    void Choose(const QString& comboName, int index) {
        QComboBox* combo = Control<QComboBox>(comboName);
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(index);
    }
    QString Text(const QString& name) const { return GetText(Control(name)); }
    bool Selected(const QString& name) const { return IsSelected(Control(name)); }
    int SliderValue(const QString& name) const {
        QSlider* slider = Control<QSlider>(name);
        return slider != nullptr ? slider->value() : -1;
    }
    int ComboIndex(const QString& name) const {
        QComboBox* combo = Control<QComboBox>(name);
        return combo != nullptr ? combo->currentIndex() : -2;
    }
    void Notify(QWidget* sender, const QString& type, std::intptr_t wParam = 0, QPoint point = {}) {
        frame_->Manager().SendNotify(sender, type, wParam, 0, point);
    }

    // --- What the unit received ---
    // Payloads (command code first) of the frames received since the trace was cleared,
    // leaving out status polls.
    std::vector<Bytes> Received() const {
        std::vector<Bytes> out;
        for (const auto& e : unit_.Trace().Entries()) {
            if (e.direction != emu::TraceDirection::kReceived || e.bytes.size() < 4) continue;
            if (e.bytes[2] == cmd::kStatus) continue;
            out.emplace_back(e.bytes.begin() + 2, e.bytes.end() - 1);
        }
        return out;
    }
    int ReceivedCount(std::uint8_t code) const {
        int n = 0;
        for (const Bytes& p : Received()) n += p[0] == code ? 1 : 0;
        return n;
    }
    std::uint8_t UnitByte(std::size_t offset) const { return unit_.Memory()[offset]; }
    std::uint8_t ImageByte(std::size_t offset) const { return frame_->Image()[offset]; }

    // Runs the event loop (posted messages from the channel) until cond holds.
    static bool Until(const std::function<bool()>& cond, int timeoutMs = 10000) {
        return WaitFor(cond, timeoutMs);
    }

    mutable emu::EmulatedUnit unit_;
    emu::UdpLink link_{unit_};
    TempStateFolder stateFolder_;
    std::unique_ptr<MainFrame> frame_;
    std::vector<MessageCall> boxes_;
    int nextAnswer_ = kMessageOk;
};

}  // namespace q5::test
