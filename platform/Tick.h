// Milliseconds since an arbitrary fixed point, from the monotonic clock (not the wall clock, so
// changing the date does not disturb intervals). The 32-bit form wraps after about 49.7 days as
// its callers expect; compute intervals by unsigned subtraction.
#pragma once

#include <cstdint>

namespace q5 {

std::uint32_t TickCount();
std::uint64_t TickCount64();

}  // namespace q5
