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
    ReceiveQueue().Clear();
}

}  // namespace q5
