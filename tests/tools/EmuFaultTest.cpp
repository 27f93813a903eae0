// Each injected fault does what its option says, seen from a client on a real link.
#include <gtest/gtest.h>

#include "tools/EmuLinkFixture.h"

namespace q5::emu::test {
namespace {

// Identify serves as the probe in every fault test. Tests here send it without logging in, and on
// both links they expect a reply of its own code.
Bytes Identify() {
    return Build([](std::uint8_t* o) { return BuildIdentify(o); });
}

// Waits until the trace holds an entry of this link whose note contains text.
bool TraceHas(EmulatedUnit& unit, TraceDirection dir, const std::string& text) {
    // Watches the unit's trace instead of the client, so faults that send nothing can still be
    // observed. An entry already in the trace with the same direction and text also matches.
    return unit.Trace().WaitFor(
        [&](const std::deque<TraceEntry>& entries) {
            for (const TraceEntry& e : entries) {
                if (e.direction == dir && e.note.find(text) != std::string::npos) return true;
            }
            return false;
        },
        kWait);
}

class EmuFaultTest : public testing::TestWithParam<Link> {};

TEST_P(EmuFaultTest, DropWithholdsTheReply) {
    // The fault settings act as chances per reply, as the seeded test's 0.3 values show; 1 applies
    // the fault to each reply.
    FaultSettings f;
    f.drop = 1;
    EmuLinkFixture emu(GetParam(), {}, f);
    ASSERT_TRUE(emu.Ready());
    ASSERT_TRUE(emu.client().Send(Identify()));
    ASSERT_TRUE(TraceHas(emu.unit(), TraceDirection::kWithheld, "dropped"));
    // With the fault off, the next reply is the first thing the client gets.
    emu.link().Faults().Set({});
    Bytes brightness = Build([](auto* o) { return BuildSetBrightness(o, 1); });
    emu.client().Send(brightness);
    if (emu.network()) {
        // Before login the setting is refused, which still is a reply of its own code.
        std::optional<Bytes> r = emu.client().Receive();
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)[1], cmd::kSetBrightness);
    } else {
        // On the pseudo-terminal there is no login step, so the setting is acknowledged.
        EXPECT_TRUE(IsAckOf(emu.client().Receive(), cmd::kSetBrightness));
    }
}

TEST_P(EmuFaultTest, DelayHoldsTheReplyBack) {
    FaultSettings f;
    f.delay = 1;
    // The reply is held for delayMs. The elapsed check treats 150 ms only as a lower bound,
    // because the link and parsing add time of their own.
    f.delayMs = 150;
    EmuLinkFixture emu(GetParam(), {}, f);
    ASSERT_TRUE(emu.Ready());
    auto start = std::chrono::steady_clock::now();
    std::optional<Bytes> reply = emu.client().Transact(Identify());
    ASSERT_TRUE(reply);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_TRUE(TraceHas(emu.unit(), TraceDirection::kSent, "delayed 150 ms"));
}

TEST_P(EmuFaultTest, WrongCodeRepliesWithAnotherCode) {
    FaultSettings f;
    // The reply must not carry the request's own code, nor either of the two codes the unit also
    // sends unasked. A reply with any of these codes could pass for a real frame.
    f.wrongCode = 1;
    EmuLinkFixture emu(GetParam(), {}, f);
    ASSERT_TRUE(emu.Ready());
    ASSERT_TRUE(emu.client().Send(Identify()));
    std::optional<Bytes> reply = emu.client().Receive();
    ASSERT_TRUE(reply);
    EXPECT_NE((*reply)[1], cmd::kIdentify);
    EXPECT_NE((*reply)[1], cmd::kStatus);
    EXPECT_NE((*reply)[1], cmd::kChangeNotice);
}

TEST_P(EmuFaultTest, GarbageBeforeTheReplyIsSkippedByTheParser) {
    FaultSettings f;
    f.garbage = 1;
    EmuLinkFixture emu(GetParam(), {}, f);
    ASSERT_TRUE(emu.Ready());
    // Five rounds give the garbage fault several chances to land before a reply, and each reply
    // must still be found by code.
    for (int i = 0; i < 5; ++i) {
        std::optional<Bytes> reply = emu.client().Transact(Identify());
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)[1], cmd::kIdentify);
    }
    EXPECT_TRUE(TraceHas(emu.unit(), TraceDirection::kSent, "garbage"));
    // Five identify replies of 9 bytes, and more besides.
    EXPECT_GT(emu.client().RawBytes(), 5u * 9u);
}

TEST_P(EmuFaultTest, SplitRepliesStillParse) {
    FaultSettings f;
    f.split = 1;
    EmuLinkFixture emu(GetParam(), {}, f);
    ASSERT_TRUE(emu.Ready());
    std::optional<Bytes> reply = emu.client().Transact(Identify());
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], cmd::kIdentify);
    EXPECT_TRUE(TraceHas(emu.unit(), TraceDirection::kSent, "split"));
    // Over UDP each piece is a datagram of its own.
    if (emu.network()) {
        // Reads counts every read since the client was made. So this also shows that only the two
        // halves of the one reply reached the client.
        EXPECT_EQ(emu.client().Reads(), 2u);
    }
}

