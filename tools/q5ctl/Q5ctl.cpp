/*
 * Turns one argv into one command: the command line is parsed, help and version are answered
 * without touching the unit, a chosen code page is set, and the command name picks the Run
 * function from Operations.
 */
#include "tools/q5ctl/Q5ctl.h"

#include <sstream>

#include "platform/CodePage.h"
#include "tools/q5ctl/CommandLine.h"
#include "tools/q5ctl/ExitCodes.h"
#include "tools/q5ctl/Operations.h"

#ifndef Q5_VERSION
// Used when the build does not define a version.
#define Q5_VERSION "unknown"
#endif

namespace q5::ctl {
namespace {

// Splits the text at newlines so each line goes through CtlOutput::Line on its own.
void PrintLines(CtlOutput& output, const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) output.Line(line);
}

}  // namespace

int RunCtl(const std::vector<std::string>& argv, CtlEnvironment& env) {
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argv, line, error)) {
        env.output.Error(error + " (q5ctl --help shows the usage)");
        return kExitUsage;
    }
    if (line.help) {
        PrintLines(env.output, UsageText());
        return kExitOk;
    }
    if (line.version) {
        env.output.Line(std::string("q5ctl ") + Q5_VERSION);
        return kExitOk;
    }
    // The code page is set before any command runs, so names are encoded in it from the first
    // frame on.
    if (!line.codePage.empty() && !SetUnitCodePage(line.codePage.c_str())) {
        env.output.Error("unknown code page '" + line.codePage + "'");
        return kExitUsage;
    }
    const std::string& c = line.command;
    if (c == "info") return RunInfo(line, env);
    if (c == "read") return RunRead(line, env);
    if (c == "write") return RunWrite(line, env);
    if (c == "get") return RunGet(line, env);
    if (c == "set") return RunSet(line, env);
    if (c == "group") return RunGroup(line, env);
    // Every command name other than the six above goes to monitor.
    return RunMonitor(line, env);
}

}  // namespace q5::ctl
