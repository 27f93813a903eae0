// Waiting on a descriptor in a way another thread can always cut short.
//
// Every blocking wait of the transports goes through WaitForFd, so Close (which signals the
// transport's WakeFd) and CThread::Stop (through the worker's stop token) end it at once; no
// thread has to be killed and no wait outlives the object it serves.
#pragma once

namespace q5 {

// An eventfd used as a level-triggered wake-up: once signalled it stays readable until Clear.
class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    bool IsValid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Signal() const;
    void Clear() const;

private:
    int fd_;
};

enum class FdWaitResult {
    kReady,    // the descriptor reported one of the events, a hang-up or an error
    kTimeout,  // the wait ran out
    kWoken,    // the wake descriptor was signalled, or the calling worker is being stopped
    kError,    // poll itself failed
};

// Waits until `fd` reports `events` (POLLIN/POLLOUT), up to timeoutMs (negative: no limit).
// wakeFd (-1: none) ends the wait when it becomes readable. When the calling thread is a CThread
// worker, a stop request ends the wait as well. *revents receives what fd reported.
FdWaitResult WaitForFd(int fd, short events, int timeoutMs, int wakeFd, short* revents = nullptr);

}  // namespace q5
