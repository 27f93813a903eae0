/*
 * Keeps the unit's pending change entries as a capped first-in, first-out queue without
 * duplicates, and maps the settings image onto the spans that change entries name. DifferingFields
 * walks two images once in offset order. It compares microphone names, delays and control strings
 * as whole fields, groups loose bytes into runs of differing bytes up to 4 long, and treats every
 * other byte as its own field.
 */
#include "tools/emu/ChangeList.h"

#include <algorithm>

#include "protocol/SettingsImage.h"

namespace q5::emu {

namespace {

constexpr std::size_t kLooseSpanMax = 4;

// Fields with more than one byte; every other byte is its own field.
std::vector<FieldSpan> WideFields() {
    std::vector<FieldSpan> spans;
    for (int mic = 0; mic < kMicCount; ++mic) {
        spans.push_back({MicFieldOffset(mic, rec::kName), kMicNameSize});
        spans.push_back({MicFieldOffset(mic, rec::kDelay), 2});
    }
    for (int entry = 0; entry < kControlStringCount; ++entry) {
        spans.push_back({ControlStringOffset(entry), kControlStringSize});
    }
    return spans;
}

// Bytes that the unit keeps for itself and no client shows: grouped in spans of up to 4.
bool IsLoose(std::size_t offset) {
    return offset < img::kLcdBrightness || offset == img::kUnused7 || offset == img::kUnused172 ||
           (offset >= img::kUnused184 && offset < img::kUnitSetting202) ||
           (offset >= img::kUnused377 && offset < img::kValidityMark + 4);
}

}  // namespace

void ChangeList::Add(std::uint16_t offset, std::uint8_t count) {
    ChangeEntry e{offset, count};
    // An entry counts as a duplicate only if both offset and count match, so the same offset with
    // another count is added.
    if (std::find(entries_.begin(), entries_.end(), e) != entries_.end()) return;
    // The duplicate check comes first, so a repeated entry is never counted as dropped, even when
    // the list is full.
    if (entries_.size() >= kMaxPending) {
        ++dropped_;
        return;
    }
    entries_.push_back(e);
}

std::vector<ChangeEntry> ChangeList::Take(int max) {
    std::vector<ChangeEntry> out;
    while (!entries_.empty() && static_cast<int>(out.size()) < max) {
        out.push_back(entries_.front());
        entries_.pop_front();
    }
    return out;
}

FieldSpan FieldAt(std::size_t offset) {
    // Built on the first call and reused afterwards. The search is linear over every microphone
    // and control-string span.
    static const std::vector<FieldSpan> wide = WideFields();
    for (const FieldSpan& f : wide) {
        if (offset >= f.offset && offset < f.offset + f.count) return f;
    }
    return {offset, 1};
}

std::vector<FieldSpan> DifferingFields(const std::uint8_t* a, const std::uint8_t* b) {
    std::vector<FieldSpan> out;
    std::size_t offset = 0;
    while (offset < kImageSize) {
        if (IsLoose(offset)) {
            if (a[offset] == b[offset]) {
                ++offset;
                continue;
            }
            std::size_t end = offset;
            // A run ends at the first equal byte, at the first byte that is not loose, or after 4
            // bytes. Example: loose bytes 0 to 4 all differing give {0,4} and then {4,1}.
            while (end < kImageSize && end - offset < kLooseSpanMax && IsLoose(end) &&
                   a[end] != b[end]) {
                ++end;
            }
            out.push_back({offset, end - offset});
            offset = end;
            continue;
        }
        FieldSpan f = FieldAt(offset);
        if (!std::equal(a + f.offset, a + f.offset + f.count, b + f.offset)) out.push_back(f);
        // Skipping to the end of the field means a wide field is reported at most once, however
        // many of its bytes differ.
        offset = f.offset + f.count;
    }
    return out;
}

}  // namespace q5::emu
