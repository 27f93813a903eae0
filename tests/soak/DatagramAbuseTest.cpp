// The command channel against a unit on UDP that sends what the emulated unit never does:
// datagrams of 0, 1, 259, 260 and 300 bytes, and replies that come after the channel has
// written its command again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "comm/SocketCmdMt.h"
#include "e2e/RecordingWindow.h"
#include "engine/CommCmdAll.h"
#include "engine/WaitFor.h"
#include "protocol/Commands.h"
#include "soak/RawUdpUnit.h"
#include "soak/SoakSupport.h"
#include "tools/emu/UdpLink.h"

namespace q5::test {
namespace {

constexpr int kSettingReplyTimeoutMs = 50;

// A memory whose blocks all differ, so a block read that stored another block's data shows.
SettingsImage PatternMemory() {
    SettingsImage m = DefaultImage();
    for (std::size_t i = 0; i < kImageSize; ++i) m[i] = static_cast<std::uint8_t>(i * 7 + 3);
    m[img::kMicCountField] = kMicCount;
    return m;
}

// Bytes that hold no start byte: the parser passes over them.
Datagram Noise(std::size_t n) {
    Datagram d(n);
    for (std::size_t i = 0; i < n; ++i) {
        d[i] = static_cast<std::uint8_t>(i * 37 + 11);
        if (d[i] == kFrameStart) d[i] = 0x00;
    }
    return d;
}

Datagram Concat(Datagram a, const Datagram& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ChannelAgainstRawUnit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(unit_.Started());
        channel_.SetNetworkAddress({127, 0, 0, 1}, unit_.Port());
        for (std::uint8_t code : {cmd::kSetMicVolume, cmd::kSetBrightness, cmd::kSetLevel,
                                  cmd::kSetLanguage, cmd::kSetMicSecondLevel}) {
            channel_.SetReplyTimeout(code, kSettingReplyTimeoutMs);
        }
        std::uint8_t out[2048];
        ASSERT_EQ(channel_.Connect(u"TCP", u"123456", out, sizeof out, window_.Handle()),
                  kConnectOk);
    }
    void TearDown() override { channel_.Disconnect(); }

    // What the unit answers from now on (the handshake is answered as the unit would), until
    // the returned scope ends. Responders capture the test's locals, so the scope is declared
    // after them: once it has ended, no answer runs any more and none is running.
    class AnswerScope {
    public:
        explicit AnswerScope(ChannelAgainstRawUnit& fixture) : fixture_(fixture) {}
        ~AnswerScope() { fixture_.SetResponder(nullptr); }
        AnswerScope(const AnswerScope&) = delete;
        AnswerScope& operator=(const AnswerScope&) = delete;

    private:
        ChannelAgainstRawUnit& fixture_;
    };
    [[nodiscard]] std::unique_ptr<AnswerScope> Answer(RawUdpUnit::Responder responder) {
        SetResponder(std::move(responder));
        return std::make_unique<AnswerScope>(*this);
    }
    void SetResponder(RawUdpUnit::Responder responder) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(responder);
    }
    std::vector<Reply> Respond(const Datagram& d) {
        std::lock_guard lock(mutex_);
        return responder_ ? responder_(d) : AnswerLikeTheUnit(d, memory_);
    }

    int SendSync(const std::vector<std::uint8_t>& frame, std::uint8_t* reply) {
        return channel_.SendFrame(frame.data(), static_cast<int>(frame.size()), reply, nullptr,
                                  kWaitForever, true);
    }
    int NoReplies() const {
        int n = 0;
        for (const PostedMessage& m : window_.Messages()) n += m.msg == kMsgNoReply ? 1 : 0;
        return n;
    }
    static std::vector<std::uint8_t> Volume(int mic, int value) {
        std::vector<std::uint8_t> f(kQueuedFrameMax);
        f.resize(static_cast<std::size_t>(BuildSetMicVolume(f.data(), mic, value)));
        return f;
    }
    static std::vector<std::uint8_t> ReadFrame(const ImageBlock& block) {
        std::vector<std::uint8_t> f(kQueuedFrameMax);
        f.resize(static_cast<std::size_t>(BuildReadBlock(f.data(), block.offset, block.count)));
        return f;
    }

