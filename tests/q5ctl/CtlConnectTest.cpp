// q5ctl's connect failures: each has its exit status and one error line, and none hangs.
#include <gtest/gtest.h>

#include <chrono>

#include "CtlHarness.h"
#include "protocol/Commands.h"
#include "tools/q5ctl/ExitCodes.h"

namespace q5::ctl::test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(CtlConnectTest, ARefusedLoginCodeHasItsOwnStatus) {
    CtlHarness emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    RecordingOutput out;
    // The harness passes its own code by default, so "654321" is a wrong code. The run must end
    // with status 13 and exactly one error line.
    EXPECT_EQ(emu.Run({"set", "mic1.volume", "5"}, out, "654321"), 13);
    ASSERT_EQ(out.Errors().size(), 1u);
    EXPECT_NE(out.Errors()[0].find("refused the login code"), std::string::npos);
    // Identify and the login; no setting reached the unit.
    EXPECT_TRUE(emu.Received(cmd::kSetMicVolume).empty());
    EXPECT_GE(emu.unit().Counters().loginsRefused, 1u);
    EXPECT_EQ(emu.unit().Counters().loginsAccepted, 0u);
    // The refused run left the unit's memory at the defaults.
    EXPECT_EQ(emu.unit().Memory(), DefaultImage());
}

TEST(CtlConnectTest, WithoutALoginCodeNothingIsSent) {
    CtlHarness emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    // The code provider reports a failure: a status, an empty code and the error text. RunCtl must
    // exit with that status and print exactly that error.
    const std::pair<LoginCode, int> cases[] = {
        {{kExitUsage, {}, "no login code: set Q5_PASSWORD or run q5ctl on a terminal"}, kExitUsage},
        {{kExitCancelled, {}, "cancelled at the login code prompt"}, kExitCancelled},
    };
    for (const auto& [code, status] : cases) {
        RecordingOutput out;
        // The init-capture is needed because a structured binding cannot be captured directly
        // before C++20.
        CtlEnvironment env{out, [&code = code](const LinkTarget&) { return code; }, nullptr};
        EXPECT_EQ(RunCtl({"--link", emu.LinkArg(), "info"}, env), status);
        EXPECT_EQ(out.Errors(), std::vector<std::string>{code.error});
    }
    // The unit's trace is empty, so neither run sent even one frame.
    EXPECT_EQ(emu.unit().Trace().Count(), 0u);
}

TEST(CtlConnectTest, ASerialLineNeedsNoLoginCode) {
    CtlHarness emu(Link::kPty);
    ASSERT_TRUE(emu.Ready());
    RecordingOutput out;
    bool asked = false;
    // The provider records whether it was called. Over the serial link it must never be called.
    CtlEnvironment env{out,
                       [&asked](const LinkTarget&) {
                           asked = true;
                           return LoginCode{kExitUsage, {}, "asked"};
                       },
                       nullptr};
    EXPECT_EQ(RunCtl({"--link", emu.LinkArg(), "get", "speakers"}, env), kExitOk);
    EXPECT_FALSE(asked);
    // 2 is the default speaker count.
    EXPECT_EQ(out.Lines(), std::vector<std::string>{"2"});
}

TEST(CtlConnectTest, ASilentUnitFailsTheConnectWithinItsBound) {
    CtlHarness emu(Link::kPty);
    ASSERT_TRUE(emu.Ready());
    // With the unit silent, the connect must fail with status 12 well within kBound and with a
    // single "did not answer" error.
    emu.link().Faults().SetSilent(true);
    RecordingOutput out;
    const auto start = Clock::now();
    EXPECT_EQ(emu.Run({"info"}, out), 12);
    EXPECT_LT(Clock::now() - start, kBound);
    ASSERT_EQ(out.Errors().size(), 1u);
    EXPECT_NE(out.Errors()[0].find("did not answer"), std::string::npos);
    EXPECT_TRUE(out.Lines().empty());
}

TEST(CtlConnectTest, AUnitThatFallsSilentAfterTheLoginEndsTheCommand) {
    emu::FaultSettings faults;
    faults.silentAfter = 2;  // identify and login are answered
    // Only the first two frames are answered, so the command's first request after the login times
    // out.
    CtlHarness emu(Link::kUdp, faults);
    ASSERT_TRUE(emu.Ready());
    RecordingOutput out;
    const auto start = Clock::now();
    // The status is kExitNoReply, and no partial output is printed.
    EXPECT_EQ(emu.Run({"get"}, out), kExitNoReply);
    EXPECT_LT(Clock::now() - start, kBound);
    ASSERT_EQ(out.Errors().size(), 1u);
    EXPECT_NE(out.Errors()[0].find("no reply"), std::string::npos);
    EXPECT_TRUE(out.Lines().empty());
}

}  // namespace
}  // namespace q5::ctl::test
