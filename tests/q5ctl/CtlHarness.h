// What the q5ctl tests share: an emulated unit on a real link, q5ctl run in-process against it,
// and a record of what q5ctl wrote.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/Commands.h"
#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/PtyLink.h"
#include "tools/emu/UdpLink.h"
#include "tools/q5ctl/CtlOutput.h"
#include "tools/q5ctl/Q5ctl.h"

namespace q5::ctl::test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Generous: nothing may flake on a loaded machine under sanitizers; waits end when met.
inline constexpr std::chrono::milliseconds kBound = 20s;
inline constexpr const char* kCode = "123456";

enum class Link { kUdp, kPty };

inline std::string LinkName(const testing::TestParamInfo<Link>& info) {
    return info.param == Link::kUdp ? "Udp" : "Pty";
}

class RecordingOutput final : public CtlOutput {
public:
    struct Step {
        std::string what;
        int done;
        int total;
    };

    void Line(std::string_view line) override { Add(lines_, line); }
    void Error(std::string_view line) override { Add(errors_, line); }
    void Progress(std::string_view what, int done, int total) override {
        std::lock_guard lock(mutex_);
        progress_.push_back({std::string(what), done, total});
    }

    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> Errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    std::vector<Step> ProgressSteps() const {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    // Waits until some output line equals `line`.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds bound = kBound) const {
        return WaitForLineWhere([&](const std::string& l) { return l == line; }, bound);
    }
    bool WaitForLineWhere(const std::function<bool(const std::string&)>& match,
                          std::chrono::milliseconds bound = kBound) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] {
            for (const std::string& l : lines_) {
                if (match(l)) return true;
            }
            return false;
        });
    }

private:
    void Add(std::vector<std::string>& to, std::string_view line) {
        {
            std::lock_guard lock(mutex_);
            to.emplace_back(line);
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::string> errors_;
    std::vector<Step> progress_;
};

// The UDP link, with a way to make the unit forget the client's login between two frames.
class TestUdpLink final : public emu::UdpLink {
public:
    using UdpLink::UdpLink;
    // Its reader thread calls virtual operations until Stop returns.
    ~TestUdpLink() override { Stop(); }
    void ForgetClient() { NewClient(); }
};

class CtlHarness {
public:
    explicit CtlHarness(Link kind, emu::FaultSettings faults = {}) : kind_(kind) {
        emu::UnitLink* link = nullptr;
        if (kind == Link::kUdp) {
            emu::UdpLinkConfig c;
            c.faults = faults;
            udp_ = std::make_unique<TestUdpLink>(unit_, c);
            started_ = udp_->Start() == 0;
            link = udp_.get();
        } else {
            emu::PtyLinkConfig c;
            c.faults = faults;
            pty_ = std::make_unique<emu::PtyLink>(unit_, c);
            started_ = pty_->Start() == 0;
            link = pty_.get();
        }
        unitLink_ = link;
    }
    ~CtlHarness() { unit_.Trace().SetPrinter(nullptr); }

    bool Ready() const { return started_; }
    emu::EmulatedUnit& unit() { return unit_; }
    TestUdpLink& udp() { return *udp_; }
    emu::UnitLink& link() { return *unitLink_; }

    std::string LinkArg() const {
        return kind_ == Link::kUdp ? "udp:127.0.0.1:" + std::to_string(udp_->Port())
                                   : "serial:" + pty_->Path();
    }

    // q5ctl --link <the emulator> args..., in-process.
    int Run(const std::vector<std::string>& args, RecordingOutput& out,
            const std::string& code = kCode, int stopFd = -1) {
        std::vector<std::string> argv = {"--link", LinkArg()};
        argv.insert(argv.end(), args.begin(), args.end());
        CtlEnvironment env{out,
                           [code](const LinkTarget&) {
                               return LoginCode{0, code, {}};
                           },
                           [stopFd] { return stopFd; }};
        return RunCtl(argv, env);
    }

    // Payloads (code first, without start, length and trailer) of the frames the unit received.
    std::vector<Bytes> Received() {
        std::vector<Bytes> frames;
        for (const emu::TraceEntry& e : unit_.Trace().Entries()) {
            if (e.direction != emu::TraceDirection::kReceived || e.bytes.size() < 4) continue;
            frames.emplace_back(e.bytes.begin() + 2, e.bytes.end() - 1);
        }
        return frames;
    }
    // Those with one command code. A reply that comes later than the channel waits makes it
    // send the command again, so on a busy machine a frame may be there more than once.

    std::vector<Bytes> Received(std::uint8_t code) {
        std::vector<Bytes> frames;
        for (Bytes& f : Received()) {
            if (f[0] == code) frames.push_back(std::move(f));
        }
        return frames;
    }
    // The same without repeats of a frame right after itself.
    std::vector<Bytes> ReceivedOnce(std::uint8_t code) {
        std::vector<Bytes> frames = Received(code);
        frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
        return frames;
    }
    // Block reads come in whole reads of the image; more than one when answers came late.
    bool WholeReads() {
        const std::size_t n = Received(cmd::kReadBlock).size();
        const auto plan = static_cast<std::size_t>(kReadPlanBlocks);
        return n >= plan && n % plan == 0;
    }

private:
    Link kind_;
    emu::EmulatedUnit unit_;
    std::unique_ptr<TestUdpLink> udp_;
    std::unique_ptr<emu::PtyLink> pty_;
    emu::UnitLink* unitLink_ = nullptr;
    bool started_ = false;
};

// A file in the test temp folder that no concurrent run uses; removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : path_(testing::TempDir() + "q5ctl-" + std::to_string(::getpid()) + "-" + name) {
        ::unlink(path_.c_str());
    }
    ~TempFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace q5::ctl::test
