// Where q5ctl's operations write: results on standard output, one error line on standard error,
// and a progress bar that only a terminal shows. The program writes to its file descriptors;
// tests record the lines, possibly from another thread.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace q5::ctl {

// Writes all of text to fd, going on after interruptions; stops quietly at an error (a closed
// terminal or pipe has nobody left to tell).
inline void WriteAllText(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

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
