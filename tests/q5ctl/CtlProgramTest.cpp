// The q5ctl program itself: spawned with its environment, against the emulated unit over UDP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "CtlHarness.h"
#include "protocol/Commands.h"
#include "tools/q5ctl/ExitCodes.h"

// The POSIX process environment, copied for the child in Q5ctlProcess.
extern char** environ;

namespace q5::ctl::test {
namespace {

using Clock = std::chrono::steady_clock;

// A q5ctl process in a session of its own (so it has no terminal to prompt on), its output in
// pipes.
class Q5ctlProcess {
public:
    // Both pipes are O_CLOEXEC, so the child keeps only the dup2'd copies on stdout and stderr.
    // POSIX_SPAWN_SETSID leaves it without a controlling terminal to prompt on. If pipe2 fails,
    // pid_ stays -1 and Started() is false.
    Q5ctlProcess(std::vector<std::string> args, const std::map<std::string, std::string>& vars) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

        // Any inherited Q5_PASSWORD is dropped so that vars alone decide the login code. The
        // entries in vars are appended after the inherited ones.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "Q5_PASSWORD=", 12) != 0) env.emplace_back(*e);
        }
        for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
        // Q5CTL_PROGRAM is both argv[0] and the path spawned.
        args.insert(args.begin(), Q5CTL_PROGRAM);
        std::vector<char*> argv;
        std::vector<char*> envp;
        // The char pointers point into args and env, which are not resized afterwards, so they
        // stay valid through posix_spawn.
        for (std::string& a : args) argv.push_back(a.data());
        for (std::string& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // On failure pid_ is -1, so Started() is false and the destructor kills nothing.
        if (posix_spawn(&pid_, Q5CTL_PROGRAM, &actions, &attr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // The parent closed its write ends above, so these read ends reach end-of-file once the
        // child closes its output.
        out_ = out[0];
        err_ = err[0];
    }
    // Wait resets pid_ after reaping, so only a child still running is killed here, and then
    // reaped.
    ~Q5ctlProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }

    bool Started() const { return pid_ > 0; }
    void Signal(int sig) { ::kill(pid_, sig); }

    // Reads both pipes until the next stdout line (without its break), within the bound.
    std::optional<std::string> NextLine() {
        // Anything after the returned line stays in stdout_ for the next call and for Stdout().
        const auto end = Clock::now() + kBound;
        for (;;) {
            if (const auto nl = stdout_.find('\n'); nl != std::string::npos) {
                std::string line = stdout_.substr(0, nl);
                stdout_.erase(0, nl + 1);
                return line;
            }
            if (!ReadSome(end)) return std::nullopt;
        }
    }

    // Waits for the exit (reading its output meanwhile); the exit status, or -1 past the bound.
    int Wait() {
        // The pipes are drained first, so a child blocked on a full pipe can still finish. After
        // that, waitpid is polled every 5 ms until the bound.
        const auto end = Clock::now() + kBound;
        while (ReadSome(end)) {
        }
        int status = 0;
        while (Clock::now() < end) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                // A child ended by a signal reports 128 plus its number, so SIGINT gives 130.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // poll with no descriptors serves as a 5 ms sleep.
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 5);  // a child that closed its pipes is about to exit
        }
        return -1;
    }

    const std::string& Stdout() const { return stdout_; }
    const std::string& Stderr() const { return stderr_; }

private:
    // One read of whichever pipe has data; false once both are closed or the time is up.
    bool ReadSome(Clock::time_point end) {
        // poll ignores a negative fd, so a pipe that is already closed simply never reports.
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (out_ < 0 && err_ < 0) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // A timeout or a poll error ends reading, just as the bound does.
        if (left <= 0 || ::poll(fds, 2, static_cast<int>(left)) <= 0) return false;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].revents == 0) continue;
            int& fd = k == 0 ? out_ : err_;
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // A read of 0 or an error closes that pipe and marks it -1. ReadSome still returns
            // true, so callers keep looping until both pipes are closed.
            if (n <= 0) {
                ::close(fd);
                fd = -1;
            } else {
                (k == 0 ? stdout_ : stderr_).append(buf, static_cast<std::size_t>(n));
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string stdout_;
    std::string stderr_;
};