    const SettingsImage memory_ = PatternMemory();
    std::mutex mutex_;
    RawUdpUnit::Responder responder_;
    RawUdpUnit unit_{[this](const Datagram& d) { return Respond(d); }};
    RecordingWindow window_;
    CCommCmdAll channel_;
};

TEST_F(ChannelAgainstRawUnit, OddSizedDatagramsLeaveTheChannelWorking) {
    const Datagram notice = Frame({cmd::kChangeNotice});
    const Datagram report = Frame({cmd::kStatus, 0x21, 0x04, 0x00, 0x80});
    struct Case {
        const char* what;
        Datagram datagram;
        int notices;  // 1128 with wParam 0x80 that it causes
        int reports;  // 1130
    };
    const Case cases[] = {
        {"empty: dropped by the transport", {}, 0, 0},
        // The lone start byte makes the next byte a length: the reply after it is lost and its
        // command written again.
        {"one start byte", {kFrameStart}, 0, 0},
        {"259 bytes: noise, then a change notice in the last 4", Concat(Noise(255), notice), 1, 0},
        {"260 bytes: noise, then a status report in the last 8", Concat(Noise(252), report), 0, 1},
        {"260 start bytes", Datagram(260, kFrameStart), 0, 0},
        // Only the first frame of a datagram is handled.
        {"259 bytes of back-to-back notices",
         [&] {
             Datagram d;
             while (d.size() + notice.size() <= 259) d = Concat(d, notice);
             return Concat(d, Noise(259 - d.size()));
         }(),
         1, 0},
        // Longer than a frame can be: dropped whole, frames inside included.
        {"300 bytes holding a change notice", Concat(Concat(Noise(100), notice), Noise(196)), 0, 0},
        {"300 bytes of back-to-back reports",
         [&] {
             Datagram d;
             while (d.size() < 300) d = Concat(d, report);
             d.resize(300);
             return d;
         }(),
         0, 0},
    };
    std::uint8_t reply[kParsedFrameMax];
    int volume = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int notices = window_.Count(kMsgChangeNotice, cmd::kChangeNotice);
        const int reports = window_.Count(kMsgReportReady, 0);
        ASSERT_TRUE(unit_.Send(c.datagram));
        // The next command's acknowledgement comes after the datagram: once it is matched, the
        // datagram has been taken apart.
        const auto start = SteadyClock::now();
        EXPECT_EQ(SendSync(Volume(1, ++volume), reply), kAckSize);
        EXPECT_EQ(reply[1], cmd::kSetMicVolume);
        EXPECT_LT(ElapsedMs(start), 3.0 * (kSettingReplyTimeoutMs + 100) + 2000);
        EXPECT_TRUE(window_.WaitFor(kMsgChangeNotice, cmd::kChangeNotice, notices + c.notices,
                                    std::chrono::seconds(5)));
        EXPECT_TRUE(
            window_.WaitFor(kMsgReportReady, 0, reports + c.reports, std::chrono::seconds(5)));
        EXPECT_EQ(window_.Count(kMsgChangeNotice, cmd::kChangeNotice), notices + c.notices);
        EXPECT_EQ(window_.Count(kMsgReportReady, 0), reports + c.reports);
    }
    // Each report announced was queued whole.
    int taken = 0;
    while (channel_.TakeReport(reply, sizeof reply, 0) > 0) {
        EXPECT_EQ(reply[1], cmd::kStatus);
        ++taken;
    }
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(window_.Count(kMsgNoReply, cmd::kSetMicVolume), 0);
}

