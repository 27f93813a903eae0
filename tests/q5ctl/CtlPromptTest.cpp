// The login code prompt on a terminal (a pseudo-terminal here): echo off while typing, the
// terminal's settings restored, Ctrl-C cancels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "tools/q5ctl/ExitCodes.h"
#include "tools/q5ctl/LoginPrompt.h"

namespace q5::ctl {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal pair: the test writes keys to the master, and the prompt under test opens the
// slave by its path.
class Terminal {
public:
    // posix_openpt, grantpt, unlockpt and ptsname must run in this order. If any step fails,
    // slave_ stays -1 and Ready() is false.
    Terminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            path_ = ::ptsname(master_);
            // Held open so the terminal keeps its settings between the prompt's open and close.
            slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~Terminal() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool Ready() const { return slave_ >= 0; }
    const std::string& path() const { return path_; }
    int slave() const { return slave_; }

    // What the program wrote to the terminal, until it contains `text` (or the bound passes).
    bool WaitForOutput(const std::string& text) {
        const auto end = Clock::now() + 10s;
        while (output_.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{master_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return false;
            output_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Bytes written to the master arrive as keyboard input on the slave.
    void Type(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    const std::string& Output() const { return output_; }

private:
    int master_;
    int slave_ = -1;
    std::string path_;
    std::string output_;
};

LinkTarget Udp() {
    LinkTarget link;
    std::string error;
    EXPECT_TRUE(ParseLinkTarget("udp:127.0.0.1:9750", link, error));
    return link;
}

// Echo is confirmed on before the prompt runs, so the later comparison proves it was restored.
TEST(CtlPromptTest, TheCodeIsTypedWithoutEchoAndTheTerminalIsRestored) {
    Terminal tty;
    ASSERT_TRUE(tty.Ready());
    termios before{};
    ASSERT_EQ(::tcgetattr(tty.slave(), &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u);

    auto result =
        std::async(std::launch::async, [&] { return PromptLoginCode(Udp(), tty.path().c_str()); });
    ASSERT_TRUE(tty.WaitForOutput("Login code for udp:127.0.0.1:9750: "));
    // A typing mistake corrected with backspace, then Return.
    tty.Type(
        "12x\x7f"
        "3456\r");
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    const LoginCode code = result.get();
    EXPECT_EQ(code.exitCode, kExitOk);
    EXPECT_EQ(code.code, "123456");
    ASSERT_TRUE(tty.WaitForOutput("\n"));
    // The typed digits never appear in the terminal output, so echo was off while typing.
    EXPECT_EQ(tty.Output().find("3456"), std::string::npos) << "the code was echoed";

    termios after{};
    ASSERT_EQ(::tcgetattr(tty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(CtlPromptTest, CtrlCCancelsAndNoTerminalIsAUsageError) {
    Terminal tty;
    ASSERT_TRUE(tty.Ready());
    auto result =
        std::async(std::launch::async, [&] { return PromptLoginCode(Udp(), tty.path().c_str()); });
    ASSERT_TRUE(tty.WaitForOutput(": "));
    // 0x03 is Ctrl-C. The prompt must return kExitCancelled with no code and with ECHO and ISIG
    // both turned back on.
    tty.Type("12\x03");
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    const LoginCode cancelled = result.get();
    EXPECT_EQ(cancelled.exitCode, kExitCancelled);
    EXPECT_TRUE(cancelled.code.empty());
    termios after{};
    ASSERT_EQ(::tcgetattr(tty.slave(), &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ISIG, 0u);

    // A terminal path that cannot be opened is a usage error whose message points to Q5_PASSWORD.
    const LoginCode none = PromptLoginCode(Udp(), "/nonexistent/tty");
    EXPECT_EQ(none.exitCode, kExitUsage);
    EXPECT_NE(none.error.find("Q5_PASSWORD"), std::string::npos);
}

}  // namespace
}  // namespace q5::ctl
