// q5ctl set and get against the emulated unit: each setting sends the command the panel's
// control sends, and the unit's memory changes where the settings image says.
#include <gtest/gtest.h>

#include <algorithm>

#include "CtlHarness.h"
#include "protocol/Commands.h"
#include "tools/q5ctl/ExitCodes.h"

namespace q5::ctl::test {
namespace {

// Runs every test below once per link kind that the instantiation lists, so set and get are
// checked over both UDP and the pseudo-terminal.
class CtlSetTest : public testing::TestWithParam<Link> {
protected:
    // Built from the test's parameter, so each test instance talks to its own emulated unit over
    // that link.
    CtlHarness emu_{GetParam()};
};

struct SetCase {
    const char* name;
    const char* value;
    // The first byte is the command code, which the test uses to find the frame in the unit's
    // trace.
    Bytes payload;       // what the unit receives: code, arguments
    std::size_t offset;  // where its memory changes
    Bytes stored;        // to what
    const char* shown;   // what get prints afterwards
};

// Maps the one-based microphone in a setting name to a zero-based index: "mic3" uses Mic(2, ...).
std::size_t Mic(int i, std::size_t field) {
    return MicFieldOffset(i, field);
}

// Multi-byte values go out low byte first: a delay of 300 is 0x012C, sent and stored as 0x2C 0x01.
// The control-string case accepts hex in either case, sends index 3 and count 3 before the bytes,
// stores the count first with a trailing 0, and get prints the bytes in upper case.
const SetCase kCases[] = {
    {"mic3.volume", "30", {0x29, 2, 30}, Mic(2, rec::kVolume), {30}, "30"},
    {"mic3.second-level", "7", {0x30, 2, 7}, Mic(2, rec::kSecondLevel), {7}, "7"},
    {"mic1.delay", "300", {0x34, 0, 0x2C, 0x01}, Mic(0, rec::kDelay), {0x2C, 0x01}, "300"},
    {"mic8.priority", "8", {0x58, 7, 8}, Mic(7, rec::kPriority), {8}, "8"},
    {"mic2.power", "off", {0x57, 1, 0x5A}, Mic(1, rec::kPower), {0}, "off"},
    {"mic4.mode", "always-on", {0x17, 3, 0xBB}, Mic(3, rec::kMode), {3}, "always-on"},
    {"mic6.mode", "disabled", {0x17, 5, 0x5A}, Mic(5, rec::kMode), {2}, "disabled"},
    {"mic5.name",
     "Lectern",
     {0x74, 4, 'L', 'e', 'c', 't', 'e', 'r', 'n', 0, 0, 0, 0, 0},
     Mic(4, rec::kName),
     {'L', 'e', 'c', 't', 'e', 'r', 'n', 0, 0, 0, 0, 0},
     "Lectern"},
    {"speakers", "4", {0x36, 4}, img::kSpeakerCount, {4}, "4"},
    {"order", "lifo", {0x32, 1}, img::kSpeakingOrder, {1}, "lifo"},
    {"limit", "on", {0x31, 0xA5}, img::kLimitMode, {1}, "on"},
    {"priority-mode", "on", {0x33, 0xA5}, img::kPriorityMode, {1}, "on"},
    {"aux-out", "62", {0x28, 1, 62}, img::kAuxOutLevel, {62}, "62"},
    {"line-in", "10", {0x28, 2, 10}, img::kLineInLevel, {10}, "10"},
    {"aux-in", "0", {0x28, 3, 0}, img::kAuxInLevel, {0}, "0"},
    {"brightness", "5", {0x25, 5}, img::kLcdBrightness, {5}, "5"},
    {"backlight", "0", {0x65, 0}, img::kBacklightTime, {0}, "0"},
    {"language", "1", {0x26, 1}, img::kLanguage, {1}, "1"},
    {"feedback", "on", {0x94, 0xA5}, img::kFeedback, {1}, "on"},
    {"cs.baud", "4", {0x83, 4}, img::kCsBaudRate, {4}, "4"},
    {"cs.disable", "on", {0x86, 0xA5}, img::kCsDisable, {1}, "on"},
    {"cs.open", "on", {0x78, 0xA5}, img::kCsOpen, {1}, "on"},
    {"cs.mic-off", "on", {0x95, 0xA5}, img::kCsMicOff, {1}, "on"},
    {"cs.custom", "on", {0x92, 0xA5}, img::kCsCustom, {1}, "on"},
    {"cs.continue", "on", {0x96, 0xA5}, img::kCsContinue, {1}, "on"},
    {"cs.continue-time", "200", {0x97, 200}, img::kCsContinueTime, {200}, "200"},
    {"cs.3",
     "0a 1B ff",
     {0x93, 3, 3, 0x0A, 0x1B, 0xFF},
     ControlStringOffset(3),
     {3, 0x0A, 0x1B, 0xFF, 0},
     "0A 1B FF"},
};

TEST_P(CtlSetTest, EachSettingSendsThePanelsCommandAndGetReadsItBack) {
    ASSERT_TRUE(emu_.Ready());
    std::vector<std::string> names;
    for (const SetCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so the check below sees only this setting's frames.
        emu_.unit().Trace().Clear();
        RecordingOutput out;
        // A successful set prints nothing on either stream.
        ASSERT_EQ(emu_.Run({"set", c.name, c.value}, out), kExitOk);
        EXPECT_TRUE(out.Lines().empty());
        EXPECT_TRUE(out.Errors().empty());
        EXPECT_EQ(emu_.ReceivedOnce(c.payload[0]), std::vector<Bytes>{c.payload});
        const SettingsImage memory = emu_.unit().Memory();
        // Compares exactly stored.size() bytes starting at the case's offset, so neighbouring
        // fields are not checked here.
        EXPECT_EQ(Bytes(memory.data() + c.offset, memory.data() + c.offset + c.stored.size()),
                  c.stored);
        names.push_back(c.name);
    }
    // One get reads them all back through the same block reads as read.
    emu_.unit().Trace().Clear();
    RecordingOutput out;
    ASSERT_EQ(emu_.Run({"get"}, out), kExitOk);
    // Get must fetch the image with whole block reads, not one field at a time.
    EXPECT_TRUE(emu_.WholeReads());
    const std::vector<std::string> lines = out.Lines();
    for (const SetCase& c : kCases) {
        // Each setting must appear as a "name=value" line in the listing.
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(c.name) + "=" + c.shown),
                  lines.end())
            << c.name;
    }
    // A single exact name prints the bare value.
    RecordingOutput one;
    ASSERT_EQ(emu_.Run({"get", "mic5.name"}, one), kExitOk);
    EXPECT_EQ(one.Lines(), std::vector<std::string>{"Lectern"});
}

