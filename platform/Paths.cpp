#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

#ifndef Q5_DATA_DIR
#define Q5_DATA_DIR "/usr/share/q5panel"
#endif

namespace q5 {
namespace fs = std::filesystem;
namespace {

// The state file's name; the application owns its format, this layer only looks for it.
constexpr const char* kStateFileName = "CfgDat.dat";
constexpr const char* kSkinName = "Skin";

// Folders the package manager (or an administrator's install) owns. Writing there would change
// an installed program for every user, and root would not be stopped by the permissions.
constexpr std::array<std::string_view, 6> kSystemFolders = {"/usr", "/bin",   "/sbin",
                                                            "/lib", "/lib64", "/opt"};

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

fs::path HomeFolder() {
    if (const char* home = NonEmptyEnv("HOME")) return home;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "/tmp";
}

void MakePrivateFolder(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) return;
    fs::create_directories(folder.parent_path(), error);
    ::mkdir(folder.c_str(), 0700);
}

bool IsFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// A program that carries its own skin, or whose state file already lies beside it, keeps its
// state there too; an installed program has its skin in share/.
bool IsSelfContained(const fs::path& programFolder) {
    return IsFolder(programFolder / kSkinName) || Exists(programFolder / kStateFileName);
}

}  // namespace

fs::path ProgramFile() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : exe;
}

fs::path ProgramFolder() {
    fs::path exe = ProgramFile();
    if (exe.empty()) return fs::current_path();
    return exe.parent_path();
}

bool IsSystemFolder(const fs::path& folder) {
    const fs::path normal = folder.lexically_normal();
    for (std::string_view system : kSystemFolders) {
        const fs::path relative = normal.lexically_relative(fs::path(system));
        if (!relative.empty() && *relative.begin() != "..") return true;
    }
    return false;
}

fs::path ConfigFolder() {
    const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME");
    const fs::path base =
        xdg != nullptr && xdg[0] == '/' ? fs::path(xdg) : HomeFolder() / ".config";
    fs::path folder = base / "q5panel";
    MakePrivateFolder(folder);
    return folder;
}

fs::path StateFolderFor(const fs::path& programFolder) {
    if (IsSelfContained(programFolder) && !IsSystemFolder(programFolder) &&
        ::access(programFolder.c_str(), W_OK) == 0) {
        return programFolder;
    }
    return ConfigFolder();
}

fs::path StateFolder() {
    if (const char* override = NonEmptyEnv("Q5PANEL_STATE_DIR")) return override;
    return StateFolderFor(ProgramFolder());
}

fs::path SkinFolderFor(const fs::path& programFolder) {
    fs::path beside = programFolder / kSkinName;
    if (IsFolder(beside)) return beside;
    fs::path prefixed = (programFolder / ".." / "share" / "q5panel" / kSkinName).lexically_normal();
    if (IsFolder(prefixed)) return prefixed;
    return fs::path(Q5_DATA_DIR) / kSkinName;
}

fs::path SkinFolder() {
    return SkinFolderFor(ProgramFolder());
}

fs::path StateFile(const std::string& name) {
    return StateFolder() / name;
}

}  // namespace q5
