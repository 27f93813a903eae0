// What the login tests share: a state folder of their own, the emulated unit on loopback UDP,
// a driver that acts on each login window once it is up, and a recorder of the values each
// connect progress window shows.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/LoginDlg.h"
#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/UdpLink.h"

class QProgressBar;

QT_BEGIN_NAMESPACE
// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace q5::test {

// A fresh folder for "CfgDat.dat", named by Q5PANEL_STATE_DIR while the object lives.
class TempStateFolder {
public:
    TempStateFolder();
    ~TempStateFolder();
    TempStateFolder(const TempStateFolder&) = delete;
    TempStateFolder& operator=(const TempStateFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The emulated unit answering on a UDP port of 127.0.0.1.
struct UnitOnUdp {
    explicit UnitOnUdp(emu::UnitConfig config = {});
    ~UnitOnUdp();
    std::uint16_t Port() const { return static_cast<std::uint16_t>(link.Port()); }

    emu::EmulatedUnit unit;
    emu::UdpLink link;
};

// A settings image that differs from the default one in every microphone record, so a read
// that fell back to defaults shows.
SettingsImage DistinctImage();

// Calls act(window, n) once for the n-th login window (n from 0) after it has handled its
// "windowinit"; polls the top-level windows every few milliseconds while the event loop runs
// (also inside the windows' modal loops).
class LoginWindowDriver : public QObject {
public:
    explicit LoginWindowDriver(std::function<void(CLoginDlg&, int)> act);
    int Seen() const { return static_cast<int>(seen_.size()); }

private:
    void Scan();

    std::function<void(CLoginDlg&, int)> act_;
    std::vector<QPointer<CLoginDlg>> seen_;
    QTimer timer_;
};

// Records, per connect progress window, every value its bar takes. The bar is hooked when the
// window is first shown, before its modal loop delivers any posted progress.
class ProgressRecorder : public QObject {
public:
    ProgressRecorder();
    ~ProgressRecorder() override;
    const std::vector<std::vector<int>>& Runs() const { return runs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPointer<QObject>> hooked_;
    std::vector<std::vector<int>> runs_;
};

// QCoreApplication::exit (the program's end) makes every later event loop of the thread return
// at once, modal windows included, until the application's own loop has run. A test that saw
// the program end calls this before the next one opens a window.
void ClearQuitRequest();

// Widgets of a login window by name.
QLineEdit* PasswordEdit(CLoginDlg& window);
void Click(CLoginDlg& window, const char* name);
void TypeInto(QWidget* edit, const QString& text);

}  // namespace q5::test
