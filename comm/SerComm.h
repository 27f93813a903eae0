// A serial port: exclusive open, 8N1 raw line, a receive thread, bounded writes.
//
// Open is exclusive in both ways Linux offers: TIOCEXCL (refuses later opens by other
// unprivileged programs) and flock (refuses every other flock user, root included; minicom,
// picocom and the like take it too). A port held elsewhere or not permitted gives
// kCommErrAccessDenied, a port that is not there kCommErrNotFound (CommResult.h).
//
// The receive thread sleeps in poll() on the port and on a wake descriptor, so Close ends it at
// once, and it hands every burst it reads to OnReceive. When the device goes away (EIO, hang-up)
// it calls OnDisconnect and ends; the port stays open until Close, and writes fail meanwhile.
//
// Threads: Open/Close on the connecting thread, Write on the channel's sender thread, OnReceive
// and OnDisconnect on the receive thread. A class that overrides OnReceive or OnDisconnect must
// call Close in its own destructor, so the receive thread is gone before its part is.
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <thread>

#include "comm/FdWait.h"
#include "engine/DynQueue.h"
#include "platform/WindowMessages.h"

namespace q5 {

// Posted to the owner window: wParam = port number, lParam = byte count / 0.
constexpr std::uint32_t kMsgSerReceive = kMsgUser + 618;     // 1642, by the default OnReceive
constexpr std::uint32_t kMsgSerDisconnect = kMsgUser + 628;  // 1652, by OnDisconnect

class CSerComm {
public:
    static constexpr int kDefaultBaud = 38400;
    // Parity and stop-bit codes of SetLine.
    enum Parity { kNoParity = 0, kOddParity = 1, kEvenParity = 2 };
    enum StopBits { kOneStopBit = 0, kTwoStopBits = 2 };
    // The port's own queue of received chunks, used when OnReceive is not overridden.
    static constexpr unsigned kRecSlots = 64;
    static constexpr unsigned kRecElementSize = 100;

    CSerComm();
    virtual ~CSerComm();
    CSerComm(const CSerComm&) = delete;
    CSerComm& operator=(const CSerComm&) = delete;

    // Window that gets 1642/1652; Close forgets it, so set it before every open.
    void SetOwnerWindow(WindowHandle window) { owner_.store(window); }
    WindowHandle OwnerWindow() const { return owner_.load(); }

    // Opens COM<port> (SerialPorts.h gives the device) at baud, 8 data bits, no parity, one stop
    // bit, and starts the receive thread. 0 on success; -2 for a port outside 1..1024 (nothing
    // is touched); else the code of the failing step (CommResult.h), and the port is closed.
    // An open port is closed first.
    int OpenPort(unsigned port, int baud = kDefaultBaud);
    // The same for a device path (pseudo-terminal, udev symlink). The port number becomes 0.
    // A path that is not a terminal is refused with kCommErrGeneral.
    int OpenPath(const std::string& path, int baud = kDefaultBaud);

    // Opens DevicePath() exclusively and checks that it is a terminal; no line set-up, no
    // thread. 0 or a code of CommResult.h.
    virtual int Open();
    // Makes reads return at once (poll does the waiting) and discards both directions. True on
    // success.
    virtual bool ConfigureTimeouts();
    // Raw line: baud, byteSize 5..8, Parity, StopBits; no flow control, receiver on, modem
    // lines ignored. 0, -1 when the port is not open, kCommErrInvalidParameter for a setting
    // the port cannot take, kCommErrGeneral when the driver refuses.
    int SetLine(int baud, int byteSize, int parity, int stopBits);

    // Writes all bytes, waiting at most about a second plus their time on the line for room in
    // the driver. The number written (0 when nothing could be written in time), -1 when the
    // port is not open or the device has gone. Close and a stop of the calling CThread end the
    // wait early.
    int Write(const std::uint8_t* bytes, int count);

    // Copies up to count bytes of the chunks waiting in the port's own queue, waiting up to
    // waitMs for each. Only useful when OnReceive is not overridden.
    int ReadQueued(std::uint8_t* buffer, int count, int waitMs);

    // Stops the receive thread, discards pending output and closes the port. The port number
    // stays; the owner window is forgotten. Does nothing on a closed port.
    virtual void Close();

    bool IsOpen() const { return fd_.load() >= 0; }
    // True while the receive thread runs (it ends on its own when the device goes away).
    bool IsReceiving() const { return receiving_.load(); }
    int PortNumber() const { return portNumber_; }
    const std::string& DevicePath() const { return devicePath_; }

    // Starts the receive thread; false when one exists already or it cannot be started.
    bool StartReceiver();
    // Ends the receive thread; it leaves its poll at once. False when there was none.
    bool StopReceiver();

protected:
    // The device went away: posts 1652 (port number, 0) to the owner window when it is alive.
    virtual void OnDisconnect();
    // Bytes arrived (on the receive thread): queued on the port's own queue in chunks of at
    // most kRecElementSize, then 1642 (port number, count) is posted to the owner window.
    virtual void OnReceive(const std::uint8_t* bytes, int count);
    // The receive thread's body.
    virtual void ReceiveLoop();
    // Queues bytes on the port's own queue (what ReadQueued reads).
    void KeepReceived(const std::uint8_t* bytes, int count);

private:
    int OpenDevice(const std::string& path, int baud);
    void CloseDescriptor();

    int portNumber_ = 0;
    int baud_ = kDefaultBaud;
    std::string devicePath_;
    std::atomic<int> fd_{-1};
    std::atomic<WindowHandle> owner_{kNoWindow};
    std::atomic<bool> run_{false};
    std::atomic<bool> receiving_{false};
    std::thread receiver_;
    WakeFd closeWake_;
    // Shared by writers, exclusive for Close: the descriptor is never closed under a Write.
    std::shared_mutex ioMutex_;
    CDynQueue recQueue_{kRecSlots, kRecElementSize};
};

}  // namespace q5
