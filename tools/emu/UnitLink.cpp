/*
 * Runs one link on two threads. ReaderLoop polls the descriptor from IoFd together with an
 * eventfd, parses the bytes into frames and passes each to OnFrame, which traces the frame,
 * consults the FaultInjector and lets the unit answer. Replies and unsolicited frames enter
 * outbox_ through Queue, and WriterLoop writes them in order with WriteBytes once each is due. The
 * eventfd wakes the reader for Stop and Vanish, while outChanged_ wakes the writer. A vanish
 * closes the I/O from the reader thread and leaves joining the threads to Stop or the destructor.
 */
#include "tools/emu/UnitLink.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace q5::emu {

namespace {

// Gap between the two writes of a split reply, so that the client's reads see them apart.
constexpr std::chrono::milliseconds kSplitGap{10};

}  // namespace

UnitLink::UnitLink(EmulatedUnit& unit, std::string name, LinkKind kind, std::uint32_t faultSeed,
                   const FaultSettings& faults)
    : unit_(unit), name_(std::move(name)), session_(kind), faults_(faultSeed, faults) {}

UnitLink::~UnitLink() {
    // The derived class has stopped us already; this only guards against a forgotten Stop,
    // which cannot close the descriptors any more but must not leave threads running.
    unit_.RemoveListener(this);
    stop_ = true;
    writerQuit_ = true;
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
    }
    outChanged_.notify_all();
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
    // The eventfd is closed only after both threads are joined, so neither can still be polling
    // it.
    if (wakeFd_ >= 0) close(wakeFd_);
}

int UnitLink::Start() {
    if (started_) return -EALREADY;
    // The eventfd is created before OpenIo, so a failed open has only the eventfd to undo.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return -errno;
    int rc = OpenIo();
    if (rc != 0) {
        close(wakeFd_);
        wakeFd_ = -1;
        return rc;
    }
    // The flags are reset so that a link stopped earlier can start again.
    stop_ = false;
    writerQuit_ = false;
    writerExited_ = false;
    vanished_ = false;
    vanishRequested_ = false;
    started_ = true;
    writer_ = std::thread([this] { WriterLoop(); });
    reader_ = std::thread([this] { ReaderLoop(); });
    unit_.AddListener(this);
    return 0;
}

void UnitLink::Stop() {
    if (!started_) return;
    // Removing the listener first keeps new unsolicited frames from being queued while the link
    // shuts down.
    unit_.RemoveListener(this);
    stop_ = true;
    // Wakes the reader out of its unbounded poll so that it sees stop_.
    std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    {
        std::lock_guard lock(outMutex_);
        // Setting this under outMutex_ keeps the writer from missing the notify between its check
        // and its wait.
        writerQuit_ = true;
    }
    outChanged_.notify_all();
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
    // The descriptors are closed only after both threads have ended, so no read or write can reach
    // a closed descriptor.
    CloseIo();
    close(wakeFd_);
    wakeFd_ = -1;
    // Items still queued are discarded unsent.
    outbox_.clear();
    started_ = false;
}

void UnitLink::Vanish() {
    if (!started_ || vanished_) return;
    vanishRequested_ = true;
    // The reader picks up vanishRequested_ once the eventfd wakes it.
    std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
}

void UnitLink::NewClient() {
    // A new client starts without a login, and any partial frame from the previous one is
    // discarded.
    session_.Drop();
    parser_.Reset();
}

// --- Reading --------------------------------------------------------------------------------

