/*
 * Keeps each thread's current stop token in a thread_local; ScopedStopToken swaps a token in and
 * restores the previous one, so scopes nest.
 */
#include "engine/WorkerStop.h"

#include <utility>

namespace q5 {
namespace {
thread_local std::stop_token t_currentToken;
}

std::stop_token CurrentStopToken() noexcept {
    return t_currentToken;
}

ScopedStopToken::ScopedStopToken(std::stop_token token) noexcept
    : previous_(std::exchange(t_currentToken, std::move(token))) {}

ScopedStopToken::~ScopedStopToken() {
    t_currentToken = std::move(previous_);
}

}  // namespace q5
