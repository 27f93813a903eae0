// Which USB HID device is the unit: the match record the application hands to the channel.
//
//   offset  size  field
//   0       4     vendor id, signed; -1 = any vendor
//   4       4     product id, signed; -1 = any product
//   8       520   manufacturer text, 260 UTF-16 units, zero-terminated; empty = not compared
//   528     520   product text, likewise
//
// 1048 bytes, copied as a whole into the channel's connect argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace q5 {

inline constexpr std::size_t kUsbMatchTextUnits = 260;

struct UsbMatchRecord {
    std::int32_t vendorId;
    std::int32_t productId;
    char16_t manufacturer[kUsbMatchTextUnits];
    char16_t product[kUsbMatchTextUnits];
};
static_assert(sizeof(UsbMatchRecord) == 1048);
static_assert(std::is_trivially_copyable_v<UsbMatchRecord>);

// A record with the texts copied in (cut to 259 units, zero-terminated, zero-filled).
UsbMatchRecord MakeUsbMatchRecord(std::int32_t vendorId, std::int32_t productId,
                                  std::u16string_view manufacturer, std::u16string_view product);

// The unit this system looks for, the panel and q5ctl alike.
inline constexpr std::int32_t kUnitVendorId = 0x0483;
inline constexpr std::int32_t kUnitProductId = 0x5752;
inline constexpr char16_t kUnitManufacturer[] = u"Kelvastor Electronics";
inline constexpr char16_t kUnitProduct[] = u"Q5X Mix";

// The record that takes the unit and nothing else.
inline UsbMatchRecord UnitUsbMatchRecord() {
    return MakeUsbMatchRecord(kUnitVendorId, kUnitProductId, kUnitManufacturer, kUnitProduct);
}

// The text of a record field, up to its first zero (or the whole field when it has none).
std::u16string_view MatchText(const char16_t (&field)[kUsbMatchTextUnits]);

// The text without its trailing spaces (devices pad their strings with them).
std::u16string_view TrimTrailingSpaces(std::u16string_view text);

// Whether a device with these ids and texts (already trimmed) is taken:
//   vendor -1 and product -1: always; one of them -1: the other id must be equal;
//   both given: both ids equal, and each text that the record gives equal, whole and
//   case-sensitive.
bool UsbMatchTakes(const UsbMatchRecord& match, int vendorId, int productId,
                   std::u16string_view manufacturer, std::u16string_view product);

}  // namespace q5
