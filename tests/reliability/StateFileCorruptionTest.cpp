// A damaged "CfgDat.dat" must never stop the program from starting or give it a settings image
// with values out of range: 1,000 seeded random corruptions of a realistic state file, and the
// things that can stand in the file's place.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/core/HexEntry.h"
#include "app/core/StateFile.h"
#include "reliability/Corruption.h"
#include "reliability/ImageInvariants.h"
#include "support/TempDirTest.h"

namespace q5 {
namespace {

namespace fs = std::filesystem;
using check::Bytes;
using check::Damage;

constexpr int kCorruptions = 1000;
constexpr std::uint32_t kSeed = 0x5EED0CFD;

// A state file as a session of real use leaves it: settings changed, login remembered.
StateBlock UsedBlock() {
    StateBlock block;
    block.image = DefaultImage();
    SettingsImage& img = block.image;
    img[img::kLcdBrightness] = 5;
    img[img::kSpeakerCount] = 4;
    img[img::kLanguage] = 1;
    img.SetMicDelay(3, 750);
    img.SetMicByte(5, rec::kMode, kModeCodeAlwaysOn);
    img.SetMicName(2, {0xD6, 0xF7, 0xCF, 0xAF, 'A', 0, 0, 0, 0, 0, 0, 0});
    const std::uint8_t cs[] = {4, 0xAA, 0x01, 0x55, 0xFF};
    img.Store(ControlStringOffset(3), cs, sizeof cs);
    block.netAddress = {192, 168, 7, 20};
    block.SetNetPort(5000);
    block.rememberPassword = 1;
    block.autoLogin = 1;
    block.interfaceIndex = 2;
    block.SetInterfaceText(u"SIM");
    block.SetPassword(u"123456");
    block.SetSerialPort(u"/dev/ttyUSB0");
    return block;
}

class StateFileCorruptionTest : public test::TempDirTest {
protected:
    fs::path File() const { return dir_ / kStateFileName; }

    // A new file each time: truncating one in place makes some file systems flush it at once.
    void Write(const Bytes& bytes) const {
        std::error_code ec;
        fs::remove(File(), ec);
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    Bytes Read() const { return ReadWhole(File()); }
};

// What loading a damaged file must give: a repaired image, the other fields as stored.
void ExpectSoundLoad(const Bytes& file, const StateBlock& block, const std::string& what) {
    SCOPED_TRACE(what);
    const std::string fault = check::RepairedImageFault(block.image);
    ASSERT_TRUE(fault.empty()) << fault;

    SettingsImage stored{};
    for (std::size_t i = 0; i < kImageSize && state::kImage + i < file.size(); ++i) {
        stored[i] = file[state::kImage + i];
    }
    if (!stored.HasValidMark()) {
        ASSERT_EQ(block.image, DefaultImage());
    } else {
        for (std::size_t off = 0; off < kImageSize; ++off) {
            if (block.image[off] == stored[off]) continue;
            ASSERT_TRUE(check::RepairMayChange(off)) << "offset " << off;
            ASSERT_TRUE(check::RepairValueAllowed(off, block.image[off])) << "offset " << off;
        }
    }

    const std::uint8_t* got = block.data();
    for (std::size_t off = 0; off < kStateFileSize; ++off) {
        if (off >= state::kImage && off < state::kImage + kImageSize) continue;
        const bool password = off >= state::kPassword && off < state::kPassword + 64;
        const std::uint8_t expected =
            (password && block.rememberPassword == 0) || off >= file.size() ? 0 : file[off];
        ASSERT_EQ(got[off], expected) << "offset " << off;
    }

    // Readers of the image bound what the repair leaves alone (control-string lengths).
    for (int e = 0; e < kControlStringCount; ++e) {
        const std::uint8_t* cs = block.image.data() + ControlStringOffset(e);
        ASSERT_LE(FormatHexEntry(cs + 1, cs[0]).size(), 3 * kHexEntryMaxBytes);
    }
}

TEST_F(StateFileCorruptionTest, ThousandRandomCorruptionsLoadARepairedImage) {
    ASSERT_EQ(SaveStateFile(dir_, UsedBlock()), kStateSaved);
    const Bytes good = Read();
    ASSERT_EQ(good.size(), kStateFileSize);

    check::Corrupter corrupter(kSeed, state::kImage, state::kImage + img::kValidityMark);
    std::map<Damage, int> kinds;
    int reset = 0;
    for (int i = 0; i < kCorruptions; ++i) {
        const Damage damage = corrupter.Pick();
        ++kinds[damage];
        const Bytes bad = corrupter.Apply(good, damage);
        ASSERT_NO_FATAL_FAILURE(Write(bad));

        StateBlock block;
        ASSERT_EQ(LoadStateFile(dir_, block), kStateLoaded) << i;
        const std::string what =
            "corruption " + std::to_string(i) + " (" + check::DamageName(damage) + ")";
        ASSERT_NO_FATAL_FAILURE(ExpectSoundLoad(bad, block, what));
        if (block.image == DefaultImage()) ++reset;

        // Now and then the repaired block goes back to disk and must load as it is.
        if (i % 100 == 0) {
            ASSERT_EQ(SaveStateFile(dir_, block), kStateSaved);
            StateBlock again;
            ASSERT_EQ(LoadStateFile(dir_, again), kStateLoaded);
            ASSERT_EQ(again, block) << what;
        }
    }
    // Every kind of damage was tried, and both the reset and the field repair were reached.
    EXPECT_EQ(kinds.size(), static_cast<std::size_t>(Damage::kCount));
    EXPECT_GT(reset, 0);
    EXPECT_LT(reset, kCorruptions);
}

// Single-byte damage is the commonest kind, and cheap to try completely: every value of every
// byte of a stored image (its mark intact) must come out of the repair in range.
TEST(StoredImageSweep, EveryValueOfEveryByteIsRepairedIntoRange) {
    const SettingsImage used = UsedBlock().image;
    for (std::size_t off = 0; off < img::kValidityMark; ++off) {
        for (int value = 0; value < 256; ++value) {
            SettingsImage image = used;
            image[off] = static_cast<std::uint8_t>(value);
            ValidateImage(image);
            const std::string fault = check::RepairedImageFault(image);
            ASSERT_TRUE(fault.empty()) << "byte " << off << " = " << value << ": " << fault;
            ASSERT_TRUE(image[off] == value || check::RepairValueAllowed(off, image[off]))
                << "byte " << off << " = " << value;
        }
    }
}

TEST_F(StateFileCorruptionTest, WhatStandsInTheFilesPlaceGivesTheDefaults) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& file);
        int expected;
    };
    const Case cases[] = {
        {"empty file", [](const fs::path& f) { std::ofstream(f, std::ios::binary); }, kStateLoaded},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, kStateReadFailed},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         kStateReadFailed},
        {"a device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         kStateReadFailed},
        {"a dangling link", [](const fs::path& f) { fs::create_symlink("nowhere/at/all", f); },
         kStateCreated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(File(), ec);
        ASSERT_NO_FATAL_FAILURE(c.make(File()));
        StateBlock block;
        block.image[0] = 0x77;  // the caller's old contents must not survive
        EXPECT_EQ(LoadStateFile(dir_, block), c.expected);
        EXPECT_EQ(block.image, DefaultImage());
        EXPECT_TRUE(check::RepairedImageFault(block.image).empty());
        fs::remove_all(File(), ec);
    }
}

}  // namespace
}  // namespace q5
