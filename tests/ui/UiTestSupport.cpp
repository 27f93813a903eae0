/*
 * Sets up the UI tests: one QApplication, created on first use and defaulting to the offscreen
 * platform, the skin folder taken from Q5_SOURCE_DIR or else the source tree path fixed at build
 * time, and helpers that run the event loop. LayoutWindow records each notification as type,
 * sender object name and wParam, then calls the test's hook, then the base class.
 */
#include "UiTestSupport.h"

#include <QCoreApplication>
#include <QThread>

namespace q5::test {

QApplication& App() {
    static int argc = 1;
    static char name[] = "q5-ui-tests";
    static char* argv[] = {name, nullptr};
    // The platform has to be chosen before the QApplication is constructed; a value already in the
    // environment is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built once and never deleted. argc and argv are static because QApplication keeps referring
    // to them after construction.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

QString SourceSkinFolder() {
    QString top = qEnvironmentVariable("Q5_SOURCE_DIR");
    if (top.isEmpty()) top = QStringLiteral(Q5_SOURCE_TREE);
    return top + QStringLiteral("/Skin");
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        // One last check after the deadline, so a condition that became true during the final pass
        // still counts as met.
        if (clock.elapsed() > timeoutMs) return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::yieldCurrentThread();
    }
    return true;
}

void DeliverPostedEvents() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

LayoutWindow::LayoutWindow(QString file, IControlFactory* factory, QString folder)
    : CWinImpComm(factory), file_(std::move(file)), folder_(std::move(folder)) {}

void LayoutWindow::Notify(Notification& msg) {
    if (msg.type == notify::kWindowInit) initialised = true;
    received.push_back(
        {msg.type, msg.sender != nullptr ? msg.sender->objectName() : QString(), msg.wParam});
    if (onNotify) onNotify(msg);
    CWinImpComm::Notify(msg);
}

int LayoutWindow::Count(const QString& type, const QString& sender) const {
    int n = 0;
    for (const Recorded& r : received) {
        if (r.type == type && (sender.isEmpty() || r.sender == sender)) ++n;
    }
    return n;
}

}  // namespace q5::test

// Under LeakSanitizer: fontconfig keeps caches for the life of the process that it never frees;
// they are not the program's leaks.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
