/*
 * Exercises the path rules: where the program keeps its state, where its configuration and skin
 * folders are, and which folders count as system folders. Each PathsRule case points
 * XDG_CONFIG_HOME and HOME into a fresh temporary folder and unsets Q5PANEL_STATE_DIR, restoring
 * all three when it ends, so the results depend only on folders the case creates. Table-driven
 * cases build small bin and share layouts in their own temporary prefix and compare StateFolderFor
 * and SkinFolderFor with the expected folder.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Tick.h"

namespace q5 {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for its lifetime, or unsets it when given null, and on destruction
// puts back the earlier value or the earlier absence.
class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        // Remembers whether the variable existed at all, since an empty old value and no old value
        // are restored differently.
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
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

private:
    // Kept as a pointer, not copied, so the name must outlive the object; every use here passes a
    // string literal.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "q5paths.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder; if it
        // fails, path_ stays empty.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code error;
        // Gives the owner full access back first so remove_all can enter a folder a case made
        // read-only; both calls report errors through the error_code, so cleanup never throws.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // Writes one byte so the entry exists as a regular file rather than a folder.
    std::ofstream(file) << "x";
}

fs::perms Mode(const fs::path& path) {
    // Keeps only the permission bits, so results compare directly with values such as owner_all.
    return fs::status(path).permissions() & fs::perms::mask;
}

// Every case runs with the configuration folder inside the scratch folder, so nothing is
// created in the real home.
class PathsRule : public ::testing::Test {
protected:
    fs::path Config() const { return scratch_.Path() / "xdg" / "q5panel"; }
    fs::path Scratch() const { return scratch_.Path(); }

    // Declared before the Env members because members initialise in declaration order and the
    // values below are built from this folder's path; it is also destroyed last, after the
    // variables are restored.
    TempFolder scratch_;
    Env xdg_{"XDG_CONFIG_HOME", (scratch_.Path() / "xdg").c_str()};
    Env home_{"HOME", (scratch_.Path() / "home").c_str()};
    // Unset so an override in the caller's environment cannot replace the folder rule under test.
    Env state_{"Q5PANEL_STATE_DIR", nullptr};
};

TEST(Paths, ProgramFolderIsTheExecutablesFolder) {
    // The test binary itself must be named platform_test.
    EXPECT_EQ(ProgramFile().filename(), "platform_test");
    EXPECT_EQ(ProgramFolder(), ProgramFile().parent_path());
}

TEST_F(PathsRule, StateStaysBesideOnlyASelfContainedWritableProgram) {
    struct Case {
        const char* name;
        std::vector<const char*> files;  // created below the program folder; "x/" a folder
        bool beside;
    };
    // State stays beside the program only when its folder holds a Skin folder or already holds
    // CfgDat.dat; a plain file named Skin, or a skin under share/, sends it to Config().
    const std::vector<Case> cases = {
        {"build tree or unpacked copy: skin beside", {"q5panel", "Skin/"}, true},
        {"state file already beside", {"q5panel", "CfgDat.dat"}, true},
        {"prefix install: bin/ without skin", {"q5panel"}, false},
        {"a file named Skin is no skin", {"q5panel", "Skin"}, false},
        {"prefix install with the skin in share/", {"q5panel", "../share/q5panel/Skin/"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own prefix, so entries left by an earlier case cannot change the
        // answer.
        TempFolder prefix;
        const fs::path bin = prefix.Path() / "bin";
        fs::create_directories(bin);
        for (std::string entry : c.files) {
            // A trailing slash marks a folder; the relative "../share/q5panel/Skin/" resolves
            // beside bin, still under the prefix.
            if (entry.ends_with('/')) {
                fs::create_directories(bin / entry);
            } else {
                Touch(bin / entry);
            }
        }
        EXPECT_EQ(StateFolderFor(bin), c.beside ? bin : Config());
    }
}

TEST_F(PathsRule, ReadOnlyProgramFolderSendsStateToTheConfigFolder) {
    TempFolder prefix;
    fs::create_directories(prefix.Path() / "Skin");
    // Leaves the owner only read and execute, so the folder holds a skin but cannot be written.
    fs::permissions(prefix.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    // Without root the permission bits apply to this process, so the check runs directly.
    if (::geteuid() != 0) {
        EXPECT_EQ(StateFolderFor(prefix.Path()), Config());
        return;
    }
    // Root writes anywhere, so the check runs in a child that has given up root. It cannot
    // create the configuration folder in the scratch folder; the answer is still that folder.
    fs::permissions(Scratch(), fs::perms::others_exec, fs::perm_options::add);
    // The child inherits the environment the fixture set, so Config() names the same folder there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uid_t nobody = 65534;
        // The group is dropped first because after setuid the process can no longer change its
        // group; the child leaves through _exit so the copied process does not run the test
        // framework's teardown or destructors a second time.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
        ::_exit(StateFolderFor(prefix.Path()) == Config() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: state kept in a read-only folder, 2: setuid failed";
}

TEST_F(PathsRule, InstalledProgramNeverKeepsStateInItsFolder) {
    // Root may write into /usr/bin; the rule still sends the state to the configuration folder.
    EXPECT_EQ(StateFolderFor("/usr/bin"), Config());
    EXPECT_EQ(StateFolderFor("/usr/local/bin"), Config());
}

TEST(Paths, SystemFolders) {
    struct Case {
        const char* folder;
        bool system;
    };
    // The expected results show that ".." is resolved before matching, that whole path components
    // are matched (so /usr2 and /usrx are not /usr), and that relative paths and system names
    // nested under other folders do not count.
    for (const Case& c :
         {Case{"/usr", true}, Case{"/usr/bin", true}, Case{"/usr/local/bin", true},
          Case{"/usr/lib/q5panel/../../bin", true}, Case{"/opt/q5panel", true}, Case{"/bin", true},
          Case{"/sbin", true}, Case{"/lib64", true}, Case{"/usr2/bin", false}, Case{"/usrx", false},
          Case{"/tmp/q5/root/usr/bin", false}, Case{"/home/op/q5panel", false},
          Case{"/usr/../home/op", false}, Case{"usr/bin", false}}) {
        EXPECT_EQ(IsSystemFolder(c.folder), c.system) << c.folder;
    }
}

TEST_F(PathsRule, ConfigFolderIsCreatedPrivate) {
    // The scratch folder starts without it, so the folder checked below must be made by the
    // ConfigFolder call itself.
    ASSERT_FALSE(fs::exists(Config()));
    EXPECT_EQ(ConfigFolder(), Config());
    ASSERT_TRUE(fs::is_directory(Config()));
    // Exactly owner read, write and execute, with no group or other bits.
    EXPECT_EQ(Mode(Config()), fs::perms::owner_all);
}

TEST_F(PathsRule, ConfigFolderFallsBackToHomeWhenXdgIsNotAbsolute) {
    // Both an empty and a relative value are ignored in favour of HOME/.config.
    for (const char* xdg : {"", "relative/config"}) {
        Env value("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(ConfigFolder(), Scratch() / "home" / ".config" / "q5panel") << xdg;
    }
    Env unset("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(ConfigFolder(), Scratch() / "home" / ".config" / "q5panel");
    // The fallback folder is created with the same private mode.
    EXPECT_EQ(Mode(Scratch() / "home" / ".config" / "q5panel"), fs::perms::owner_all);
}

TEST_F(PathsRule, EnvironmentOverridesTheStateFolder) {
    {
        Env state("Q5PANEL_STATE_DIR", "/some/where");
        EXPECT_EQ(StateFolder(), fs::path("/some/where"));
        EXPECT_EQ(StateFile("CfgDat.dat"), fs::path("/some/where/CfgDat.dat"));
    }
    // An empty override falls back to the ordinary rule applied to the real program folder.
    Env state("Q5PANEL_STATE_DIR", "");  // empty counts as unset
    EXPECT_EQ(StateFolder(), StateFolderFor(ProgramFolder()));
}

TEST_F(PathsRule, SkinFolderOrder) {
    struct Case {
        const char* name;
        std::vector<const char*> folders;  // created below the prefix
        const char* expected;              // below the prefix; null: the compiled-in data folder
    };
    // The skin beside the program wins over share/q5panel/Skin; with neither present, the answer
    // is the Skin folder under the compiled-in Q5_DATA_DIR.
    const std::vector<Case> cases = {
        {"beside wins", {"bin/Skin", "share/q5panel/Skin"}, "bin/Skin"},
        {"prefix layout", {"share/q5panel/Skin"}, "share/q5panel/Skin"},
        {"neither: data folder", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder prefix;
        fs::create_directories(prefix.Path() / "bin");
        for (const char* folder : c.folders) fs::create_directories(prefix.Path() / folder);
        const fs::path expected =
            c.expected != nullptr ? prefix.Path() / c.expected : fs::path(Q5_DATA_DIR) / "Skin";
        EXPECT_EQ(SkinFolderFor(prefix.Path() / "bin"), expected);
    }
    EXPECT_EQ(SkinFolder(), SkinFolderFor(ProgramFolder()));
}

TEST(Tick, NeverRunsBackwards) {
    const std::uint64_t first = TickCount64();
    const std::uint32_t first32 = TickCount();
    EXPECT_LE(first, TickCount64());
    // The subtraction is done in 32-bit unsigned arithmetic, so a counter wrap between the two
    // reads still gives a small difference; more than 1000 between the reads fails.
    EXPECT_LE(static_cast<std::uint32_t>(TickCount() - first32), 1000u);
}

}  // namespace
}  // namespace q5
