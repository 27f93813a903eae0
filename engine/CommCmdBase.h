// The command channel: every command to the unit goes through here.
//
// One sender thread sends one command at a time, waits for the reply with the same command code
// and retries (three tries); one receiver thread reassembles frames from the bytes the
// transport delivers and sorts them into replies (for the sender) and status reports (for the
// window); a poll timer sends a status poll (code 100) while nothing else is being sent. The
// window learns about reports, change notices and failures through posted messages:
//
//   1128 change notice  wParam 0x80: the unit sent a 0x80 frame
//                       wParam 100: a status report's trailer has bit 7 set (after its 1130)
//                       wParam 1124: writing a frame failed (lParam: its command code)
//   1129 no reply       wParam: the command code; three tries brought no matching reply
//   1130 report ready   one status report waits in the report queue (TakeReport)
//
// This base class knows no transport; CCommCmdSer, CCommCmdHid and CCommCmdAll add the serial
// port and simulated unit, USB HID and the network, each overriding the transport operations.
// Threads: Connect, Disconnect, SendFrame and TakeReport come from the application's threads;
// WriteFrame runs on the sender thread only, ParseByte on the receiver thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CommandCompletion.h"
#include "engine/DynQueue.h"
#include "engine/Event.h"
#include "engine/Lock.h"
#include "engine/Thread.h"
#include "engine/ThreadTimer.h"
#include "platform/WindowMessages.h"
#include "protocol/Frame.h"

namespace q5 {

class ISetRecQueuePtr;
struct UsbMatchRecord;

// Which link the channel is connected through.
enum InterfaceKind : int {
    kInterfaceNone = -1,
    kInterfaceSerial = 0,
    kInterfaceUsb = 1,
    kInterfaceNetwork = 3,
    kInterfaceSimulated = 6,
};

// Results of Connect.
constexpr int kConnectOk = 0;
constexpr int kConnectBadInterface = -1;  // unknown interface, port number <= 0, no match record
constexpr int kConnectNoAnswer = -2;      // the unit did not answer the identify command
constexpr int kConnectLoginRefused = -3;
constexpr int kConnectEngineFailed = -4;  // a worker thread or the poll timer did not start
constexpr int kConnectBusy = -5;          // port or device held by another program, or denied
constexpr int kConnectOpenFailed = -6;    // any other open failure, no device, no network

// Queue geometry: E = 128 for serial, USB and the simulated unit, 1024 for the network; the
// send queue holds elements of E bytes, the other three of E + 4.
constexpr unsigned kChannelQueueSlots = 200;
constexpr unsigned kElementSizeDefault = 128;
constexpr unsigned kElementSizeNetwork = 1024;

// Timing of the engine, in milliseconds.
constexpr int kIdleAfterMs = 2200;  // the sender counts as idle after this long
constexpr int kRawWaitMs = 5000;    // the receiver's wait for bytes
constexpr int kRetryPauseMs = 100;  // after a try without any reply
constexpr int kWriteWaitMs = 200;   // handed to WriteFrame
constexpr int kConstructedReplyTimeoutMs = 1000;
constexpr int kDisconnectedReplyTimeoutMs = 2000;
constexpr int kReadBlockReplyTimeoutMs = 100;  // 0x70: a block read fails over quickly
constexpr int kSendTries = 3;
constexpr int kThreadStopWaitMs = 100;
constexpr int kPollPeriodMs = 2000;  // what the application passes to StartPoll
// While a command is in flight its reply and its completion are a link round trip away: the
// sender and a synchronous caller look for them this long before they sleep (see CDynQueue).
constexpr int kReplySpinMicros = 50;

// The longest frame a command can carry, start byte to trailer.
constexpr int kMaxCommandFrame = static_cast<int>(kQueuedFrameMax);

// One message of the send queue. Instead of the caller's reply buffers it names the command's
// completion (0: an asynchronous command, whose reply is not kept).
struct QueuedCommand {
    std::int32_t callerWait;
    std::int32_t frameLength;
    std::uint64_t completionId;
    std::uint8_t frame[kQueuedFrameMax];
};
static_assert(sizeof(QueuedCommand) <= kElementSizeDefault);

class CCommCmdBase {
public:
    CCommCmdBase();
    virtual ~CCommCmdBase();
    CCommCmdBase(const CCommCmdBase&) = delete;
    CCommCmdBase& operator=(const CCommCmdBase&) = delete;

