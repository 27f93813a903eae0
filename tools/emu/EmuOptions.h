// The command line of q5unit-emu.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/FaultInjector.h"

namespace q5::emu {

// Environment variable that carries the login code, so that it stays off the process list.
inline constexpr const char* kLoginCodeEnv = "Q5_EMU_LOGIN_CODE";

struct EmuOptions {
    bool help = false;
    bool udp = false;
    std::string udpAddress = "127.0.0.1";
    int udpPort = 0;
    bool pty = false;
    std::string ptyLink;
    int baud = 38400;
    bool pace = true;
    std::string loginCode = kDefaultLoginCode;
    std::string loadFile;
    NoticeMode notice = NoticeMode::kBoth;
    int reportEveryMs = 0;
    int resetQuietMs = 0;
    bool activity = false;
    int activityPeriodMs = 1500;
    std::uint32_t seed = 1;
    FaultSettings faults;
    bool trace = false;
};

struct ParseResult {
    bool ok = true;
    std::string error;  // what was wrong, when !ok
    EmuOptions options;
};

// Reads args (without the program name). getenv looks up environment variables; the login
// code is taken from --login-code, else from Q5_EMU_LOGIN_CODE, else the default.
ParseResult ParseEmuOptions(const std::vector<std::string>& args,
                            const std::function<const char*(const char*)>& getenv);

std::string EmuUsage();

// Reads a settings file to start from: exactly 473 bytes ending in the validity mark. On
// failure image is untouched and error says why.
bool LoadUnitSettingsFile(const std::string& path, SettingsImage& image, std::string& error);

}  // namespace q5::emu
