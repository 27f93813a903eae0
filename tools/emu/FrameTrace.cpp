/*
 * Keeps a bounded, mutex-guarded deque of trace entries and renders each entry as one text line.
 * Record stamps an entry with a sequence number and the seconds since construction, passes the
 * formatted line to the printer if one is set, drops the oldest entries past capacity and wakes
 * any WaitFor caller. Format names the command through Describe and masks the login code of
 * received login frames.
 */
#include "tools/emu/FrameTrace.h"

#include <cstdio>

#include "protocol/Commands.h"
#include "protocol/Frame.h"

namespace q5::emu {

namespace {

// Bytes 4..9 of a login frame (AA 08 81 mode c0..c5 55) hold the login code.
constexpr std::size_t kLoginCodeFirst = 4;

// The second byte must count the bytes after the first three: an 11-byte login frame AA 08 81 mode
// c0..c5 55 has 8 + 3 = 11. At least 4 bytes are required so that Describe can read indexes 2 and
// 3.
bool LooksLikeFrame(const Bytes& b) {
    return b.size() >= 4 && b[0] == kFrameStart && b[1] + 3u == b.size();
}

// Empty entries, such as withheld "silent" or "link closed" records, get no name. An outgoing
// two-byte-payload frame other than a status report reads byte 3 as ack or refusal; any other
// outgoing login frame is shown as refused.
std::string Describe(const TraceEntry& e) {
    if (e.bytes.empty()) return "";
    if (!LooksLikeFrame(e.bytes)) return "(no frame)";
    std::uint8_t code = e.bytes[2];
    std::string text = CommandName(code);
    if (e.direction != TraceDirection::kReceived && e.bytes[1] == 2 && code != cmd::kStatus) {
        text += e.bytes[3] == kFlagOn ? " ack" : " refused";
    } else if (e.direction != TraceDirection::kReceived && code == cmd::kLogin) {
        text += " refused";
    }
    return text;
}

}  // namespace

// A capacity of 0 is raised to 1, so the trim loop in Record always keeps the newest entry.
FrameTrace::FrameTrace(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), start_(std::chrono::steady_clock::now()) {}

void FrameTrace::Record(std::string_view link, TraceDirection direction, const Bytes& bytes,
                        std::string_view note) {
    std::lock_guard lock(mutex_);
    TraceEntry e;
    // seq starts at 1 and is never reset, not even by Clear, which is why Count can report every
    // entry ever recorded.
    e.seq = ++seq_;
    e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    e.link = link;
    e.direction = direction;
    e.bytes = bytes;
    e.note = note;
    // The printer runs while mutex_ is held, so calling back into this trace from it would lock
    // the same std::mutex again.
    if (printer_) printer_(Format(e));
    entries_.push_back(std::move(e));
    while (entries_.size() > capacity_) entries_.pop_front();
    // Lets WaitFor re-check its predicate against the new entries.
    changed_.notify_all();
}

std::vector<TraceEntry> FrameTrace::Entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::uint64_t FrameTrace::Count() const {
    std::lock_guard lock(mutex_);
    return seq_;
}

void FrameTrace::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    changed_.notify_all();
}

bool FrameTrace::WaitFor(const Predicate& pred, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate form checks once before waiting, and at the timeout it returns the predicate's
    // last result.
    return changed_.wait_for(lock, timeout, [&] { return pred(entries_); });
}

void FrameTrace::SetPrinter(Printer printer) {
    std::lock_guard lock(mutex_);
    printer_ = std::move(printer);
}

std::string FrameTrace::Format(const TraceEntry& e) {
    const char* arrow = e.direction == TraceDirection::kReceived ? "<-"
                        : e.direction == TraceDirection::kSent   ? "->"
                                                                 : "x ";
    char head[64];
    std::snprintf(head, sizeof head, "%9.3f %-4s %s ", e.seconds, e.link.c_str(), arrow);
    std::string line = head;
    std::string name = Describe(e);
    line += name;
    // Names shorter than 28 characters are padded so the byte columns line up; longer names push
    // them right.
    if (name.size() < 28) line.append(28 - name.size(), ' ');
    bool login = LooksLikeFrame(e.bytes) && e.bytes[2] == cmd::kLogin &&
                 e.direction == TraceDirection::kReceived;
    for (std::size_t i = 0; i < e.bytes.size(); ++i) {
        char hex[4];
        // Bytes 4 up to 4 + kLoginCodeSize are printed as "**". Only frames received from the
        // client are masked.
        bool secret = login && i >= kLoginCodeFirst && i < kLoginCodeFirst + kLoginCodeSize;
        std::snprintf(hex, sizeof hex, " %02X", e.bytes[i]);
        line += secret ? " **" : hex;
    }
    if (!e.note.empty()) {
        line += "  [";
        line += e.note;
        line += "]";
    }
    return line;
}

}  // namespace q5::emu
