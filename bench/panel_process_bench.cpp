// The q5panel program as the operator runs it, measured from outside against q5unit-emu:
//   1. start to login window: from starting the program (fresh state folder, so the login
//      window stays up) until its login window is mapped on the display (goal: < 0.5 s);
//      needs an X display and xdotool, else it is skipped. Under Xvfb give it -noreset: a
//      server that resets whenever its last client leaves refuses the next program now and then
//      ("could not connect to display");
//   2. idle CPU: the panel logged in to the emulated unit (--demo-network), shown and polling
//      every 2 s; CPU time of all its threads (/proc/PID/task/*/schedstat, in nanoseconds)
//      over the idle interval, in all and by thread (goal: < 0.5 % of one core);
//   3. memory of the running panel: resident set (VmRSS), its peak (VmHWM) and the
//      proportional set (Pss, shared libraries divided among their users) (goal: < 80 MB).
// Without a display the panel runs on Qt's offscreen platform (parts 2 and 3 only).
//
// Usage: panel_process_bench [idle seconds (default 30)] [start-up runs (default 5)]
//        xvfb-run -a -s "-noreset -screen 0 1280x800x24" panel_process_bench
// The programs are taken from the build tree; Q5_PANEL_PROGRAM / Q5_EMU_PROGRAM override them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Program(const char* envName, const char* built) {
    const char* given = std::getenv(envName);
    return given != nullptr && *given != '\0' ? given : built;
}

// A child process with its standard output and error on pipes (or left alone).
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
          bool capture) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
        for (const std::string& e : extraEnv) envText.push_back(e);
        std::vector<char*> env;
        for (const std::string& e : envText) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        if (capture && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        started = Clock::now();
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (out[1] >= 0) ::close(out[1]);
        if (err[1] >= 0) ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        Stop();
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    int Out() const { return out_; }
    int Err() const { return err_; }
    // Exit status after the process ended, or -1.
    int Wait() {
        if (pid_ < 0) return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Stop() {
        if (pid_ < 0) return;
        ::kill(pid_, SIGTERM);
        Wait();
    }
    Clock::time_point started;

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

// Runs a program to its end; its exit status.
int Run(const std::vector<std::string>& argv) {
    Child child(argv, {}, false);
    return child.Wait();
}

// Lines of a pipe, read on a thread of its own.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd), thread_([this] { Loop(); }) {}
    ~LineReader() {
        if (thread_.joinable()) thread_.join();
    }
    // Lines read so far that contain `text`.
    int Count(const std::string& text) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const std::string& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string Find(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        for (const std::string& line : lines_) {
            if (line.rfind(prefix, 0) == 0) return line;
        }
        return {};
    }

private:
    void Loop() {
        std::string partial;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return;
            partial.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = partial.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(partial.substr(0, end));
                partial.erase(0, end + 1);
            }
        }
    }
    int fd_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// CPU seconds of each thread, by thread id, with its name.
struct ThreadCpu {
    std::string name;
    double seconds = 0;
};
std::map<int, ThreadCpu> ThreadsCpu(pid_t pid) {
    std::map<int, ThreadCpu> threads;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
        const int tid = std::atoi(entry.path().filename().c_str());
        std::ifstream comm(entry.path() / "comm");
        ThreadCpu t;
        std::getline(comm, t.name);
        // Time on the CPU in nanoseconds, exact (the tick counts of "stat" are sampled, too
        // coarse for a process that is almost always asleep).
        std::ifstream in(entry.path() / "schedstat");
        unsigned long long ns = 0;
        in >> ns;
        t.seconds = static_cast<double>(ns) / 1e9;
        threads[tid] = t;
    }
    return threads;
}

// A "Name: value kB" line of /proc/PID/status or smaps_rollup, in MB.
double MemoryMb(pid_t pid, const char* file, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    }
    return -1;
}

