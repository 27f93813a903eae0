/*
 * Decides, for each received frame, whether the emulator answers, goes silent or vanishes. For
 * each reply it plans faults: drop, delay, wrong code, a garbage prefix and a split point. These
 * are drawn from a generator seeded once, so the same seed and settings repeat the same faults.
 * Settings, the silent flag, the frame count and the generator all sit behind mutex_. CorruptCode
 * alters the code byte of a reply.
 */
#include "tools/emu/FaultInjector.h"

#include "protocol/Commands.h"
#include "protocol/Frame.h"

namespace q5::emu {

FaultInjector::FaultInjector(std::uint32_t seed, FaultSettings settings)
    : rng_(seed), settings_(settings) {}

void FaultInjector::Set(const FaultSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

FaultSettings FaultInjector::Get() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void FaultInjector::SetSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

bool FaultInjector::Silent() const {
    std::lock_guard lock(mutex_);
    return silent_;
}

FrameVerdict FaultInjector::OnFrameReceived() {
    std::lock_guard lock(mutex_);
    ++frames_;
    // frames_ counts every received frame. With vanishAfter 3, the fourth and later frames vanish,
    // and this is checked before silence.
    if (settings_.vanishAfter > 0 && frames_ > static_cast<std::uint64_t>(settings_.vanishAfter)) {
        return FrameVerdict::kVanish;
    }
    // Once past silentAfter, every frame sets silent_ again, so SetSilent(false) lasts only until
    // the next frame.
    if (settings_.silentAfter > 0 && frames_ > static_cast<std::uint64_t>(settings_.silentAfter)) {
        silent_ = true;
    }
    return silent_ ? FrameVerdict::kIgnore : FrameVerdict::kAnswer;
}

// Probabilities at or below 0 and at or above 1 are decided without touching the generator. Only
// PlanReply calls this, with mutex_ held.
bool FaultInjector::Chance(double p) {
    if (p <= 0) return false;
    if (p >= 1) return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

ReplyPlan FaultInjector::PlanReply(std::size_t frameSize) {
    std::lock_guard lock(mutex_);
    ReplyPlan plan;
    // Every chance is drawn, whatever the outcome, so that one fault's setting does not shift
    // the draws of another between runs.
    plan.drop = Chance(settings_.drop);
    const bool delay = Chance(settings_.delay);
    plan.wrongCode = Chance(settings_.wrongCode);
    const bool garbage = Chance(settings_.garbage);
    const bool split = Chance(settings_.split);
    if (delay) plan.delayMs = settings_.delayMs > 0 ? settings_.delayMs : 0;
    if (garbage) {
        // One to eight random bytes; any byte equal to kFrameStart becomes 0x00.
        int n = std::uniform_int_distribution<int>(1, 8)(rng_);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < n; ++i) {
            auto b = static_cast<std::uint8_t>(byte(rng_));
            plan.garbage.push_back(b == kFrameStart ? 0x00 : b);
        }
    }
    if (split && frameSize >= 2) {
        // The split point lies in 1..size-1, so both parts are non-empty. Frames shorter than 2
        // bytes are never split.
        plan.splitAt = std::uniform_int_distribution<int>(1, static_cast<int>(frameSize) - 1)(rng_);
    }
    return plan;
}

void FaultInjector::CorruptCode(Bytes& frame) {
    if (frame.size() < 3) return;
    // Increments the code byte at index 2, skipping kStatus and kChangeNotice and wrapping past
    // 255 as uint8_t. Frames under 3 bytes are left alone.
    std::uint8_t code = frame[2];
    do {
        ++code;
    } while (code == cmd::kStatus || code == cmd::kChangeNotice);
    frame[2] = code;
}

}  // namespace q5::emu
