#include "comm/SerMt.h"

namespace q5 {

CSerMt::~CSerMt() {
    Close();  // the receive thread calls OnReceive: it must be gone before this part is
    SetRecQueuePtr(nullptr);
}

void CSerMt::OnReceive(const std::uint8_t* bytes, int count) {
    if (!RecQueuePtr()) {
        KeepReceived(bytes, count);
        return;
    }
    ForwardToRecQueue(bytes, static_cast<std::size_t>(count));
}

}  // namespace q5
