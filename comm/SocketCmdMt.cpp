#include "comm/SocketCmdMt.h"

namespace q5 {

CSocketCmdMt::~CSocketCmdMt() {
    owner_.store(kNoWindow);
    Close();  // the receive thread calls OnReceive/OnEvent: it must be gone before this part is
    SetRecQueuePtr(nullptr);
}

void CSocketCmdMt::OnReceive(const std::uint8_t* bytes, int count) {
    ForwardToRecQueue(bytes, static_cast<std::size_t>(count));
}

void CSocketCmdMt::OnEvent(int code, const sockaddr_in&) {
    PostWindowMessage(owner_.load(), kMsgSocketEvent, static_cast<std::uintptr_t>(code),
                      reinterpret_cast<std::intptr_t>(this));
}

}  // namespace q5