std::filesystem::path FreshFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q5bench-XXXXXX").string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void StartupRuns(const std::string& panel, int runs) {
    const bool display = std::getenv("DISPLAY") != nullptr;
    if (!display || Run({"/usr/bin/xdotool", "version"}) != 0) {
        std::printf("start to login window: skipped (needs an X display and xdotool)\n");
        return;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const std::filesystem::path folder = FreshFolder();
        Child child({panel}, {"Q5PANEL_STATE_DIR=" + folder.string()}, true);
        LineReader out(child.Out());
        LineReader err(child.Err());
        // xdotool's own --sync looks twice a second; asking over and over is finer.
        const bool shown = WaitUntil(
            [&] {
                return Run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name",
                            "^用户登录$"}) == 0;
            },
            20000);
        const double ms = Ms(Clock::now() - child.started);
        child.Stop();
        std::filesystem::remove_all(folder);
        if (!shown) {
            std::printf("start to login window: run %d showed no login window (%s)\n", i,
                        err.Find("qt.qpa").c_str());
            return;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "start to login window (%d runs): median %.0f ms, min %.0f, max %.0f "
        "(goal < 500 ms; found by polling xdotool, a few ms late)\n",
        runs, times[times.size() / 2], times.front(), times.back());
}

void IdleRun(const std::string& panel, const std::string& emulator, int idleSeconds) {
    Child emu({emulator, "--udp", "127.0.0.1:0", "--trace"}, {}, true);
    LineReader emuOut(emu.Out());
    LineReader trace(emu.Err());
    if (!WaitUntil([&] { return emuOut.Count("ready") > 0; }, 10000)) {
        std::printf("idle: the emulated unit did not start\n");
        return;
    }
    const std::string udp = emuOut.Find("udp ");
    const std::string endpoint = udp.substr(4);
    const std::filesystem::path folder = FreshFolder();
    std::vector<std::string> env = {"Q5PANEL_STATE_DIR=" + folder.string()};
    if (std::getenv("DISPLAY") == nullptr) env.push_back("QT_QPA_PLATFORM=offscreen");
    Child child({panel, "--demo-network", endpoint}, env, false);
    // Connected: the unit has been asked for all 15 blocks of its settings image.
    const std::string readRequest = " AA 04 70 ";
    if (!WaitUntil([&] { return trace.Count(readRequest) >= 15; }, 30000)) {
        std::printf("idle: the panel did not read the unit\n");
        return;
    }
    const double connectMs = Ms(Clock::now() - child.started);
    const double rssConnected = MemoryMb(child.Pid(), "status", "VmRSS");
    // The window is shown and its first paints are done well within this.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int pollsBefore = trace.Count(" AA 01 64 55");
    const std::map<int, ThreadCpu> threadsBefore = ThreadsCpu(child.Pid());
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const std::map<int, ThreadCpu> threadsAfter = ThreadsCpu(child.Pid());
    double cpu = 0;
    for (const auto& [tid, t] : threadsAfter) {
        auto before = threadsBefore.find(tid);
        cpu += t.seconds - (before != threadsBefore.end() ? before->second.seconds : 0);
    }
    const double wall = Ms(Clock::now() - wallBefore) / 1000.0;
    const int polls = trace.Count(" AA 01 64 55") - pollsBefore;
    std::printf("connected panel (%s): logged in and read after %.0f ms\n",
                std::getenv("DISPLAY") != nullptr ? "X display" : "offscreen", connectMs);
    std::printf(
        "idle CPU over %.1f s: %.3f s = %.3f %% of one core (goal < 0.5 %%), %d status "
        "polls answered\n",
        wall, cpu, 100.0 * cpu / wall, polls);
    std::printf("  by thread:");
    for (const auto& [tid, t] : threadsAfter) {
        auto before = threadsBefore.find(tid);
        const double used =
            t.seconds - (before != threadsBefore.end() ? before->second.seconds : 0);
        if (used >= 0.0005) std::printf(" %s %.1f ms;", t.name.c_str(), used * 1000);
    }
    std::printf("\n");
    std::printf(
        "memory: VmRSS %.1f MB after connect, %.1f MB after the idle run; VmHWM %.1f MB; "
        "Pss %.1f MB (goal < 80 MB)\n",
        rssConnected, MemoryMb(child.Pid(), "status", "VmRSS"),
        MemoryMb(child.Pid(), "status", "VmHWM"), MemoryMb(child.Pid(), "smaps_rollup", "Pss"));
    child.Stop();
    emu.Stop();
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string panel = Program("Q5_PANEL_PROGRAM", Q5_PANEL_PROGRAM);
    const std::string emulator = Program("Q5_EMU_PROGRAM", Q5_EMU_PROGRAM);
    StartupRuns(panel, runs);
    IdleRun(panel, emulator, idleSeconds);
    return 0;
}
