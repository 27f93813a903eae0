/*
 * Supplies the login code, either from the Q5_PASSWORD variable or by reading it one byte at a
 * time from a terminal. PromptLoginCode opens the terminal through Fd, so the descriptor is closed
 * on every return. It switches the terminal to raw, silent input through QuietTerminal, but only
 * for the scope of the reading loop. The closing newline is written after that scope ends, once
 * the old settings are back.
 */
#include "tools/q5ctl/LoginPrompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tools/q5ctl/ExitCodes.h"

namespace q5::ctl {
namespace {

// Long enough for any code; the unit compares 6 bytes.
constexpr std::size_t kMaxTyped = 64;
// Raw key bytes: with ISIG off, Ctrl-C reaches read as a byte instead of raising a signal, so the
// loop must check for it itself.
constexpr char kCtrlC = 0x03;
constexpr char kCtrlD = 0x04;
constexpr char kBackspace = 0x08;
constexpr char kDelete = 0x7F;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        // A failed open leaves -1, which is not closed.
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Echo and signal keys off while the code is typed; the old settings come back on every path.
class QuietTerminal {
public:
    explicit QuietTerminal(int fd) : fd_(fd) {
        // When tcgetattr fails, active_ stays false, so the destructor restores nothing and the
        // caller refuses to prompt.
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        // ICANON off hands over each byte as typed, so line editing (backspace) is done by the
        // loop.
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG));
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        // TCSAFLUSH discards anything typed before the prompt, so typeahead cannot become part of
        // the code.
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~QuietTerminal() {
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;
    bool active() const { return active_; }

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

LoginCode Cancelled() {
    return {kExitCancelled, {}, "cancelled at the login code prompt"};
}

}  // namespace

LoginCode LoginCodeFromEnvironmentOrTerminal(const LinkTarget& link) {
    // A set but empty variable still wins, giving an empty code without a prompt.
    if (const char* code = std::getenv(kPasswordVariable)) return {kExitOk, code, {}};
    return PromptLoginCode(link);
}

LoginCode PromptLoginCode(const LinkTarget& link, const char* ttyPath) {
    const Fd tty(::open(ttyPath, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (tty.get() < 0 || !::isatty(tty.get())) {
        return {kExitUsage, {}, "no login code: set Q5_PASSWORD or run q5ctl on a terminal"};
    }
    LoginCode result;
    {
        const QuietTerminal quiet(tty.get());
        if (!quiet.active()) {
            return {kExitUsage, {}, "cannot turn the terminal's echo off for the login code"};
        }
        WriteAllText(tty.get(), "Login code for " + link.Describe() + ": ");
        for (;;) {
            char c = 0;
            const ssize_t n = ::read(tty.get(), &c, 1);
            // A signal interrupting the read is retried, not taken as end of input.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == kCtrlC || (c == kCtrlD && result.code.empty())) {
                result = Cancelled();
                break;
            }
            if (c == '\n' || c == '\r') break;
            if (c == kBackspace || c == kDelete) {
                // One character, which may be several bytes of UTF-8.
                while (!result.code.empty() && (result.code.back() & 0xC0) == 0x80) {
                    result.code.pop_back();
                }
                if (!result.code.empty()) result.code.pop_back();
            } else if (result.code.size() < kMaxTyped) {
                result.code += c;
            }
        }
    }
    WriteAllText(tty.get(), "\n");
    return result;
}

}  // namespace q5::ctl
