// A connected UDP socket to the unit: one datagram per write, only the unit's datagrams read.
//
// The receive thread waits in poll() on the socket and on a wake descriptor; Close wakes it and
// it ends without an event. A socket error on the receive side (for instance the unit's port
// answering "unreachable") calls OnEvent(kSocketEventDropped) and ends the thread: the socket
// stays open for writes, and nothing more is read until the next ConnectTo.
//
// Datagrams are read through a buffer of kReceiveBufferSize bytes. An empty datagram and one
// longer than the buffer are dropped whole (a cut frame is worse than none) and reading goes on,
// so a stray datagram cannot end the link.
//
// Threads: ConnectTo/Close on the connecting thread, Write on the channel's sender thread,
// OnReceive/OnEvent on the receive thread. A class that overrides them must call Close in its
// own destructor.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <thread>

#include "comm/FdWait.h"

namespace q5 {

constexpr int kSocketEventDropped = 2;  // the receive side failed; reading has ended

class CSocketComm {
public:
    static constexpr int kReceiveBufferSize = 260;
    static constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;  // also the limited broadcast

    CSocketComm() = default;
    virtual ~CSocketComm();
    CSocketComm(const CSocketComm&) = delete;
    CSocketComm& operator=(const CSocketComm&) = delete;

    // Creates the socket, binds it to any local address and a free port, connects it to
    // host:port (ParseAddress, ParsePort) and starts the receive thread. False when a socket is
    // open already (it is left alone) or a step fails; when only the thread fails to start, the
    // socket stays open and the caller closes it.
    bool ConnectTo(const char* host, const char* port);

    // The socket descriptor (-1 while closed), for socket options.
    int GetSocket() const { return fd_.load(); }

    // Sends one datagram, first waiting up to waitMs (negative: no limit) for room. The count
    // sent; 0 when closed, the bytes are missing or the wait ran out (or Close / a stop of the
    // calling CThread cut it short); -1 on a socket error.
    int Write(const std::uint8_t* bytes, int count, int waitMs);

    // Receives one datagram, first waiting up to waitMs (negative: no limit). Its length (> 0);
    // 0 for a missing buffer, size < 1, or a datagram dropped as empty or longer than size;
    // -1 when the wait ran out, was cut short by Close, or the socket reported an error.
    int Read(std::uint8_t* buffer, int size, int waitMs);

    // Ends the receive thread (no event) and closes the socket. Always true.
    bool Close();

    bool IsOpen() const { return fd_.load() >= 0; }
    // A receive thread exists (it may have ended on an error; Close clears it).
    bool IsStarted() const { return receiver_.joinable(); }
    // True while the receive thread reads.
    bool IsReceiving() const { return receiving_.load(); }

    // IPv4 address in host byte order: dotted decimal, else the first address of a host-name
    // lookup, else kNoAddress. Null: this machine's name. "255.255.255.255" needs no lookup.
    static std::uint32_t ParseAddress(const char* host);
    // Port number: decimal when the text starts with a digit (0 when above 65535), else the
    // port of the service of that name, else 0.
    static std::uint16_t ParsePort(const char* text);
    // This machine's name, as the resolver knows it. False when the system gives none.
    static bool GetLocalName(std::string& name);

protected:
    // One datagram, on the receive thread.
    virtual void OnReceive(const std::uint8_t* bytes, int count);
    // A connection event (kSocketEventDropped) with the peer's address, on the receive thread.
    virtual void OnEvent(int code, const sockaddr_in& peer);
    virtual void ReceiveLoop();

    int socketType_ = SOCK_DGRAM;

private:
    bool StartReceiver();

    std::atomic<int> fd_{-1};
    std::atomic<bool> closing_{false};
    std::atomic<bool> receiving_{false};
    std::thread receiver_;
    WakeFd closeWake_;
    // Shared by Read/Write, exclusive for closing the descriptor.
    std::shared_mutex ioMutex_;
};

}  // namespace q5
