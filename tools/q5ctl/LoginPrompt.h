// The login code for links that log in: from the environment variable Q5_PASSWORD, else typed
// on the controlling terminal with echo off. Never from the command line, which every user of
// the machine can read in the process list.
#pragma once

#include "tools/q5ctl/LinkTarget.h"
#include "tools/q5ctl/Q5ctl.h"

namespace q5::ctl {

inline constexpr const char* kPasswordVariable = "Q5_PASSWORD";

// Q5_PASSWORD when set (also when empty), else the prompt on /dev/tty.
LoginCode LoginCodeFromEnvironmentOrTerminal(const LinkTarget& link);

// Asks on the terminal at ttyPath. Ctrl-C or Ctrl-D on an empty line cancel (kExitCancelled);
// no terminal gives kExitUsage. The terminal's settings are restored in every case.
LoginCode PromptLoginCode(const LinkTarget& link, const char* ttyPath = "/dev/tty");

}  // namespace q5::ctl
