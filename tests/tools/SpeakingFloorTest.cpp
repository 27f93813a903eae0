// The speaking rules the front-panel simulation plays by.
#include <gtest/gtest.h>

#include "tools/emu/SpeakingFloor.h"

namespace q5::emu {
namespace {

// One floor scenario. `speakers` goes into the speaker-count setting, `lifo` picks which speaker
// makes way, `limit` refuses new speakers when the floor is full, and `priorityMode` lets ranks
// decide.
struct FloorCase {
    const char* why;
    int speakers;
    bool lifo;
    bool limit;
    bool priorityMode;
    std::vector<int> priorities;  // of microphones 0.., the rest keep 5
    std::vector<int> requests;    // in order
    std::vector<int> open;        // speaking afterwards, in the order they started
};

// Starts from the default image and writes only the four floor settings and the listed
// microphones' priorities.
SettingsImage Settings(const FloorCase& c) {
    SettingsImage s = DefaultImage();
    s[img::kSpeakerCount] = static_cast<std::uint8_t>(c.speakers);
    s[img::kSpeakingOrder] = c.lifo ? 1 : 0;
    s[img::kLimitMode] = c.limit ? 1 : 0;
    s[img::kPriorityMode] = c.priorityMode ? 1 : 0;
    for (std::size_t i = 0; i < c.priorities.size(); ++i) {
        s.SetMicByte(static_cast<int>(i), rec::kPriority,
                     static_cast<std::uint8_t>(c.priorities[i]));
    }
    return s;
}

// Trace of "priority displaces the lowest below it": microphones 0 (rank 3) and 1 (rank 1) fill
// both places. Microphone 2 (rank 4) then closes microphone 1, the lowest rank below its own, even
// though limit mode is on. The cases with ranks 6, 7, 2 and with equal ranks show that a higher
// number wins, and that an equal rank never displaces in limit mode.
TEST(SpeakingFloorTest, Rules) {
    const FloorCase cases[] = {
        {"room for two", 2, false, false, false, {}, {0, 1}, {0, 1}},
        {"FIFO: the longest speaker makes way", 2, false, false, false, {}, {0, 1, 2}, {1, 2}},
        {"LIFO: the latest speaker makes way", 2, true, false, false, {}, {0, 1, 2}, {0, 2}},
        {"limit mode refuses when full", 2, false, true, false, {}, {0, 1, 2}, {0, 1}},
        {"asking again changes nothing", 2, false, false, false, {}, {0, 1, 0}, {0, 1}},
        {"one speaker", 1, false, false, false, {}, {3, 4, 5}, {5}},
        {"priority displaces the lowest below it",
         2,
         false,
         true,
         true,
         {3, 1, 4},
         {0, 1, 2},
         {0, 2}},
        {"priority: equal ranks go by order", 2, false, false, true, {5, 5, 5}, {0, 1, 2}, {1, 2}},
        {"priority: a lower rank cannot displace",
         2,
         false,
         false,
         true,
         {6, 7, 2},
         {0, 1, 2},
         {0, 1}},
        {"priority with limit: nothing lower, refused",
         2,
         false,
         true,
         true,
         {5, 5, 5},
         {0, 1, 2},
         {0, 1}},
    };
    for (const FloorCase& c : cases) {
        SettingsImage s = Settings(c);
        SpeakingFloor floor;
        // The return value of `Request` is ignored here. Only the final list of open microphones,
        // in the order they started, is compared.
        for (int mic : c.requests) floor.Request(mic, s);
        EXPECT_EQ(floor.Open(), c.open) << c.why;
    }
}

// Microphones in always-on or disabled mode are refused by `Request` and never take a place, so
// microphone 2 still gets the single place. `Status` ORs the mode's flag with `kStatusPower`.
// Indices 8 and -1 lie outside 0..7 and are refused.
TEST(SpeakingFloorTest, AlwaysOnAndDisabledStayOutOfTheCount) {
    SettingsImage s = DefaultImage();
    s[img::kSpeakerCount] = 1;
    s.SetMicByte(0, rec::kMode, kModeCodeAlwaysOn);
    s.SetMicByte(1, rec::kMode, kModeCodeDisabled);
    SpeakingFloor floor;
    EXPECT_FALSE(floor.Request(0, s)) << "always-on speaks anyway, outside the floor";
    EXPECT_FALSE(floor.Request(1, s)) << "disabled cannot ask";
    EXPECT_TRUE(floor.Request(2, s));
    EXPECT_EQ(floor.Status(0, s), kStatusAlwaysOn | kStatusPower);
    EXPECT_EQ(floor.Status(1, s), kStatusDisabled | kStatusPower);
    EXPECT_EQ(floor.Status(2, s), kStatusOpen | kStatusPower);
    EXPECT_FALSE(floor.Request(8, s));
    EXPECT_FALSE(floor.Request(-1, s));
}

TEST(SpeakingFloorTest, EnforceFollowsChangedSettings) {
    SettingsImage s = DefaultImage();
    s[img::kSpeakerCount] = 4;
    SpeakingFloor floor;
    for (int mic : {0, 1, 2, 3}) ASSERT_TRUE(floor.Request(mic, s));
    s.SetMicByte(1, rec::kMode, kModeCodeDisabled);
    s[img::kSpeakerCount] = 2;
    // `Enforce` brings an already-open floor in line with changed settings: the disabled
    // microphone leaves, and the floor shrinks to the new count by the current speaking order.
    floor.Enforce(s);
    EXPECT_EQ(floor.Open(), (std::vector<int>{2, 3})) << "mic 1 left, then FIFO closed mic 0";
    s[img::kSpeakingOrder] = 1;
    s[img::kSpeakerCount] = 1;
    floor.Enforce(s);
    EXPECT_EQ(floor.Open(), (std::vector<int>{2})) << "LIFO closes the latest";
}

}  // namespace
}  // namespace q5::emu