TEST_P(CtlSetTest, FeedbackOffLowersTheLineOutputFirst) {
    ASSERT_TRUE(emu_.Ready());
    // Each pair is a starting line-out level and the level the unit must hold after feedback is
    // switched off.
    const std::pair<int, int> levels[] = {{30, 18}, {7, 1}, {0, 0}};
    for (const auto& [before, after] : levels) {
        SCOPED_TRACE(before);
        RecordingOutput out;
        // Sets the starting state in one run; the trace is cleared only afterwards, so only the
        // frames of the "off" command are checked.
        ASSERT_EQ(emu_.Run({"set", "line-out", std::to_string(before), "feedback", "on"}, out),
                  kExitOk);
        emu_.unit().Trace().Clear();
        ASSERT_EQ(emu_.Run({"set", "feedback", "off"}, out), kExitOk);
        // The level first, then feedback suppression off, as the panel sends them.
        std::vector<Bytes> settings;
        for (const Bytes& f : emu_.Received()) {
            if (f[0] == cmd::kSetLevel || f[0] == cmd::kSetFeedback) settings.push_back(f);
        }
        // std::unique drops repeated adjacent frames, so a retried send counts once while the
        // order of the two commands is kept.
        settings.erase(std::unique(settings.begin(), settings.end()), settings.end());
        EXPECT_EQ(settings,
                  (std::vector<Bytes>{{cmd::kSetLevel, 0, static_cast<std::uint8_t>(after)},
                                      {cmd::kSetFeedback, kFlagOff}}));
        EXPECT_EQ(emu_.unit().Memory()[img::kLineOutLevel], after);
        EXPECT_EQ(emu_.unit().Memory()[img::kFeedback], 0);
    }
}

