// Faults a link can inject into what the unit sends, drawn from a seeded generator so that a
// run can be repeated. Probabilities are per reply (0 = never, 1 = always).
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

#include "tools/emu/FrameTrace.h"

namespace q5::emu {

struct FaultSettings {
    double drop = 0;   // the reply is not sent
    double delay = 0;  // the reply is held back by delayMs
    int delayMs = 300;
    double wrongCode = 0;  // the reply carries another command code
    double garbage = 0;    // 1..8 noise bytes (never 0xAA) are written before the reply
    double split = 0;      // the reply goes out in two writes
    // The link stops answering after this many frames received (0 = never). A silent link
    // reads and discards frames and sends nothing at all.
    int silentAfter = 0;
    // The link closes after this many frames received (0 = never), as a unit unplugged.
    int vanishAfter = 0;

    bool Any() const {
        return drop > 0 || delay > 0 || wrongCode > 0 || garbage > 0 || split > 0 ||
               silentAfter > 0 || vanishAfter > 0;
    }
};

// What happens to one reply.
struct ReplyPlan {
    bool drop = false;
    int delayMs = 0;
    bool wrongCode = false;
    Bytes garbage;    // written before the reply when not empty
    int splitAt = 0;  // bytes of the first write; 0 = one write
};

// What a link does with a frame it has just received.
enum class FrameVerdict { kAnswer, kIgnore, kVanish };

class FaultInjector {
public:
    explicit FaultInjector(std::uint32_t seed = 1, FaultSettings settings = {});

    void Set(const FaultSettings& settings);
    FaultSettings Get() const;
    // Switches the link to silence now (true) or back to answering (false), whatever the count.
    void SetSilent(bool silent);
    bool Silent() const;

    // Counts a received frame and tells whether to answer it.
    FrameVerdict OnFrameReceived();
    ReplyPlan PlanReply(std::size_t frameSize);

    // The reply with another command code: code + 1, skipping the codes a client routes apart
    // (status report 0x64, change notice 0x80), so the client sees an unmatched reply.
    static void CorruptCode(Bytes& frame);

private:
    bool Chance(double p);

    mutable std::mutex mutex_;
    std::mt19937 rng_;
    FaultSettings settings_;
    std::uint64_t frames_ = 0;
    bool silent_ = false;
};

}  // namespace q5::emu
