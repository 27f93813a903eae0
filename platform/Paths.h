// Where the program finds its files.
//
// Program folder: the folder of the running executable (/proc/self/exe).
//
// Skin folder, the first that exists of:
//   1. "Skin" beside the program (the build tree, a self-contained copy, a skin being tried out);
//   2. <program folder>/../share/q5panel/Skin (an install under any prefix, also one that was
//      moved, or a package unpacked into some folder);
//   3. the data folder compiled in (Q5_DATA_DIR, e.g. /usr/share/q5panel) + "/Skin", which is
//      also the answer when none exists.
//
// State folder (for "CfgDat.dat"): $Q5PANEL_STATE_DIR when set and not empty. Otherwise the
// program folder, when all three hold:
//   - it is a self-contained layout: a "Skin" folder stands beside the program, or the state
//     file is already there (an installed program has neither: its skin lives in share/);
//   - it is not a system folder: not /usr, /bin, /sbin, /lib, /lib64 or /opt, nor below them,
//     so that not even root writes into an installed program's folder;
//   - it is writable.
// Else $XDG_CONFIG_HOME/q5panel, or ~/.config/q5panel when XDG_CONFIG_HOME is unset or not
// absolute; that folder is created with mode 0700 when missing.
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

// The rules above for a program in programFolder (the environment's override aside); the
// functions without arguments apply them to ProgramFolder().
std::filesystem::path StateFolderFor(const std::filesystem::path& programFolder);
std::filesystem::path SkinFolderFor(const std::filesystem::path& programFolder);
// The user's configuration folder for q5panel ($XDG_CONFIG_HOME/q5panel or ~/.config/q5panel),
// created with mode 0700 when missing.
std::filesystem::path ConfigFolder();
// Whether folder is one of the system folders named above or lies below one (by its text;
// pass an absolute, normalised path such as ProgramFolder()).
bool IsSystemFolder(const std::filesystem::path& folder);

}  // namespace q5
