/*
 * ConnectTo opens a UDP socket bound to any local address, connects it to the unit and starts a
 * thread that runs ReceiveLoop, which blocks in Read and hands each datagram to OnReceive. Read
 * and Write hold ioMutex_ shared while they use the descriptor. Close sets closing_ and signals
 * the wake descriptor so their waits return, stops the thread, and then closes the descriptor
 * under the exclusive lock. ParseAddress, ParsePort and GetLocalName turn host and service text
 * into host-order values.
 */
#include "comm/SocketComm.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

namespace q5 {
namespace {

constexpr std::size_t kMaxHostText = 260;

// Takes host-order values and stores them in network order, as sockaddr_in needs.
sockaddr_in AddressRecord(std::uint32_t address, std::uint16_t port) {
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_addr.s_addr = htonl(address);
    record.sin_port = htons(port);
    return record;
}

}  // namespace

CSocketComm::~CSocketComm() {
    Close();
}

bool CSocketComm::ConnectTo(const char* host, const char* port) {
    if (IsOpen()) return false;
    const int fd = ::socket(AF_INET, socketType_ | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Any local address: the kernel picks the one that routes to the unit, which the machine's
    // "first" address need not be (Debian names the host 127.0.1.1).
    const sockaddr_in local = AddressRecord(INADDR_ANY, 0);
    const sockaddr_in remote = AddressRecord(ParseAddress(host), ParsePort(port));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return false;
    }
    // ReceiveLoop runs only while closing_ is false, so a flag left set by an earlier Close must
    // be reset before the new thread starts.
    closing_.store(false);
    closeWake_.Clear();
    {
        std::unique_lock lock(ioMutex_);
        fd_.store(fd);
    }
    return StartReceiver();
}

bool CSocketComm::StartReceiver() {
    if (receiver_.joinable() || !IsOpen()) return false;
    receiving_.store(true);
    try {
        receiver_ = std::thread([this] { ReceiveLoop(); });
    } catch (const std::system_error&) {
        receiving_.store(false);
        return false;
    }
    return true;
}

int CSocketComm::Write(const std::uint8_t* bytes, int count, int waitMs) {
    std::shared_lock lock(ioMutex_);
    const int fd = fd_.load();
    if (fd < 0 || !bytes || count <= 0) return 0;
    short revents = 0;
    // Watching closeWake_ as well lets Close end the wait, which gives kWoken and a 0 result.
    switch (WaitForFd(fd, POLLOUT, waitMs, closeWake_.Fd(), &revents)) {
        case FdWaitResult::kReady:
            break;
        case FdWaitResult::kTimeout:
        case FdWaitResult::kWoken:
            return 0;
        case FdWaitResult::kError:
            return -1;
    }
    const ssize_t sent = ::send(fd, bytes, static_cast<std::size_t>(count), MSG_NOSIGNAL);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int CSocketComm::Read(std::uint8_t* buffer, int size, int waitMs) {
    if (!buffer || size < 1) return 0;
    std::shared_lock lock(ioMutex_);
    const int fd = fd_.load();
    // A closed socket gives -1 here, not 0 as in Write, so ReceiveLoop ends.
    if (fd < 0) return -1;
    for (;;) {
        short revents = 0;
        if (WaitForFd(fd, POLLIN, waitMs, closeWake_.Fd(), &revents) != FdWaitResult::kReady) {
            return -1;
        }
        // MSG_TRUNC: the result is the datagram's real length, so a cut one can be told.
        const ssize_t n = ::recv(fd, buffer, static_cast<std::size_t>(size), MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) continue;  // poll saw it, someone else took it
        if (n < 0) return -1;
        // With size 260 and a 300-byte datagram, recv fills 260 bytes but returns 300, and 300 >
        // 260 drops it as 0; an empty datagram also gives 0.
        if (n == 0 || n > size) return 0;
        return static_cast<int>(n);
    }
}

bool CSocketComm::Close() {
    // closing_ is set before the wake so the woken receive thread sees it and raises no dropped
    // event.
    closing_.store(true);
    closeWake_.Signal();  // wakes the receive thread and any waiting Write
    if (receiver_.joinable()) {
        // A thread cannot join itself; once detached, it leaves when OnReceive or OnEvent returns,
        // because ReceiveLoop then sees closing_.
        if (receiver_.get_id() == std::this_thread::get_id()) {
            receiver_.detach();  // Close from OnReceive/OnEvent: the thread is on its way out
        } else {
            receiver_.join();
        }
    }
    // The exclusive lock waits for Read and Write calls still holding it shared; the wake above
    // makes their waits return.
    std::unique_lock lock(ioMutex_);
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    return true;
}

std::uint32_t CSocketComm::ParseAddress(const char* host) {
    std::string name;
    if (!host) {
        if (!GetLocalName(name)) return kNoAddress;
        host = name.c_str();
    }
    if (std::strlen(host) > kMaxHostText) return kNoAddress;
    in_addr parsed{};
    if (::inet_aton(host, &parsed) != 0) return ntohl(parsed.s_addr);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // Only the first lookup result is used; the cast below holds because the hints ask for AF_INET
    // only.
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return kNoAddress;
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const std::uint32_t result = ntohl(address->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return result;
}

std::uint16_t CSocketComm::ParsePort(const char* text) {
    if (!text || !*text) return 0;
    // Digits are read up to the first non-digit and checked after each step: "8080x" gives 8080,
    // while "70000" passes 65535 at its fifth digit and gives 0.
    if (*text >= '0' && *text <= '9') {
        unsigned long value = 0;
        for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + static_cast<unsigned long>(*p - '0');
            if (value > 0xFFFF) return 0;
        }
        return static_cast<std::uint16_t>(value);
    }
    servent entry{};
    servent* found = nullptr;
    char scratch[1024];
    if (::getservbyname_r(text, nullptr, &entry, scratch, sizeof scratch, &found) != 0 || !found) {
        return 0;
    }
    return ntohs(static_cast<std::uint16_t>(found->s_port));
}

bool CSocketComm::GetLocalName(std::string& name) {
    char host[kMaxHostText + 1] = {};
    // The buffer is one byte longer than the length given and starts zeroed, so a cut name stays
    // terminated.
    if (::gethostname(host, kMaxHostText) != 0) return false;
    name = host;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
        if (found->ai_canonname) name = found->ai_canonname;
        ::freeaddrinfo(found);
    }
    return true;
}

void CSocketComm::OnReceive(const std::uint8_t*, int) {}

void CSocketComm::OnEvent(int, const sockaddr_in&) {}

void CSocketComm::ReceiveLoop() {
    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    ::getpeername(fd_.load(), reinterpret_cast<sockaddr*>(&peer), &peerSize);
    std::uint8_t buffer[kReceiveBufferSize];
    while (!closing_.load()) {
        // With no time limit, Read returns only with a datagram, a dropped one, Close or a socket
        // error.
        const int n = Read(buffer, sizeof buffer, -1);
        if (n < 0) {
            if (!closing_.load()) OnEvent(kSocketEventDropped, peer);
            break;
        }
        // A dropped datagram gives 0, and reading goes on.
        if (n > 0) OnReceive(buffer, n);
    }
    receiving_.store(false);
}

}  // namespace q5
