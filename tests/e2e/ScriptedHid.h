// The scripted HID backend with one device on it that has the emulated unit behind it: every
// output report's frame goes to the unit, and its answers come back as 64-byte input reports.
// Tests can make the device busy, take it away (a removal notice follows) or inject input reports.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "comm/ScriptedHidBackend.h"
#include "protocol/Frame.h"
#include "tools/emu/EmulatedUnit.h"

namespace q5::test {

inline constexpr std::uint16_t kUnitVendorId = 0x0483;
inline constexpr std::uint16_t kUnitProductId = 0x5752;
inline constexpr int kScriptedReportLength = 65;
inline constexpr int kInputReportSize = 64;

class ScriptedHid : public ScriptedHidBackend {
public:
    explicit ScriptedHid(emu::EmulatedUnit& unit);

    // The device as the platform lists it; the texts carry the padding real devices have.
    static HidDeviceInfo UnitDevice();

    // Whether another program holds the device, so that opening it is refused.
    void SetBusy(bool busy);
    // Unplugs the device: reads and writes report it gone, and watchers hear of the removal.
    void Remove();
    // Puts bytes up as one input report (zero-filled to 64 bytes).
    void InjectReport(const std::vector<std::uint8_t>& bytes);
    // Output reports written so far.
    std::vector<Report> Writes() const;

    // A fresh open starts with no frame half parsed and no input pending.
    HidHandle Open(const std::string& path, int* error) override;
    // Byte 0 is the report ID; the frame follows, then the fill the parser skips.
    int Write(HidHandle device, const std::uint8_t* data, std::size_t size) override;

private:
    std::vector<Report> Answer(const std::uint8_t* data, std::size_t size);

    emu::EmulatedUnit& unit_;
    std::mutex unitMutex_;                           // over the parser and the session
    emu::Session session_{emu::LinkKind::kNetwork};  // USB needs the login too
    FrameParser parser_;
};

}  // namespace q5::test
