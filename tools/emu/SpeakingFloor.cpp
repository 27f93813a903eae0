/*
 * Keeps open_ as the speaking microphones in the order they started. Request appends to it,
 * PickVictim chooses which index to remove when the floor is full, and Enforce trims it after the
 * settings change. Mode, speaker count, order, priority and limit mode are read from the
 * SettingsImage passed to each call, so nothing from the settings is cached here.
 */
#include "tools/emu/SpeakingFloor.h"

#include <algorithm>

namespace q5::emu {

namespace {

bool InNormalMode(int mic, const SettingsImage& s) {
    std::uint8_t mode = s.MicByte(mic, rec::kMode);
    // Any mode byte other than the disabled and always-on codes counts as normal.
    return mode != kModeCodeDisabled && mode != kModeCodeAlwaysOn;
}

bool Lifo(const SettingsImage& s) {
    return s[img::kSpeakingOrder] != 0;
}

}  // namespace

int SpeakingFloor::Capacity(const SettingsImage& settings) {
    int n = settings[img::kSpeakerCount];
    // A count byte of 0 still lets one microphone speak, and values above kMaxSpeakers are cut
    // down to it.
    return std::clamp(n, 1, kMaxSpeakers);
}

bool SpeakingFloor::IsOpen(int mic) const {
    return std::find(open_.begin(), open_.end(), mic) != open_.end();
}

std::uint8_t SpeakingFloor::Status(int mic, const SettingsImage& settings) const {
    std::uint8_t s = DerivedStatus(settings, mic);
    if (IsOpen(mic)) s |= kStatusOpen;
    return s;
}

bool SpeakingFloor::Request(int mic, const SettingsImage& settings) {
    if (mic < 0 || mic >= kMicCount || !InNormalMode(mic, settings)) return false;
    // A microphone that is already speaking succeeds without changing its place in the order.
    if (IsOpen(mic)) return true;
    if (static_cast<int>(open_.size()) >= Capacity(settings)) {
        int victim = PickVictim(mic, settings);
        if (victim < 0) return false;
        open_.erase(open_.begin() + victim);
    }
    open_.push_back(mic);
    return true;
}

void SpeakingFloor::Release(int mic) {
    std::erase(open_, mic);
}

void SpeakingFloor::Enforce(const SettingsImage& settings) {
    std::erase_if(open_, [&](int mic) { return !InNormalMode(mic, settings); });
    while (static_cast<int>(open_.size()) > Capacity(settings)) {
        // In LIFO the newest speakers are closed first, in FIFO the oldest, which matches how
        // PickVictim orders its candidates.
        if (Lifo(settings)) {
            open_.pop_back();
        } else {
            open_.erase(open_.begin());
        }
    }
}

int SpeakingFloor::PickVictim(int requester, const SettingsImage& settings) const {
    bool priorityMode = settings[img::kPriorityMode] != 0;
    bool limitMode = settings[img::kLimitMode] != 0;
    int mine = settings.MicByte(requester, rec::kPriority);
    bool lifo = Lifo(settings);

    // Candidates in the order the speaking order would close them.
    std::vector<int> order(open_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // order holds indexes into open_; reversing it makes the newest speaker the first candidate.
    if (lifo) std::reverse(order.begin(), order.end());

    if (priorityMode) {
        int best = -1;
        int bestPriority = mine;
        for (int i : order) {
            int p = settings.MicByte(open_[static_cast<std::size_t>(i)], rec::kPriority);
            // Strictly lower only, and the first lowest found wins, so ties follow the speaking
            // order. A requester of priority 3 with FIFO open priorities [2, 1, 1] picks index 1.
            if (p < bestPriority) {
                best = i;
                bestPriority = p;
            }
        }
        if (best >= 0) return best;
    }
    // Limit mode refuses as soon as priority mode has found no lower-priority victim.
    if (limitMode) return -1;
    for (int i : order) {
        int p = settings.MicByte(open_[static_cast<std::size_t>(i)], rec::kPriority);
        // Without priority mode the first candidate is closed. In priority mode every lower
        // priority has already been handled above, so only an equal priority can qualify here.
        if (!priorityMode || p <= mine) return i;
    }
    return -1;
}

}  // namespace q5::emu
