// From a status report to the repaint of the microphone button that shows it.
//
// The main window logs in as the program does (its first show runs the login, which logs in by
// itself) to an emulated unit on loopback UDP in the same process, offscreen unless the
// environment names another platform. Then, over and over, microphone 1 starts or stops speaking
// on the unit and the unit sends its status report at once; the bench times, from the moment the
// report is handed to the unit's link:
//   state:  until the microphone button holds the new status (the report handler has run);
//   paint:  until the button has been painted with it.
//
// Usage: panel_repaint_bench [reports (default 300)]
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/LoginSettings.h"
#include "app/MainFrame.h"
#include "app/widgets/CButtonMicUI.h"
#include "app/widgets/CListMicUI.h"
#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/UdpLink.h"
#include "ui/SkinResources.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Notes when the button is first painted with the status it is waiting for.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(q5::CButtonMicUI* button) : button_(button) {
        button->installEventFilter(this);
    }
    void Expect(int status) {
        expected_ = status;
        shownAt = {};
    }
    Clock::time_point shownAt{};

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && shownAt == Clock::time_point{} &&
            button_->GetState() == expected_) {
            shownAt = Clock::now();
        }
        return false;
    }

private:
    q5::CButtonMicUI* button_;
    int expected_ = -1;
};

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int reports = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string folder = (std::filesystem::temp_directory_path() / "q5bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 1;
    setenv("Q5PANEL_STATE_DIR", folder.c_str(), 1);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    q5::emu::EmulatedUnit unit;
    q5::emu::UdpLink link(unit);
    if (link.Start() != 0) return 1;

    int result = 0;
    {
        q5::MainFrame frame;
        frame.SetResources(std::make_shared<q5::SkinResources>(QStringLiteral(Q5_SOURCE_SKIN)));
        q5::StateBlock& state = frame.State();
        state.interfaceIndex = q5::kInterfaceIndexNetwork;
        state.netAddress = {127, 0, 0, 1};
        state.SetNetPort(static_cast<std::uint16_t>(link.Port()));
        state.rememberPassword = 1;
        state.autoLogin = 1;
        state.SetPassword(q5::kDemoLoginCode);
        if (!frame.Create()) {
            std::fprintf(stderr, "panel_repaint_bench: no main window from %s\n", Q5_SOURCE_SKIN);
            return 1;
        }
        frame.resize(1024, 550);
        frame.show();
        if (!RunUntil([&] { return frame.IsConnected() && frame.isVisible(); }, 30000)) {
            std::fprintf(stderr, "panel_repaint_bench: the panel did not connect\n");
            return 1;
        }
        q5::CButtonMicUI* button = frame.MicList() ? frame.MicList()->Button(0) : nullptr;
        if (button == nullptr) return 1;
        PaintWatch watch(button);
        RunUntil([] { return false; }, 500);  // first paints and the calendar settle

        std::vector<double> toState;
        std::vector<double> toPaint;
        for (int i = 0; i < reports; ++i) {
            if (i % 2 == 0) {
                unit.RequestToSpeak(0);
            } else {
                unit.StopSpeaking(0);
            }
            const int expected = unit.Statuses()[0] & q5::kStatusMask;
            watch.Expect(expected);
            const auto sent = Clock::now();
            unit.BroadcastStatusReport();
            Clock::time_point stateAt{};
            const bool shown = RunUntil(
                [&] {
                    if (stateAt == Clock::time_point{} && button->GetState() == expected) {
                        stateAt = Clock::now();
                    }
                    return watch.shownAt != Clock::time_point{};
                },
                5000);
            if (!shown) {
                std::fprintf(stderr, "panel_repaint_bench: report %d was not shown\n", i);
                result = 1;
                break;
            }
            // Seen at the latest when its paint is.
            if (stateAt == Clock::time_point{} || stateAt > watch.shownAt) stateAt = watch.shownAt;
            toState.push_back(Ms(stateAt - sent));
            toPaint.push_back(Ms(watch.shownAt - sent));
        }
        std::printf("status report to repaint of the microphone button (%zu reports, %s)\n",
                    toPaint.size(), qPrintable(QGuiApplication::platformName()));
        std::printf("  to the new state   median %.3f ms  p95 %.3f ms  max %.3f ms\n",
                    Percentile(toState, 0.5), Percentile(toState, 0.95), Percentile(toState, 1.0));
        std::printf("  to the repaint     median %.3f ms  p95 %.3f ms  max %.3f ms\n",
                    Percentile(toPaint, 0.5), Percentile(toPaint, 0.95), Percentile(toPaint, 1.0));
        frame.Channel().Disconnect();
    }
    link.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