// Replies that come after the channel has written its command again, or after it has given the
// command up, must not be taken for the replies of later commands: neither as wrong codes that
// cost later commands their tries, nor, worse, as the data of the next block read.
//
// Both cases failed while the sender took whatever reply was queued first and never cleared the
// reply queue: a command whose three replies all come late leaves three stale replies, and from
// then on every command whose code differs from its predecessor's spent its three tries on
// them and was reported unanswered, although the unit answered each (the soak found about a
// quarter of its settings reported unanswered); and a block read answered late stored its data
// at the next block's place. The sender now drops stale replies, and waits for the ones a
// command still owes, before it writes the next command.
TEST_F(ChannelAgainstRawUnit, LateRepliesDoNotFailLaterCommands) {
    // The unit is busy for a moment: it answers the first setting's three writes after the
    // channel has given it up.
    constexpr int kBusyMs = 3 * (kSettingReplyTimeoutMs + 100) + 300;
    std::atomic<int> held{0};
    const auto answering = Answer([&](const Datagram& d) {
        std::vector<Reply> replies = AnswerLikeTheUnit(d, memory_);
        if (!replies.empty() && d[2] == cmd::kSetMicVolume && held < 3) {
            ++held;
            replies[0].delayMs = kBusyMs;
        }
        return replies;
    });
    std::uint8_t reply[kParsedFrameMax];
    const int sentBefore = unit_.Sent();
    EXPECT_EQ(SendSync(Volume(0, 10), reply), 0);
    EXPECT_EQ(NoReplies(), 1);
    ASSERT_TRUE(WaitFor([&] { return unit_.Sent() >= sentBefore + 3; }));

    std::vector<std::uint8_t> others[3];
    for (auto& f : others) f.resize(kQueuedFrameMax);
    others[0].resize(static_cast<std::size_t>(BuildSetBrightness(others[0].data(), 2)));
    others[1].resize(static_cast<std::size_t>(BuildSetLevel(others[1].data(), 1, 20)));
    others[2].resize(static_cast<std::size_t>(BuildSetLanguage(others[2].data(), 1)));
    int acknowledged = 0;
    for (int i = 0; i < 30; ++i) acknowledged += SendSync(others[i % 3], reply) == kAckSize;
    EXPECT_EQ(acknowledged, 30);
    EXPECT_EQ(NoReplies(), 1);
}

// What a lost or late answer to one command costs the commands after it with other codes:
// nothing. A lost answer must not hold up the next command for a reply timeout (over the
// network that is two seconds), and a late one that comes while the next command waits must
// not count as that command's wrong answer.
TEST_F(ChannelAgainstRawUnit, AMissedAnswerCostsTheNextCommandWithAnotherCodeNothing) {
    constexpr int kSlowTimeoutMs = 1000;
    channel_.SetReplyTimeout(cmd::kSetMicVolume, kSlowTimeoutMs);
    channel_.SetReplyTimeout(cmd::kSetBrightness, kSlowTimeoutMs);
    std::atomic<int> volumeWrites{0};
    std::atomic<int> brightnessWrites{0};
    std::atomic<int> firstVolumeDelayMs{-1};  // -1: its answer is lost
    const auto answering = Answer([&](const Datagram& d) {
        std::vector<Reply> replies = AnswerLikeTheUnit(d, memory_);
        if (replies.empty()) return replies;
        if (d[2] == cmd::kSetMicVolume && volumeWrites++ == 0) {
            if (firstVolumeDelayMs < 0) return std::vector<Reply>{};
            replies[0].delayMs = firstVolumeDelayMs;
        }
        if (d[2] == cmd::kSetBrightness) {
            ++brightnessWrites;
            replies[0].delayMs = kSlowTimeoutMs / 2;  // the late answer comes meanwhile
        }
        return replies;
    });
    std::uint8_t reply[kParsedFrameMax];
    for (const int delay : {-1, kSlowTimeoutMs + 100 + kSlowTimeoutMs / 4}) {
        SCOPED_TRACE(delay < 0 ? "answer lost" : "answer late");
        volumeWrites = 0;
        brightnessWrites = 0;
        firstVolumeDelayMs = delay;
        ASSERT_EQ(SendSync(Volume(2, 7), reply), kAckSize);
        EXPECT_EQ(volumeWrites, 2);

        std::vector<std::uint8_t> brightness(kQueuedFrameMax);
        brightness.resize(static_cast<std::size_t>(BuildSetBrightness(brightness.data(), 3)));
        const auto start = SteadyClock::now();
        ASSERT_EQ(SendSync(brightness, reply), kAckSize);
        EXPECT_EQ(reply[1], cmd::kSetBrightness);
        EXPECT_EQ(brightnessWrites, 1);
        EXPECT_LT(ElapsedMs(start), kSlowTimeoutMs / 2 + kSlowTimeoutMs / 4);
        // The next volume setting is still answered as itself.
        ASSERT_EQ(SendSync(Volume(2, 8), reply), kAckSize);
    }
    EXPECT_EQ(NoReplies(), 0);
}

