// q5ctl: the command line, the terminal and the signals around the library in Q5ctl.h.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tools/q5ctl/LoginPrompt.h"
#include "tools/q5ctl/Q5ctl.h"

namespace {

constexpr int kProgressWidth = 30;

using q5::ctl::WriteAllText;

class StandardOutput final : public q5::ctl::CtlOutput {
public:
    StandardOutput() : progressShown_(::isatty(STDERR_FILENO) == 1) {}

    void Line(std::string_view line) override {
        WriteAllText(STDOUT_FILENO, std::string(line) + "\n");
    }
    void Error(std::string_view line) override {
        EndProgressLine();
        WriteAllText(STDERR_FILENO, "q5ctl: " + std::string(line) + "\n");
    }
    // A bar on a terminal only; in a pipe or a log it would only be noise.
    void Progress(std::string_view what, int done, int total) override {
        if (!progressShown_ || total <= 0) return;
        const int filled = done * kProgressWidth / total;
        std::string bar = "\r" + std::string(what) + " [" + std::string(filled, '#') +
                          std::string(kProgressWidth - filled, ' ') + "] " + std::to_string(done) +
                          "/" + std::to_string(total);
        barOpen_ = done < total;
        if (!barOpen_) bar += "\n";
        WriteAllText(STDERR_FILENO, bar);
    }

private:
    void EndProgressLine() {
        if (barOpen_) WriteAllText(STDERR_FILENO, "\n");
        barOpen_ = false;
    }

    bool progressShown_;
    bool barOpen_ = false;
};

// Blocks the signals that end monitor, so that every thread made later inherits the block, and
// turns them into a readable descriptor instead.
class StopSignals {
public:
    ~StopSignals() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Open() {
        if (fd_ >= 0) return fd_;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
        fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
        return fd_;
    }

private:
    int fd_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    StandardOutput output;
    StopSignals signals;
    q5::ctl::CtlEnvironment env{output, q5::ctl::LoginCodeFromEnvironmentOrTerminal,
                                [&signals] { return signals.Open(); }};
    return q5::ctl::RunCtl(args, env);
}
