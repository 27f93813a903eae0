// The serial port as the command channel uses it: every burst goes to the channel's queue.
#pragma once

#include "comm/SerComm.h"
#include "comm/SetRecQueuePtr.h"

namespace q5 {

class CSerMt : public CSerComm, public ISetRecQueuePtr {
public:
    CSerMt() = default;
    ~CSerMt() override;

protected:
    // Pushes the burst onto the receive queue (in pieces of its element size when longer);
    // without a queue the bytes stay in the port's own queue. Posts nothing.
    void OnReceive(const std::uint8_t* bytes, int count) override;
};

}  // namespace q5
