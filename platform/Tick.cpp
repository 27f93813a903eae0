/*
 * Reads the steady clock in whole milliseconds since its epoch.
 */
#include "platform/Tick.h"

#include <chrono>

namespace q5 {

std::uint64_t TickCount64() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t TickCount() {
    // Narrowing keeps only the low 32 bits.
    return static_cast<std::uint32_t>(TickCount64());
}

}  // namespace q5
