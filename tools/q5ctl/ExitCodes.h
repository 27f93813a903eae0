// What q5ctl's exit status tells a script. The same table is printed by --help and documented in
// docs/q5ctl.md; keep the three in step.
//
//   0    success
//   1    a failure of this machine (a signal or terminal could not be set up)
//   2    bad arguments: usage, unknown setting, value out of range, no login code available
//   3    file error: cannot read or write the file, or a settings file of the wrong size or
//        without the validity mark (refused before anything is sent)
//   4    the unit refused a command (its reply was not an acknowledgement)
//   5    the unit stopped answering after the connection was made, or the link was lost
//   11   connect -1: the link is not a usable interface (e.g. COM0)
//   12   connect -2: the unit did not answer the identify command
//   13   connect -3: the unit refused the login code
//   14   connect -4: the command engine could not start its threads
//   15   connect -5: the port or device is in use by another program, or access was denied
//   16   connect -6: the link could not be opened (no USB unit, no such port, network failure)
//   130  the login code prompt was cancelled (Ctrl-C)
#pragma once

#include <string>

namespace q5::ctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitSystem = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFile = 3;
inline constexpr int kExitRefused = 4;
inline constexpr int kExitNoReply = 5;
inline constexpr int kExitConnectBase = 10;  // connect result -n exits with 10 + n
inline constexpr int kExitCancelled = 130;

// Exit status of a failed connect result (-1 .. -6); other values give kExitSystem.
int ExitCodeForConnect(int connectResult);

// The exit status table as --help prints it.
const char* ExitStatusHelp();

}  // namespace q5::ctl
