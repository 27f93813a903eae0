// q5unit-emu: the emulated unit as a program. See EmuUsage() or --help.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "protocol/SettingsImage.h"
#include "tools/emu/EmuOptions.h"
#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/FrontPanelActivity.h"
#include "tools/emu/PeriodicTask.h"
#include "tools/emu/PtyLink.h"
#include "tools/emu/UdpLink.h"

namespace {

using namespace q5;
using namespace q5::emu;

// Exit statuses of the emulator: 2 is returned only by main when the options cannot be parsed, 1
// when Run cannot load the settings file or open a link.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

std::mutex gErrMutex;  // one line at a time on stderr from several threads

void ErrLine(const std::string& line) {
    std::lock_guard lock(gErrMutex);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void OutLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Builds the unit from the options, starts the requested links and background tasks, then blocks
// until SIGINT or SIGTERM. Standard output receives "udp ENDPOINT", "pty PATH", optionally
// "pty-link PATH", and finally "ready", so a launching script can learn where to connect.
int Run(const EmuOptions& o) {
    UnitConfig config;
    config.loginCode = o.loginCode;
    config.notice = o.notice;
    config.resetQuietMs = o.resetQuietMs;
    if (!o.loadFile.empty()) {
        std::string error;
        if (!LoadUnitSettingsFile(o.loadFile, config.memory, error)) {
            ErrLine("q5unit-emu: " + error);
            return kExitFailure;
        }
    }

    // The threads started below inherit this mask; only sigwait takes the signals.
    sigset_t stopSignals;
    // The mask has to be set before the unit and links exist, because their threads copy the mask
    // at creation; a thread created earlier could take the signal itself.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    EmulatedUnit unit(config);
    if (o.trace) unit.Trace().SetPrinter(ErrLine);

    std::unique_ptr<UdpLink> udp;
    std::unique_ptr<PtyLink> pty;
    if (o.udp) {
        UdpLinkConfig c;
        c.address = o.udpAddress;
        c.port = o.udpPort;
        c.faults = o.faults;
        c.faultSeed = o.seed;
        udp = std::make_unique<UdpLink>(unit, c);
        // Start() returns 0 or a negative errno, so -rc is the positive errno that strerror
        // expects.
        if (int rc = udp->Start(); rc != 0) {
            ErrLine("q5unit-emu: cannot serve UDP on " + o.udpAddress + ":" +
                    std::to_string(o.udpPort) + ": " + std::strerror(-rc));
            return kExitFailure;
        }
        OutLine("udp " + udp->Endpoint());
    }
    if (o.pty) {
        PtyLinkConfig c;
        c.pace = o.pace;
        c.baud = o.baud;
        c.symlinkPath = o.ptyLink;
        c.faults = o.faults;
        // The PTY link gets its own fault seed, one above the UDP link's, so the two links are not
        // seeded alike.
        c.faultSeed = o.seed + 1;
        pty = std::make_unique<PtyLink>(unit, c);
        if (int rc = pty->Start(); rc != 0) {
            ErrLine(std::string("q5unit-emu: cannot open a pseudo-terminal: ") +
                    std::strerror(-rc));
            return kExitFailure;
        }
        OutLine("pty " + pty->Path());
        if (!o.ptyLink.empty()) OutLine("pty-link " + o.ptyLink);
    }

    // The object is constructed even when activity is off, since Stop() below is called
    // unconditionally.
    FrontPanelActivity activity(unit, o.seed);
    if (o.activity) {
        FrontPanelActivity::Observer observer;
        if (o.trace) observer = [](const std::string& what) { ErrLine("          " + what); };
        activity.Start(o.activityPeriodMs, observer);
    }
    PeriodicTask reports;
    if (o.reportEveryMs > 0) {
        // The period is given as a callable returning the interval, here always the fixed
        // o.reportEveryMs.
        reports.Start([ms = o.reportEveryMs] { return std::chrono::milliseconds(ms); },
                      [&unit] { unit.BroadcastStatusReport(); });
    }
    // "ready" is printed only after every requested link started successfully; any failure above
    // returned kExitFailure first.
    OutLine("ready");

    int signal = 0;
    // Only SIGINT or SIGTERM can end this wait, as they are the only signals in the set; the
    // message below relies on that.
    sigwait(&stopSignals, &signal);

    // The tasks that act on the unit stop before the links that carry its frames.
    activity.Stop();
    reports.Stop();
    if (pty) pty->Stop();
    if (udp) udp->Stop();
    ErrLine(std::string("q5unit-emu: stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Options may come from environment variables; the lambda hands ParseEmuOptions a getenv
    // lookup, which tests can replace.
    ParseResult parsed = ParseEmuOptions(args, [](const char* name) { return std::getenv(name); });
    if (!parsed.ok) {
        std::fprintf(stderr, "q5unit-emu: %s\nTry 'q5unit-emu --help'.\n", parsed.error.c_str());
        return kExitUsage;
    }
    if (parsed.options.help) {
        std::fputs(EmuUsage().c_str(), stdout);
        return kExitOk;
    }
    return Run(parsed.options);
}
