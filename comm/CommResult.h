// Failure codes of the transports' open and write steps.
//
// The command channel tells "someone else holds the port or device" (connect result -5) from
// every other open failure (-6) by comparing with kCommErrAccessDenied. The numbers are the
// platform codes the channel has always compared with; on Linux we map errno onto them, so a
// stray errno such as EIO (also 5) can never be mistaken for "in use".
#pragma once

#include <cerrno>

namespace q5 {

constexpr int kCommOk = 0;
constexpr int kCommErrNotFound = 2;           // no such port or device
constexpr int kCommErrAccessDenied = 5;       // busy (held by another program) or no permission
constexpr int kCommErrGeneral = 31;           // any other open or set-up failure
constexpr int kCommErrInvalidParameter = 87;  // index, baud rate or window out of range

// Maps the errno of a failed open/lock onto the codes above.
constexpr int CommErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return kCommOk;
        case EPERM:
        case EACCES:
        case EWOULDBLOCK:  // flock held by another program
        case EBUSY:        // TIOCEXCL set by another program
            return kCommErrAccessDenied;
        case ENOENT:
        case ENXIO:  // device node without a device behind it
        case ENODEV:
        case ENOTDIR:
            return kCommErrNotFound;
        default:
            return kCommErrGeneral;
    }
}

}  // namespace q5
