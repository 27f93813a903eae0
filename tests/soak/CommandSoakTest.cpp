// Ten thousand operator settings sent by the main window to the emulated unit over loopback UDP
// while the unit drops, delays and corrupts its replies, changes settings on its own side and
// reports its microphones: the panel must not crash or hang, must report every command that
// went unanswered (message 1129) and must end, after a change poll and a fresh read, with the
// unit's memory as its image.
//
// Every setting goes through MainFrame::SendConfirmed exactly as the control handlers send it
// (synchronous, no caller limit, on the UI thread, so the window keeps painting and defers the
// unit's messages meanwhile), and the image is written afterwards as the handlers write it,
// acknowledged or not. SendConfirmed's result is what tells an acknowledged command from one
// that was not; a relay between the channel and the window counts the 1129 messages.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/ConnectWorker.h"
#include "app/LoginSettings.h"
#include "app/MainFrameHarness.h"
#include "engine/WaitFor.h"
#include "soak/SoakSupport.h"

namespace q5::test {
namespace {

// --- Run length and timing ------------------------------------------------------------------
//
// The engine pauses 100 ms after every try that got no reply within its reply timeout, whatever
// that timeout is; that pause is what a run costs. With the reply timeout of the setting codes
// cut to kReplyTimeoutMs = 40 ms, a try whose reply is dropped or held back costs 140 ms; one
// whose reply has a wrong code costs only a round trip (the frame goes out again at once), and
// garbage before a reply costs nothing (the parser skips it).
//
// So the 10 % of faulty replies are split as 0.5 % dropped + 0.5 % late + 4.5 % wrong code +
// 4.5 % garbage (and 2 % of replies arrive in two pieces besides). With about 1.15 writes per
// command that is 10,000 x 1.15 x 1 % = 115 tries of 140 ms, 16 s, plus up to one reply timeout
// (40 ms) that the next command with the same code waits for an answer still owed, under 5 s;
// the 10 commands sent into a silent unit cost 3 x 140 ms each, 4 s; the commands themselves
// 0.35 ms each on loopback, 3.5 s; and the change polls that the unit's own changes cause, a few
// more. Measured: 25 - 30 s on a two-core machine shared with builds. The sanitizer builds send
// 5,000 commands (about 20 - 35 s under AddressSanitizer).
constexpr int kFullRun = 10'000;
constexpr int kSanitizedRun = 5'000;
constexpr int kReplyTimeoutMs = 40;
constexpr int kLateReplyMs = 60;  // beyond the reply timeout: the reply comes after a retry
constexpr int kRetryPauseMsOfEngine = 100;
// Every this many commands the unit falls silent for one command, which must then be reported.
constexpr int kSilentEvery = 1000;
// Every this many commands the unit changes a setting on its own side / reports its status.
constexpr int kUnitChangeEvery = 83;
constexpr int kReportEvery = 41;
constexpr int kSpeakEvery = 29;

// A command takes at most three tries of reply timeout plus pause; the margin covers a loaded
// machine and the sanitizers. The change poll sends up to 11 such commands.
constexpr double kCommandBoundMs = 3.0 * (kReplyTimeoutMs + kRetryPauseMsOfEngine) + 3000;
constexpr double kEventsBoundMs = 11 * 3.0 * (kReplyTimeoutMs + kRetryPauseMsOfEngine) + 10000;

emu::FaultSettings SoakFaults() {
    emu::FaultSettings f;
    f.drop = 0.005;
    f.delay = 0.005;
    f.delayMs = kLateReplyMs;
    f.wrongCode = 0.045;
    f.garbage = 0.045;
    f.split = 0.02;
    return f;
}

// The setting codes the soak sends; their reply timeout is cut for the run.
const std::set<std::uint8_t> kSettingCodes = {
    cmd::kSetMicMode,      cmd::kSetBrightness,     cmd::kSetLanguage,     cmd::kSetLevel,
    cmd::kSetMicVolume,    cmd::kSetMicSecondLevel, cmd::kSetLimitMode,    cmd::kSetSpeakingOrder,
    cmd::kSetPriorityMode, cmd::kSetMicDelay,       cmd::kSetSpeakerCount, cmd::kSetMicPower,
    cmd::kSetMicPriority,  cmd::kSetBacklight,      cmd::kSetFeedback,
};

// One operator setting: its frame, and the image bytes its handler writes after sending it.
struct Setting {
    std::uint8_t frame[kQueuedFrameMax] = {};
    int length = 0;
    std::vector<std::pair<std::size_t, std::uint8_t>> writes;
};

// A setting as one of the window's handlers would send it, with values the unit accepts (a
// refused value would be written to the image all the same, by design, and is not the subject
// here).
Setting RandomSetting(std::mt19937& rng) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    Setting s;
    const int mic = pick(0, kMicCount - 1);
    switch (pick(0, 14)) {
        case 0: {
            const int v = pick(0, kMaxMicVolume);
            s.length = BuildSetMicVolume(s.frame, mic, v);
            s.writes = {{MicFieldOffset(mic, rec::kVolume), u8(v)}};
            break;
        }
        case 1: {
            const int v = pick(0, kMaxMicVolume);
            s.length = BuildSetMicSecondLevel(s.frame, mic, v);
            s.writes = {{MicFieldOffset(mic, rec::kSecondLevel), u8(v)}};
            break;
        }
        case 2: {
            const int v = pick(0, kMaxMicDelay);
            s.length = BuildSetMicDelay(s.frame, mic, v);
            s.writes = {{MicFieldOffset(mic, rec::kDelay), u8(v & 0xFF)},
                        {MicFieldOffset(mic, rec::kDelay) + 1, u8(v >> 8)}};
            break;
        }
        case 3: {
            const auto v = u8(pick(0, kMaxMicPriority));
            s.length = BuildSetMicPriority(s.frame, mic, &v, 1);
            s.writes = {{MicFieldOffset(mic, rec::kPriority), v}};
            break;
        }
        case 4: {
            std::uint8_t on = u8(pick(0, 1));
            s.length = BuildSetMicPower(s.frame, mic, &on, 1);
            s.writes = {{MicFieldOffset(mic, rec::kPower), on}};
            break;
        }
        case 5: {
            struct Mode {
                std::uint8_t byte, code;
            };
            constexpr Mode kModes[] = {{kMicModeNormal, kModeCodeNormal},
                                       {kMicModeAlwaysOn, kModeCodeAlwaysOn},
                                       {kMicModeDisabled, kModeCodeDisabled}};
            const Mode m = kModes[pick(0, 2)];
            s.length = BuildSetMicMode(s.frame, mic, m.byte);
            s.writes = {{MicFieldOffset(mic, rec::kMode), m.code}};
            break;
        }
        case 6: {
            const int channel = pick(0, img::kLevelCount - 1);
            const int v = pick(0, kMaxLevel);
            s.length = BuildSetLevel(s.frame, channel, v);
            s.writes = {{img::kLevels + static_cast<std::size_t>(channel), u8(v)}};
            break;
        }
        case 7: {
            const int v = pick(0, kMaxLcdBrightness);
            s.length = BuildSetBrightness(s.frame, v);
            s.writes = {{img::kLcdBrightness, u8(v)}};
            break;
        }
        case 8: {
            const int v = pick(0, kMaxBacklightTime);
            s.length = BuildSetBacklight(s.frame, v);
            s.writes = {{img::kBacklightTime, u8(v)}};
            break;
        }
        case 9: {
            const int v = pick(0, 1);
            s.length = BuildSetLanguage(s.frame, v);
            s.writes = {{img::kLanguage, u8(v)}};
            break;
        }
        case 10: {
            const int v = pick(0, 1);
            s.length = BuildSetSpeakingOrder(s.frame, v);
            s.writes = {{img::kSpeakingOrder, u8(v)}};
            break;
        }
        case 11: {
            const int v = pick(1, kMaxSpeakers);
            s.length = BuildSetSpeakerCount(s.frame, v);
            s.writes = {{img::kSpeakerCount, u8(v)}};
            break;
        }
        case 12: {
            const int v = pick(0, 1);
            s.length = BuildSetLimitMode(s.frame, v);
            s.writes = {{img::kLimitMode, u8(v)}};
            break;
        }
        case 13: {
            const int v = pick(0, 1);
            s.length = BuildSetPriorityMode(s.frame, v);
            s.writes = {{img::kPriorityMode, u8(v)}};
            break;
        }
        default: {
            const int v = pick(0, 1);
            s.length = BuildSetFeedback(s.frame, v);
            s.writes = {{img::kFeedback, u8(v)}};
            break;
        }
    }
    return s;
}

// A change made on the unit's front panel: a field the change poll stores (at most 4 bytes),
// with a value within the unit's ranges.
std::pair<std::size_t, emu::Bytes> RandomUnitChange(std::mt19937& rng) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    const int mic = pick(0, kMicCount - 1);
    switch (pick(0, 5)) {
        case 0:
            return {MicFieldOffset(mic, rec::kVolume), {u8(pick(0, kMaxMicVolume))}};
        case 1:
            return {MicFieldOffset(mic, rec::kSecondLevel), {u8(pick(0, kMaxMicVolume))}};
        case 2: {
            const int v = pick(0, kMaxMicDelay);
            return {MicFieldOffset(mic, rec::kDelay), {u8(v & 0xFF), u8(v >> 8)}};
        }
        case 3:
            return {MicFieldOffset(mic, rec::kPriority), {u8(pick(0, kMaxMicPriority))}};
        case 4:
            return {img::kLevels + static_cast<std::size_t>(pick(0, img::kLevelCount - 1)),
                    {u8(pick(0, kMaxLevel))}};
        default:
            return {img::kLcdBrightness, {u8(pick(0, kMaxLcdBrightness))}};
    }
}

