// How a transport learns which queue receives its bytes.
//
// The command channel owns both the queue and the transport, calls SetRecQueuePtr once from its
// constructor, and closes the transport (which ends the receive thread) before the queue goes.
// The transport forwards from its receive thread and ignores refusals: a full queue loses those
// bytes, as a full UART FIFO would.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace q5 {

class CDynQueue;

class ISetRecQueuePtr {
public:
    ISetRecQueuePtr() = default;
    ~ISetRecQueuePtr() { SetRecQueuePtr(nullptr); }
    ISetRecQueuePtr(const ISetRecQueuePtr&) = delete;
    ISetRecQueuePtr& operator=(const ISetRecQueuePtr&) = delete;

    // Null: received bytes are not handed on.
    void SetRecQueuePtr(CDynQueue* queue) { queue_.store(queue, std::memory_order_release); }
    CDynQueue* RecQueuePtr() const { return queue_.load(std::memory_order_acquire); }

protected:
    // Pushes bytes onto the queue: one message when they fit its element size, else consecutive
    // pieces of at most that size, so a long burst reaches the reader whole and in order instead
    // of being refused. Stops at the first refused piece. Returns the bytes accepted.
    std::size_t ForwardToRecQueue(const std::uint8_t* bytes, std::size_t count) const;

private:
    std::atomic<CDynQueue*> queue_{nullptr};
};

}  // namespace q5