TEST_P(CtlSetTest, BadValuesSendNothing) {
    ASSERT_TRUE(emu_.Ready());
    // In the second and third runs a valid setting comes first, so the whole argument list must be
    // checked before anything is sent.
    const std::vector<std::vector<std::string>> bad = {
        {"set", "mic1.volume", "64"},
        {"set", "mic1.volume", "5", "mic9.volume", "5"},
        {"set", "mic1.volume", "5", "speakers", "9"},
        {"get", "mic1.loudness"},
    };
    for (const auto& args : bad) {
        RecordingOutput out;
        EXPECT_EQ(emu_.Run(args, out), kExitUsage) << args[1];
        EXPECT_EQ(out.Errors().size(), 1u);
    }
    // Zero across all four runs: no frame reached the unit.
    EXPECT_EQ(emu_.unit().Trace().Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, CtlSetTest, testing::Values(Link::kUdp, Link::kPty), LinkName);

// Not parameterized, because it needs the UDP side of the harness to drop the client's login.
TEST(CtlSetRefusalTest, ARefusedCommandStopsTheRestAndHasItsOwnStatus) {
    CtlHarness emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    const SettingsImage before = emu.unit().Memory();
    // The unit forgets the login just before the volume of microphone 3 arrives, so it refuses
    // that command as it refuses anything from a client that has not logged in.
    emu.unit().Trace().SetPrinter([&emu](const std::string& line) {
        if (line.find("<-") != std::string::npos &&
            line.find(" AA 03 29 02 ") != std::string::npos) {
            // From here on the unit treats the client as not logged in.
            emu.udp().ForgetClient();
        }
    });
    RecordingOutput out;
    // The refusal of the second setting stops the run before the third is sent.
    EXPECT_EQ(emu.Run({"set", "mic1.volume", "5", "mic3.volume", "30", "mic4.volume", "9"}, out),
              kExitRefused);
    // Removed before the checks, so the hook no longer fires on later trace lines.
    emu.unit().Trace().SetPrinter(nullptr);
    ASSERT_EQ(out.Errors().size(), 1u);
    EXPECT_NE(out.Errors()[0].find("refused command 0x29"), std::string::npos) << out.Errors()[0];
    EXPECT_NE(out.Errors()[0].find("mic3.volume"), std::string::npos);
    // The first change went through; the one after the refusal was never sent.
    EXPECT_EQ(emu.ReceivedOnce(cmd::kSetMicVolume),
              (std::vector<Bytes>{{cmd::kSetMicVolume, 0, 5}, {cmd::kSetMicVolume, 2, 30}}));
    const SettingsImage after = emu.unit().Memory();
    EXPECT_EQ(after.MicByte(0, rec::kVolume), 5);
    // Index 2 is the refused microphone 3; index 3, microphone 4, was never sent and must also be
    // unchanged.
    EXPECT_EQ(after.MicByte(2, rec::kVolume), before.MicByte(2, rec::kVolume));
    EXPECT_EQ(after.MicByte(3, rec::kVolume), before.MicByte(3, rec::kVolume));
}

}  // namespace
}  // namespace q5::ctl::test
