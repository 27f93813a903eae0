// The USB HID transport as the command channel uses it: every input report goes to the
// channel's queue.
#pragma once

#include "comm/SetRecQueuePtr.h"
#include "comm/UsbHid.h"

namespace q5 {

class CUsbHidMt : public CUsbHid, public ISetRecQueuePtr {
public:
    explicit CUsbHidMt(const UsbMatchRecord* match = nullptr,
                       std::shared_ptr<IHidBackend> backend = nullptr)
        : CUsbHid(match, std::move(backend)) {}
    ~CUsbHidMt() override;

protected:
    // With a receive queue: pushes the report onto it and empties "UsbRec", so ReadDirect only
    // ever finds reports from a time without a queue. Without one: the report waits in "UsbRec".
    void OnReceive(const std::uint8_t* bytes, int count) override;
};

}  // namespace q5
