// q5ctl as a library: the whole program behind its command line, so that tests run every
// command in-process against the emulated unit. main.cpp only adds the terminal, the
// environment and the signals.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/q5ctl/CtlOutput.h"
#include "tools/q5ctl/LinkTarget.h"

namespace q5::ctl {

// The login code, or why there is none (exitCode kExitUsage or kExitCancelled, with a reason).
struct LoginCode {
    int exitCode = 0;
    std::string code;
    std::string error;
};

struct CtlEnvironment {
    CtlOutput& output;
    // Asked once, only for links that log in, before connecting.
    std::function<LoginCode(const LinkTarget& link)> loginCode;
    // Called by monitor before anything else: a descriptor that becomes readable when monitor
    // is to end (-1 when it could not be made). No thread of the channel exists yet.
    std::function<int()> stopDescriptor;
};

// Runs one command line (argv without the program name); the exit status (ExitCodes.h).
int RunCtl(const std::vector<std::string>& argv, CtlEnvironment& env);

}  // namespace q5::ctl
