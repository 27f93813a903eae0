#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#ifndef Q5_DATA_DIR
#define Q5_DATA_DIR "/usr/share/q5panel"
#endif

namespace q5 {
namespace fs = std::filesystem;
namespace {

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

fs::path ConfigFolder() {
    const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME");
    fs::path base = xdg != nullptr && xdg[0] == '/' ? fs::path(xdg) : HomeFolder() / ".config";
    return base / "q5panel";
}

void MakePrivateFolder(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) return;
    fs::create_directories(folder.parent_path(), error);
    ::mkdir(folder.c_str(), 0700);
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

fs::path StateFolder() {
    if (const char* override = NonEmptyEnv("Q5PANEL_STATE_DIR")) return override;
    const fs::path program = ProgramFolder();
    if (::access(program.c_str(), W_OK) == 0) return program;
    fs::path config = ConfigFolder();
    MakePrivateFolder(config);
    return config;
}

fs::path SkinFolder() {
    std::error_code error;
    fs::path beside = ProgramFolder() / "Skin";
    if (fs::is_directory(beside, error)) return beside;
    return fs::path(Q5_DATA_DIR) / "Skin";
}

fs::path StateFile(const std::string& name) {
    return StateFolder() / name;
}

}  // namespace q5
