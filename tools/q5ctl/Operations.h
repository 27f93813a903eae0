// The commands of q5ctl. Each checks its arguments before it connects (bad ones exit with
// kExitUsage or kExitFile and send nothing), then connects, does its work and returns the exit
// status; every failure leaves one line through CtlOutput::Error.
#pragma once

#include "platform/WindowMessages.h"
#include "tools/q5ctl/CommandLine.h"
#include "tools/q5ctl/Q5ctl.h"

namespace q5::ctl {

int RunInfo(const CommandLine& line, CtlEnvironment& env);
int RunRead(const CommandLine& line, CtlEnvironment& env);
int RunWrite(const CommandLine& line, CtlEnvironment& env);
int RunGet(const CommandLine& line, CtlEnvironment& env);
int RunSet(const CommandLine& line, CtlEnvironment& env);
int RunGroup(const CommandLine& line, CtlEnvironment& env);
int RunMonitor(const CommandLine& line, CtlEnvironment& env);

class UnitSession;
// Asks for the login code when the link needs one, then connects; kExitOk or the exit status,
// with the error line written.
int ConnectSession(UnitSession& session, const CommandLine& line, CtlEnvironment& env,
                   WindowHandle notifyWindow);

}  // namespace q5::ctl
