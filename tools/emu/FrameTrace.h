// The record of every frame the emulated unit received and sent, for tests and for --trace.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace q5::emu {

using Bytes = std::vector<std::uint8_t>;

enum class TraceDirection {
    kReceived,  // a complete frame from the client
    kSent,      // bytes written to the link (a reply, a report, a notice, injected garbage)
    kWithheld,  // a reply the unit produced but did not send (a fault, or a silent link)
};

struct TraceEntry {
    std::uint64_t seq = 0;  // 1, 2, ... over the trace's life
    double seconds = 0;     // since the trace was created
    std::string link;       // "udp", "pty", ...
    TraceDirection direction = TraceDirection::kReceived;
    Bytes bytes;       // wire bytes, start byte first
    std::string note;  // what a fault did to it, empty otherwise
};

class FrameTrace {
public:
    using Printer = std::function<void(const std::string& line)>;
    using Predicate = std::function<bool(const std::deque<TraceEntry>& entries)>;

    // Keeps the newest `capacity` entries; older ones are forgotten (seq keeps counting).
    explicit FrameTrace(std::size_t capacity = 4096);

    void Record(std::string_view link, TraceDirection direction, const Bytes& bytes,
                std::string_view note = {});

    std::vector<TraceEntry> Entries() const;
    std::uint64_t Count() const;  // entries ever recorded
    void Clear();

    // Waits until pred holds for the kept entries (checked at once and after each Record), at
    // most `timeout`. Returns whether it holds.
    bool WaitFor(const Predicate& pred, std::chrono::milliseconds timeout) const;

    // Called with one formatted line per entry, under the trace's lock (keep it short).
    void SetPrinter(Printer printer);

    // One readable line: time, link, direction, decoded command name, bytes, note. The login
    // code inside a login frame is masked, so a printed trace never shows it.
    static std::string Format(const TraceEntry& entry);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<TraceEntry> entries_;
    std::size_t capacity_;
    std::uint64_t seq_ = 0;
    std::chrono::steady_clock::time_point start_;
    Printer printer_;
};

}  // namespace q5::emu