TEST_F(ChannelAgainstRawUnit, BlockReadsNeverStoreAnotherBlocksData) {
    // Every other read is answered late, after the channel has asked again.
    int reads = 0;
    const auto answering = Answer([&](const Datagram& d) {
        std::vector<Reply> replies = AnswerLikeTheUnit(d, memory_);
        if (!replies.empty() && d[2] == cmd::kReadBlock && reads++ % 2 == 0) {
            replies[0].delayMs = 3 * kReadBlockReplyTimeoutMs / 2;
        }
        return replies;
    });
    SettingsImage image{};
    for (int piece = 0; piece < kReadPlanBlocks; ++piece) {
        const ImageBlock& block = kReadPlan[piece];
        std::uint8_t reply[kParsedFrameMax];
        ASSERT_EQ(SendSync(ReadFrame(block), reply), block.replySize);
        ASSERT_TRUE(
            ExtractReadReply(reply, block.replySize, block.count, image.data() + block.offset));
        EXPECT_EQ(0, std::memcmp(image.data() + block.offset, memory_.data() + block.offset,
                                 static_cast<std::size_t>(block.count)))
            << "piece " << piece << " holds another block's data";
    }
}

// The unit's port closes for a moment (a unit restarting): the channel's next datagram draws a
// "port unreachable", the socket's receive side stops reading and the transport posts its
// "dropped" message, on which the panel shows itself disconnected. A connect made after that,
// to the unit back on the same port, works as the first one did.
TEST(ChannelAgainstARestartingUnit, ItsDroppedLinkIsToldAndAReconnectWorks) {
    emu::EmulatedUnit unit;
    auto link = std::make_unique<emu::UdpLink>(unit);
    ASSERT_EQ(link->Start(), 0);
    const int port = link->Port();
    RecordingWindow window;
    CCommCmdAll channel;
    channel.SetNetworkAddress({127, 0, 0, 1}, static_cast<std::uint16_t>(port));
    channel.SetReplyTimeout(cmd::kSetMicVolume, kSettingReplyTimeoutMs);
    std::uint8_t out[2048];
    auto connect = [&] {
        return channel.Connect(u"TCP", u"123456", out, sizeof out, window.Handle());
    };
    ASSERT_EQ(connect(), kConnectOk);
    std::vector<std::uint8_t> volume(kQueuedFrameMax);
    volume.resize(static_cast<std::size_t>(BuildSetMicVolume(volume.data(), 1, 5)));
    std::uint8_t reply[kParsedFrameMax];
    auto send = [&] {
        return channel.SendFrame(volume.data(), static_cast<int>(volume.size()), reply, nullptr,
                                 kWaitForever, true);
    };
    ASSERT_EQ(send(), kAckSize);

    link->Stop();
    EXPECT_EQ(send(), 0);  // nobody there
    EXPECT_TRUE(window.WaitFor(kMsgSocketEvent, kSocketEventDropped, 1, std::chrono::seconds(5)));

    emu::UdpLinkConfig again;
    again.port = port;
    link = std::make_unique<emu::UdpLink>(unit, again);
    ASSERT_EQ(link->Start(), 0);
    channel.Disconnect();
    ASSERT_EQ(connect(), kConnectOk);
    EXPECT_EQ(send(), kAckSize);
    EXPECT_EQ(reply[1], cmd::kSetMicVolume);
    channel.Disconnect();
    link->Stop();
}

}  // namespace
}  // namespace q5::test
