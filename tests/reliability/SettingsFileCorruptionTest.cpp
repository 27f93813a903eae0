// A damaged settings file (".q5dat") must be refused before any of it is sent whenever the
// damage shows: 1,000 seeded random corruptions of a saved file, read back from disk as the
// loader reads it.
//
// The file has no checksum, so damage that keeps its size and its validity mark cannot be told
// from an edited file; such files pass the check by design, and the test counts them apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "protocol/SettingsImage.h"
#include "reliability/Corruption.h"
#include "support/TempDirTest.h"

namespace q5 {
namespace {

namespace fs = std::filesystem;
using check::Bytes;
using check::Damage;

constexpr int kCorruptions = 1000;
constexpr std::uint32_t kSeed = 0x5EED05D7;

Bytes SavedSettings() {
    SettingsImage img = DefaultImage();
    img[img::kLineOutLevel] = 50;
    img[img::kSpeakingOrder] = 1;
    img.SetMicByte(0, rec::kVolume, 63);
    img.SetMicByte(7, rec::kMode, kModeCodeDisabled);
    img.SetMicName(1, {'G', 'u', 'e', 's', 't', ' ', '1', 0, 0, 0, 0, 0});
    return Bytes(img.bytes.begin(), img.bytes.end());
}

bool MarkIntact(const Bytes& file) {
    return file.size() == kImageSize &&
           std::equal(file.begin() + img::kValidityMark, file.end(),
                      DefaultImage().bytes.begin() + img::kValidityMark);
}

class SettingsFileCorruptionTest : public test::TempDirTest {
protected:
    // Writes the file and reads it back whole, as a loader would (not only 473 bytes: a longer
    // file must be seen to be longer).
    Bytes RoundTrip(const Bytes& bytes) const {
        const fs::path file = dir_ / "damaged.q5dat";
        std::error_code ec;
        fs::remove(file, ec);  // a new file: truncating in place makes some file systems flush
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        return ReadWhole(file);
    }
};

TEST_F(SettingsFileCorruptionTest, EveryCorruptionOfSizeOrMarkIsRefused) {
    const Bytes good = SavedSettings();
    ASSERT_EQ(CheckSettingsFile(good.data(), good.size()), kSettingsFileOk);

    check::Corrupter corrupter(kSeed, 0, img::kValidityMark);
    std::map<Damage, int> kinds;
    int refusedSize = 0;
    int refusedMark = 0;
    int undetectable = 0;
    for (int i = 0; i < kCorruptions; ++i) {
        const Damage damage = corrupter.Pick();
        ++kinds[damage];
        const Bytes bad = RoundTrip(corrupter.Apply(good, damage));
        const int rc = CheckSettingsFile(bad.data(), bad.size());
        SCOPED_TRACE("corruption " + std::to_string(i) + " (" + check::DamageName(damage) + ")");
        if (bad.size() != kImageSize) {
            ASSERT_EQ(rc, kSettingsFileWrongSize);
            ++refusedSize;
        } else if (!MarkIntact(bad)) {
            ASSERT_EQ(rc, kSettingsFileBadMark);
            ++refusedMark;
        } else {
            ASSERT_EQ(rc, kSettingsFileOk);
            ++undetectable;
        }
    }
    EXPECT_EQ(kinds.size(), static_cast<std::size_t>(Damage::kCount));
    EXPECT_GT(refusedSize, 0);
    EXPECT_GT(refusedMark, 0);
    EXPECT_GT(undetectable, 0);
    std::printf("settings file corruptions: %d wrong size, %d bad mark, %d undetectable\n",
                refusedSize, refusedMark, undetectable);
}

}  // namespace
}  // namespace q5
