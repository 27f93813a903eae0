// Shared pieces of the UI tests: the application object, the skin folder of the source tree,
// a window that loads any layout, and a notification recorder.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <vector>

#include "app/widgets/ControlFactory.h"
#include "ui/CWinImpComm.h"
#include "ui/Notification.h"

namespace q5::test {

// The one QApplication of the test program (offscreen unless the environment says otherwise).
QApplication& App();

// "Skin" of the source tree.
QString SourceSkinFolder();

// Runs the event loop until cond() holds or timeoutMs passed; returns cond().
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 5000);

// Delivers everything posted so far (queued notifications, posted messages, deferred layouts).
void DeliverPostedEvents();

struct Recorded {
    QString type;
    QString sender;
    std::intptr_t wParam;
};

// A window built from any layout of the skin, recording every notification it receives.
class LayoutWindow : public CWinImpComm {
public:
    explicit LayoutWindow(QString file, IControlFactory* factory = nullptr,
                          QString folder = SourceSkinFolder());

    void Notify(Notification& msg) override;

    std::vector<Recorded> received;
    std::function<void(Notification&)> onNotify;

    int Count(const QString& type, const QString& sender = {}) const;
    QString GetSkinFileForTest() const { return file_; }
    void Clear() { received.clear(); }
    bool initialised = false;

protected:
    QString GetSkinFile() const override { return file_; }
    QString GetSkinFolder() const override { return folder_; }

private:
    QString file_;
    QString folder_;
};

}  // namespace q5::test