int DifferingBytes(const SettingsImage& a, const SettingsImage& b) {
    int n = 0;
    for (std::size_t i = 0; i < kImageSize; ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
}

class CommandSoak : public MainFrameHarness {
protected:
    void SetUp() override {
        MainFrameHarness::SetUp();
        if (HasFatalFailure()) return;
        relay_ = std::make_unique<MessageRelay>(frame_->Handle());
        CCommCmdAll& channel = frame_->Channel();
        channel.SetNotifyWindow(relay_->Handle());
        for (std::uint8_t code : kSettingCodes) channel.SetReplyTimeout(code, kReplyTimeoutMs);
        channel.SetReplyTimeout(cmd::kReadChangeList, kReplyTimeoutMs);
        channel.SetReplyTimeout(cmd::kIdentify, kReplyTimeoutMs);
        channel.SetReplyTimeout(cmd::kLogin, kReplyTimeoutMs);
    }
    void TearDown() override {
        frame_->Channel().Disconnect();
        relay_.reset();
        MainFrameHarness::TearDown();
    }

    // The panel's own fresh read: the connect step of the login (identify, login, 15 pieces).
    int FreshRead() {
        StateBlock& state = frame_->State();
        state.interfaceIndex = kInterfaceIndexNetwork;
        state.netAddress = {127, 0, 0, 1};
        state.SetNetPort(static_cast<std::uint16_t>(link_.Port()));
        state.SetPassword(kDemoLoginCode);
        frame_->Channel().Disconnect();
        const ConnectTarget target{frame_->Channel(), state, frame_->UsbMatch(), relay_->Handle(),
                                   kNoWindow};
        return RunConnect(target);
    }

    // Whether the unit sent an untouched reply to this code between the two trace positions:
    // a command that still got no acknowledgement lost it to an older reply ahead of it.
    bool AnsweredCleanly(std::uint8_t code, std::uint64_t fromSeq, std::uint64_t toSeq) const {
        for (const emu::TraceEntry& e : unit_.Trace().Entries()) {
            if (e.seq <= fromSeq || e.seq > toSeq) continue;
            if (e.direction != emu::TraceDirection::kSent || e.bytes.size() < 4) continue;
            if (e.bytes[2] != code) continue;
            if (e.note.find("wrong code") != std::string::npos ||
                e.note.find("delayed") != std::string::npos ||
                e.note.find("garbage") != std::string::npos) {
                continue;
            }
            return true;
        }
        return false;
    }

    std::unique_ptr<MessageRelay> relay_;
};

TEST_F(CommandSoak, SettingsUnderReplyFaultsAreAllAccountedForAndTheImageEndsEqual) {
    const int total = RunLength("Q5_SOAK_COMMANDS", kFullRun, kSanitizedRun);
    std::mt19937 rng(20261213);
    link_.Faults().Set(SoakFaults());

    int noAck = 0;
    // Matched by a frame that carries the command's code but is no acknowledgement: a status
    // report whose code a fault turned into the backlight command's (0x64 + 1 = 0x65). The frame
    // format has no checksum, so the channel cannot tell; the window sees "not acknowledged"
    // and no 1129 is posted, since a reply did match.
    int matchedByOtherFrame = 0;
    int noAckThoughAnswered = 0;
    int unaccounted = 0;  // commands whose 1129 count during the send was not 1 for a failure
    int silentCommands = 0;
    double maxCommandMs = 0;
    double maxEventsMs = 0;
    const auto start = SteadyClock::now();
    for (int i = 0; i < total; ++i) {
        if (i % kUnitChangeEvery == kUnitChangeEvery - 1) {
            const auto [offset, bytes] = RandomUnitChange(rng);
            ASSERT_TRUE(unit_.FrontPanelChange(offset, bytes));
        }
        if (i % kSpeakEvery == 0) {
            const int mic = std::uniform_int_distribution<int>(0, kMicCount - 1)(rng);
            if (i % (2 * kSpeakEvery) == 0) {
                unit_.RequestToSpeak(mic);
            } else {
                unit_.StopSpeaking(mic);
            }
        }
        if (i % kReportEvery == 0) unit_.BroadcastStatusReport();

        const bool silent = i % kSilentEvery == kSilentEvery / 2;
        if (silent) {
            link_.Faults().SetSilent(true);
            ++silentCommands;
        }
        Setting s = RandomSetting(rng);
        ASSERT_GT(s.length, 0);
        const std::uint64_t traceBefore = unit_.Trace().Count();
        const int reportedBefore = relay_->Count(kMsgNoReply);
        const auto sent = SteadyClock::now();
        std::uint8_t matched[kParsedFrameMax] = {};
        const int result = frame_->SendConfirmed(s.frame, s.length, -1, true, true, matched);
        const double commandMs = ElapsedMs(sent);
        maxCommandMs = std::max(maxCommandMs, commandMs);
        if (silent) link_.Faults().SetSilent(false);
        // Nothing else is sent while a command waits, so the 1129 posted meanwhile are its own.
        const int reported = relay_->Count(kMsgNoReply) - reportedBefore;
        // SendConfirmed hands over the reply only when one matched.
        const bool replyMatched = matched[1] == s.frame[2];
        if (result == 0 && replyMatched) ++matchedByOtherFrame;
        if (reported != (result == 0 && !replyMatched ? 1 : 0)) ++unaccounted;
        if (result == 0) {
            ++noAck;
            if (!silent && AnsweredCleanly(s.frame[2], traceBefore, unit_.Trace().Count())) {
                ++noAckThoughAnswered;
            }
        } else {
            EXPECT_FALSE(silent) << "a silent unit acknowledged command " << i;
        }
        // As the handlers do: the image holds what the operator chose, acknowledged or not.
        for (const auto& [offset, value] : s.writes) frame_->Image()[offset] = value;

        // Reports, change notices and the deferred change polls run between two commands (a
        // report can make a strip's option send its setting back, as the window does).
        const auto events = SteadyClock::now();
        DeliverPostedEvents();
        maxEventsMs = std::max(maxEventsMs, ElapsedMs(events));
        ASSERT_LT(commandMs, kCommandBoundMs) << "command " << i << " hung";
    }
    const double runMs = ElapsedMs(start);
    link_.Faults().Set({});

    // Every command without an acknowledgement was reported, and only those.
    EXPECT_EQ(unaccounted, 0);
    int reportedSettings = 0;
    for (std::uint8_t code : kSettingCodes) reportedSettings += relay_->Count(kMsgNoReply, code);
    EXPECT_GE(reportedSettings, noAck - matchedByOtherFrame);
    EXPECT_GE(noAck, silentCommands);
    EXPECT_LT(maxEventsMs, kEventsBoundMs);

    // The change poll picks up what the unit changed; then a fresh read.
    DeliverPostedEvents();
    frame_->RunChangePoll();
    const int differingAfterPoll = DifferingBytes(frame_->Image(), unit_.Memory());
    ASSERT_EQ(FreshRead(), kConnectOk);
    EXPECT_EQ(frame_->Image(), unit_.Memory());

    const emu::UnitCounters counters = unit_.Counters();
    std::printf(
        "soak: %d commands in %.1f s (max %.0f ms; events between two commands max %.0f ms)\n"
        "      no acknowledgement %d (silent unit %d, unit answered cleanly %d, matched by "
        "another kind of frame %d); 1129 for "
        "settings %d (of them %d between commands), change poll %d, block reads %d\n"
        "      unit: %llu frames, %llu acks, %llu refusals, %llu changes made on the unit; "
        "1128 %d, 1130 %d\n"
        "      image bytes differing after the change poll %d, after the fresh read %d\n",
        total, runMs / 1000, maxCommandMs, maxEventsMs, noAck, silentCommands, noAckThoughAnswered,
        matchedByOtherFrame, reportedSettings, reportedSettings - (noAck - matchedByOtherFrame),
        relay_->Count(kMsgNoReply, cmd::kReadChangeList),
        relay_->Count(kMsgNoReply, cmd::kReadBlock),
        static_cast<unsigned long long>(counters.frames),
        static_cast<unsigned long long>(counters.acks),
        static_cast<unsigned long long>(counters.refusals),
        static_cast<unsigned long long>(counters.unitChanges), relay_->Count(kMsgChangeNotice),
        relay_->Count(kMsgReportReady), differingAfterPoll,
        DifferingBytes(frame_->Image(), unit_.Memory()));
    RecordProperty("commands", total);
    RecordProperty("no_ack", noAck);
    RecordProperty("no_ack_though_answered", noAckThoughAnswered);
    RecordProperty("matched_by_other_frame", matchedByOtherFrame);
    RecordProperty("differing_after_poll", differingAfterPoll);
}

// The operator switches a microphone's magic power off while a status report from before the
// switch is on its way. The report is handled after the command (the window holds messages back
// while a command waits) and shows the old power state on the strip; the strip's option then
// notifies as if the operator had chosen it, and the window would send "power on" back to the
// unit, undoing the operator's choice: reports older than a command are dropped.
TEST_F(CommandSoak, AStatusReportOlderThanASettingDoesNotUndoIt) {
    constexpr int kMic = 2;
    ASSERT_EQ(UnitByte(MicFieldOffset(kMic, rec::kPower)), 1);
    const int reports = relay_->Count(kMsgReportReady);
    unit_.BroadcastStatusReport();  // says: power on
    // Taken by the channel, not yet by the window: this wait runs no events.
    ASSERT_TRUE(test::WaitFor([&] { return relay_->Count(kMsgReportReady) > reports; },
                              std::chrono::seconds(5)));
    Click(Mic("micmagpwr0_", kMic));
    ASSERT_EQ(UnitByte(MicFieldOffset(kMic, rec::kPower)), 0);
    DeliverPostedEvents();
    EXPECT_EQ(UnitByte(MicFieldOffset(kMic, rec::kPower)), 0) << "the old report switched it on";
    EXPECT_EQ(ImageByte(MicFieldOffset(kMic, rec::kPower)), 0);
    EXPECT_EQ(ReceivedCount(cmd::kSetMicPower), 1);
}

}  // namespace
}  // namespace q5::test