// SetUp requires the emulator to be ready. With prepends "--link" and the emulator's address.
// code_ supplies the correct code through the environment.
class CtlProgramTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(emu_.Ready()); }
    std::vector<std::string> With(std::vector<std::string> args) {
        args.insert(args.begin(), {"--link", emu_.LinkArg()});
        return args;
    }

    CtlHarness emu_{Link::kUdp};
    const std::map<std::string, std::string> code_{{"Q5_PASSWORD", kCode}};
};

TEST_F(CtlProgramTest, SetsAndGetsWithTheLoginCodeFromTheEnvironment) {
    Q5ctlProcess set(With({"set", "mic2.volume", "17"}), code_);
    ASSERT_TRUE(set.Started());
    EXPECT_EQ(set.Wait(), kExitOk) << set.Stderr();
    EXPECT_EQ(set.Stdout(), "");
    EXPECT_EQ(set.Stderr(), "");
    // MicByte takes a zero-based index, so 1 is mic2.
    EXPECT_EQ(emu_.unit().Memory().MicByte(1, rec::kVolume), 17);

    Q5ctlProcess get(With({"get", "mic2.volume"}), code_);
    EXPECT_EQ(get.Wait(), kExitOk) << get.Stderr();
    EXPECT_EQ(get.Stdout(), "17\n");
}

// Each failing run must exit with its status, leave stdout empty and write exactly one stderr line
// beginning "q5ctl: " that contains the expected text. The final check shows that even the
// out-of-range set never sent a volume command to the unit.
TEST_F(CtlProgramTest, EveryFailureIsOneLineOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> vars;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {With({"info"}), {{"Q5_PASSWORD", "654321"}}, 13, "refused the login code"},
        // No variable and no terminal to ask on.
        {With({"info"}), {}, kExitUsage, "Q5_PASSWORD"},
        {With({"set", "mic2.volume", "99"}), code_, kExitUsage, "from 0 to 63"},
        {{"--link", "udp:127.0.0.1", "info"}, code_, kExitUsage, "udp:HOST:PORT"},
        {With({"write", "/nonexistent/q5ctl.q5dat"}), code_, kExitFile, "cannot read"},
    };
    for (const Case& c : cases) {
        Q5ctlProcess p(c.args, c.vars);
        ASSERT_TRUE(p.Started());
        EXPECT_EQ(p.Wait(), c.status) << c.says;
        EXPECT_EQ(p.Stdout(), "");
        const std::string& err = p.Stderr();
        EXPECT_EQ(err.rfind("q5ctl: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    EXPECT_TRUE(emu_.Received(cmd::kSetMicVolume).empty());
}

// --help needs no link or code. Its text must list the exit statuses, including 130.
TEST_F(CtlProgramTest, HelpListsTheExitStatuses) {
    Q5ctlProcess help({"--help"}, {});
    EXPECT_EQ(help.Wait(), kExitOk);
    for (const char* text : {"Usage: q5ctl", "Q5_PASSWORD", "mic3", "Exit status", "130"}) {
        EXPECT_NE(help.Stdout().find(text), std::string::npos) << text;
    }
}

// Lines are skipped until mic8, the last line of the first status report, so the next line must be
// the change itself. SIGINT must end monitor with kExitOk and nothing on stderr, not with 130.
TEST_F(CtlProgramTest, MonitorEndsOnSigint) {
    Q5ctlProcess monitor(With({"monitor"}), code_);
    ASSERT_TRUE(monitor.Started());
    std::optional<std::string> line;
    do {
        line = monitor.NextLine();
    } while (line && *line != "status mic8 closed power=on");
    ASSERT_TRUE(line) << monitor.Stderr();
    ASSERT_TRUE(emu_.unit().FrontPanelChange(MicFieldOffset(2, rec::kVolume), {30}));
    line = monitor.NextLine();
    ASSERT_TRUE(line) << monitor.Stderr();
    EXPECT_EQ(*line, "change mic3.volume=30");
    monitor.Signal(SIGINT);
    EXPECT_EQ(monitor.Wait(), kExitOk) << monitor.Stderr();
    EXPECT_EQ(monitor.Stderr(), "");
}

}  // namespace
}  // namespace q5::ctl::test