TEST_P(EmuFaultTest, SilentAfterStopsAnswering) {
    FaultSettings f;
    // With silentAfter = 2, two frames are answered. The third identify is withheld and never
    // handed to the unit, so its frame counter stays at 2.
    f.silentAfter = 2;
    EmuLinkFixture emu(GetParam(), {}, f);
    ASSERT_TRUE(emu.Ready());
    ASSERT_TRUE(emu.client().Transact(Identify()));
    ASSERT_TRUE(emu.client().Transact(Identify()));
    ASSERT_TRUE(emu.client().Send(Identify()));
    ASSERT_TRUE(TraceHas(emu.unit(), TraceDirection::kWithheld, "silent"));
    EXPECT_EQ(emu.unit().Counters().frames, 2u) << "the silent link no longer hands frames on";
    // Switched back at run time, it answers again.
    emu.link().Faults().SetSilent(false);
    emu.link().Faults().Set({});
    EXPECT_TRUE(emu.client().Transact(Identify()));
}

TEST_P(EmuFaultTest, VanishClosesTheLink) {
    FaultSettings f;
    // With vanishAfter = 1, the first frame is answered and the next one closes the link instead
    // of reaching the unit.
    f.vanishAfter = 1;
    EmuLinkFixture emu(GetParam(), {}, f);
    ASSERT_TRUE(emu.Ready());
    ASSERT_TRUE(emu.client().Transact(Identify()));
    ASSERT_TRUE(emu.client().Send(Identify()));
    ASSERT_TRUE(TraceHas(emu.unit(), TraceDirection::kWithheld, "link closed"));
    EXPECT_TRUE(emu.link().Vanished());
    // Over UDP this relies on the identify probe inside WaitPeerGone; over the pseudo-terminal it
    // relies on a hang-up or read error.
    EXPECT_TRUE(emu.client().WaitPeerGone());
}

TEST_P(EmuFaultTest, VanishOnRequest) {
    EmuLinkFixture emu(GetParam());
    ASSERT_TRUE(emu.Ready());
    ASSERT_TRUE(emu.client().Transact(Identify()));
    // Vanish closes the link at once from the test thread, with no frame needed to trigger it.
    emu.link().Vanish();
    ASSERT_TRUE(TraceHas(emu.unit(), TraceDirection::kWithheld, "link closed"));
    EXPECT_TRUE(emu.client().WaitPeerGone());
}

// Each parameterised test runs once over UDP and once over the pseudo-terminal, with its name
// suffixed by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, EmuFaultTest, testing::Values(Link::kUdp, Link::kPty), LinkName);

TEST(FaultInjectorTest, SameSeedSameDecisions) {
    FaultSettings f;
    f.drop = 0.3;
    f.delay = 0.3;
    f.wrongCode = 0.3;
    f.garbage = 0.3;
    f.split = 0.3;
    // a and b share seed 42 and must decide identically, reply by reply. c, with seed 43, must
    // differ at least once in its drops.
    FaultInjector a(42, f);
    FaultInjector b(42, f);
    FaultInjector c(43, f);
    int differ = 0;
    int drops = 0;
    for (int i = 0; i < 200; ++i) {
        // 9 is the length of the reply being planned, that of an identify reply. A split point
        // must fall strictly inside it, at 1 through 8, or be 0 for no split.
        ReplyPlan pa = a.PlanReply(9);
        ReplyPlan pb = b.PlanReply(9);
        ReplyPlan pc = c.PlanReply(9);
        EXPECT_EQ(pa.drop, pb.drop);
        EXPECT_EQ(pa.delayMs, pb.delayMs);
        EXPECT_EQ(pa.wrongCode, pb.wrongCode);
        EXPECT_EQ(pa.garbage, pb.garbage);
        EXPECT_EQ(pa.splitAt, pb.splitAt);
        // Garbage never contains a start byte, which would make the parser begin a false frame.
        for (std::uint8_t g : pa.garbage) EXPECT_NE(g, kFrameStart);
        EXPECT_TRUE(pa.splitAt == 0 || (pa.splitAt >= 1 && pa.splitAt <= 8));
        differ += pa.drop != pc.drop;
        drops += pa.drop;
    }
    EXPECT_GT(differ, 0) << "another seed gives other decisions";
    // With drop at 0.3 over 200 plans, about 60 drops are expected. The band of 20 to 100 is wide,
    // yet it still fails if the setting is ignored or applied to every reply.
    EXPECT_GT(drops, 20);
    EXPECT_LT(drops, 100);
}

TEST(FaultInjectorTest, CorruptCodeAvoidsReportAndNotice) {
    // Wire form, with the code at frame[2]. In both cases the corruption moves the code up by two,
    // passing over the value in between that the test's name says is avoided.
    Bytes frame{kFrameStart, 2, 0x63, kFlagOn, kFrameTrailer};
    FaultInjector::CorruptCode(frame);
    EXPECT_EQ(frame[2], 0x65);
    frame[2] = 0x7F;
    FaultInjector::CorruptCode(frame);
    EXPECT_EQ(frame[2], 0x81);
}

}  // namespace
}  // namespace q5::emu::test
