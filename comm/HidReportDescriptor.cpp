/*
 * Works out the input and output report lengths of a HID report descriptor by walking its short
 * items. Global items set the current report size, count and ID, and Push and Pop save and restore
 * them on a bounded stack. Each Input or Output main item adds size times count bits to its report
 * ID's total. The largest total, rounded up to bytes plus one report-ID byte, is the length. Any
 * malformed descriptor gives zero for both lengths.
 */
#include "comm/HidReportDescriptor.h"

#include <algorithm>
#include <map>

namespace q5 {
namespace {

// Short item prefix: bits 0-1 data size code (0, 1, 2, 4 bytes), bits 2-3 type, bits 4-7 tag.
enum ItemType { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag { kInput = 0x8, kOutput = 0x9 };
enum GlobalTag { kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB };
constexpr std::uint8_t kLongItem = 0xFE;
// A seventeenth nested Push makes the whole descriptor count as malformed.
constexpr int kMaxPushDepth = 16;
// Far beyond any real report (hidraw caps reports at 16 KiB); keeps the sums bounded.
constexpr std::uint64_t kMaxReportBits = 1u << 20;

struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// Size 8 and count 64 give 512 bits, so 64 bytes plus 1 gives 65. The extra byte is added even
// when every item falls under report ID 0.
int LengthOf(const std::map<std::uint32_t, std::uint64_t>& bitsById) {
    std::uint64_t most = 0;
    for (const auto& entry : bitsById) most = std::max(most, entry.second);
    if (most == 0) return 0;
    return static_cast<int>((most + 7) / 8 + 1);
}

}  // namespace

HidReportLengths ParseReportLengths(const std::uint8_t* descriptor, std::size_t size) {
    if (!descriptor) return {};
    Globals globals;
    Globals stack[kMaxPushDepth];
    int depth = 0;
    std::map<std::uint32_t, std::uint64_t> inputBits;
    std::map<std::uint32_t, std::uint64_t> outputBits;

    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t prefix = descriptor[at];
        if (prefix == kLongItem) {
            // A long item needs at least its data-size byte. Its data is skipped without being
            // read.
            if (at + 1 >= size) return {};
            at += 3 + descriptor[at + 1];  // prefix, data size, long tag, data
            continue;
        }
        static constexpr std::size_t kDataSizes[] = {0, 1, 2, 4};
        // Size code 3 means 4 bytes of data, not 3.
        const std::size_t dataSize = kDataSizes[prefix & 0x3];
        if (at + 1 + dataSize > size) return {};
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < dataSize; ++i) {
            // Item data is little-endian.
            value |= static_cast<std::uint32_t>(descriptor[at + 1 + i]) << (8 * i);
        }
        at += 1 + dataSize;

        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;
        if (type == kGlobal) {
            switch (tag) {
                case kReportSize:
                    globals.reportSize = value;
                    break;
                case kReportCount:
                    globals.reportCount = value;
                    break;
                case kReportId:
                    globals.reportId = value;
                    break;
                case kPush:
                    if (depth == kMaxPushDepth) return {};
                    stack[depth++] = globals;
                    break;
                case kPop:
                    // A Pop with nothing pushed counts as malformed.
                    if (depth == 0) return {};
                    globals = stack[--depth];
                    break;
                default:
                    break;
            }
        } else if (type == kMain && (tag == kInput || tag == kOutput)) {
            auto& bits = tag == kInput ? inputBits : outputBits;
            // Two 32-bit factors cannot overflow 64 bits. Checking itemBits first keeps total plus
            // itemBits far from overflow, since total never exceeds 2^20.
            const std::uint64_t itemBits =
                static_cast<std::uint64_t>(globals.reportSize) * globals.reportCount;
            // The map's operator[] starts each new report ID at zero bits. Two items of size 8 and
            // count 7 under ID 1 give 112 bits.
            std::uint64_t& total = bits[globals.reportId];
            if (itemBits > kMaxReportBits || total + itemBits > kMaxReportBits) return {};
            total += itemBits;
        }
    }
    return {LengthOf(inputBits), LengthOf(outputBits)};
}

}  // namespace q5
