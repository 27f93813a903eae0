// q5panel: the control panel of the eight-microphone conference mixer.
//
// Start-up: the main window is constructed (it reads the state file), built from "Main.xml",
// centred and shown; its first "windowinit" runs the login, and the message loop runs until the
// main window closes. Shutdown: destroying the main window stops its workers, closes the
// channel and writes the state file; then the toolkit ends.
#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/LoginSettings.h"
#include "app/MainFrame.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace {

constexpr int kExitUsage = 2;

// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C) end the program like its close button, so
// the state file is written. The handler only writes a byte into a pipe; the UI thread reads it.
int g_signalPipe[2] = {-1, -1};

void OnTerminateSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &byte, 1);
}

bool WatchTerminateSignals(QObject* parent) {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char drain[16];
        while (read(g_signalPipe[0], drain, sizeof drain) > 0) {
        }
        // Ends every running loop, modal ones included; main then destroys the main window,
        // which stops the workers, closes the channel and saves the state file.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
    return true;
}
constexpr std::uint8_t kNetworkInterfaceIndex = 3;
constexpr std::string_view kDemoNetworkEq = "--demo-network=";

void PrintVersion() {
    std::printf("q5panel %s\n", q5::ToUtf8(q5::kVersionText).c_str());
}

void PrintHelp() {
    std::printf(
        "Usage: q5panel [options]\n"
        "\n"
        "The control panel of the eight-microphone conference mixer. It asks for the unit's\n"
        "password, connects (USB, simulated unit, network or serial port, as chosen in the login\n"
        "window), reads the unit's settings and shows them.\n"
        "\n"
        "Options:\n"
        "  --demo-network HOST:PORT  preset the network link to the unit (or to q5unit-emu) at\n"
        "                            this IPv4 address and UDP port; the choice is kept\n"
        "  --version                 print the version and exit\n"
        "  --help                    print this help and exit\n"
        "\n"
        "Files:\n"
        "  state file  %s\n"
        "              the last settings image and the login settings; kept in\n"
        "              $XDG_CONFIG_HOME/q5panel (~/.config/q5panel), or beside the program\n"
        "              when a \"Skin\" folder or the state file is there and the folder is\n"
        "              writable and not a system folder; Q5PANEL_STATE_DIR names another\n"
        "              folder\n"
        "  skin        %s\n"
        "              layouts and images: \"Skin\" beside the program, else\n"
        "              ../share/q5panel/Skin from the program's folder, else the installed one\n",
        q5::StateFile(q5::kStateFileName).string().c_str(), q5::SkinFolder().string().c_str());
}

struct NetworkTarget {
    std::array<std::uint8_t, 4> address{};
    std::uint16_t port = 0;
};

// "a.b.c.d:port" (or "localhost:port"); nothing when it is not one.
std::optional<NetworkTarget> ParseNetworkTarget(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string host(text.substr(0, colon));
    const std::string port(text.substr(colon + 1));
    if (host == "localhost") host = "127.0.0.1";
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return std::nullopt;
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long number = std::stoul(port);
    if (number == 0 || number > 65535) return std::nullopt;
    NetworkTarget target;
    std::memcpy(target.address.data(), &address.s_addr, 4);  // network order: a first
    target.port = static_cast<std::uint16_t>(number);
    return target;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so they work without a display.
    std::optional<NetworkTarget> demo;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
        if (arg == "--version") {
            PrintVersion();
            return 0;
        }
        std::string_view value;
        if (arg == "--demo-network" && i + 1 < argc) {
            value = argv[++i];
        } else if (arg.starts_with(kDemoNetworkEq)) {
            value = arg.substr(kDemoNetworkEq.size());
        } else {
            continue;  // the toolkit's own options; anything else is refused below
        }
        demo = ParseNetworkTarget(value);
        if (!demo) {
            std::fprintf(stderr, "q5panel: --demo-network wants HOST:PORT with an IPv4 HOST\n");
            return kExitUsage;
        }
    }

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.q5panel.Q5Panel"));
    QCoreApplication::setApplicationName(QStringLiteral("q5panel"));
    // The program ends when its main window closes, not when the last window is hidden (the
    // main window is hidden while the login runs).
    QApplication::setQuitOnLastWindowClosed(false);

    // What the toolkit did not take must be ours.
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--demo-network")) {
            ++i;
        } else if (!args[i].startsWith(QLatin1String(kDemoNetworkEq.data()))) {
            std::fprintf(stderr, "q5panel: unknown option %s (see --help)\n",
                         args[i].toLocal8Bit().constData());
            return kExitUsage;
        }
    }

    WatchTerminateSignals(&app);
    auto frame = std::make_unique<q5::MainFrame>();
    if (demo) {
        q5::StateBlock& state = frame->State();
        state.interfaceIndex = kNetworkInterfaceIndex;
        state.netAddress = demo->address;
        state.SetNetPort(demo->port);
        // In with the emulated unit's login code, without a stop at the login window.
        state.rememberPassword = 1;
        state.autoLogin = 1;
        state.SetPassword(q5::kDemoLoginCode);
    }
    if (!frame->Create()) {
        std::fprintf(stderr, "q5panel: the skin layout Main.xml could not be built from %s: %s\n",
                     q5::SkinFolder().string().c_str(),
                     frame->BuildError().toLocal8Bit().constData());
        return 1;
    }
    QObject::connect(frame.get(), &QDialog::finished, &app, [] { QCoreApplication::exit(0); });
    frame->move(0, 0);
    frame->resize(1024, 550);
    frame->CenterWindow();
    frame->show();
    app.exec();
    frame.reset();
    return 0;
}
