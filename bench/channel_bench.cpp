// Figures of the command channel over loopback UDP against the emulated unit:
//   1. median round trip of a synchronous acknowledged command through the channel, next to a
//      raw UDP round trip of the same frame to the same unit, and their ratio (goal: <= 2x);
//   2. a full connect as the panel does it (identify, login, 15 block reads with the 2 ms pause
//      after each that the network link takes), next to the time the pauses account for;
//   3. CPU used by a connected, idle channel polling every 2 s, over 10 s (goal: < 0.5 % of one
//      core). The emulated unit runs in the same process, so the figure is an upper bound.
//
// Usage: channel_bench [round trips (default 2000)] [idle seconds (default 10)]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/CommCmdAll.h"
#include "protocol/Commands.h"
#include "protocol/SettingsImage.h"
#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/UdpLink.h"

namespace {

using Clock = std::chrono::steady_clock;
using q5::emu::Bytes;

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

Bytes VolumeFrame() {
    Bytes f(q5::kQueuedFrameMax);
    f.resize(static_cast<std::size_t>(q5::BuildSetMicVolume(f.data(), 0, 10)));
    return f;
}

// A plain UDP client of the unit: what a round trip costs without the channel.
class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ~RawClient() { close(fd_); }

    // Sends the frame and waits for the reply with its code; false after a second.
    bool RoundTrip(const Bytes& frame) {
        if (send(fd_, frame.data(), frame.size(), 0) != static_cast<ssize_t>(frame.size())) {
            return false;
        }
        std::uint8_t buffer[300];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 1000) != 1) return false;
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n > 2 && buffer[0] == q5::kFrameStart && buffer[2] == frame[2]) return true;
        }
    }

private:
    int fd_ = -1;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int ConnectChannel(q5::CCommCmdAll& channel) {
    std::uint8_t out[2048];
    return channel.Connect(u"TCP", u"123456", out, sizeof out, q5::kNoWindow);
}

// The panel's connect: handshake, then the image in 15 block reads (each tried up to 3 times)
// with a 2 ms pause after each. False when any step fails.
bool FullConnect(q5::CCommCmdAll& channel) {
    const int connected = ConnectChannel(channel);
    if (connected != q5::kConnectOk) {
        std::fprintf(stderr, "connect: %d\n", connected);
        return false;
    }
    for (const q5::ImageBlock& block : q5::kReadPlan) {
        std::uint8_t frame[q5::kQueuedFrameMax];
        std::uint8_t reply[q5::kParsedFrameMax];
        const int length = q5::BuildReadBlock(frame, block.offset, block.count);
        int tries = 0;
        while (channel.SendFrame(frame, length, reply, nullptr, q5::kWaitForever, true) !=
               block.count + 3) {
            if (++tries == 3) {
                std::fprintf(stderr, "block at %d not read\n", block.offset);
                return false;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    q5::emu::UnitConfig config;
    config.notice = q5::emu::NoticeMode::kTrailer;  // no 0x80 frame after each setting
    q5::emu::EmulatedUnit unit(config);
    q5::emu::UdpLink link(unit);
    if (link.Start() != 0) {
        std::fprintf(stderr, "cannot start the emulated unit\n");
        return 1;
    }
    const Bytes volume = VolumeFrame();

    // 1. Round trips, raw and through the channel, the same acknowledged command.
    std::vector<double> raw, through;
    {
        RawClient client(link.Port());
        Bytes login(q5::kQueuedFrameMax);
        const std::uint8_t code[6] = {'1', '2', '3', '4', '5', '6'};
        login.resize(static_cast<std::size_t>(
            q5::BuildLogin(login.data(), q5::kLoginModeNetwork, code, sizeof code)));
        if (!client.RoundTrip(login)) return 1;
        for (int i = 0; i < rounds; ++i) {
            const auto start = Clock::now();
            if (!client.RoundTrip(volume)) return 1;
            raw.push_back(Micros(Clock::now() - start));
        }
    }
    q5::CCommCmdAll channel;
    channel.SetNetworkAddress({127, 0, 0, 1}, static_cast<std::uint16_t>(link.Port()));
    if (ConnectChannel(channel) != q5::kConnectOk) {
        std::fprintf(stderr, "channel did not connect\n");
        return 1;
    }
    for (int i = 0; i < rounds; ++i) {
        std::uint8_t reply[q5::kParsedFrameMax];
        const auto start = Clock::now();
        if (channel.SendFrame(volume.data(), static_cast<int>(volume.size()), reply, nullptr,
                              q5::kWaitForever, true) != q5::kAckSize) {
            std::fprintf(stderr, "command %d not acknowledged\n", i);
            return 1;
        }
        through.push_back(Micros(Clock::now() - start));
    }
    const double rawMedian = Median(raw), channelMedian = Median(through);
    std::printf("round trip, %d acknowledged commands (0x29) over loopback UDP:\n", rounds);
    std::printf("  raw UDP        median %8.1f us   p90 %8.1f us\n", rawMedian,
                Percentile(raw, 0.9));
    std::printf("  channel (sync) median %8.1f us   p90 %8.1f us\n", channelMedian,
                Percentile(through, 0.9));
    std::printf("  ratio          %.2fx (goal <= 2x)\n", channelMedian / rawMedian);

    // 2. Full connects.
    std::vector<double> connects;
    for (int i = 0; i < 20; ++i) {
        channel.Disconnect();
        const auto start = Clock::now();
        if (!FullConnect(channel)) {
            std::fprintf(stderr, "full connect failed\n");
            return 1;
        }
        connects.push_back(Micros(Clock::now() - start) / 1000);
    }
    std::printf("full connect (identify, login, 15 block reads), 20 runs:\n");
    std::printf("  median %.1f ms, of which the 15 pauses of 2 ms account for 30 ms\n",
                Median(connects));

    // 3. Idle CPU, polling as the panel does.
    channel.StartPoll(q5::kPollPeriodMs);
    const double cpuBefore = CpuSeconds();
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double wall = std::chrono::duration<double>(Clock::now() - idleStart).count();
    const double cpu = CpuSeconds() - cpuBefore;
    std::printf("idle, connected, polling every 2 s, %d s (emulated unit in-process):\n",
                idleSeconds);
    std::printf("  CPU %.3f s = %.3f %% of one core (goal < 0.5 %%); polls answered: %llu\n", cpu,
                100 * cpu / wall, static_cast<unsigned long long>(unit.Counters().reports));
    channel.Disconnect();
    link.Stop();
    return 0;
}
