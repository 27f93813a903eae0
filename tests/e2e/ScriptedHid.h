// A scripted USB HID device in place of hidapi, with the emulated unit behind it: every output
// report's frame goes to the unit, and its answers come back as 64-byte input reports. Tests
// can make it busy, take it away (a removal notice follows) or inject input reports.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "comm/HidBackend.h"
#include "protocol/Frame.h"
#include "tools/emu/EmulatedUnit.h"

namespace q5::test {

inline constexpr std::uint16_t kUnitVendorId = 0x0483;
inline constexpr std::uint16_t kUnitProductId = 0x5752;
inline constexpr int kScriptedReportLength = 65;
inline constexpr int kInputReportSize = 64;

class ScriptedHid : public IHidBackend {
public:
    explicit ScriptedHid(emu::EmulatedUnit& unit);

    // The device as the platform lists it; the texts carry the padding real devices have.
    static HidDeviceInfo UnitDevice();

    void SetDevices(std::vector<HidDeviceInfo> devices);
    void SetBusy(bool busy) { busy_ = busy; }
    // Unplugs the device: reads and writes report it gone, and watchers hear of the removal.
    void Remove();
    // Puts bytes up as one input report (zero-filled to 64 bytes).
    void InjectReport(const std::vector<std::uint8_t>& bytes);

    // Output reports written so far.
    std::vector<std::vector<std::uint8_t>> Writes() const;

    std::vector<HidDeviceInfo> Enumerate() override;
    HidReportLengths ReportLengths(const std::string& path) override;
    HidHandle Open(const std::string& path, int* error) override;
    int Read(HidHandle device, std::uint8_t* buffer, std::size_t size, int timeoutMs) override;
    int Write(HidHandle device, const std::uint8_t* data, std::size_t size) override;
    void Close(HidHandle device) override;
    bool StartWatching(std::function<void(HidDeviceChange)> onChange) override;
    void StopWatching() override;

private:
    emu::EmulatedUnit& unit_;
    emu::Session session_{emu::LinkKind::kNetwork};  // USB needs the login too

    mutable std::mutex mutex_;
    std::condition_variable inputChanged_;
    std::vector<HidDeviceInfo> devices_;
    std::deque<std::vector<std::uint8_t>> input_;
    std::vector<std::vector<std::uint8_t>> writes_;
    FrameParser parser_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> gone_{false};
    bool open_ = false;

    std::mutex watchMutex_;  // held while the watcher is called
    std::function<void(HidDeviceChange)> watcher_;
};

}  // namespace q5::test