void UnitLink::ReaderLoop() {
    // Holds a parsed frame without its start byte, which OnFrame puts back for the trace.
    std::uint8_t frame[kCommandParsedMax];
    Bytes chunk;
    bool vanish = false;
    while (!stop_ && !vanish) {
        pollfd fds[2] = {{IoFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The wake descriptor is handled before data, so a stop or vanish wins over pending input.
        // Reading the counter clears it, so poll does not keep reporting it.
        if (fds[1].revents != 0) {
            std::uint64_t drained;
            (void)!read(wakeFd_, &drained, sizeof drained);
            if (vanishRequested_) vanish = true;
            continue;
        }
        if (fds[0].revents == 0) continue;
        chunk.clear();
        if (!ReadAvailable(chunk)) {
            vanish = true;  // the descriptor is dead: the link is gone either way
            break;
        }
        for (std::uint8_t b : chunk) {
            int size = parser_.ParseByte(frame, b);
            // ParseByte returns 0 until a frame is complete.
            if (size == 0) continue;
            OnFrame(frame, size);
            // A vanish verdict ends parsing at once, and the rest of the chunk is discarded.
            if (vanishRequested_) {
                vanish = true;
                break;
            }
        }
    }
    // When Stop is already under way it does the closing itself, so the reader closes only on a
    // vanish of its own.
    if (vanish && !stop_) CloseFromReader();
}

void UnitLink::OnFrame(const std::uint8_t* parsed, int size) {
    ++framesReceived_;
    Bytes wire(parsed, parsed + size);
    wire.insert(wire.begin(), kFrameStart);
    unit_.Trace().Record(name_, TraceDirection::kReceived, wire);

    switch (faults_.OnFrameReceived()) {
        case FrameVerdict::kVanish:
            vanishRequested_ = true;
            return;
        case FrameVerdict::kIgnore:
            // The entry has no bytes, so Format prints the note without a command name.
            unit_.Trace().Record(name_, TraceDirection::kWithheld, {}, "silent: not answered");
            return;
        case FrameVerdict::kAnswer:
            break;
    }
    UnitResponse response = unit_.HandleFrame(parsed, size, session_);
    // Each reply gets its own fault plan.
    for (Bytes& reply : response.replies) SendReply(std::move(reply));
    for (const Bytes& b : response.broadcasts) unit_.Broadcast(b);
}

// --- Writing --------------------------------------------------------------------------------

void UnitLink::SendReply(Bytes frame) {
    ReplyPlan plan = faults_.PlanReply(frame.size());
    if (plan.drop) {
        unit_.Trace().Record(name_, TraceDirection::kWithheld, frame, "dropped");
        return;
    }
    std::string note;
    if (plan.wrongCode) {
        FaultInjector::CorruptCode(frame);
        note = "wrong code";
    }
    // With no delay the reply is due immediately.
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(plan.delayMs);
    if (plan.delayMs > 0) {
        if (!note.empty()) note += ", ";
        note += "delayed " + std::to_string(plan.delayMs) + " ms";
    }
    if (!plan.garbage.empty()) {
        Bytes g = plan.garbage;
        // The garbage has the same due time and is queued first, so it leaves before the reply.
        // Its traced copy is the garbage itself.
        Queue({std::move(g), due, plan.garbage, "garbage"});
    }
    if (plan.splitAt > 0) {
        if (!note.empty()) note += ", ";
        // A 12-byte frame split at 5 gives the note "split 5+7".
        note += "split " + std::to_string(plan.splitAt) + "+" +
                std::to_string(frame.size() - static_cast<std::size_t>(plan.splitAt));
        Bytes first(frame.begin(), frame.begin() + plan.splitAt);
        Bytes second(frame.begin() + plan.splitAt, frame.end());
        // The first part carries the whole frame as its traced copy, and the second part has none,
        // so the trace shows the frame once. The second part leaves kSplitGap later.
        Queue({std::move(first), due, frame, note});
        Queue({std::move(second), due + kSplitGap, {}, {}});
        return;
    }
    Bytes traced = frame;
    Queue({std::move(frame), due, std::move(traced), note});
}

void UnitLink::OnUnsolicited(const Bytes& frame) {
    // Frames are dropped without a trace before Start, while stopping, after a vanish, while
    // silent, or before any peer is known.
    if (!started_ || stop_ || vanished_ || vanishRequested_ || faults_.Silent() || !HasPeer()) {
        return;
    }
    if (!unit_.IsLoggedIn(session_)) return;  // a network client must have logged in
    Queue({frame, Clock::now(), frame, {}});
}

void UnitLink::Queue(Outgoing item) {
    {
        std::lock_guard lock(outMutex_);
        // After the writer has quit nothing would be written, so new items are refused.
        if (writerQuit_) return;
        outbox_.push_back(std::move(item));
    }
    outChanged_.notify_all();
}

void UnitLink::WriterLoop() {
    std::unique_lock lock(outMutex_);
    while (!writerQuit_) {
        if (outbox_.empty()) {
            // Every wake, spurious or not, loops back to re-check writerQuit_ and the outbox.
            outChanged_.wait(lock);
            continue;
        }
        // Items leave in order: a delayed reply holds back what was queued after it, as on a
        // real line.
        Clock::time_point due = outbox_.front().due;
        if (Clock::now() < due) {
            // A Queue or Stop notification ends the wait early, and the loop re-checks.
            outChanged_.wait_until(lock, due);
            continue;
        }
        Outgoing item = std::move(outbox_.front());
        outbox_.pop_front();
        // The lock is released during WriteBytes, which can sleep for pacing, so that Queue does
        // not block meanwhile.
        lock.unlock();
        bool ok = WriteBytes(item.bytes);
        // Items with no traced copy, such as the second half of a split, are written but not
        // recorded.
        if (!item.traced.empty()) {
            std::string note = item.note;
            if (!ok) note += note.empty() ? "write failed" : ", write failed";
            unit_.Trace().Record(name_, ok ? TraceDirection::kSent : TraceDirection::kWithheld,
                                 item.traced, note);
        }
        lock.lock();
    }
    // Still under outMutex_, which StopWriter's wait relies on.
    writerExited_ = true;
    outChanged_.notify_all();
}

void UnitLink::StopWriter() {
    std::unique_lock lock(outMutex_);
    writerQuit_ = true;
    outbox_.clear();
    outChanged_.notify_all();
    // Waits for the writer loop to end without joining the thread; Stop or the destructor does the
    // join.
    outChanged_.wait(lock, [this] { return writerExited_; });
}

void UnitLink::CloseFromReader() {
    StopWriter();
    // The I/O is closed only after the writer has exited, so WriteBytes cannot touch a closed
    // descriptor.
    CloseIo();
    vanished_ = true;
    unit_.Trace().Record(name_, TraceDirection::kWithheld, {}, "link closed");
}

}  // namespace q5::emu
