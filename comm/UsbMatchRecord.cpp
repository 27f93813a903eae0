/*
 * Builds the fixed-size USB match record, reads its texts back and decides whether an enumerated
 * device fits it. MakeUsbMatchRecord zero-fills the record before copying the texts in, so each
 * text field ends in a zero unit that MatchText stops at. UsbMatchTakes compares ids first, and
 * texts only when both ids are given.
 */
#include "comm/UsbMatchRecord.h"

#include <algorithm>
#include <cstring>

namespace q5 {
namespace {

void CopyText(char16_t (&field)[kUsbMatchTextUnits], std::u16string_view text) {
    // At most 259 units are copied, so the field's last unit keeps the zero from the memset; a
    // 300-unit text keeps its first 259.
    const std::size_t n = std::min(text.size(), kUsbMatchTextUnits - 1);
    std::copy_n(text.data(), n, field);
}

}  // namespace

UsbMatchRecord MakeUsbMatchRecord(std::int32_t vendorId, std::int32_t productId,
                                  std::u16string_view manufacturer, std::u16string_view product) {
    UsbMatchRecord record;
    // Zeroes the whole record, including the unused tails of both text fields, so it can be copied
    // as a whole.
    std::memset(&record, 0, sizeof record);
    record.vendorId = vendorId;
    record.productId = productId;
    CopyText(record.manufacturer, manufacturer);
    CopyText(record.product, product);
    return record;
}

std::u16string_view MatchText(const char16_t (&field)[kUsbMatchTextUnits]) {
    const char16_t* end = std::find(field, field + kUsbMatchTextUnits, u'\0');
    return std::u16string_view(field, static_cast<std::size_t>(end - field));
}

std::u16string_view TrimTrailingSpaces(std::u16string_view text) {
    const std::size_t last = text.find_last_not_of(u' ');
    // A text of spaces only, or an empty one, gives npos and so an empty view; "Q5 " becomes "Q5".
    return last == std::u16string_view::npos ? std::u16string_view() : text.substr(0, last + 1);
}

bool UsbMatchTakes(const UsbMatchRecord& match, int vendorId, int productId,
                   std::u16string_view manufacturer, std::u16string_view product) {
    const bool anyVendor = match.vendorId == -1;
    const bool anyProduct = match.productId == -1;
    // A record with a -1 id never compares its texts: only the other id, if any, decides.
    if (anyVendor && anyProduct) return true;
    if (anyVendor) return productId == match.productId;
    if (anyProduct) return vendorId == match.vendorId;
    if (vendorId != match.vendorId || productId != match.productId) return false;
    const std::u16string_view wantManufacturer = MatchText(match.manufacturer);
    const std::u16string_view wantProduct = MatchText(match.product);
    // An empty field in the record means that text is not compared; a non-empty one must match
    // exactly, with no trimming here.
    if (!wantManufacturer.empty() && wantManufacturer != manufacturer) return false;
    if (!wantProduct.empty() && wantProduct != product) return false;
    return true;
}

}  // namespace q5
