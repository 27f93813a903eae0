// A full connect over a serial line paced at 38400 baud, next to the time its bytes take on the
// wire (goal: at most 1.1 x the wire time).
//
// The emulated unit serves a pseudo-terminal and sends every byte of its replies one at a time,
// 260 us apart (10 bits at 38400 baud), as a real line would. The panel's connect over a serial
// port is the identify command and the 15 block reads of the settings image (no login, no pauses
// on this link). Since the pseudo-terminal takes the panel's own bytes at once, the measured time
// holds the unit's side of the wire only; the bench prints both wire times:
//   replies:  what the emulated unit paces here; the ratio is taken against this;
//   both:     replies and requests, what a real half-duplex exchange at 38400 baud would take.
// It also times the emulated line alone (a reader that takes one reply's bytes straight off the
// terminal), so that what the pacing itself adds can be told from what the channel adds.
//
// Usage: pty_connect_bench [connects (default 20)]
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/CommCmdAll.h"
#include "platform/CodePage.h"
#include "protocol/Commands.h"
#include "protocol/SettingsImage.h"
#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/PtyLink.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Wire size of a frame whose parsed form is L + 2 bytes: start byte, L, payload, trailer.
constexpr int WireOfParsed(int parsedSize) {
    return parsedSize + 1;
}

struct Traffic {
    int requestBytes = 0;
    int replyBytes = 0;
    double handshakeMs = 0;           // open, engine start and identify
    std::vector<double> fullReadsMs;  // the 14 reads of 32 bytes
};

// The connect as the panel makes it on a serial link; false when a step failed.
bool Connect(q5::CCommCmdAll& channel, const std::u16string& name, Traffic& traffic) {
    std::uint8_t out[2048];
    traffic.requestBytes = 0;
    traffic.replyBytes = 0;
    const auto start = Clock::now();
    if (const int rc = channel.Connect(name, nullptr, out, sizeof out, q5::kNoWindow);
        rc != q5::kConnectOk) {
        std::fprintf(stderr, "pty_connect_bench: connect result %d\n", rc);
        return false;
    }
    traffic.handshakeMs = Ms(Clock::now() - start);
    std::uint8_t frame[q5::kQueuedFrameMax];
    traffic.requestBytes += q5::BuildIdentify(frame);
    traffic.replyBytes += WireOfParsed(2 + static_cast<int>(q5::emu::kIdentifyPayload.size()));
    for (const q5::ImageBlock& block : q5::kReadPlan) {
        const int length = q5::BuildReadBlock(frame, block.offset, block.count);
        std::uint8_t reply[q5::kParsedFrameMax];
        const auto sent = Clock::now();
        const int size = channel.SendFrame(frame, length, reply, nullptr, q5::kWaitForever, true);
        if (block.count == 32) traffic.fullReadsMs.push_back(Ms(Clock::now() - sent));
        if (size != block.replySize) {
            std::fprintf(stderr, "pty_connect_bench: block at %d: reply of %d bytes\n",
                         block.offset, size);
            return false;
        }
        traffic.requestBytes += length;
        traffic.replyBytes += WireOfParsed(size);
    }
    return true;
}

// The emulated line alone: one 32-byte block read written straight to the terminal and its
// reply read off it by a plain reader, from the request's write to the reply's last byte.
double LineOnlyMs(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    std::uint8_t frame[q5::kQueuedFrameMax];
    const int length = q5::BuildReadBlock(frame, 0, 32);
    const int expect = WireOfParsed(32 + 3);
    const auto start = Clock::now();
    if (::write(fd, frame, static_cast<std::size_t>(length)) != length) {
        ::close(fd);
        return -1;
    }
    int got = 0;
    while (got < expect) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        std::uint8_t buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got += static_cast<int>(n);
    }
    const double ms = Ms(Clock::now() - start);
    ::close(fd);
    return got >= expect ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    q5::emu::EmulatedUnit unit;
    q5::emu::PtyLink link(unit);  // paced at 38400 baud
    if (link.Start() != 0) {
        std::fprintf(stderr, "pty_connect_bench: the emulated line did not start\n");
        return 1;
    }
    const double byteMs = std::chrono::duration<double, std::milli>(link.ByteTime()).count();
    const std::u16string name = u"COM" + q5::FromUtf8(link.Path());

    std::vector<double> connects;
    std::vector<double> handshakes;
    std::vector<double> reads;
    Traffic traffic;
    q5::CCommCmdAll channel;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const bool ok = Connect(channel, name, traffic);
        const double ms = Ms(Clock::now() - start);
        channel.Disconnect();
        if (!ok) {
            std::fprintf(stderr, "pty_connect_bench: connect %d failed\n", i);
            return 1;
        }
        connects.push_back(ms);
        handshakes.push_back(traffic.handshakeMs);
        reads.insert(reads.end(), traffic.fullReadsMs.begin(), traffic.fullReadsMs.end());
    }
    std::vector<double> lineOnly;
    for (int i = 0; i < runs; ++i) lineOnly.push_back(LineOnlyMs(link.Path()));
    link.Stop();

    const double replyWire = traffic.replyBytes * byteMs;
    const double bothWire = (traffic.replyBytes + traffic.requestBytes) * byteMs;
    const double lineWire = WireOfParsed(32 + 3) * byteMs;
    const double connect = Median(connects);
    std::printf("full connect over a pty paced at 38400 baud (%d runs, median)\n", runs);
    std::printf("  bytes: %d of requests, %d of replies (%.1f us a byte)\n", traffic.requestBytes,
                traffic.replyBytes, byteMs * 1000);
    std::printf("  connect            %8.1f ms   (min %.1f, max %.1f)\n", connect,
                *std::min_element(connects.begin(), connects.end()),
                *std::max_element(connects.begin(), connects.end()));
    std::printf("  wire time, replies %8.1f ms   ratio %.3f (goal <= 1.1)\n", replyWire,
                connect / replyWire);
    std::printf("  wire time, both    %8.1f ms   ratio %.3f\n", bothWire, connect / bothWire);
    std::printf(
        "  where it goes: open, engine start and identify %.2f ms (%.2f ms of wire); a "
        "32-byte read %.2f ms (min %.2f) for %.2f ms of wire\n",
        Median(handshakes), WireOfParsed(2 + 6) * byteMs, Median(reads),
        *std::min_element(reads.begin(), reads.end()), lineWire);
    std::printf("  one 32-byte read on the emulated line alone: %.2f ms (%.3f of its wire time)\n",
                Median(lineOnly), Median(lineOnly) / lineWire);
    return 0;
}
