/*
 * Builds the shared helpers of the login tests: a temporary state folder published through
 * Q5PANEL_STATE_DIR, an emulated unit whose UDP link runs for the object's lifetime, a settings
 * image with its own microphone records, a timer-driven driver that hands each new login window to
 * a callback, and an application-wide event filter that hooks each progress window's bar on its
 * first show. The driver and the recorder keep QPointer lists so that each window is handled only
 * once. Both act only while an event loop runs.
 */
#include "app/LoginTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/LogoDlg.h"

namespace q5::test {

TempStateFolder::TempStateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q5-login-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside pattern's own buffer, so pattern names the created folder
    // afterwards. On failure only the expectation fails, and path_ keeps the unfilled template.
    const char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
    ::setenv("Q5PANEL_STATE_DIR", path_.c_str(), 1);
}

TempStateFolder::~TempStateFolder() {
    ::unsetenv("Q5PANEL_STATE_DIR");
    // The error_code overload keeps the destructor from throwing when the folder is missing or
    // cannot be fully removed.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

UnitOnUdp::UnitOnUdp(emu::UnitConfig config) : unit(std::move(config)), link(unit) {
    // A start that does not return 0 is reported as a test failure, but the object is still
    // constructed and Stop still runs later.
    EXPECT_EQ(link.Start(), 0);
}

UnitOnUdp::~UnitOnUdp() {
    link.Stop();
}

SettingsImage DistinctImage() {
    SettingsImage image = DefaultImage();
    for (int mic = 0; mic < kMicCount; ++mic) {
        std::array<std::uint8_t, kMicNameSize> name{};
        name[0] = 'T';
        // Mic 0 gets name "T1" and delay 100, and mic 2 gets "T3" and 102. The remaining name
        // bytes stay zero.
        name[1] = static_cast<std::uint8_t>('1' + mic);
        image.SetMicName(mic, name);
        image.SetMicDelay(mic, static_cast<std::uint16_t>(100 + mic));
    }
    return image;
}

LoginWindowDriver::LoginWindowDriver(std::function<void(CLoginDlg&, int)> act)
    : act_(std::move(act)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Scan(); });
    // Scanning every 5 ms lets the callback run soon after a window becomes ready, even inside a
    // modal loop.
    timer_.start(5);
}

void LoginWindowDriver::Scan() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<CLoginDlg*>(widget);
        // Windows that are hidden, not yet initialised or closing are not added to seen_, so a
        // later tick retries them.
        if (window == nullptr || !window->isVisible() || !window->IsInitialised() ||
            window->IsClosing()) {
            continue;
        }
        // A QPointer to a destroyed window reads as null, so a new window created at the same
        // address is not mistaken for a known one.
        const bool known =
            std::any_of(seen_.begin(), seen_.end(),
                        [window](const QPointer<CLoginDlg>& p) { return p == window; });
        if (known) continue;
        seen_.emplace_back(window);
        // The index is the window's position in seen_, so the first window gets 0, the second gets
        // 1, and so on.
        act_(*window, static_cast<int>(seen_.size()) - 1);
    }
}

ProgressRecorder::ProgressRecorder() {
    qApp->installEventFilter(this);
}

ProgressRecorder::~ProgressRecorder() {
    qApp->removeEventFilter(this);
}

bool ProgressRecorder::eventFilter(QObject* watched, QEvent* event) {
    // Every path returns false, so the filter only observes and the Show event still reaches the
    // window.
    if (event->type() != QEvent::Show) return false;
    auto* window = qobject_cast<CLogoDlg*>(watched);
    if (window == nullptr) return false;
    if (std::any_of(hooked_.begin(), hooked_.end(),
                    [window](const QPointer<QObject>& p) { return p == window; })) {
        return false;
    }
    hooked_.emplace_back(window);
    runs_.emplace_back();
    // The lambda captures the run's index rather than a reference into runs_, because later
    // windows append to runs_ and may reallocate it.
    const std::size_t run = runs_.size() - 1;
    // If the window has no LogoProg bar, its run is recorded but stays empty.
    if (auto* bar = window->FindControl<QProgressBar>(QStringLiteral("LogoProg"))) {
        connect(bar, &QProgressBar::valueChanged, this,
                [this, run](int value) { runs_[run].push_back(value); });
    }
    return false;
}

void ClearQuitRequest() {
    // The zero-delay exit fires inside the exec below, so that loop starts and returns at once.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

QLineEdit* PasswordEdit(CLoginDlg& window) {
    return window.FindControl<QLineEdit>(QStringLiteral("LoginPassword"));
}

void Click(CLoginDlg& window, const char* name) {
    auto* button = window.FindControl<QAbstractButton>(QString::fromLatin1(name));
    // In a void function ASSERT_NE returns early on failure, so a missing button is never
    // dereferenced.
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

void TypeInto(QWidget* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, text);
}

}  // namespace q5::test
