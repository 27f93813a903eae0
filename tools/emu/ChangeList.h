// The unit's list of settings it changed on its own side (front panel, copy, group recall),
// waiting for the client to read it with 0x82.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace q5::emu {

struct ChangeEntry {
    std::uint16_t offset = 0;
    std::uint8_t count = 0;
    friend bool operator==(const ChangeEntry&, const ChangeEntry&) = default;
};

class ChangeList {
public:
    // A change-list reply is [L, 0x82, entries..., trailer] with L <= 43: 10 entries of 4 bytes.
    static constexpr int kEntriesPerReply = 10;
    // Pending entries kept at most; the fields of the image are far fewer, so only a flood of
    // odd-sized entries could reach it. Beyond it new entries are dropped and counted.
    static constexpr std::size_t kMaxPending = 256;

    // Adds an entry unless the same (offset, count) is already waiting.
    void Add(std::uint16_t offset, std::uint8_t count);
    // Removes and returns up to max entries, oldest first.
    std::vector<ChangeEntry> Take(int max = kEntriesPerReply);
    std::vector<ChangeEntry> Pending() const { return {entries_.begin(), entries_.end()}; }
    bool Empty() const { return entries_.empty(); }
    std::size_t Size() const { return entries_.size(); }
    void Clear() { entries_.clear(); }
    std::uint64_t Dropped() const { return dropped_; }

private:
    std::deque<ChangeEntry> entries_;
    std::uint64_t dropped_ = 0;
};

// The fields of the settings image, as the spans a change entry names: each microphone
// field (name 12 bytes, delay 2, the others 1), each control string (17 bytes), each one-byte
// setting. Bytes outside the known fields are split into spans of at most 4 bytes, so a
// client that stores only small changes still takes them.
struct FieldSpan {
    std::size_t offset;
    std::size_t count;
};
// Spans of the fields in which a and b differ, in offset order.
std::vector<FieldSpan> DifferingFields(const std::uint8_t* a, const std::uint8_t* b);
// The field that contains offset (a one-byte span for bytes outside the known fields).
FieldSpan FieldAt(std::size_t offset);

}  // namespace q5::emu
