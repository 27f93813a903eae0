// q5ctl read, write, group and info against the emulated unit.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "CtlHarness.h"
#include "protocol/Commands.h"
#include "tools/q5ctl/ExitCodes.h"
#include "tools/q5ctl/NamedSettings.h"
#include "tools/q5ctl/UnitSession.h"

namespace q5::ctl::test {
namespace {

// A file that cannot be opened reads as empty.
Bytes ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteWhole(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Every byte different from the defaults, the unit's own bytes included; the validity mark kept.
SettingsImage NoisyImage() {
    SettingsImage image;
    std::mt19937 rng(7);
    // The fixed seed gives the same noisy image on every run.
    for (std::uint8_t& b : image.bytes) b = static_cast<std::uint8_t>(rng());
    const SettingsImage& defaults = DefaultImage();
    // The defaults' mark is copied in so that the write command's file check accepts the file.
    std::copy_n(defaults.data() + img::kValidityMark, 4, image.data() + img::kValidityMark);
    return image;
}

class CtlFileTest : public testing::TestWithParam<Link> {
protected:
    // A new harness and emulated unit are built for each test and each link.
    CtlHarness emu_{GetParam()};
};

TEST_P(CtlFileTest, ReadThenWriteRestoresTheUnitByteForByte) {
    ASSERT_TRUE(emu_.Ready());
    const SettingsImage saved = NoisyImage();
    emu_.unit().SetMemory(saved);
    TempFile file("roundtrip.q5dat");

    RecordingOutput read;
    ASSERT_EQ(emu_.Run({"read", file.path()}, read), kExitOk);
    EXPECT_EQ(ReadWhole(file.path()), Bytes(saved.bytes.begin(), saved.bytes.end()));
    // Block reads must come in complete passes over the read plan.
    EXPECT_TRUE(emu_.WholeReads());

    emu_.unit().SetMemory(DefaultImage());
    // Memory is reset and the trace cleared, so only the write's traffic is checked next.
    emu_.unit().Trace().Clear();
    RecordingOutput write;
    ASSERT_EQ(emu_.Run({"write", file.path()}, write), kExitOk);
    EXPECT_TRUE(write.Errors().empty());
    EXPECT_EQ(emu_.unit().Memory(), saved);

    // Twelve blocks of the write plan, then the finish command.
    std::vector<Bytes> blocks = emu_.ReceivedOnce(cmd::kWriteBlock);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(kWritePlanBlocks));
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        // After the code, bytes 1–2 of each write payload hold the little-endian offset and byte 3
        // the count, in plan order.
        EXPECT_EQ(ReadLe16(&blocks[k][1]), kWritePlan[k].offset);
        EXPECT_EQ(blocks[k][3], kWritePlan[k].count);
    }
    const std::vector<Bytes> all = emu_.Received();
    ASSERT_FALSE(all.empty());
    // The last frame the unit received is the finish command with its two fixed bytes.
    EXPECT_EQ(all.back(), (Bytes{cmd::kFinishLoad, 0x5A, 0xA5}));
    // One progress step is reported per written block, ending at done == total.
    const auto steps = write.ProgressSteps();
    ASSERT_EQ(steps.size(), static_cast<std::size_t>(kWritePlanBlocks));
    EXPECT_EQ(steps.back().done, kWritePlanBlocks);
    EXPECT_EQ(steps.back().total, kWritePlanBlocks);
}

INSTANTIATE_TEST_SUITE_P(Links, CtlFileTest, testing::Values(Link::kUdp, Link::kPty), LinkName);

// Block reads carry no offset, and the channel takes any answer with the code it waits for. An
// answer that comes after the channel asked again would hand one block's bytes to the next.
TEST(CtlFileLateTest, AnAnswerThatComesTooLateDoesNotShiftTheBlocks) {
    CtlHarness emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    const SettingsImage saved = NoisyImage();
    emu.unit().SetMemory(saved);
    // The first answer to the read of the second block is held back past the channel's
    // patience; the channel asks again, and both answers come.
    int seen = 0;
    // The printer sees every trace line but reacts only to lines with "<-" and the watched frame's
    // bytes. The first sighting delays the link past kPatientReplyTimeoutMs. Every later sighting
    // sets default faults, which clear the delay.
    emu.unit().Trace().SetPrinter([&](const std::string& line) {
        if (line.find("<-") == std::string::npos ||
            line.find(" AA 04 70 20 00 20 55") == std::string::npos) {
            return;
        }
        emu::FaultSettings faults;
        if (++seen == 1) {
            faults.delay = 1.0;
            faults.delayMs = kPatientReplyTimeoutMs + 300;
        }
        emu.link().Faults().Set(faults);
    });
    TempFile file("late.q5dat");
    RecordingOutput out;
    // Despite the late answer, the read succeeds and the file matches the unit byte for byte.
    ASSERT_EQ(emu.Run({"read", file.path()}, out), kExitOk);
    emu.unit().Trace().SetPrinter(nullptr);
    EXPECT_EQ(ReadWhole(file.path()), Bytes(saved.bytes.begin(), saved.bytes.end()));
    // The read was made again on a new connection.
    EXPECT_GE(emu.Received(cmd::kIdentify).size(), 2u);
    // The watched frame was traced at least three times.
    EXPECT_GE(seen, 3);
}

TEST(CtlFileCheckTest, RefusedFilesSendNothingAtAll) {
    CtlHarness emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    const SettingsImage& defaults = DefaultImage();
    const Bytes good(defaults.bytes.begin(), defaults.bytes.end());
    Bytes badMark = good;
    // Byte 471 lies inside the mark, which takes the last four bytes.
    badMark[471] ^= 0xFF;
    struct Case {
        const char* name;
        Bytes content;
        const char* says;
    };
    const Case cases[] = {
        {"short", Bytes(good.begin(), good.end() - 1), "472 bytes"},
        {"empty", {}, "0 bytes"},
        {"long",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }(),
         "longer than 473"},
        {"badmark", badMark, "validity mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(std::string(c.name) + ".q5dat");
        WriteWhole(file.path(), c.content);
        RecordingOutput out;
        // Every refused file gives kExitFile and one error that names its problem.
        EXPECT_EQ(emu.Run({"write", file.path()}, out), kExitFile);
        ASSERT_EQ(out.Errors().size(), 1u);
        EXPECT_NE(out.Errors()[0].find(c.says), std::string::npos) << out.Errors()[0];
    }
    // TempFile removes its path when built, so this file does not exist.
    TempFile missing("missing.q5dat");
    RecordingOutput out;
    EXPECT_EQ(emu.Run({"write", missing.path()}, out), kExitFile);
    EXPECT_EQ(out.Errors().size(), 1u);
    // Not even the identify command: the unit never heard of any of them.
    EXPECT_EQ(emu.unit().Trace().Count(), 0u);
    EXPECT_EQ(emu.unit().Memory(), DefaultImage());
}

TEST(CtlFileCheckTest, AFileThatCannotBeWrittenIsAFileError) {
    CtlHarness emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    RecordingOutput out;
    // The folder does not exist, so the file cannot be created and the status is kExitFile.
    EXPECT_EQ(emu.Run({"read", testing::TempDir() + "no-such-folder-q5ctl/x.q5dat"}, out),
              kExitFile);
    EXPECT_EQ(out.Errors().size(), 1u);
}

TEST(CtlGroupTest, SavesAndRecallsGroupsInTheUnit) {
    CtlHarness emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    SettingsImage changed = DefaultImage();
    changed.SetMicByte(0, rec::kVolume, 11);
    emu.unit().SetMemory(changed);

    RecordingOutput out;
    ASSERT_EQ(emu.Run({"group", "save", "3"}, out), kExitOk);
    EXPECT_EQ(emu.unit().Group(3), changed);
    // "default" is sent as group 0xFF and brings back the default image.
    ASSERT_EQ(emu.Run({"group", "load", "default"}, out), kExitOk);
    EXPECT_EQ(emu.unit().Memory(), DefaultImage());
    ASSERT_EQ(emu.Run({"group", "load", "3"}, out), kExitOk);
    EXPECT_EQ(emu.unit().Memory(), changed);
    EXPECT_EQ(emu.ReceivedOnce(cmd::kSaveGroup), (std::vector<Bytes>{{cmd::kSaveGroup, 3}}));
    EXPECT_EQ(emu.ReceivedOnce(cmd::kLoadGroup),
              (std::vector<Bytes>{{cmd::kLoadGroup, 0xFF}, {cmd::kLoadGroup, 3}}));
    EXPECT_TRUE(out.Errors().empty());

    const std::uint64_t before = emu.unit().Trace().Count();
    // Only 1 to 8 are accepted for save, and "default" is refused there too. The unchanged trace
    // count shows that no refused group reached the unit.
    for (const char* bad : {"0", "9", "x", "default"}) {
        RecordingOutput refused;
        EXPECT_EQ(emu.Run({"group", "save", bad}, refused), kExitUsage) << bad;
    }
    EXPECT_EQ(emu.unit().Trace().Count(), before);
}

TEST(CtlInfoTest, PrintsTheIdentifyReplyAndMicrophoneCount) {
    CtlHarness emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    RecordingOutput out;
    ASSERT_EQ(emu.Run({"info"}, out), kExitOk);
    // info prints the link, the identify reply as hex bytes and the microphone count. --json puts
    // the same data in one object.
    EXPECT_EQ(out.Lines(),
              (std::vector<std::string>{"link: " + emu.LinkArg(),
                                        "identify: 06 10 51 35 02 01 08 55", "microphones: 8"}));
    RecordingOutput json;
    ASSERT_EQ(emu.Run({"--json", "info"}, json), kExitOk);
    EXPECT_EQ(json.Lines(), std::vector<std::string>{"{\"link\":\"" + emu.LinkArg() +
                                                     "\",\"identify\":\"06 10 51 35 02 01 08 55\","
                                                     "\"microphones\":8}"});
}

TEST(CtlInfoTest, GetAllAsJsonIsOneObjectWithEverySetting) {
    CtlHarness emu(Link::kPty);
    ASSERT_TRUE(emu.Ready());
    RecordingOutput out;
    ASSERT_EQ(emu.Run({"get", "--json"}, out), kExitOk);
    ASSERT_EQ(out.Lines().size(), 1u);
    const std::string json = out.Lines()[0];
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.back(), '}');
    std::size_t keys = 0;
    // Each name in SettingsTable must appear as a key of the single JSON object.
    for (const SettingDef& def : SettingsTable()) {
        keys += json.find("\"" + def.name + "\":") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(keys, SettingsTable().size());
    for (const char* expected :
         {"\"mic1.name\":\"MIC1\"", "\"mic8.mode\":\"normal\"", "\"mic2.power\":true",
          "\"order\":\"fifo\"", "\"cs.continue-time\":2", "\"cs.0\":\"\"", "\"speakers\":2"}) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected;
    }
}

}  // namespace
}  // namespace q5::ctl::test
