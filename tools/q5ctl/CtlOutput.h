// Where q5ctl's operations write: results on standard output, one error line on standard error,
// and a progress bar that only a terminal shows. The program writes to its file descriptors;
// tests record the lines, possibly from another thread.
#pragma once

#include <string_view>

namespace q5::ctl {

class CtlOutput {
public:
    virtual ~CtlOutput() = default;
    // One line of results, without its line break; written (and flushed) at once.
    virtual void Line(std::string_view line) = 0;
    // One error or warning line, without "q5ctl: " and the line break.
    virtual void Error(std::string_view line) = 0;
    // done of total blocks of `what` ("reading", "writing") have been moved.
    virtual void Progress(std::string_view what, int done, int total) {
        (void)what;
        (void)done;
        (void)total;
    }
};

}  // namespace q5::ctl
