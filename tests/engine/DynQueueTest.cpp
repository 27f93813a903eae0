/*
 * Tests CDynQueue, a ring of fixed-size slots holding byte messages: nothing is stored before
 * Setup, N slots hold N - 1 messages, a message may be as long as the element size, order survives
 * wrapping, Pop points into the queue while PopInto copies and cuts to the buffer, and waits end
 * on timeout, Clear or a stopped worker. Message builds recognisable payloads and PopCopy turns a
 * pop into a vector for direct comparison.
 */
#include "engine/DynQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stop_token>
#include <thread>
#include <vector>

#include "engine/Event.h"
#include "engine/WaitFor.h"
#include "engine/WorkerStop.h"

namespace q5 {
namespace {

using std::chrono::steady_clock;
using test::MsSince;
using test::WaitFor;

// Bytes run seed, seed + 1 and so on modulo 256; length 3 with seed 0xFE gives FE FF 00.
std::vector<std::uint8_t> Message(unsigned length, std::uint8_t seed) {
    std::vector<std::uint8_t> m(length);
    for (unsigned i = 0; i < length; ++i) m[i] = static_cast<std::uint8_t>(seed + i);
    return m;
}

// 2048 bytes exceeds every element size used here (1024 at most), so nothing is cut; the resize
// makes an empty pop an empty vector.
std::vector<std::uint8_t> PopCopy(CDynQueue& q, int waitMs = 0) {
    std::vector<std::uint8_t> out(2048);
    out.resize(q.PopInto(out.data(), static_cast<unsigned>(out.size()), waitMs));
    return out;
}

TEST(DynQueue, NothingIsStoredBeforeSetup) {
    CDynQueue q;
    const std::uint8_t byte = 1;
    // Without Setup a push is refused with nullptr, and Pop reports 0 and sets the out pointer to
    // nullptr.
    EXPECT_EQ(q.Push(&byte, 1), nullptr);
    EXPECT_TRUE(q.IsEmpty());
    const std::uint8_t* out = &byte;
    EXPECT_EQ(q.Pop(&out, 0), 0u);
    EXPECT_EQ(out, nullptr);
}

// N slots hold N - 1 messages; a refused push leaves the queued messages as they were.
TEST(DynQueue, HoldsOneMessageLessThanItsSlots) {
    CDynQueue q(200, 128);
    for (unsigned i = 0; i < 199; ++i) {
        // Lengths cycle 1 to 128, so every size up to the element size is stored: i = 127 gives
        // 128, i = 128 gives 1.
        auto m = Message(1 + i % 128, static_cast<std::uint8_t>(i));
        ASSERT_NE(q.Push(m.data(), static_cast<unsigned>(m.size())), nullptr) << i;
    }
    EXPECT_TRUE(q.IsFull());
    auto extra = Message(5, 0xEE);
    EXPECT_EQ(q.Push(extra.data(), 5), nullptr);
    EXPECT_EQ(q.Count(), 199u);
    for (unsigned i = 0; i < 199; ++i) {
        ASSERT_EQ(PopCopy(q), Message(1 + i % 128, static_cast<std::uint8_t>(i))) << i;
    }
    EXPECT_TRUE(q.IsEmpty());
}

TEST(DynQueue, AcceptsMessagesUpToTheElementSize) {
    struct Case {
        unsigned elementSize, length;
        bool accepted;
    };
    // Each element size is tried at exactly its size and one byte more; a zero-length message is
    // accepted and pops back empty.
    const Case cases[] = {
        {128, 128, true},   {128, 129, false},   {132, 132, true}, {132, 133, false},
        {1024, 1024, true}, {1024, 1025, false}, {64, 0, true},
    };
    for (const Case& c : cases) {
        CDynQueue q(4, c.elementSize);
        auto m = Message(c.length, 7);
        EXPECT_EQ(q.Push(m.data(), c.length) != nullptr, c.accepted)
            << c.elementSize << "/" << c.length;
        EXPECT_EQ(q.IsEmpty(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(PopCopy(q), m);
        }
    }
}

TEST(DynQueue, KeepsOrderAcrossTheWrapOfTheRing) {
    CDynQueue q(5, 16);
    // next counts accepted pushes and expected counts pops; at most 123 pushes happen in all, so
    // the bytes never wrap past 255.
    std::uint8_t next = 0, expected = 0;
    // Uneven push/pop patterns move the indices across the end of the ring many times.
    for (int round = 0; round < 50; ++round) {
        const int pushes = 1 + round % 4;
        for (int i = 0; i < pushes; ++i) {
            if (q.Push(&next, 1) != nullptr) ++next;
        }
        // Pops per round run 1, 4, 3, 2 against pushes 1, 2, 3, 4, so the queue of 5 slots (4
        // messages) both fills and drains.
        const int pops = 1 + (round * 7) % 4;
        for (int i = 0; i < pops && !q.IsEmpty(); ++i) {
            auto m = PopCopy(q);
            ASSERT_EQ(m.size(), 1u);
            ASSERT_EQ(m[0], expected++);
        }
    }
    while (!q.IsEmpty()) ASSERT_EQ(PopCopy(q)[0], expected++);
    // Every accepted push came out exactly once and in order.
    EXPECT_EQ(expected, next);
}

TEST(DynQueue, PopPointsIntoTheQueueAndCopyFormCutsToCapacity) {
    CDynQueue q(4, 8);
    auto m = Message(8, 1);
    q.Push(m.data(), 8);
    q.Push(m.data(), 8);
    const std::uint8_t* bytes = nullptr;
    // Pop returns the length and a pointer into the slot; PopInto into 3 bytes returns 3, the
    // smaller of buffer and message.
    ASSERT_EQ(q.Pop(&bytes, 0), 8u);
    EXPECT_EQ(std::memcmp(bytes, m.data(), 8), 0);
    std::uint8_t small[3];
    EXPECT_EQ(q.PopInto(small, 3, 0), 3u);
    EXPECT_EQ(std::memcmp(small, m.data(), 3), 0);
}

TEST(DynQueue, PopWaitsOnlyAsLongAsAsked) {
    CDynQueue q(4, 8);
    const std::uint8_t* out = nullptr;
    auto start = steady_clock::now();
    EXPECT_EQ(q.Pop(&out, 0), 0u);
    EXPECT_LT(MsSince(start), 100);

    start = steady_clock::now();
    EXPECT_EQ(q.Pop(&out, 300), 0u);
    const auto waited = MsSince(start);
    // The timed wait may end up to 10 ms early for clock rounding.
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 5000);
}

TEST(DynQueue, WaitingPopTakesAMessagePushedByAnotherThread) {
    CDynQueue q(4, 8);
    std::thread producer([&] {
        const std::uint8_t byte = 42;
        // The producer retries until the push lands, whether before the consumer waits or during
        // its wait.
        WaitFor([&] { return q.Push(&byte, 1) != nullptr; });
    });
    std::uint8_t got = 0;
    EXPECT_EQ(q.PopInto(&got, 1, 10000), 1u);
    EXPECT_EQ(got, 42);
    producer.join();
}

TEST(DynQueue, SetupKeepsTheFirstElementSize) {
    CDynQueue q;
    ASSERT_NE(q.Setup(200, 128), nullptr);
    // A second Setup with another element size is refused and leaves the first size in place.
    EXPECT_EQ(q.Setup(200, 1024), nullptr);
    EXPECT_EQ(q.ElementSize(), 128u);
    auto big = Message(129, 0);
    EXPECT_EQ(q.Push(big.data(), 129), nullptr);
    EXPECT_NE(q.Push(big.data(), 128), nullptr);
    // The same element size again only empties the queue.
    EXPECT_NE(q.Setup(200, 128), nullptr);
    EXPECT_TRUE(q.IsEmpty());
    // Zero slots are refused.
    EXPECT_EQ(q.Setup(0, 128), nullptr);
}

TEST(DynQueue, ResizeChangesTheCapacity) {
    CDynQueue q(200, 4);
    // Three slots hold two messages, as the N - 1 rule gives.
    q.Resize(3);
    const std::uint8_t b = 1;
    EXPECT_NE(q.Push(&b, 1), nullptr);
    EXPECT_NE(q.Push(&b, 1), nullptr);
    EXPECT_EQ(q.Push(&b, 1), nullptr);
    EXPECT_EQ(q.Slots(), 3u);
}

TEST(DynQueue, ClearWakesAWaitingPopWithNothing) {
    CDynQueue q(4, 8);
    std::atomic<int> result{-1};
    std::thread consumer([&] {
        const std::uint8_t* out = nullptr;
        // An endless wait that only Clear can end; the consumer stores the 0 it returns.
        result = static_cast<int>(q.Pop(&out, kWaitForever));
    });
    // Clear until the consumer is out; a Clear before it waits just finds nothing to do.
    EXPECT_TRUE(WaitFor([&] {
        q.Clear();
        return result.load() != -1;
    }));
    consumer.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(DynQueue, WaitingPopEndsWhenItsWorkerIsStopped) {
    CDynQueue q(4, 8);
    std::stop_source stop;
    std::atomic<bool> done{false};
    std::atomic<unsigned> got{99};
    auto start = steady_clock::now();
    std::thread worker([&] {
        // ScopedStopToken makes the stop token current for this thread, and Pop's wait watches it;
        // the stop may come before or during the wait, and either way Pop returns 0 long before
        // 5000 ms.
        ScopedStopToken current(stop.get_token());
        const std::uint8_t* out = nullptr;
        got = q.Pop(&out, 5000);
        done = true;
    });
    stop.request_stop();
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(got.load(), 0u);
    EXPECT_LT(MsSince(start), 4000);
}

// A stop that came before the wait began must not be missed.
TEST(DynQueue, WaitsOfAnAlreadyStoppedWorkerReturnAtOnce) {
    CDynQueue q(4, 8);
    Event event(Event::kManualReset);
    std::stop_source stop;
    stop.request_stop();
    ScopedStopToken current(stop.get_token());
    const auto start = steady_clock::now();
    const std::uint8_t* out = nullptr;
    EXPECT_EQ(q.Pop(&out, 5000), 0u);
    EXPECT_EQ(q.Pop(&out, kWaitForever), 0u);
    // A plain Event wait also ends at once under a stopped token.
    EXPECT_FALSE(event.Wait(5000));
    EXPECT_LT(MsSince(start), 2000);
    // What is there is still taken.
    const std::uint8_t byte = 7;
    // The stop only cuts waiting short; a message already queued is still taken.
    q.Push(&byte, 1);
    EXPECT_EQ(q.Pop(&out, kWaitForever), 1u);
}

// Many producers, one consumer: nothing is lost or duplicated while the ring keeps refilling.
TEST(DynQueue, ManyProducersOneConsumer) {
    // Sixteen slots of four bytes keep the ring refilling while 6000 messages pass.
    CDynQueue q(16, 4);
    constexpr int kProducers = 3, kEach = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (std::uint32_t i = 0; i < kEach; ++i) {
                // Producer in the top byte, sequence in the low 24 bits: producer 2, message 5
                // gives 0x02000005.
                const std::uint32_t value = static_cast<std::uint32_t>(p) << 24 | i;
                while (q.Push(&value, 4) == nullptr) std::this_thread::yield();
            }
        });
    }
    std::vector<std::uint32_t> last(kProducers, 0);
    std::vector<int> counts(kProducers, 0);
    for (int n = 0; n < kProducers * kEach; ++n) {
        std::uint32_t value = 0;
        ASSERT_EQ(q.PopInto(&value, 4, 10000), 4u);
        const unsigned p = value >> 24;
        ASSERT_LT(p, static_cast<unsigned>(kProducers));
        const std::uint32_t i = value & 0xFFFFFF;
        // A producer's first message is not compared, since last[p] starts at 0 and its first
        // sequence is 0, not 1.
        if (counts[p] > 0) {
            ASSERT_EQ(i, last[p] + 1);  // per-producer order kept
        }
        last[p] = i;
        ++counts[p];
    }
    for (auto& t : producers) t.join();
    EXPECT_TRUE(q.IsEmpty());
}

}  // namespace
}  // namespace q5
