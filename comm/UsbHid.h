// The unit over USB HID: find it by its match record, open it, write output reports, read
// input reports on a thread of our own, and tell a window when HID devices come and go.
//
// Output report: [0x00 report ID, frame..., zero fill up to the output report length].
// Input reports are handed on whole (fill bytes included); the frame parser skips what is not a
// frame.
//
// The read thread waits at most kReadSliceMs per read, so Close ends it within that bound; after
// a read that finds the device gone it pauses (kGonePauseMs, cut short by Close) instead of
// spinning, and keeps trying until Close.
//
// Device-change notices: once SetNotifyWindow has registered a window, every HID arrival and
// removal posts kMsgDeviceChange (wParam kDeviceArrival / kDeviceRemoveComplete, lParam 0) to
// it, whether or not a device is open; Close does not end this registration, the destructor does.
//
// Threads: enumeration, open, close and registration on the connecting thread; WriteReport on
// the channel's sender thread; OnReceive on the read thread. A class that overrides OnReceive
// must call Close in its own destructor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/HidBackend.h"
#include "comm/UsbMatchRecord.h"
#include "engine/DynQueue.h"
#include "platform/WindowMessages.h"

namespace q5 {

constexpr std::uintptr_t kDeviceArrival = 0x8000;  // wParam of a device change: arrival

// One matching device, as found by Enumerate.
struct HidDeviceRecord {
    int vendorId = 0;
    int productId = 0;
    std::string versionText;  // "%02d%02d" of the release's high and low byte
    int inputReportLength = 0;
    int outputReportLength = 0;
    std::u16string manufacturer;  // trailing spaces removed
    std::u16string product;       // trailing spaces removed
    std::u16string serial;
    std::string path;
    bool openFailed = false;  // this process may not open it
};

class CUsbHid {
public:
    static constexpr unsigned kRecSlots = 100;
    static constexpr unsigned kRecElementSize = 64;
    static constexpr int kDefaultReportLength = 65;  // when the descriptor does not tell
    static constexpr int kMaxReportLength = 256;     // larger output reports are not supported
    static constexpr int kDefaultInputBuffers = 1024;
    static constexpr int kReadSliceMs = 50;
    static constexpr int kGonePauseMs = 1000;

    // Null match: ids 0 and empty texts until SetMatch. Null backend: the hidapi one.
    explicit CUsbHid(const UsbMatchRecord* match = nullptr,
                     std::shared_ptr<IHidBackend> backend = nullptr);
    virtual ~CUsbHid();
    CUsbHid(const CUsbHid&) = delete;
    CUsbHid& operator=(const CUsbHid&) = delete;

    // Replaces the backend (tests put a scripted device here). Closes the transport and ends
    // the device-change registration first.
    void SetBackend(std::shared_ptr<IHidBackend> backend);

    // Copies the record in and enumerates; returns 1.
    int SetMatch(const UsbMatchRecord& match);
    const UsbMatchRecord& Match() const { return match_; }
    // Rebuilds the table of matching devices, in the platform's order.
    void Enumerate();
    int DeviceCount() const { return static_cast<int>(devices_.size()); }
    // The table entry, or null for an index out of range.
    const HidDeviceRecord* Device(int index) const;

    // Opens table entry `index` and starts the read thread. 0; kCommErrInvalidParameter for
    // an index out of range (the open device is left alone); else the backend's code
    // (kCommErrAccessDenied when another program holds it) and the transport is closed.
    int OpenDevice(int index);

    // Registers `window` for device-change notices. 0; kCommErrInvalidParameter when it is
    // not a live window; kCommErrGeneral when the platform gives no notices (the window is
    // kept all the same, so a later call does not retry).
    int SetNotifyWindow(WindowHandle window);
    WindowHandle NotifyWindow() const { return notifyWindow_; }

    // Sends one output report. Shorter than the output report length: zero-filled up to it.
    // Bytes written; 0 when the write failed; -1 when closed or the device has gone.
    virtual int WriteReport(const std::uint8_t* bytes, int count);

    // Stored for the record; hidraw keeps a fixed buffer of its own. Returns 1.
    int SetInputBuffers(int count);

    // Stops the read thread and closes the device; forgets the notify window (but not the
    // registration). Does nothing when closed.
    virtual void Close();

    bool IsOpen() const { return handle_.load() != nullptr; }
    bool IsReceiving() const { return receiving_.load(); }
    int DeviceIndex() const { return deviceIndex_; }
    const HidDeviceRecord& OpenedDevice() const { return opened_; }
    int InputReportLength() const { return inputLength_; }
    int OutputReportLength() const { return outputLength_; }

    // "UsbRec": reports that arrived while nobody took them; the channel's ReadDirect pops here.
    CDynQueue& ReceiveQueue() { return recQueue_; }

    bool StartReceiver();
    bool StopReceiver();

    // How long the read thread rests after a device-gone read (tests make it long).
    void SetGonePauseMs(int ms) { gonePauseMs_.store(ms); }

protected:
    // One input report, on the read thread: queued on "UsbRec" (in pieces of its element size).
    virtual void OnReceive(const std::uint8_t* bytes, int count);
    // The read thread's body.
    virtual void ReadLoop();
    // Queues bytes on "UsbRec".
    void KeepReceived(const std::uint8_t* bytes, int count);

private:
    void OnDeviceChange(HidDeviceChange change);
    // Waits up to ms or until StopReceiver; false when stopping.
    bool PauseUnlessStopped(int ms);

    UsbMatchRecord match_;
    std::shared_ptr<IHidBackend> backend_;
    std::vector<HidDeviceRecord> devices_;
    HidDeviceRecord opened_;
    int deviceIndex_ = -1;
    int inputBuffers_ = kDefaultInputBuffers;

    std::atomic<HidHandle> handle_{nullptr};
    int inputLength_ = 0;  // written under ioMutex_ exclusively, read under it shared
    int outputLength_ = 0;
    std::shared_mutex ioMutex_;

    std::thread reader_;
    std::atomic<bool> receiving_{false};
    std::mutex stopMutex_;
    std::condition_variable stopChanged_;
    std::atomic<bool> run_{false};  // cleared under stopMutex_ so a pause sees it
    std::atomic<int> gonePauseMs_{kGonePauseMs};

    WindowHandle notifyWindow_ = kNoWindow;                  // forgotten by Close
    std::atomic<WindowHandle> registeredWindow_{kNoWindow};  // gets the notices
    bool watching_ = false;

    CDynQueue recQueue_{kRecSlots, kRecElementSize};
};

}  // namespace q5