    // --- Operations the variants override ---

    // Opens the interface named by `interfaceName` and runs the handshake; 0 or a kConnect*
    // code. connectArgument: for "USB" a const UsbMatchRecord*, for "TCP" the password as a
    // zero-terminated const char16_t*, unused otherwise. The identify reply is copied into out
    // (at most outSize bytes). The base class only starts the engine (0 or -4). Call it only
    // while disconnected.
    virtual int Connect(std::u16string_view interfaceName, const void* connectArgument,
                        std::uint8_t* out, int outSize, WindowHandle notifyWindow);
    // Feeds one received byte to the frame parser (FrameParser::ParseByte).
    virtual int ParseByte(std::uint8_t* out, std::uint8_t b);
    // Closes the transport and stops the engine; idempotent and bounded. 1 when both worker
    // threads stopped within their bound, else 0 (they have ended all the same).
    virtual int Disconnect();
    // Takes one chunk that the transport kept for itself (USB only), waiting up to waitMs; its
    // size, or 0.
    virtual int ReadDirect(std::uint8_t* buffer, int capacity, int waitMs);
    virtual int FrameLength(const std::uint8_t* frame);
    // Writes one frame through the current transport: bytes written, 0, or negative on failure.
    virtual int WriteFrame(const std::uint8_t* bytes, int length, int waitMs);
    virtual void RefreshDevices();
    // Appends the entries of a port choice ("COM<n>" per serial port in the variants), then
    // `extra` when not empty. The list's first entry is the one to select.
    virtual void FillPortCombo(std::vector<std::string>& entries, std::string_view extra);
    // Stores the window that gets the channel's messages; returns the previous one.
    virtual WindowHandle SetNotifyWindow(WindowHandle window);
    // The transport of the current interface; null when none.
    virtual ISetRecQueuePtr* GetTransport();
    virtual int SetDevice(const UsbMatchRecord* record);
    virtual int Reconnect(int interfaceKind);
    virtual int EnumerateDevices();

    // --- Sending ---

    // Queues a frame (start byte first, at most 60 bytes, built by the command builders).
    // Asynchronous: returns the frame length once queued. Synchronous: waits up to waitMs
    // (negative: no limit of its own; the sender's three tries bound it) for the matching reply;
    // returns the reply's size and copies it into reply (which must hold kParsedFrameMax
    // bytes) and its size into *replyLength, each when given. 0 when not connected, with the
    // simulated unit, when the send queue refused the command, when no reply matched in time,
    // or when the channel was disconnected meanwhile.
    int SendFrame(const std::uint8_t* frame, int frameLength, std::uint8_t* reply, int* replyLength,
                  int waitMs, bool synchronous);

    // Takes one status report (a parsed code-100 frame) into buffer, waiting up to waitMs; its
    // size (cut to capacity), or 0.
    int TakeReport(std::uint8_t* buffer, int capacity, int waitMs);

    // Arms the status poll: every periodMs, while the sender has been idle for 2.2 s.
    int StartPoll(int periodMs);
    void SetIdle(int idle);
    int IsIdle() const;

    // The login code: the first k bytes of the text's UTF-8 form, k = the text's length in
    // characters but at most 6 (the unit compares exactly these bytes); the rest zero.
    void SetLoginCode(std::u16string_view password);
    const std::array<std::uint8_t, 7>& LoginCode() const { return loginCode_; }

    // Send queue: 200 slots of E; raw, reply and report queues: 200 slots of E + 4. The element
    // size of the first call stays for the queues' whole life.
    void SetupQueues(unsigned elementSize);

