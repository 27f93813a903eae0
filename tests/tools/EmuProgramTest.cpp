// The q5unit-emu program and its command line.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "protocol/Commands.h"
#include "tools/EmuClient.h"
#include "tools/emu/EmuOptions.h"

// Declared here so that posix_spawn can hand the test's own environment to the emulator child.
extern char** environ;

namespace q5::emu::test {
namespace {

// Runs ParseEmuOptions with a lookup backed by the env map instead of the real process
// environment, so each test controls what the parser sees. Names missing from the map give
// nullptr. The c_str pointers stay valid for the whole call because env outlives it.
ParseResult Parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return ParseEmuOptions(args, [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

// Both the spaced form and the "--name=value" form are used. The udp value is split at the colon
// into address and port. Because neither --login-code nor the environment entry is given, the
// login code stays at its default.
TEST(EmuOptionsTest, ReadsEveryOption) {
    ParseResult r = Parse({"--udp",
                           "0.0.0.0:5000",
                           "--pty-link=/tmp/q5-line",
                           "--baud",
                           "9600",
                           "--pace",
                           "off",
                           "--load",
                           "a.q5dat",
                           "--notice",
                           "trailer",
                           "--report-every",
                           "2000",
                           "--reset-quiet",
                           "500",
                           "--activity-period",
                           "300",
                           "--seed",
                           "9",
                           "--drop",
                           "0.5",
                           "--delay",
                           "0.25",
                           "--delay-ms",
                           "50",
                           "--wrong-code",
                           "1",
                           "--garbage",
                           "0",
                           "--split",
                           "0.1",
                           "--silent-after",
                           "3",
                           "--vanish-after",
                           "4",
                           "--trace"});
    // ASSERT stops the test before any option is read from a failed parse, and prints the parser's
    // error text.
    ASSERT_TRUE(r.ok) << r.error;
    const EmuOptions& o = r.options;
    EXPECT_TRUE(o.udp);
    EXPECT_EQ(o.udpAddress, "0.0.0.0");
    EXPECT_EQ(o.udpPort, 5000);
    EXPECT_TRUE(o.pty);
    EXPECT_EQ(o.ptyLink, "/tmp/q5-line");
    EXPECT_EQ(o.baud, 9600);
    EXPECT_FALSE(o.pace);
    EXPECT_EQ(o.loadFile, "a.q5dat");
    EXPECT_EQ(o.notice, NoticeMode::kTrailer);
    EXPECT_EQ(o.reportEveryMs, 2000);
    EXPECT_EQ(o.resetQuietMs, 500);
    // activity is expected to be on even though only --activity-period is passed, not --activity.
    EXPECT_TRUE(o.activity);
    EXPECT_EQ(o.activityPeriodMs, 300);
    EXPECT_EQ(o.seed, 9u);
    EXPECT_EQ(o.faults.drop, 0.5);
    EXPECT_EQ(o.faults.delay, 0.25);
    EXPECT_EQ(o.faults.delayMs, 50);
    // The integer text "1" is read as the probability 1.0.
    EXPECT_EQ(o.faults.wrongCode, 1.0);
    EXPECT_EQ(o.faults.split, 0.1);
    EXPECT_EQ(o.faults.silentAfter, 3);
    EXPECT_EQ(o.faults.vanishAfter, 4);
    EXPECT_TRUE(o.trace);
    EXPECT_EQ(o.loginCode, kDefaultLoginCode);
}

// Precedence is checked in three steps: the default "123456" with nothing given, then the
// environment value, and finally the --login-code option overriding the environment value.
TEST(EmuOptionsTest, LoginCodeFromOptionThenEnvironmentThenDefault) {
    EXPECT_EQ(Parse({"--pty"}).options.loginCode, "123456");
    EXPECT_EQ(Parse({"--pty"}, {{kLoginCodeEnv, "abc"}}).options.loginCode, "abc");
    EXPECT_EQ(Parse({"--pty", "--login-code", "xyz"}, {{kLoginCodeEnv, "abc"}}).options.loginCode,
              "xyz");
    // Six characters are accepted and a seventh makes the whole parse fail.
    EXPECT_FALSE(Parse({"--pty", "--login-code", "1234567"}).ok) << "7 bytes do not fit a login";
}

TEST(EmuOptionsTest, RefusesBadCommandLines) {
    // Every entry must give ok false and a non-empty error. "--pty=yes" fails because that flag
    // takes no value, and "-1" fails because a seed cannot be negative.
    const std::vector<std::vector<std::string>> bad = {
        {},                            // nothing to serve
        {"--udp"},                     // value missing
        {"--udp", "127.0.0.1:70000"},  // port out of range
        {"--udp", ":5000"},            // empty address
        {"--pty", "--drop", "1.5"},    // not a probability
        {"--pty", "--drop", "x"},
        {"--pty", "--pace", "maybe"},
        {"--pty", "--notice", "loud"},
        {"--pty", "--seed", "-1"},
        {"--pty", "--frobnicate"},
        {"--pty=yes"},
    };
    for (const auto& args : bad) {
        ParseResult r = Parse(args);
        EXPECT_FALSE(r.ok) << testing::PrintToString(args);
        EXPECT_FALSE(r.error.empty());
    }
    // --help alone counts as a good command line, unlike the empty one above, which serves no
    // link.
    EXPECT_TRUE(Parse({"--help"}).ok);
}

TEST(EmuOptionsTest, HelpNamesEveryOption) {
    // The usage text must contain every option name, the environment variable, the default login
    // code and the text "0xFF".
    const std::string usage = EmuUsage();
    for (const char* name : {"--udp",
                             "--pty",
                             "--pty-link",
                             "--baud",
                             "--pace",
                             "--login-code",
                             "Q5_EMU_LOGIN_CODE",
                             "--load",
                             "--notice",
                             "--report-every",
                             "--reset-quiet",
                             "--activity",
                             "--activity-period",
                             "--seed",
                             "--drop",
                             "--delay",
                             "--delay-ms",
                             "--wrong-code",
                             "--garbage",
                             "--split",
                             "--silent-after",
                             "--vanish-after",
                             "--trace",
                             "--help",
                             "123456",
                             "0xFF"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    }
}

TEST(EmuOptionsTest, SettingsFileIsChecked) {
    // TempPath("") serves as a directory prefix, and the file names below are appended to it
    // directly.
    const std::string dir = TempPath("");
    SettingsImage image = DefaultImage();
    // Changing one byte makes the good file differ from DefaultImage, so an equal result proves
    // the file was actually read.
    image[img::kLanguage] = 1;
    // The temporary ofstream is destroyed, and so flushed and closed, at the end of its statement,
    // so the file is complete before its path is returned for loading.
    auto write = [&](const std::string& name, const std::uint8_t* data, std::size_t n) {
        std::ofstream(dir + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        return dir + name;
    };
    std::string error;
    SettingsImage loaded;
    ASSERT_TRUE(LoadUnitSettingsFile(write("good.q5dat", image.data(), kImageSize), loaded, error))
        << error;
    EXPECT_EQ(loaded, image);

    SettingsImage untouched;
    EXPECT_FALSE(
        LoadUnitSettingsFile(write("short.q5dat", image.data(), kImageSize - 1), untouched, error));
    std::vector<std::uint8_t> longer(image.bytes.begin(), image.bytes.end());
    longer.push_back(0);
    EXPECT_FALSE(
        LoadUnitSettingsFile(write("long.q5dat", longer.data(), longer.size()), untouched, error));
    SettingsImage noMark = image;
    noMark[img::kValidityMark] = 0;
    EXPECT_FALSE(
        LoadUnitSettingsFile(write("mark.q5dat", noMark.data(), kImageSize), untouched, error));
    EXPECT_FALSE(LoadUnitSettingsFile(dir + "missing.q5dat", untouched, error));
    EXPECT_EQ(untouched, SettingsImage{});
    // missing.q5dat is never created, so it is not in the list to unlink.
    for (const char* name : {"good.q5dat", "short.q5dat", "long.q5dat", "mark.q5dat"}) {
        unlink((dir + name).c_str());
    }
}

TEST(FrameTraceTest, OneReadableLinePerFrameWithoutTheLoginCode) {
    TraceEntry login;
    login.link = "udp";
    // The length byte counts the bytes between it and the closing 0x55: the command, the 2 and six
    // code characters make 8. The second frame has command plus flag, giving 2.
    login.bytes = {0xAA, 8, cmd::kLogin, 2, '9', '8', '7', '6', '5', '4', 0x55};
    const std::string line = FrameTrace::Format(login);
    EXPECT_NE(line.find("login"), std::string::npos) << line;
    EXPECT_NE(line.find("AA 08 81 02 ** ** ** ** ** ** 55"), std::string::npos) << line;
    EXPECT_EQ(line.find("39"), std::string::npos) << "no byte of the code: " << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);

    TraceEntry refused;
    refused.link = "pty";
    refused.direction = TraceDirection::kSent;
    refused.bytes = {0xAA, 2, cmd::kSetMicVolume, kFlagOff, 0x55};
    refused.note = "delayed 300 ms";
    const std::string r = FrameTrace::Format(refused);
    EXPECT_NE(r.find("refused"), std::string::npos) << r;
    EXPECT_NE(r.find("[delayed 300 ms]"), std::string::npos) << r;
}

// Starts the program with a pipe on its standard output; stops it with a signal.
class EmuProcess {
public:
    // If pipe fails, both pid_ and out_ stay -1 and Started is false. The child gets the write end
    // as its stdout and closes the read end. The parent closes its copy of the write end, so reads
    // see end of file once the child exits, which StopWith relies on. args is taken by value so
    // that a.data() gives writable char pointers that last through the spawn.
    explicit EmuProcess(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), Q5_EMU_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, Q5_EMU_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~EmuProcess() {
        // This only runs for a child that StopWith has not already reaped. It kills the child
        // outright and reaps it so no zombie is left.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // Output lines until one starts with prefix, within the wait.
    std::optional<std::string> LineStartingWith(const std::string& prefix) {
        // The deadline covers the whole call. Complete lines are taken from buffer_ and
        // non-matching ones are thrown away, while a partial line stays for the next read. Callers
        // must therefore ask for lines in the order the program prints them. The call gives
        // nullopt on timeout, a poll error or end of file.
        auto end = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                // rfind with position 0 is a starts-with test.
                if (line.rfind(prefix, 0) == 0) return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            // The time left is recomputed on each pass, so several reads together still end at the
            // one deadline.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buf[256];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Sends sig and waits for the exit status, within the wait; -1 when it did not end.
    int StopWith(int sig) {
        // With sig 0, kill sends nothing, so the call just waits for the child to exit by itself.
        // The result is the exit code, or 128 plus the signal number for a killed child; SIGKILL
        // (9) would give 137.
        kill(pid_, sig);
        auto end = std::chrono::steady_clock::now() + kWait;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // Wait for the child's end without spinning: its stdout closes when it exits.
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[256];
                // Output read here is discarded. A read of 0 or less means the pipe reached end of
                // file, so the blocking waitpid returns promptly.
                if (read(out_, buf, sizeof buf) <= 0) {
                    waitpid(pid_, &status, 0);
                    pid_ = -1;
                    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                }
            }
        }
        return -1;
    }

    // True only after a successful spawn and until StopWith reaps the child.
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

TEST(EmuProgramTest, ServesBothLinksAndStopsCleanly) {
    // Each signal gets a fresh process and must lead to exit status 0.
    for (int sig : {SIGTERM, SIGINT}) {
        EmuProcess emu({"--udp", "127.0.0.1:0", "--pty", "--pace", "off"});
        ASSERT_TRUE(emu.Started());
        std::optional<std::string> udp = emu.LineStartingWith("udp ");
        ASSERT_TRUE(udp);
        const std::string prefix = "udp 127.0.0.1:";
        ASSERT_EQ(udp->rfind(prefix, 0), 0u) << *udp;
        // atoi reads digits up to the first non-digit, so anything after the port is ignored.
        const int port = std::atoi(udp->c_str() + prefix.size());
        ASSERT_GT(port, 0) << *udp;
        std::optional<std::string> pty = emu.LineStartingWith("pty ");
        ASSERT_TRUE(pty);
        // The program prints "ready" after its link lines, so it is awaited last and only then are
        // clients connected.
        ASSERT_TRUE(emu.LineStartingWith("ready"));

        Bytes identify = Build([](std::uint8_t* o) { return BuildIdentify(o); });
        auto overUdp = EmuClient::Udp(port);
        ASSERT_TRUE(overUdp);
        EXPECT_TRUE(overUdp->Transact(identify));
        // substr(4) drops the "pty " prefix and leaves the device path.
        auto overPty = EmuClient::Pty(pty->substr(4));
        ASSERT_TRUE(overPty);
        EXPECT_TRUE(overPty->Transact(identify));

        EXPECT_EQ(emu.StopWith(sig), 0) << "signal " << sig;
    }
}

TEST(EmuProgramTest, ActivityAndReportsArriveUnasked) {
    // Both periods are 20 ms so that the unasked frames arrive quickly, and the seed is fixed.
    EmuProcess emu({"--pty", "--pace", "off", "--report-every", "20", "--activity-period", "20",
                    "--seed", "4"});
    ASSERT_TRUE(emu.Started());
    std::optional<std::string> pty = emu.LineStartingWith("pty ");
    ASSERT_TRUE(pty);
    auto client = EmuClient::Pty(pty->substr(4));
    ASSERT_TRUE(client);
    bool report = false;
    bool notice = false;
    // Frames are read until one with kStatus and one with kChangeNotice at index 1 have both been
    // seen, in any order. A failed Receive ends the test and prints which kind was still missing.
    while (!(report && notice)) {
        std::optional<Bytes> f = client->Receive();
        ASSERT_TRUE(f) << "report " << report << ", notice " << notice;
        report = report || (*f)[1] == cmd::kStatus;
        notice = notice || (*f)[1] == cmd::kChangeNotice;
    }
    EXPECT_EQ(emu.StopWith(SIGTERM), 0);
}

TEST(EmuProgramTest, RefusesABadSettingsFile) {
    const std::string path = TempPath("bad.q5dat");
    // Nine text bytes cannot match kImageSize, so the load must fail.
    std::ofstream(path, std::ios::binary) << "too short";
    EmuProcess emu({"--udp", "0", "--load", path});
    ASSERT_TRUE(emu.Started());
    EXPECT_FALSE(emu.LineStartingWith("ready"));
    // Signal 0 only waits: the program has to exit with status 1 by itself without ever printing
    // "ready".
    EXPECT_EQ(emu.StopWith(0), 1);
    unlink(path.c_str());
}

}  // namespace
}  // namespace q5::emu::test
