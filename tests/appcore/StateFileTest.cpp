#include "app/core/StateFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDirTest.h"

namespace q5 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class StateFileTest : public test::TempDirTest {
protected:
    fs::path File() const { return dir_ / kStateFileName; }

    Bytes ReadFile() const { return ReadWhole(File()); }
    void WriteFile(const Bytes& bytes) const {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    mode_t FileMode() const {
        struct stat st {};
        EXPECT_EQ(::stat(File().c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    // Names in the folder other than the state file itself (left-over temporary files).
    std::vector<std::string> Others() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (entry.path().filename() != kStateFileName) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
};

Bytes BlockBytes(const StateBlock& block) {
    return Bytes(block.data(), block.data() + kStateFileSize);
}

// A block whose every kind of field holds something.
StateBlock FilledBlock() {
    StateBlock block;
    block.image = DefaultImage();
    block.image[img::kSpeakerCount] = 5;
    block.netAddress = {192, 168, 1, 20};
    block.SetNetPort(5000);
    block.rememberPassword = 1;
    block.autoLogin = 1;
    block.interfaceCount = 5;
    block.interfaceIndex = 3;
    block.SetInterfaceText(u"网络");
    EXPECT_TRUE(block.SetPassword(u"abc123"));
    EXPECT_TRUE(block.SetSerialPort(u"/dev/serial/by-id/usb-Kelvastor_Q5X-if00-port0"));
    return block;
}

TEST_F(StateFileTest, FirstRunCreatesDefaultImageAndZeros) {
    StateBlock block;
    block.autoLogin = 7;  // whatever the caller held is replaced
    EXPECT_EQ(LoadStateFile(dir_, block), kStateCreated);
    const Bytes file = ReadFile();
    ASSERT_EQ(file.size(), kStateFileSize);
    const SettingsImage& def = DefaultImage();
    EXPECT_TRUE(std::equal(def.bytes.begin(), def.bytes.end(), file.begin() + state::kImage));
    EXPECT_TRUE(std::all_of(file.begin(), file.begin() + state::kImage,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(file.begin() + state::kNetAddress, file.end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(BlockBytes(block), file);
    EXPECT_EQ(FileMode(), 0600u);
    EXPECT_TRUE(Others().empty());
    EXPECT_EQ(block.SerialPort(), u"");  // zeros read as "no serial port chosen"

    StateBlock again;
    EXPECT_EQ(LoadStateFile(dir_, again), kStateLoaded);
    EXPECT_EQ(again, block);
}

TEST_F(StateFileTest, BrokenValidityMarkStartsFromTheDefaultImage) {
    StateBlock stored = FilledBlock();
    std::copy_n("Chair", 5, stored.image.MicRecord(0));
    stored.image[img::kValidityMark + 2] ^= 0x01;  // one byte of the mark
    WriteFile(BlockBytes(stored));

    StateBlock block;
    EXPECT_EQ(LoadStateFile(dir_, block), kStateLoaded);
    EXPECT_EQ(block.image, DefaultImage());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.image.MicRecord(0)), 4), "MIC1");
    // Only the image is reset; the login settings are kept.
    EXPECT_EQ(block.interfaceIndex, 3);
    EXPECT_EQ(block.Password(), u"abc123");
}

TEST_F(StateFileTest, OutOfRangeFieldsAreRepairedOnLoad) {
    StateBlock stored = FilledBlock();
    stored.image[img::kSpeakerCount] = 9;
    WriteFile(BlockBytes(stored));
    StateBlock block;
    EXPECT_EQ(LoadStateFile(dir_, block), kStateLoaded);
    EXPECT_EQ(block.image[img::kSpeakerCount], 2);
}

TEST_F(StateFileTest, RoundTripKeepsEveryFieldAtItsOffset) {
    const StateBlock saved = FilledBlock();
    ASSERT_EQ(SaveStateFile(dir_, saved), kStateSaved);
    const Bytes file = ReadFile();
    ASSERT_EQ(file.size(), kStateFileSize);
    EXPECT_EQ(Bytes(file.begin() + 481, file.begin() + 485), (Bytes{192, 168, 1, 20}));
    EXPECT_EQ(file[550], 5000 & 0xFF);
    EXPECT_EQ(file[551], 5000 >> 8);
    EXPECT_EQ(Bytes(file.begin() + 552, file.begin() + 556), (Bytes{1, 1, 5, 3}));
    EXPECT_EQ(Bytes(file.begin() + 556, file.begin() + 560), (Bytes{0x51, 0x7F, 0xDC, 0x7E}));
    // "abc" scrambled: each unit's low byte XOR 0x3C, little-endian.
    EXPECT_EQ(Bytes(file.begin() + 620, file.begin() + 626), (Bytes{0x5D, 0, 0x5E, 0, 0x5F, 0}));
    EXPECT_EQ(file[684], '/');
    EXPECT_EQ(file[685], 0);
    EXPECT_EQ(FileMode(), 0600u);

    StateBlock loaded;
    EXPECT_EQ(LoadStateFile(dir_, loaded), kStateLoaded);
    EXPECT_EQ(loaded, saved);
    EXPECT_EQ(loaded.NetAddressText(), "192.168.1.20");
    EXPECT_EQ(loaded.NetPort(), 5000);
    EXPECT_EQ(loaded.InterfaceText(), u"网络");
    EXPECT_EQ(loaded.Password(), u"abc123");
    EXPECT_EQ(loaded.SerialPort(), u"/dev/serial/by-id/usb-Kelvastor_Q5X-if00-port0");
}

TEST_F(StateFileTest, PasswordReachesTheFileOnlyWhileRemembered) {
    StateBlock block = FilledBlock();
    block.rememberPassword = 0;
    ASSERT_EQ(SaveStateFile(dir_, block), kStateSaved);
    const Bytes file = ReadFile();
    EXPECT_TRUE(std::all_of(file.begin() + state::kPassword,
                            file.begin() + state::kPassword + 2 * kPasswordUnits,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(block.Password(), u"abc123");  // the running program still has it

    // A file written otherwise (by an older version) gives up its password at load.
    StateBlock old = FilledBlock();
    old.rememberPassword = 0;
    WriteFile(BlockBytes(old));
    StateBlock loaded;
    EXPECT_EQ(LoadStateFile(dir_, loaded), kStateLoaded);
    EXPECT_EQ(loaded.Password(), u"");
}

TEST_F(StateFileTest, SaveMakesTheFileOwnerOnlyWhateverItWas) {
    WriteFile(BlockBytes(FilledBlock()));
    ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
    const mode_t old = ::umask(0);
    const int rc = SaveStateFile(dir_, FilledBlock());
    ::umask(old);
    ASSERT_EQ(rc, kStateSaved);
    EXPECT_EQ(FileMode(), 0600u);
}

// The save is cut off after a few hundred bytes by the file size limit: in the first child the
// limit's signal kills the process in the middle of writing (a crash), in the second the write
// fails and the save reports it. Either way the previous file must survive whole.
TEST_F(StateFileTest, InterruptedSaveLeavesThePreviousFile) {
    const StateBlock previous = FilledBlock();
    ASSERT_EQ(SaveStateFile(dir_, previous), kStateSaved);
    const Bytes before = ReadFile();
    StateBlock next = previous;
    next.interfaceIndex = 1;
    next.image[img::kLanguage] = 1;

    for (bool crash : {true, false}) {
        SCOPED_TRACE(crash ? "killed mid-write" : "write fails");
        const pid_t pid = ::fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            const rlimit noCore{0, 0};
            const rlimit small{700, 700};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::signal(SIGXFSZ, crash ? SIG_DFL : SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &small);
            ::_exit(SaveStateFile(dir_, next) == kStateWriteFailed ? 42 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (crash) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
            EXPECT_EQ(Others().size(), 1u);  // the half-written temporary file
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 42);
        }
        EXPECT_EQ(ReadFile(), before);
        StateBlock loaded;
        EXPECT_EQ(LoadStateFile(dir_, loaded), kStateLoaded);
        EXPECT_EQ(loaded, previous);
    }

    // A later save is not disturbed by what the crash left behind.
    ASSERT_EQ(SaveStateFile(dir_, next), kStateSaved);
    StateBlock loaded;
    EXPECT_EQ(LoadStateFile(dir_, loaded), kStateLoaded);
    EXPECT_EQ(loaded, next);
}

TEST_F(StateFileTest, ShortFileLoadsWhatItHolds) {
    const StateBlock full = FilledBlock();
    Bytes bytes = BlockBytes(full);
    bytes.resize(state::kRememberPassword);  // image, address and port, no login settings
    WriteFile(bytes);
    StateBlock block;
    EXPECT_EQ(LoadStateFile(dir_, block), kStateLoaded);
    EXPECT_EQ(block.image, full.image);
    EXPECT_EQ(block.NetPort(), 5000);
    EXPECT_EQ(block.rememberPassword, 0);
    EXPECT_EQ(block.Password(), u"");
}

TEST_F(StateFileTest, UnusableFileOrFolderGivesDefaultsAndSaysSo) {
    // Something that is not a regular file in the file's place: no hang, no garbage.
    ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    StateBlock block = FilledBlock();
    EXPECT_EQ(LoadStateFile(dir_, block), kStateReadFailed);
    EXPECT_EQ(block.image, DefaultImage());
    EXPECT_EQ(block.interfaceIndex, 0);
    fs::remove(File());

    // A folder that cannot hold files (a regular file stands in its way; also true for root).
    const fs::path blocker = dir_ / "plain";
    std::ofstream(blocker).put('x');
    const fs::path folder = blocker / "sub";
    block = FilledBlock();
    EXPECT_EQ(LoadStateFile(folder, block), kStateCreateFailed);
    EXPECT_EQ(block.image, DefaultImage());
    EXPECT_EQ(SaveStateFile(folder, block), kStateWriteFailed);
}

TEST(StatePassword, ScramblingAndItsLimits) {
    std::u16string text = u"Pass";
    ScramblePassword(text.data(), text.size());
    EXPECT_EQ(text, (std::u16string{u'P' ^ 0x3C, u'a' ^ 0x3C, u's' ^ 0x3C, u's' ^ 0x3C}));
    ScramblePassword(text.data(), text.size());
    EXPECT_EQ(text, u"Pass");
    std::u16string han = u"口令";  // only the low byte of a unit changes
    ScramblePassword(han.data(), han.size());
    EXPECT_EQ(han, (std::u16string{static_cast<char16_t>(u'口' ^ 0x3C),
                                   static_cast<char16_t>(u'令' ^ 0x3C)}));

    StateBlock block;
    EXPECT_TRUE(block.SetPassword(std::u16string(31, u'x')));
    EXPECT_FALSE(block.SetPassword(std::u16string(32, u'x')));
    EXPECT_EQ(block.Password(), std::u16string(31, u'x'));
    // "<" becomes the terminating zero once scrambled, so only what precedes it is kept.
    EXPECT_FALSE(block.SetPassword(u"ab<cd"));
    EXPECT_EQ(block.Password(), u"ab");
    EXPECT_FALSE(block.SetSerialPort(std::u16string(256, u'p')));
    EXPECT_TRUE(block.SetSerialPort(u"3"));
    EXPECT_EQ(block.SerialPort(), u"3");
}

}  // namespace
}  // namespace q5
