#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/Tick.h"

namespace q5 {
namespace {

namespace fs = std::filesystem;

class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old, had_ = true;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Env() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(Paths, ProgramFolderIsTheExecutablesFolder) {
    EXPECT_EQ(ProgramFile().filename(), "platform_test");
    EXPECT_EQ(ProgramFolder(), ProgramFile().parent_path());
}

TEST(Paths, StateFolderRule) {
    {
        Env state("Q5PANEL_STATE_DIR", "/some/where");
        EXPECT_EQ(StateFolder(), fs::path("/some/where"));
        EXPECT_EQ(StateFile("CfgDat.dat"), fs::path("/some/where/CfgDat.dat"));
    }
    Env state("Q5PANEL_STATE_DIR", "");  // empty counts as unset
    // The test binary's folder is writable, so the state stays beside the program.
    EXPECT_EQ(StateFolder(), ProgramFolder());
}

TEST(Paths, SkinFolderFallsBackToTheDataFolder) {
    const fs::path skin = SkinFolder();
    EXPECT_EQ(skin.filename(), "Skin");
    if (!fs::is_directory(ProgramFolder() / "Skin")) {
        EXPECT_EQ(skin, fs::path(Q5_DATA_DIR) / "Skin");
    }
}

TEST(Tick, NeverRunsBackwards) {
    const std::uint64_t first = TickCount64();
    const std::uint32_t first32 = TickCount();
    EXPECT_LE(first, TickCount64());
    EXPECT_LE(static_cast<std::uint32_t>(TickCount() - first32), 1000u);
}

}  // namespace
}  // namespace q5
