// Where the program finds its files.
//
// Program folder: the folder of the running executable (/proc/self/exe).
// State folder (for "CfgDat.dat"): $Q5PANEL_STATE_DIR when set and not empty; else the program
// folder when it is writable; else $XDG_CONFIG_HOME/q5panel, or ~/.config/q5panel when
// XDG_CONFIG_HOME is unset or not absolute. The configuration folder is created (mode 0700) when
// missing.
// Skin folder: "Skin" beside the program when it exists; else the installed data folder's "Skin".
#pragma once

#include <filesystem>
#include <string>

namespace q5 {

std::filesystem::path ProgramFile();
std::filesystem::path ProgramFolder();
std::filesystem::path StateFolder();
std::filesystem::path SkinFolder();

// The state folder's file of that name.
std::filesystem::path StateFile(const std::string& name);

}  // namespace q5
