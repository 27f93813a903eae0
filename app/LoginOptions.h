// What the login sequence takes from outside besides the state block: the progress window's
// time limit and the question "is the Control key held?" that stops an automatic login. Tests
// shorten the limit and answer the question themselves; the program keeps the defaults.
#pragma once

#include <functional>

namespace q5 {

// The connect progress window gives up after this long, whatever the worker is doing.
inline constexpr int kProgressLimitMs = 15000;

struct LoginOptions {
    int progressLimitMs = kProgressLimitMs;
    // Null: the keyboard's state at the moment of asking.
    std::function<bool()> controlKeyHeld;
};

}  // namespace q5
