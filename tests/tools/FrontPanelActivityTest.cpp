// The front-panel simulation: repeatable, within the speaking rules, and announced.
#include <gtest/gtest.h>

#include "tools/EmuLinkFixture.h"
#include "tools/emu/FrontPanelActivity.h"

namespace q5::emu::test {
namespace {

// Builds a fresh activity on the unit with the given seed and runs it for the given number of
// steps, collecting each step's announcement. The unit keeps every change the steps made, so
// callers can compare units afterwards as well as stories.
std::vector<std::string> Play(EmulatedUnit& unit, std::uint32_t seed, int steps) {
    FrontPanelActivity activity(unit, seed);
    std::vector<std::string> what;
    for (int i = 0; i < steps; ++i) what.push_back(activity.Step());
    return what;
}

TEST(FrontPanelActivityTest, SameSeedSameStory) {
    EmulatedUnit a;
    EmulatedUnit b;
    EmulatedUnit c;
    // Two fresh units run with the same seed must tell the same story and end with the same
    // settings and the same microphones speaking. The third unit `c` runs seed 6 on untouched
    // state, so any difference comes from the seed alone.
    EXPECT_EQ(Play(a, 5, 300), Play(b, 5, 300));
    EXPECT_EQ(a.Memory(), b.Memory());
    EXPECT_EQ(a.SpeakingMicrophones(), b.SpeakingMicrophones());
    EXPECT_NE(Play(c, 6, 300), Play(a, 5, 300));
}

TEST(FrontPanelActivityTest, StaysWithinTheRulesAndTheRanges) {
    EmulatedUnit unit;
    FrontPanelActivity activity(unit, 11);
    int requests = 0;
    int changes = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string what = activity.Step();
        // Counts steps whose announcement mentions a request anywhere in its text.
        requests += what.find("asks to speak") != std::string::npos;
        // `rfind` from position 0 can only match at the start, so this counts announcements that
        // begin with "front panel:".
        changes += what.rfind("front panel:", 0) == 0;
        const SettingsImage m = unit.Memory();
        const std::vector<int> speaking = unit.SpeakingMicrophones();
        // Checked after every step, not only at the end: the speakers never outnumber the capacity
        // read from the current settings, and each of them is in normal mode.
        ASSERT_LE(static_cast<int>(speaking.size()), SpeakingFloor::Capacity(m))
            << i << ": " << what;
        for (int mic : speaking) {
            ASSERT_EQ(m.MicByte(mic, rec::kMode), kModeCodeNormal) << i << ": " << what;
        }
        // Every value set on the unit is one the panel's repair would keep.
        SettingsImage repaired = m;
        ValidateImage(repaired);
        ASSERT_EQ(repaired, m) << i << ": " << what;
    }
    // Over 2000 steps, more than 500 requests and more than 200 panel changes show that both kinds
    // of activity come up often. Panel changes must also leave changes pending for a client to
    // collect.
    EXPECT_GT(requests, 500);
    EXPECT_GT(changes, 200);
    EXPECT_TRUE(unit.ChangesPending());
}

// Over the pseudo-terminal link, the running activity must push a change notice to the client.
// After `Stop`, reading the change list must return at least one entry.
TEST(FrontPanelActivityTest, ChangesReachAClientAsNotices) {
    EmuLinkFixture emu(Link::kPty);
    ASSERT_TRUE(emu.Ready());
    FrontPanelActivity activity(emu.unit(), 3);
    activity.Start(10);
    ASSERT_TRUE(emu.client().ReceiveCode(cmd::kChangeNotice));
    activity.Stop();
    Bytes list = Build([](std::uint8_t* o) { return BuildReadChangeList(o); });
    std::optional<Bytes> reply = emu.client().Transact(list);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(DecodeChangeList(reply->data(), static_cast<int>(reply->size())).empty());
}

}  // namespace
}  // namespace q5::emu::test
