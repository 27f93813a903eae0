// The command channel on a serial line (a pseudo-terminal) that delivers frames one byte at a
// time at 38400 baud, mixes noise into them, and hangs up: every command ends within its bound,
// acknowledged or reported, and the channel connects again afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/RecordingWindow.h"
#include "engine/CommCmdAll.h"
#include "engine/WaitFor.h"
#include "platform/CodePage.h"
#include "protocol/Commands.h"
#include "soak/SoakSupport.h"
#include "tools/emu/CommandFrameParser.h"
#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/PtyLink.h"

namespace q5::test {
namespace {

using emu::Bytes;

// The serial link's reply timeout is 100 ms; a command takes at most three tries of it plus
// the 100 ms pause each. The margin covers a loaded machine and the sanitizers.
constexpr double kSerialCommandBoundMs = 3 * (100 + 100) + 2000;

Bytes Volume(int mic, int value) {
    Bytes f(kQueuedFrameMax);
    f.resize(static_cast<std::size_t>(BuildSetMicVolume(f.data(), mic, value)));
    return f;
}

int NoReplies(const RecordingWindow& window) {
    int n = 0;
    for (const PostedMessage& m : window.Messages()) n += m.msg == kMsgNoReply ? 1 : 0;
    return n;
}

int Send(CCommCmdAll& channel, const Bytes& frame, std::uint8_t* reply) {
    return channel.SendFrame(frame.data(), static_cast<int>(frame.size()), reply, nullptr,
                             kWaitForever, true);
}

std::u16string SerialName(const std::string& path) {
    return u"COM" + FromUtf8(path);
}

// The emulated unit on a paced line (one byte every 260 us, as at 38400 baud) that puts noise
// before a third of its replies and writes another third in two pieces, and drops or corrupts
// a few: every command is either acknowledged or reported, within its bound.
TEST(SerialLineSoak, PacedBytesWithNoiseAndSplitRepliesAreAllAccountedFor) {
    const int total = RunLength("Q5_SOAK_SERIAL_COMMANDS", 500, 400);
    emu::EmulatedUnit unit;
    emu::PtyLink link(unit);  // paced
    ASSERT_EQ(link.Start(), 0);
    RecordingWindow window;
    CCommCmdAll channel;
    std::uint8_t out[2048];
    ASSERT_EQ(channel.Connect(SerialName(link.Path()), nullptr, out, sizeof out, window.Handle()),
              kConnectOk);
    emu::FaultSettings faults;
    faults.garbage = 0.3;
    faults.split = 0.3;
    faults.wrongCode = 0.03;
    faults.drop = 0.03;
    link.Faults().Set(faults);

    std::mt19937 rng(38400);
    int acknowledged = 0;
    int unaccounted = 0;
    double maxMs = 0;
    std::uint8_t reply[kParsedFrameMax];
    for (int i = 0; i < total; ++i) {
        const int mic = std::uniform_int_distribution<int>(0, kMicCount - 1)(rng);
        const int value = std::uniform_int_distribution<int>(0, kMaxMicVolume)(rng);
        const int before = NoReplies(window);
        const auto start = SteadyClock::now();
        const int size = Send(channel, Volume(mic, value), reply);
        maxMs = std::max(maxMs, ElapsedMs(start));
        acknowledged += size == kAckSize ? 1 : 0;
        if (NoReplies(window) - before != (size == 0 ? 1 : 0)) ++unaccounted;
    }
    EXPECT_EQ(unaccounted, 0);
    EXPECT_LT(maxMs, kSerialCommandBoundMs);
    // Drops and wrong codes hit one reply in 16; three in a row are rare.
    EXPECT_GE(acknowledged, total * 9 / 10);

    // The line carries whole block reads (36 bytes, one at a time) unharmed.
    link.Faults().Set({});
    SettingsImage image{};
    for (const ImageBlock& block : kReadPlan) {
        Bytes frame(kQueuedFrameMax);
        frame.resize(
            static_cast<std::size_t>(BuildReadBlock(frame.data(), block.offset, block.count)));
        ASSERT_EQ(Send(channel, frame, reply), block.replySize);
        ASSERT_TRUE(
            ExtractReadReply(reply, block.replySize, block.count, image.data() + block.offset));
    }
    EXPECT_EQ(image, unit.Memory());
    std::printf("serial soak: %d commands, %d acknowledged, longest %.0f ms\n", total, acknowledged,
                maxMs);
    channel.Disconnect();
    link.Stop();
}

// A serial line of our own, to send what the emulated unit never does: noise with start bytes
// in it, frames with impossible lengths, wrong trailers and cut-off frames, one byte per write.
class ScriptedSerialUnit {
public:
    ScriptedSerialUnit() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0) {
            return;
        }
        path_ = name;
        // The line stays raw and open on our side too, as a real port would keep its settings.
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        termios tio{};
        if (slave_ >= 0 && ::tcgetattr(slave_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slave_, TCSANOW, &tio);
        }
        thread_ = std::thread([this] { Loop(); });
    }
    ~ScriptedSerialUnit() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    const std::string& Path() const { return path_; }
    int Commands() const { return commands_.load(); }

private:
    // Junk before the first answer to each command; its retry is answered cleanly.
    static const std::vector<Bytes>& Junk() {
        static const std::vector<Bytes> junk = {
            {0xAA},                                // a lone start byte: eats the next one
            {0xAA, 0x00, 0x13},                    // zero length
            {0xAA, 0xFF, 0x01, 0x02},              // longer than any frame
            {0xAA, 0x02, 0x29, 0xA5, 0x00},        // wrong trailer
            {0x55, 0xAA, 0x55, 0x00, 0xA5},        // trailers and start bytes mixed
            {0xAA, 0x02},                          // cut off: the reply becomes its payload
            {0x00, 0x01, 0x02, 0xFE, 0xFF, 0x55},  // plain noise
            {0xAA, 0x01, 0x80, 0x54},              // a change notice with a bad trailer
        };
        return junk;
    }

