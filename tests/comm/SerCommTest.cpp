// The serial transport over real pseudo-terminals: the test holds the master side, the
// transport opens the slave by path as it would a USB serial adapter.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm/CommResult.h"
#include "comm/SerMt.h"
#include "engine/DynQueue.h"
#include "engine/Thread.h"
#include "engine/WaitFor.h"
#include "support/RecordingWindow.h"

namespace q5 {
namespace {

using test::MsSince;
using test::RecordingWindow;
using test::WaitFor;
using Bytes = std::vector<std::uint8_t>;

class Pty {
public:
    Pty() {
        int slave = -1;
        char name[128] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) == 0) {
            path_ = name;
            ::close(slave);  // the transport opens the slave by its path
            ::fcntl(master_, F_SETFL, O_NONBLOCK);
        }
    }
    ~Pty() { HangUp(); }

    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    int Master() const { return master_; }

    void Send(const Bytes& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Collects what the transport wrote until `count` bytes came or a generous bound passed.
    Bytes Receive(std::size_t count) const {
        Bytes got;
        const auto start = std::chrono::steady_clock::now();
        while (got.size() < count && MsSince(start) < 10000) {
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            std::uint8_t buffer[512];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    void HangUp() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

// Everything the queue holds within the bound, as one stream; also checks the message sizes.
Bytes Drain(CDynQueue& queue, std::size_t expected) {
    Bytes got;
    const auto start = std::chrono::steady_clock::now();
    while (got.size() < expected && MsSince(start) < 10000) {
        std::uint8_t buffer[2048];
        const unsigned n = queue.PopInto(buffer, sizeof buffer, 100);
        EXPECT_LE(n, queue.ElementSize());
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

Bytes Pattern(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

class SerCommTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok()) << "no pseudo-terminal available";
        port.SetRecQueuePtr(&queue);
    }

    Pty pty;
    CDynQueue queue{200, 132};
    CSerMt port;
};

TEST_F(SerCommTest, BytesFromTheLineReachTheQueueInOrderWhateverTheBurstSize) {
    ASSERT_EQ(port.OpenPath(pty.Path()), 0);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.IsReceiving());
    // 1 byte; a typical reply; more than one queue element (must be split, not refused); a
    // burst far longer than the read buffer.
    for (std::size_t size : {1u, 12u, 133u, 300u, 2000u}) {
        const Bytes sent = Pattern(size);
        pty.Send(sent);
        EXPECT_EQ(Drain(queue, size), sent) << size << " bytes";
    }
    EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(SerCommTest, WritesGoOutWholeAndTheLineIsRaw8N1AtTheGivenBaud) {
    ASSERT_EQ(port.OpenPath(pty.Path(), 38400), 0);
    termios line{};
    ASSERT_EQ(::tcgetattr(pty.Master(), &line), 0);  // the slave's settings
    EXPECT_EQ(::cfgetospeed(&line), B38400);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_FALSE(line.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(line.c_oflag & OPOST);  // 0x0A must not become 0x0D 0x0A
    EXPECT_FALSE(line.c_iflag & (IXON | ICRNL));

    // Frame bytes that a cooked terminal would mangle: CR, LF, XON/XOFF, ^C.
    const Bytes frame = {0xAA, 0x05, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x55};
    EXPECT_EQ(port.Write(frame.data(), static_cast<int>(frame.size())),
              static_cast<int>(frame.size()));
    EXPECT_EQ(pty.Receive(frame.size()), frame);

    EXPECT_EQ(port.SetLine(12345, 8, CSerComm::kNoParity, CSerComm::kOneStopBit),
              kCommErrInvalidParameter);
    EXPECT_EQ(port.SetLine(9600, 8, CSerComm::kNoParity, CSerComm::kTwoStopBits), 0);
    ASSERT_EQ(::tcgetattr(pty.Master(), &line), 0);
    EXPECT_EQ(::cfgetospeed(&line), B9600);
    EXPECT_TRUE(line.c_cflag & CSTOPB);  // (a pseudo-terminal keeps no parity setting)
}

TEST_F(SerCommTest, OpenFailuresTellBusyFromAbsent) {
    ASSERT_EQ(port.OpenPath(pty.Path()), 0);
    CSerMt second;
    EXPECT_EQ(second.OpenPath(pty.Path()), kCommErrAccessDenied);  // held by `port`
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.OpenPath("/dev/q5-no-such-tty"), kCommErrNotFound);
    EXPECT_FALSE(second.IsOpen());

    char file[] = "/tmp/q5-not-a-tty-XXXXXX";
    const int fd = ::mkstemp(file);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(second.OpenPath(file), kCommErrGeneral);  // frames never go into a plain file
    ::close(fd);
    ::unlink(file);

    // Numbers outside 1..1024 touch nothing, not even the open port.
    EXPECT_EQ(port.OpenPort(0), -2);
    EXPECT_EQ(port.OpenPort(1025), -2);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(second.OpenPort(400), kCommErrNotFound);  // ttyAMA99: no such device here
    EXPECT_EQ(second.PortNumber(), 400);

    port.Close();
    EXPECT_EQ(second.OpenPath(pty.Path()), 0);  // free again once closed
}

TEST_F(SerCommTest, HangUpCallsOnDisconnectOnceAndTheThreadEnds) {
    RecordingWindow owner;
    port.SetOwnerWindow(owner.Handle());
    ASSERT_EQ(port.OpenPath(pty.Path()), 0);
    pty.Send({1, 2, 3});
    EXPECT_EQ(Drain(queue, 3), (Bytes{1, 2, 3}));

    pty.HangUp();
    ASSERT_TRUE(WaitFor([&] { return !port.IsReceiving(); }));
    ASSERT_TRUE(WaitFor([&] { return owner.Count(kMsgSerDisconnect) == 1; }));
    const test::PostedMessage notice = owner.Messages().back();
    EXPECT_EQ(notice.wParam, 0u);  // opened by path: no port number
    EXPECT_TRUE(port.IsOpen());    // until the channel closes it
    const Bytes frame = {0xAA, 0x01, 0x10, 0x55};
    EXPECT_EQ(port.Write(frame.data(), 4), -1);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.OwnerWindow(), kNoWindow);
}

TEST_F(SerCommTest, CloseEndsTheReceiveThreadAndABlockedWritePromptly) {
    ASSERT_EQ(port.OpenPath(pty.Path()), 0);
    // Nobody reads the master, so the terminal's buffer fills and the write has to wait; at
    // 38400 baud a megabyte would be allowed minutes.
    const Bytes big(1 << 20, 0x5A);
    int written = -2;
    std::thread writer([&] { written = port.Write(big.data(), static_cast<int>(big.size())); });
    pollfd fd{pty.Master(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 10000), 1);  // the write has begun

    const auto start = std::chrono::steady_clock::now();
    port.Close();
    writer.join();
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_GE(written, 0);
    EXPECT_LT(written, static_cast<int>(big.size()));
    EXPECT_FALSE(port.IsReceiving());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Write(big.data(), 1), -1);
}

TEST_F(SerCommTest, StoppingTheSenderThreadCutsItsWriteShort) {
    ASSERT_EQ(port.OpenPath(pty.Path()), 0);
    struct Job {
        CSerMt* port;
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(1 << 20, 0x5A);
        std::atomic<int> written{-2};
    } job{&port};
    CThread sender(
        [](void* p) {
            auto* j = static_cast<Job*>(p);
            j->written = j->port->Write(j->bytes.data(), static_cast<int>(j->bytes.size()));
            return 0;
        },
        &job);
    ASSERT_EQ(sender.Start(), 1);
    pollfd fd{pty.Master(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 10000), 1);  // the write has begun; nobody drains the terminal

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sender.Stop(5000), 1);
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_GE(job.written.load(), 0);
    EXPECT_LT(job.written.load(), static_cast<int>(job.bytes.size()));
    EXPECT_TRUE(port.IsOpen());  // only the write ended
}

TEST_F(SerCommTest, ReopeningKeepsTheOwnerAndWithoutAQueueBytesWaitInThePortsOwn) {
    RecordingWindow owner;
    port.SetOwnerWindow(owner.Handle());
    ASSERT_EQ(port.OpenPath(pty.Path()), 0);
    ASSERT_EQ(port.OpenPath(pty.Path()), 0);  // closes and opens again
    EXPECT_EQ(port.OwnerWindow(), owner.Handle());

    port.SetRecQueuePtr(nullptr);
    pty.Send({9, 8, 7});
    std::uint8_t buffer[16] = {};
    int n = 0;
    ASSERT_TRUE(WaitFor([&] { return (n += port.ReadQueued(buffer + n, 3 - n, 10)) == 3; }));
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{9, 8, 7}));
    EXPECT_EQ(owner.Count(kMsgSerReceive), 0);  // CSerMt posts nothing
}

}  // namespace
}  // namespace q5
