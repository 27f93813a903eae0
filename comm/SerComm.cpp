#include "comm/SerComm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "comm/CommResult.h"
#include "comm/SerialPorts.h"

namespace q5 {
namespace {

constexpr int kReadBufferSize = 512;
// A port that reports "readable" but yields nothing this many times in a row has gone away
// without saying so; treating it as unplugged keeps the thread from spinning.
constexpr int kEmptyReadsBeforeGone = 3;
constexpr int kWriteBaseWaitMs = 1000;

struct BaudRate {
    int baud;
    speed_t speed;
};

constexpr BaudRate kBaudRates[] = {
    {110, B110},         {300, B300},         {600, B600},         {1200, B1200},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
    {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},
    {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
};

bool SpeedFor(int baud, speed_t* speed) {
    for (const BaudRate& rate : kBaudRates) {
        if (rate.baud == baud) {
            *speed = rate.speed;
            return true;
        }
    }
    return false;
}

tcflag_t CharacterSize(int byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

bool IsGoneError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// Time to clock count bytes out at baud (ten bit times each), in ms, rounded up; at most an hour.
int LineTimeMs(int count, int baud) {
    if (baud <= 0) return 0;
    const long long ms = (static_cast<long long>(count) * 10 * 1000 + baud - 1) / baud;
    return static_cast<int>(std::min(ms, 3600LL * 1000));
}

}  // namespace

CSerComm::CSerComm() = default;

CSerComm::~CSerComm() {
    Close();
    if (receiver_.joinable()) {
        // Only when Close ran on the receive thread itself; it is leaving its loop.
        if (receiver_.get_id() == std::this_thread::get_id()) {
            receiver_.detach();
        } else {
            receiver_.join();
        }
    }
}

int CSerComm::OpenPort(unsigned port, int baud) {
    if (port < 1 || port > static_cast<unsigned>(kMaxComNumber)) return -2;
    const WindowHandle owner = owner_.load();
    Close();  // before the number changes: the old receive thread reads it
    owner_.store(owner);
    portNumber_ = static_cast<int>(port);
    return OpenDevice(ComDevicePath(portNumber_), baud);
}

int CSerComm::OpenPath(const std::string& path, int baud) {
    const WindowHandle owner = owner_.load();
    Close();
    owner_.store(owner);
    portNumber_ = 0;
    return OpenDevice(path, baud);
}

int CSerComm::OpenDevice(const std::string& path, int baud) {
    // Re-opening keeps the owner window that the caller has just set.
    const WindowHandle owner = owner_.load();
    Close();
    owner_.store(owner);
    devicePath_ = path;
    if (path.empty()) return kCommErrNotFound;  // a COM number the naming table has no device for

    if (const int result = Open(); result != 0) return result;
    if (!ConfigureTimeouts()) {
        Close();
        return -1;
    }
    if (const int result = SetLine(baud, 8, kNoParity, kOneStopBit); result != 0) {
        Close();
        return result;
    }
    if (!StartReceiver()) {
        Close();
        return kCommErrGeneral;
    }
    return 0;
}

int CSerComm::Open() {
    if (IsOpen()) {
        const WindowHandle owner = owner_.load();
        Close();
        owner_.store(owner);
    }
    const int fd = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return CommErrorFromErrno(errno);
    int result = 0;
    if (!::isatty(fd)) {
        result = kCommErrGeneral;  // a file, a pipe: nothing we should write frames into
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        result = CommErrorFromErrno(errno);
    }
    if (result != 0) {
        ::close(fd);
        return result;
    }
    closeWake_.Clear();
    std::unique_lock lock(ioMutex_);
    fd_.store(fd);
    return 0;
}

bool CSerComm::ConfigureTimeouts() {
    const int fd = fd_.load();
    termios line{};
    if (fd < 0 || ::tcgetattr(fd, &line) != 0) return false;
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &line) == 0 && ::tcflush(fd, TCIOFLUSH) == 0;
}

int CSerComm::SetLine(int baud, int byteSize, int parity, int stopBits) {
    const int fd = fd_.load();
    if (fd < 0) return -1;
    speed_t speed;
    if (!SpeedFor(baud, &speed) || byteSize < 5 || byteSize > 8 ||
        (parity != kNoParity && parity != kOddParity && parity != kEvenParity) ||
        (stopBits != kOneStopBit && stopBits != kTwoStopBits)) {
        return kCommErrInvalidParameter;
    }
    termios line{};
    if (::tcgetattr(fd, &line) != 0) return 0;  // nothing to change; the line stays as it is
    ::cfmakeraw(&line);
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    line.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    line.c_cflag |= CharacterSize(byteSize) | CLOCAL | CREAD;
    if (parity != kNoParity) line.c_cflag |= PARENB | (parity == kOddParity ? PARODD : 0);
    if (stopBits == kTwoStopBits) line.c_cflag |= CSTOPB;
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (::cfsetispeed(&line, speed) != 0 || ::cfsetospeed(&line, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &line) != 0) {
        return kCommErrGeneral;
    }
    baud_ = baud;
    return 0;
}

int CSerComm::Write(const std::uint8_t* bytes, int count) {
    std::shared_lock lock(ioMutex_);
    const int fd = fd_.load();
    if (fd < 0) return -1;
    if (!bytes || count <= 0) return 0;

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(kWriteBaseWaitMs + LineTimeMs(count, baud_));
    int written = 0;
    while (written < count) {
        const ssize_t n = ::write(fd, bytes + written, static_cast<size_t>(count - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            if (!IsGoneError(errno)) return written;
            lock.unlock();
            OnDisconnect();
            return -1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        short revents = 0;
        const FdWaitResult wait =
            WaitForFd(fd, POLLOUT, static_cast<int>(left.count()), closeWake_.Fd(), &revents);
        if (wait != FdWaitResult::kReady) break;
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
            lock.unlock();
            OnDisconnect();
            return -1;
        }
    }
    return written;
}

int CSerComm::ReadQueued(std::uint8_t* buffer, int count, int waitMs) {
    if (!IsOpen() || !buffer || count <= 0) return 0;
    int copied = 0;
    while (copied < count) {
        const unsigned n =
            recQueue_.PopInto(buffer + copied, static_cast<unsigned>(count - copied), waitMs);
        if (n == 0) break;
        copied += static_cast<int>(n);
    }
    return copied;
}

void CSerComm::Close() {
    if (!IsOpen()) return;
    StopReceiver();
    {
        std::unique_lock lock(ioMutex_);  // writers have been woken by StopReceiver
        const int fd = fd_.exchange(-1);
        ::tcflush(fd, TCIOFLUSH);
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);  // also drops the flock
    }
    owner_.store(kNoWindow);
    recQueue_.Clear();
}

bool CSerComm::StartReceiver() {
    if (receiving_.load()) {
        run_.store(false);  // the running thread ends at its next turn
        return false;
    }
    if (receiver_.joinable()) receiver_.join();  // a thread that ended on a disconnect
    if (!IsOpen()) return false;
    run_.store(true);
    receiving_.store(true);
    try {
        receiver_ = std::thread([this] { ReceiveLoop(); });
    } catch (const std::system_error&) {
        run_.store(false);
        receiving_.store(false);
        return false;
    }
    return true;
}

bool CSerComm::StopReceiver() {
    run_.store(false);
    closeWake_.Signal();  // wakes the receive thread and any Write waiting for room
    if (!receiver_.joinable()) return false;
    // Called from OnReceive/OnDisconnect: the thread leaves its loop when that returns and is
    // joined by the next StartReceiver or the destructor.
    if (receiver_.get_id() == std::this_thread::get_id()) return false;
    receiver_.join();
    return true;
}

void CSerComm::OnDisconnect() {
    PostWindowMessage(owner_.load(), kMsgSerDisconnect, portNumber_, 0);
}

void CSerComm::KeepReceived(const std::uint8_t* bytes, int count) {
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, static_cast<int>(kRecElementSize));
        recQueue_.Push(bytes + done, static_cast<unsigned>(n));
        done += n;
    }
}

void CSerComm::OnReceive(const std::uint8_t* bytes, int count) {
    KeepReceived(bytes, count);
    PostWindowMessage(owner_.load(), kMsgSerReceive, portNumber_, count);
}

void CSerComm::ReceiveLoop() {
    const int fd = fd_.load();
    std::uint8_t buffer[kReadBufferSize];
    int emptyReads = 0;
    while (run_.load()) {
        short revents = 0;
        const FdWaitResult wait = WaitForFd(fd, POLLIN, -1, closeWake_.Fd(), &revents);
        if (wait != FdWaitResult::kReady || (revents & POLLNVAL)) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            emptyReads = 0;
            OnReceive(buffer, static_cast<int>(n));
            continue;
        }
        const bool hungUp = (revents & (POLLHUP | POLLERR)) != 0;
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && !hungUp) continue;
        if (n == 0 && !hungUp && ++emptyReads < kEmptyReadsBeforeGone) continue;
        // EIO, a hang-up, or a port that has stopped making sense: the device is gone.
        if (run_.load()) OnDisconnect();
        break;
    }
    receiving_.store(false);
}

}  // namespace q5