    // --- State ---
    int InterfaceKindNow() const { return interfaceKind_.load(); }
    WindowHandle NotifyWindow() const { return notifyWindow_.load(); }
    int DefaultReplyTimeout() const { return defaultReplyTimeout_.load(); }
    // 0 = the default reply timeout.
    int ReplyTimeoutFor(std::uint8_t code) const;
    void SetReplyTimeout(std::uint8_t code, int timeoutMs);
    const std::u16string& InterfaceName() const { return interfaceName_; }

protected:
    void SetInterfaceKind(int kind) { interfaceKind_.store(kind); }
    void SetDefaultReplyTimeout(int ms) { defaultReplyTimeout_.store(ms); }
    // What the transports push into.
    CDynQueue& RawQueue() { return rawQueue_; }
    // Clears the login code and stores the first (at most 6) of these bytes.
    void SetLoginCodeBytes(const std::uint8_t* bytes, std::size_t n);
    // Copies the connect argument (at most 2048 bytes) for Reconnect and diagnostics.
    void KeepConnectArgument(const void* argument, std::size_t size);
    // The handshake: identify (0x10) and login (0x81), each sent synchronously with waitMs.
    // The identify reply is accepted when it holds more than 4 bytes and its code is 0x10; it is
    // then copied into out (at most outSize bytes). The login is accepted when its reply holds
    // at least 4 bytes, its code is 0x81 and the byte after the code is 0xA5.
    bool Identify(int waitMs, std::uint8_t* out, int outSize);
    bool Login(int mode, int waitMs);

    // The interface string starts with `prefix` (case-sensitive).
    static bool HasPrefix(std::u16string_view name, std::u16string_view prefix);

private:
    static int SenderEntry(void* self);
    static int ReceiverEntry(void* self);
    static void PollTick(void* self);
    void SenderLoop();
    void ReceiverLoop();
    enum class SendOutcome { kMatched, kSent, kNoMatch, kWriteFailed, kStopped };
    void DiscardStaleReplies(std::uint8_t code);
    // Takes the next reply within waitMs, passing over replies still owed to earlier commands.
    unsigned PopFreshReply(std::uint8_t* reply, unsigned capacity, std::uint8_t code, int waitMs);
    // Counts the reply against the answers still owed for its code; false when none is owed.
    bool TakeOwed(const std::uint8_t* reply, unsigned size);
    void SendOne(const QueuedCommand& command);
    // Up to three tries of writing the frame and waiting for the reply with its code.
    SendOutcome TrySend(const std::uint8_t* frame, int length, std::uint8_t code,
                        CommandCompletion* completion);
    void HandleFrame(const std::uint8_t* parsed, int size);
    bool EngineRuns(const CThread& worker) const;
    void Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

    // Submit: -1 when the send queue refused the command; else as SendFrame.
    int Submit(QueuedCommand& command, bool synchronous, std::uint8_t* reply, int* replyLength);
    std::uint64_t AddCompletion(std::shared_ptr<CommandCompletion> completion);
    std::shared_ptr<CommandCompletion> TakeCompletion(std::uint64_t id);
    void FailAllCompletions();

    std::atomic<int> interfaceKind_{kInterfaceNone};
    CThread sender_{"q5-sender"};
    CThread receiver_{"q5-receiver"};
    CDynQueue sendQueue_;
    CDynQueue rawQueue_;
    CDynQueue replyQueue_;
    // Sender thread only: per command code, answers still owed by earlier writes that got none
    // (or whose answer was taken by a retry), and how long to wait for them (see
    // DiscardStaleReplies).
    std::array<std::uint8_t, 256> owedReplies_{};
    std::array<std::uint16_t, 256> owedReplyWaitMs_{};
    CDynQueue reportQueue_;
    std::atomic<int> defaultReplyTimeout_{kConstructedReplyTimeoutMs};
    std::array<std::atomic<std::uint16_t>, 256> replyTimeouts_{};
    std::atomic<WindowHandle> notifyWindow_{kNoWindow};
    std::u16string interfaceName_;
    std::vector<std::uint8_t> connectArgument_;
    CThreadTimer pollTimer_;
    mutable std::mutex idleLock_;
    int idle_ = 0;
    CLock sendLock_;
    std::array<std::uint8_t, 7> loginCode_{};
    std::atomic<bool> engineRunning_{false};
    // Wakes the sender's pause between tries when the engine stops.
    Event engineStopped_{Event::kManualReset};

    // Completions of the synchronous commands in flight, by id.
    std::mutex completionsLock_;
    std::map<std::uint64_t, std::shared_ptr<CommandCompletion>> completions_;
    std::uint64_t nextCompletionId_ = 1;
};

}  // namespace q5
