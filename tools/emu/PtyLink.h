// The unit on a serial line, played through a pseudo-terminal: a client opens the path that
// Path() names as if it were a serial port. There is no login on a serial line.
//
// The emulator keeps the terminal side open itself, in raw mode, so the line exists (and
// keeps its settings) whether or not a client has it open. With pacing, output leaves one
// byte at a time at the line's speed (38400 baud, 8N1: 10 bits, about 260 us a byte).
#pragma once

#include <string>

#include "tools/emu/UnitLink.h"

namespace q5::emu {

struct PtyLinkConfig {
    bool pace = true;
    int baud = 38400;
    // When set, a symbolic link of this name points at the terminal while the link is open.
    // An existing symbolic link there is replaced; any other file makes Start fail (EEXIST).
    std::string symlinkPath;
    std::uint32_t faultSeed = 2;
    FaultSettings faults;
};

class PtyLink : public UnitLink {
public:
    PtyLink(EmulatedUnit& unit, PtyLinkConfig config = {});
    ~PtyLink() override;

    const std::string& Path() const { return path_; }  // "/dev/pts/N", after Start
    // Time one byte takes on the line: 10 bits at the baud rate.
    std::chrono::nanoseconds ByteTime() const;

protected:
    int OpenIo() override;
    void CloseIo() override;
    int IoFd() const override { return master_; }
    bool ReadAvailable(Bytes& out) override;
    bool WriteBytes(const Bytes& bytes) override;

private:
    // Writes all of bytes, waiting while the terminal's buffer is full (no client reading)
    // for at most a second.
    bool WriteAll(const std::uint8_t* data, std::size_t n);

    PtyLinkConfig config_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    bool symlinkMade_ = false;
    std::chrono::steady_clock::time_point lineFree_{};  // writer thread only
};

}  // namespace q5::emu
