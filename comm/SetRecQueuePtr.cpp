/*
 * Splits a received burst into pushes of at most the queue's element size onto whichever queue the
 * atomic pointer names when the call begins, counting accepted bytes.
 */
#include "comm/SetRecQueuePtr.h"

#include <algorithm>

#include "engine/DynQueue.h"

namespace q5 {

std::size_t ISetRecQueuePtr::ForwardToRecQueue(const std::uint8_t* bytes, std::size_t count) const {
    CDynQueue* queue = RecQueuePtr();
    if (!queue || !bytes) return 0;
    const std::size_t piece = queue->ElementSize();
    if (piece == 0) return 0;
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = std::min(piece, count - done);
        if (!queue->Push(bytes + done, static_cast<unsigned>(n))) break;
        done += n;
    }
    return done;
}

}  // namespace q5
