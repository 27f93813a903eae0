#include "tools/emu/PtyLink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace q5::emu {

namespace {

constexpr int kBitsPerByte = 10;  // 8N1: start, 8 data, stop
constexpr std::chrono::milliseconds kFullBufferPatience{1000};
constexpr std::chrono::milliseconds kPollStep{50};

}  // namespace

PtyLink::PtyLink(EmulatedUnit& unit, PtyLinkConfig config)
    : UnitLink(unit, "pty", LinkKind::kSerial, config.faultSeed, config.faults),
      config_(std::move(config)) {}

PtyLink::~PtyLink() {
    Stop();
}

std::chrono::nanoseconds PtyLink::ByteTime() const {
    int baud = config_.baud > 0 ? config_.baud : 38400;
    return std::chrono::nanoseconds(std::int64_t{1'000'000'000} * kBitsPerByte / baud);
}

int PtyLink::OpenIo() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0) return -errno;
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        int err = errno;
        CloseIo();
        return -err;
    }
    path_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_ < 0) {
        int err = errno;
        CloseIo();
        return -err;
    }
    // Raw from the start: no echo, no line editing, no CR/LF translation of the binary frames.
    termios tio{};
    if (tcgetattr(slave_, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B38400);
        cfsetospeed(&tio, B38400);
        tcsetattr(slave_, TCSANOW, &tio);
    }
    if (!config_.symlinkPath.empty()) {
        // Only an earlier link of ours may be replaced, never a file that happens to be there.
        struct stat st {};
        if (lstat(config_.symlinkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                CloseIo();
                return -EEXIST;
            }
            unlink(config_.symlinkPath.c_str());
        }
        if (symlink(name, config_.symlinkPath.c_str()) != 0) {
            int err = errno;
            CloseIo();
            return -err;
        }
        symlinkMade_ = true;
    }
    return 0;
}

void PtyLink::CloseIo() {
    if (symlinkMade_) {
        unlink(config_.symlinkPath.c_str());
        symlinkMade_ = false;
    }
    if (slave_ >= 0) {
        close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

bool PtyLink::ReadAvailable(Bytes& out) {
    std::uint8_t buf[512];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
        out.assign(buf, buf + n);
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    // EIO cannot come while we hold the terminal side; anything else means the pair is gone.
    return false;
}

bool PtyLink::WriteAll(const std::uint8_t* data, std::size_t n) {
    auto giveUp = std::chrono::steady_clock::now() + kFullBufferPatience;
    while (n > 0) {
        if (StopRequested()) return false;
        ssize_t w = write(master_, data, n);
        if (w > 0) {
            data += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        // Nobody reads the line and its buffer is full: wait a little, then drop the rest.
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(kPollStep.count()));
    }
    return true;
}

bool PtyLink::WriteBytes(const Bytes& bytes) {
    if (!config_.pace) return WriteAll(bytes.data(), bytes.size());
    // The line is busy until the previous byte has left, even across frames.
    const auto byteTime = ByteTime();
    lineFree_ = std::max(lineFree_, std::chrono::steady_clock::now());
    for (std::uint8_t b : bytes) {
        std::this_thread::sleep_until(lineFree_);
        if (!WriteAll(&b, 1)) return false;
        lineFree_ += byteTime;
    }
    return true;
}

}  // namespace q5::emu
