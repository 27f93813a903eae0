/*
 * A ring of length-prefixed slots behind one mutex. Push copies a message into the slot at write_
 * and wakes a consumer; Pop and PopInto wait in WaitForMessage and take the slot at read_ through
 * TakeSlot. Clearing, resizing and destruction bump generation_, which makes any waiting Pop give
 * up, and waiters_ lets the destructor wait for those Pops to leave. queued_ mirrors the count so
 * the spin can look without the lock.
 */
#include "engine/DynQueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "engine/WorkerStop.h"

namespace q5 {
namespace {
// Each slot begins with the message length as a 4-byte std::uint32_t.
constexpr unsigned kLengthBytes = 4;
}

CDynQueue::CDynQueue(unsigned slots, unsigned elementSize) {
    Setup(slots, elementSize);
}

CDynQueue::~CDynQueue() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    ++generation_;
    notEmpty_.notify_all();
    // A consumer still inside Pop must leave before the storage and the lock go away.
    waitersGone_.wait(lock, [this] { return waiters_ == 0; });
}

const std::uint8_t* CDynQueue::Setup(unsigned slots, unsigned elementSize) {
    if (slots == 0) return nullptr;
    std::lock_guard lock(mutex_);
    if (buffer_) {
        if (elementSize != elementSize_) return nullptr;
        ResizeLocked(slots);
        return buffer_.get();
    }
    if (!Allocate(slots, elementSize)) return nullptr;
    // New storage is already zero-filled, so no memset is needed.
    ResetLocked(false);
    return buffer_.get();
}

void CDynQueue::Resize(unsigned slots) {
    std::lock_guard lock(mutex_);
    if (buffer_ && slots != 0) ResizeLocked(slots);
}

void CDynQueue::ResizeLocked(unsigned slots) {
    // On a failed allocation the old ring stays; it is emptied all the same.
    if (slots != slots_) Allocate(slots, elementSize_);
    ResetLocked(true);
}

bool CDynQueue::Allocate(unsigned slots, unsigned elementSize) {
    // Default geometry: (20 + 1) × (128 + 4) = 2772 bytes.
    const std::size_t bytes = (std::size_t{slots} + 1) * (std::size_t{elementSize} + kLengthBytes);
    std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[bytes]());
    if (!storage) return false;
    buffer_ = std::move(storage);
    bufferBytes_ = bytes;
    slots_ = slots;
    elementSize_ = elementSize;
    return true;
}

const std::uint8_t* CDynQueue::Push(const void* data, unsigned length) {
    std::uint8_t* slot;
    {
        std::lock_guard lock(mutex_);
        // Full means one free slot is left: with 20 slots at most 19 messages fit. A zero-length
        // message with null data is accepted.
        if (!buffer_ || closing_ || length > elementSize_ || IsFullLocked()) return nullptr;
        if (length > 0 && data == nullptr) return nullptr;
        slot = SlotAt(write_);
        const std::uint32_t stored = length;
        std::memcpy(slot, &stored, kLengthBytes);
        if (length > 0) std::memcpy(slot + kLengthBytes, data, length);
        write_ = (write_ + 1) % slots_;
        // Release order lets the unlocked spin see the count only after the bytes are in.
        queued_.fetch_add(1, std::memory_order_release);
    }
    notEmpty_.notify_one();
    // Points at the slot's length prefix, not at the message bytes.
    return slot;
}

unsigned CDynQueue::Pop(const std::uint8_t** out, int waitMs) {
    if (out) *out = nullptr;
    std::unique_lock lock(mutex_);
    if (!WaitForMessage(lock, waitMs)) return 0;
    unsigned length = 0;
    const std::uint8_t* bytes = TakeSlot(&length);
    if (out) *out = bytes;
    return length;
}