    void WriteByteByByte(const Bytes& bytes) {
        for (std::uint8_t b : bytes) {
            if (::write(master_, &b, 1) != 1) return;
        }
    }

    void Answer(const std::uint8_t* parsed, int size) {
        const std::uint8_t code = parsed[1];
        Bytes payload;
        if (code == cmd::kIdentify) {
            payload = {cmd::kIdentify, 'Q', '5', 2, 1, kMicCount};
        } else if (code == cmd::kStatus) {
            return;
        } else {
            payload = {code, kFlagOn};
        }
        Bytes frame{kFrameStart, static_cast<std::uint8_t>(payload.size())};
        frame.insert(frame.end(), payload.begin(), payload.end());
        frame.push_back(kFrameTrailer);
        const Bytes command(parsed, parsed + size);
        if (command != last_) {
            // A new command: junk first, in turn from the list.
            WriteByteByByte(Junk()[static_cast<std::size_t>(commands_) % Junk().size()]);
            ++commands_;
            last_ = command;
        }
        WriteByteByByte(frame);
    }

    void Loop() {
        emu::CommandFrameParser parser;
        std::uint8_t parsed[emu::kCommandParsedMax];
        while (!stop_) {
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0 || (fd.revents & POLLIN) == 0) continue;
            std::uint8_t buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                const int size = parser.ParseByte(parsed, buffer[i]);
                if (size > 0) Answer(parsed, size);
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    Bytes last_;
    std::atomic<int> commands_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(SerialLineSoak, JunkWithStartBytesOnlyCostsATry) {
    ScriptedSerialUnit unit;
    ASSERT_FALSE(unit.Path().empty());
    RecordingWindow window;
    CCommCmdAll channel;
    std::uint8_t out[2048];
    ASSERT_EQ(channel.Connect(SerialName(unit.Path()), nullptr, out, sizeof out, window.Handle()),
              kConnectOk);
    std::uint8_t reply[kParsedFrameMax];
    constexpr int kCommands = 40;  // every kind of junk five times
    for (int i = 0; i < kCommands; ++i) {
        SCOPED_TRACE(i);
        const auto start = SteadyClock::now();
        // Each value differs from the last, so the unit takes it for a new command.
        EXPECT_EQ(Send(channel, Volume(i % kMicCount, i), reply), kAckSize);
        EXPECT_EQ(reply[1], cmd::kSetMicVolume);
        EXPECT_LT(ElapsedMs(start), kSerialCommandBoundMs);
    }
    EXPECT_EQ(NoReplies(window), 0);
    channel.Disconnect();
}

// The unit hangs up (its end of the line closes) while a command waits for its reply, and in the
// middle of a paced reply: the command ends at once or within its tries, the channel
// disconnects within its bound, and the next connect, to a new line, works from a clean parser.
TEST(SerialLineSoak, HangUpsEndTheCommandAndTheLineConnectsAgain) {
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        emu::EmulatedUnit unit;
        emu::PtyLink link(unit);  // paced: a 32-byte read reply takes about 9 ms on the line
        ASSERT_EQ(link.Start(), 0);
        RecordingWindow window;
        CCommCmdAll channel;
        std::uint8_t out[2048];
        ASSERT_EQ(
            channel.Connect(SerialName(link.Path()), nullptr, out, sizeof out, window.Handle()),
            kConnectOk);
        std::uint8_t reply[kParsedFrameMax];
        ASSERT_EQ(Send(channel, Volume(1, round), reply), kAckSize);

        // Odd rounds hang up between the two pieces of a block read's reply, even rounds while
        // the unit sits on a command without answering.
        const bool midReply = round % 2 == 1;
        Bytes command(kQueuedFrameMax);
        if (midReply) {
            command.resize(static_cast<std::size_t>(BuildReadBlock(command.data(), 0, 32)));
            emu::FaultSettings split;
            split.split = 1;  // the second piece follows 10 ms after the first
            link.Faults().Set(split);
        } else {
            link.Faults().SetSilent(true);
            command = Volume(2, round);
        }
        const std::uint64_t seen = link.FramesReceived();
        std::thread hangUp([&] {
            if (midReply) {
                unit.Trace().WaitFor(
                    [](const std::deque<emu::TraceEntry>& entries) {
                        return std::any_of(entries.begin(), entries.end(), [](const auto& e) {
                            return e.direction == emu::TraceDirection::kSent &&
                                   e.note.find("split") != std::string::npos;
                        });
                    },
                    std::chrono::seconds(10));
            } else {
                WaitFor([&] { return link.FramesReceived() > seen; }, std::chrono::seconds(10));
            }
            link.Vanish();
        });
        const auto start = SteadyClock::now();
        const int size = Send(channel, command, reply);
        const double ms = ElapsedMs(start);
        hangUp.join();
        EXPECT_LT(ms, kSerialCommandBoundMs);
        if (size == 0) {
            // Reported: unanswered, or a write that failed on the dead line.
            EXPECT_TRUE(NoReplies(window) == 1 ||
                        window.Count(kMsgChangeNotice, kWriteFailed) >= 1);
        }
        // Commands on the dead line fail at once.
        const auto after = SteadyClock::now();
        EXPECT_EQ(Send(channel, Volume(3, 3), reply), 0);
        EXPECT_LT(ElapsedMs(after), kSerialCommandBoundMs);
        const auto stop = SteadyClock::now();
        channel.Disconnect();
        EXPECT_LT(ElapsedMs(stop), 2000);
        link.Stop();
    }
}

}  // namespace
}  // namespace q5::test
