#include "comm/UsbHidMt.h"

namespace q5 {

CUsbHidMt::~CUsbHidMt() {
    Close();  // the read thread calls OnReceive: it must be gone before this part is
    SetRecQueuePtr(nullptr);
}

void CUsbHidMt::OnReceive(const std::uint8_t* bytes, int count) {
    if (!RecQueuePtr()) {
        KeepReceived(bytes, count);
        return;
    }
    ForwardToRecQueue(bytes, static_cast<std::size_t>(count));
    // Reports left from a time without a queue are stale now. Clearing an empty queue would
    // only cut short a ReadDirect that waits on it.
    if (!ReceiveQueue().IsEmpty()) ReceiveQueue().Clear();
}

}  // namespace q5
