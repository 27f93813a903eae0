/*
 * Maps the connect result codes to q5ctl's process exit statuses and holds the exit status table
 * that --help prints.
 */
#include "tools/q5ctl/ExitCodes.h"

namespace q5::ctl {

int ExitCodeForConnect(int connectResult) {
    // A connect result of -3 gives 10 - (-3) = 13. Zero, positive results and anything below -6
    // fall to kExitSystem.
    if (connectResult <= -1 && connectResult >= -6) return kExitConnectBase - connectResult;
    return kExitSystem;
}

const char* ExitStatusHelp() {
    return "Exit status:\n"
           "  0    success\n"
           "  1    a failure of this machine (signals or terminal could not be set up)\n"
           "  2    bad arguments (usage, unknown setting, value out of range, no login code)\n"
           "  3    file error (cannot read or write it; a settings file of the wrong size or\n"
           "       without the validity mark is refused before anything is sent)\n"
           "  4    the unit refused a command\n"
           "  5    the unit stopped answering after connecting, or the link was lost\n"
           "  11   connect: not a usable interface (e.g. serial:COM0)\n"
           "  12   connect: the unit did not answer\n"
           "  13   connect: the unit refused the login code\n"
           "  14   connect: the command engine could not start\n"
           "  15   connect: port or device in use, or access denied\n"
           "  16   connect: the link could not be opened (no unit found, no such port)\n"
           "  130  the login code prompt was cancelled\n";
}

}  // namespace q5::ctl
