/*
 * Blocks on a descriptor until it is ready, the wait times out, or another thread cuts it short.
 * WaitForFd polls three slots: the target descriptor, the caller's wake descriptor, and a
 * per-thread eventfd. When the calling worker has a stop token, a stop_callback signals that
 * eventfd, so a stop request ends the wait. WakeFd wraps a non-blocking eventfd counter that
 * Signal raises and Clear drains.
 */
#include "comm/FdWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "engine/WorkerStop.h"

namespace q5 {

// If eventfd fails, fd_ stays negative and Signal and Clear do nothing. Non-blocking keeps Clear
// from hanging when the counter is already zero.
WakeFd::WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeFd::~WakeFd() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeFd::Signal() const {
    const std::uint64_t one = 1;
    // A failed write can only mean the counter is saturated: it is readable already.
    if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0) return;
}

void WakeFd::Clear() const {
    std::uint64_t value;
    // Non-blocking: EAGAIN just means it was clear already.
    if (fd_ >= 0 && ::read(fd_, &value, sizeof value) < 0) return;
}

namespace {

// Each thread that waits on behalf of a CThread worker gets one eventfd for stop requests.
WakeFd& ThreadStopWake() {
    // thread_local gives each waiting thread one eventfd that it reuses for every wait and closes
    // when the thread exits.
    thread_local WakeFd wake;
    return wake;
}

struct SignalStopWake {
    const WakeFd* wake;
    void operator()() const noexcept { wake->Signal(); }
};

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already passed gives 0, so poll returns at once; a negative value would make poll
    // wait with no limit.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

FdWaitResult WaitForFd(int fd, short events, int timeoutMs, int wakeFd, short* revents) {
    if (revents) *revents = 0;
    const std::stop_token stop = CurrentStopToken();
    if (stop.stop_requested()) return FdWaitResult::kWoken;

    pollfd fds[3] = {{fd, events, 0}, {wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
    std::optional<std::stop_callback<SignalStopWake>> onStop;
    if (stop.stop_possible()) {
        const WakeFd& stopWake = ThreadStopWake();
        // The eventfd is cleared before the callback is registered, so a signal left from an
        // earlier wait is dropped. A stop that lands between the check above and emplace runs the
        // callback inside emplace, after the clear, so it is not lost.
        stopWake.Clear();
        fds[2].fd = stopWake.Fd();
        onStop.emplace(stop, SignalStopWake{&stopWake});
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
        const int ready = ::poll(fds, 3, wait);
        if (ready < 0) {
            // A retry recomputes the wait from the fixed deadline, so interruptions never stretch
            // the timeout.
            if (errno == EINTR) continue;
            return FdWaitResult::kError;
        }
        if (ready == 0) return FdWaitResult::kTimeout;
        // A wake or stop wins even when the target descriptor is ready as well.
        if (fds[1].revents || fds[2].revents) return FdWaitResult::kWoken;
        if (revents) *revents = fds[0].revents;
        return FdWaitResult::kReady;
    }
}

}  // namespace q5
