// What every link of the emulated unit shares: a reader thread that reassembles frames and
// hands them to the unit, a writer thread that sends replies and unsolicited frames in order
// (with the faults applied), and the session of the client at the far end.
//
// A derived link supplies the file descriptor and the reads and writes. It must call Stop()
// in its own destructor, while its overrides still exist.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "tools/emu/CommandFrameParser.h"
#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/FaultInjector.h"

namespace q5::emu {

class UnitLink : public UnitListener {
public:
    ~UnitLink() override;
    UnitLink(const UnitLink&) = delete;
    UnitLink& operator=(const UnitLink&) = delete;

    // Opens the link and starts its threads. 0, or a negative errno value.
    int Start();
    // Stops the threads and closes the link; idempotent.
    void Stop();
    // Closes the link now, as a unit that is unplugged or switched off: the far end sees the
    // line or port go away. The threads end; Stop() still has to be called.
    void Vanish();

    bool Running() const { return started_ && !vanished_; }
    bool Vanished() const { return vanished_; }
    bool LoggedIn() const { return unit_.IsLoggedIn(session_); }
    std::uint64_t FramesReceived() const { return framesReceived_; }
    FaultInjector& Faults() { return faults_; }
    const std::string& Name() const { return name_; }

    void OnUnsolicited(const Bytes& frame) override;

protected:
    using Clock = std::chrono::steady_clock;

    UnitLink(EmulatedUnit& unit, std::string name, LinkKind kind, std::uint32_t faultSeed,
             const FaultSettings& faults);

    virtual int OpenIo() = 0;    // 0 or -errno
    virtual void CloseIo() = 0;  // idempotent
    virtual int IoFd() const = 0;
    // Reads what the descriptor holds into out (possibly nothing). False when the link is dead.
    virtual bool ReadAvailable(Bytes& out) = 0;
    // Writes one piece. May take its time (pacing) but should give up once StopRequested().
    virtual bool WriteBytes(const Bytes& bytes) = 0;
    // Whether there is a client to send unsolicited frames to.
    virtual bool HasPeer() const { return true; }

    bool StopRequested() const { return stop_ || writerQuit_; }
    // A new client appeared: forget the old one's login and any partial frame.
    void NewClient();
    EmulatedUnit& unit() { return unit_; }

private:
    struct Outgoing {
        Bytes bytes;
        Clock::time_point due;
        Bytes traced;  // recorded in the trace when written; empty for a continuation
        std::string note;
    };

    void ReaderLoop();
    void WriterLoop();
    void OnFrame(const std::uint8_t* parsed, int size);
    void SendReply(Bytes frame);
    void Queue(Outgoing item);
    void StopWriter();
    void CloseFromReader();

    EmulatedUnit& unit_;
    std::string name_;
    Session session_;
    FaultInjector faults_;
    CommandFrameParser parser_;

    std::thread reader_;
    std::thread writer_;
    int wakeFd_ = -1;
    std::atomic<bool> started_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> vanishRequested_{false};
    std::atomic<bool> vanished_{false};
    std::atomic<std::uint64_t> framesReceived_{0};

    std::mutex outMutex_;
    std::condition_variable outChanged_;
    std::deque<Outgoing> outbox_;
    std::atomic<bool> writerQuit_{false};
    bool writerExited_ = false;
};

}  // namespace q5::emu
