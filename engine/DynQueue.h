// A bounded FIFO of byte messages, safe for many producers and one consumer.
//
// Geometry: N slots of (4-byte length + E bytes); the ring is full when one slot is left, so it
// holds at most N - 1 messages of at most E bytes. Nothing can be stored before Setup. A queue
// keeps the element size of its first Setup for its whole life.
//
// Every operation takes the queue's own lock and none leaves it held; Pop releases it while it
// waits. A Pop that is waiting returns 0 when the queue is cleared, resized or destroyed, or when
// its CThread is being stopped (WorkerStop.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/WorkerStop.h"

namespace q5 {

class CDynQueue {
public:
    static constexpr unsigned kDefaultSlots = 20;
    static constexpr unsigned kDefaultElementSize = 128;

    // Default geometry, no storage yet.
    CDynQueue() = default;
    // Calls Setup(slots, elementSize) at once.
    CDynQueue(unsigned slots, unsigned elementSize);
    virtual ~CDynQueue();
    CDynQueue(const CDynQueue&) = delete;
    CDynQueue& operator=(const CDynQueue&) = delete;

    // Allocates N slots of E bytes (zero-filled) and empties the queue. On an allocated queue
    // with the same E this is Resize(N); a different E is refused (null, nothing changes), as
    // are N = 0 and a failed allocation. Returns the storage, or null.
    const std::uint8_t* Setup(unsigned slots, unsigned elementSize);
    // New slot count for an allocated queue; empties the queue in any case.
    void Resize(unsigned slots);

    // Copies a message in. Null (and the message is lost, nothing queued is disturbed) when it
    // is longer than E, the queue is full or has no storage; else the stored slot.
    virtual const std::uint8_t* Push(const void* data, unsigned length);

    // Takes the oldest message, waiting up to waitMs when the queue is empty (0: never waits;
    // negative: no limit). Returns its length (0 when none came) and points *out at the bytes
    // inside the queue's storage: they stay valid only until a producer reuses the slot, so
    // copy them at once, or better use PopInto.
    virtual unsigned Pop(const std::uint8_t** out, int waitMs);

    // As Pop, but copies the message into out under the queue's lock. A message longer than
    // capacity is cut to capacity bytes; the result is the number of bytes copied.
    unsigned PopInto(void* out, unsigned capacity, int waitMs);

    // Empties the queue and zeroes its storage; a waiting Pop returns 0.
    virtual void Clear();

    bool IsEmpty() const;
    bool IsFull() const;
    unsigned Count() const;
    unsigned Slots() const;
    unsigned ElementSize() const;
    bool HasStorage() const;

    // Before a Pop blocks, it first polls for up to this many microseconds (yielding the CPU
    // between looks). Worth it only where a message is expected within microseconds, such as a
    // reply on a fast link: it saves the sleeping consumer's wake-up. 0 (the default): block at
    // once.
    void SetSpinMicros(int micros) { spinMicros_.store(micros); }

private:
    // Waits for a message under `lock`; true when one is there to take.
    bool WaitForMessage(std::unique_lock<std::mutex>& lock, int waitMs);
    // Looks for a message without the lock, up to `micros`.
    void SpinWhileEmpty(int micros) const;
    // Takes the slot at the read index; lock held.
    std::uint8_t* TakeSlot(unsigned* length);
    std::uint8_t* SlotAt(unsigned index) const;
    void ResetLocked(bool zeroAll);
    void ResizeLocked(unsigned slots);
    bool Allocate(unsigned slots, unsigned elementSize);
    bool IsEmptyLocked() const { return read_ == write_; }
    bool IsFullLocked() const { return slots_ == 0 || (write_ + 1) % slots_ == read_; }

    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable waitersGone_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t bufferBytes_ = 0;
    unsigned slots_ = kDefaultSlots;
    unsigned elementSize_ = kDefaultElementSize;
    unsigned read_ = 0;
    unsigned write_ = 0;
    unsigned generation_ = 0;          // changes on Clear/Resize: waiting Pops give up
    std::atomic<unsigned> queued_{0};  // messages held, for a look without the lock
    std::atomic<int> spinMicros_{0};
    unsigned waiters_ = 0;
    bool closing_ = false;
};

}  // namespace q5