unsigned CDynQueue::PopInto(void* out, unsigned capacity, int waitMs) {
    std::unique_lock lock(mutex_);
    if (!WaitForMessage(lock, waitMs)) return 0;
    unsigned length = 0;
    const std::uint8_t* bytes = TakeSlot(&length);
    // A null out copies nothing, yet the message is consumed. A 100-byte message into capacity 64
    // gives 64, and the rest is lost.
    const unsigned copied = std::min(length, out ? capacity : 0u);
    if (copied > 0) std::memcpy(out, bytes, copied);
    return copied;
}

bool CDynQueue::WaitForMessage(std::unique_lock<std::mutex>& lock, int waitMs) {
    if (!buffer_ || closing_) return false;
    if (!IsEmptyLocked()) return true;
    if (waitMs == 0) return false;
    // Noted so that a Clear or Resize during the wait is seen even if a new message has come
    // since.
    const unsigned start = generation_;
    const auto wake = [&] { return closing_ || !IsEmptyLocked() || generation_ != start; };
    // Counted while it waits, so destruction waits for it to leave.
    ++waiters_;
    if (const int spin = spinMicros_.load(); spin > 0) {
        lock.unlock();
        // The spin is cut to the wait when the wait is shorter: spin 2500 µs and waitMs 2 give
        // 2000 µs, since 2 < 2500/1000 + 1 = 3; no limit or waitMs 3 keeps 2500.
        SpinWhileEmpty(waitMs < 0 || waitMs >= spin / 1000 + 1 ? spin : waitMs * 1000);
        lock.lock();
    }
    WaitUnlessStopped(notEmpty_, lock, waitMs, wake);
    --waiters_;
    // The destructor waits until waiters_ is 0, so each waiter leaving on close wakes it.
    if (closing_) {
        waitersGone_.notify_all();
        return false;
    }
    // Returns false after a reset, even when a message has been pushed since.
    return generation_ == start && !IsEmptyLocked();
}

void CDynQueue::SpinWhileEmpty(int micros) const {
    const std::stop_token stop = CurrentStopToken();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    while (queued_.load(std::memory_order_acquire) == 0 && !stop.stop_requested() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
}

std::uint8_t* CDynQueue::TakeSlot(unsigned* length) {
    std::uint8_t* slot = SlotAt(read_);
    std::uint32_t stored;
    std::memcpy(&stored, slot, kLengthBytes);
    read_ = (read_ + 1) % slots_;
    queued_.fetch_sub(1, std::memory_order_relaxed);
    *length = stored;
    return slot + kLengthBytes;
}

std::uint8_t* CDynQueue::SlotAt(unsigned index) const {
    return buffer_.get() + std::size_t{index} * (std::size_t{elementSize_} + kLengthBytes);
}

void CDynQueue::ResetLocked(bool zeroAll) {
    read_ = 0;
    write_ = 0;
    queued_.store(0, std::memory_order_relaxed);
    ++generation_;
    if (zeroAll && buffer_) std::memset(buffer_.get(), 0, bufferBytes_);
    notEmpty_.notify_all();
}

void CDynQueue::Clear() {
    std::lock_guard lock(mutex_);
    ResetLocked(true);
}

bool CDynQueue::IsEmpty() const {
    std::lock_guard lock(mutex_);
    return IsEmptyLocked();
}

bool CDynQueue::IsFull() const {
    std::lock_guard lock(mutex_);
    return IsFullLocked();
}

unsigned CDynQueue::Count() const {
    std::lock_guard lock(mutex_);
    // Wraps: write_ 3, read_ 18 and 20 slots give (3 + 20 − 18) % 20 = 5.
    return slots_ == 0 ? 0 : (write_ + slots_ - read_) % slots_;
}

unsigned CDynQueue::Slots() const {
    std::lock_guard lock(mutex_);
    return slots_;
}

unsigned CDynQueue::ElementSize() const {
    std::lock_guard lock(mutex_);
    return elementSize_;
}

bool CDynQueue::HasStorage() const {
    std::lock_guard lock(mutex_);
    return buffer_ != nullptr;
}

}  // namespace q5
