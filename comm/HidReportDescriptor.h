// Report sizes from a HID report descriptor (the bytes in sysfs "report_descriptor").
//
// The length of a report is the largest report of its kind, in whole bytes, plus the report-ID
// byte that every read and write carries (0x00 when the device numbers no reports), so a device
// with 64-byte reports has length 65.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/HidBackend.h"

namespace q5 {

// Input and output report lengths; 0 for a kind the descriptor declares no report of (and both
// 0 for a malformed descriptor).
HidReportLengths ParseReportLengths(const std::uint8_t* descriptor, std::size_t size);

}  // namespace q5
