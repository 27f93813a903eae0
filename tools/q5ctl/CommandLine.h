// q5ctl's command line: global options, then the command and its arguments.
//
//   q5ctl [--link LINK] [--json] [--code-page NAME] COMMAND [ARGUMENT...]
//
// Options may stand anywhere before "--"; everything after "--" is an argument (for values
// that begin with a dash). The login code is never an argument.
#pragma once

#include <string>
#include <vector>

#include "tools/q5ctl/LinkTarget.h"

namespace q5::ctl {

struct CommandLine {
    LinkTarget link;
    bool json = false;
    std::string codePage;  // empty: the default (GBK)
    bool help = false;
    bool version = false;
    std::string command;  // info, read, write, get, set, monitor, group
    std::vector<std::string> args;
};

// Parses argv without the program name. Checks the options, the command's name and its number
// of arguments; the values themselves are checked by the command. False with a one-line reason.
bool ParseCommandLine(const std::vector<std::string>& argv, CommandLine& line, std::string& error);

// The text of --help.
std::string UsageText();

}  // namespace q5::ctl
