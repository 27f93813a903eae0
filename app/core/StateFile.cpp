/*
 * Loads and saves the program's state as one fixed-size StateBlock, stored byte for byte in a file
 * in the given folder. The static_asserts pin every field to its state:: offset, so the struct in
 * memory and the file are the same bytes. Texts are kept as zero-terminated little-endian 16-bit
 * units, and the password is XOR-scrambled as well. A missing file is replaced by defaults and
 * written anew; saving goes through WriteFileAtomically with mode 0600 and leaves the password out
 * unless rememberPassword is set.
 */
#include "app/core/StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <type_traits>

#include "app/core/AtomicFile.h"

namespace q5 {

// These allow the block to be read into and written from data() as raw bytes and make offsetof
// well defined.
static_assert(std::is_standard_layout_v<StateBlock>);
static_assert(std::is_trivially_copyable_v<StateBlock>);
static_assert(offsetof(StateBlock, image) == state::kImage);
static_assert(offsetof(StateBlock, netAddress) == state::kNetAddress);
static_assert(offsetof(StateBlock, netPort) == state::kNetPort);
static_assert(offsetof(StateBlock, rememberPassword) == state::kRememberPassword);
static_assert(offsetof(StateBlock, autoLogin) == state::kAutoLogin);
static_assert(offsetof(StateBlock, interfaceCount) == state::kInterfaceCount);
static_assert(offsetof(StateBlock, interfaceIndex) == state::kInterfaceIndex);
static_assert(offsetof(StateBlock, interfaceText) == state::kInterfaceText);
static_assert(offsetof(StateBlock, password) == state::kPassword);
static_assert(offsetof(StateBlock, serialPort) == state::kSerialPort);
static_assert(offsetof(StateBlock, reserved2) == state::kReserved2);
static_assert(offsetof(StateBlock, reserved3) == state::kReserved3);

namespace {

constexpr char16_t kScrambleMask = 0x3C;
constexpr mode_t kStateFileMode = 0600;

template <std::size_t N>
std::u16string ReadUnits(const std::array<std::uint8_t, N>& field) {
    std::u16string text;
    // Little-endian pairs, stopping at the first zero unit: bytes 41 00 42 00 00 00 give u"AB"; an
    // odd last byte is never read.
    for (std::size_t i = 0; i + 1 < N; i += 2) {
        const char16_t unit = static_cast<char16_t>(field[i] | (field[i + 1] << 8));
        if (unit == 0) break;
        text += unit;
    }
    return text;
}

// Stores at most N / 2 - 1 units and zero-fills the rest, so the text is always terminated.
template <std::size_t N>
void WriteUnits(std::array<std::uint8_t, N>& field, std::u16string_view text) {
    field.fill(0);
    // One unit is always left zero: a 32-byte field holds at most 15 units.
    const std::size_t units = std::min(text.size(), N / 2 - 1);
    for (std::size_t i = 0; i < units; ++i) {
        field[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        field[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

void ResetToDefaults(StateBlock& block) {
    block = StateBlock{};
    block.image = DefaultImage();
}

// Reads up to the block's size; a shorter file leaves the rest of the block zero. Only a regular
// file is read (a FIFO or a device in its place must not hang or flood the start-up).
int ReadBlock(const std::filesystem::path& file, StateBlock& block) {
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; fstat then rejects anything
    // that is not a regular file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -EINVAL;
    }
    // Read into a local block, so a failed read leaves the caller's block untouched.
    StateBlock read{};
    std::size_t got = 0;
    while (got < kStateFileSize) {
        const ssize_t n = ::read(fd, read.data() + got, kStateFileSize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int rc = -errno;
            ::close(fd);
            return rc;
        }
        // End of file: whatever was not read stays zero from read's initialisation.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    block = read;
    return 0;
}

}  // namespace

void ScramblePassword(char16_t* text, std::size_t capacity) {
    if (text == nullptr) return;
    // XOR with a fixed mask is its own inverse, so the same call scrambles and unscrambles; it
    // stops at capacity or the first zero unit.
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) text[i] ^= kScrambleMask;
}

std::uint16_t StateBlock::NetPort() const {
    return ReadLe16(netPort.data());
}

void StateBlock::SetNetPort(std::uint16_t port) {
    WriteLe16(netPort.data(), port);
}

std::string StateBlock::NetAddressText() const {
    std::string text;
    for (std::size_t i = 0; i < netAddress.size(); ++i) {
        if (i != 0) text += '.';
        text += std::to_string(netAddress[i]);
    }
    return text;
}

std::u16string StateBlock::InterfaceText() const {
    return ReadUnits(interfaceText);
}

void StateBlock::SetInterfaceText(std::u16string_view text) {
    WriteUnits(interfaceText, text);
}

std::u16string StateBlock::Password() const {
    // The stored units are scrambled, and scrambling them once more gives back the plain text.
    std::u16string text = ReadUnits(password);
    ScramblePassword(text.data(), text.size());
    return text;
}

bool StateBlock::SetPassword(std::u16string_view plain) {
    std::array<char16_t, kPasswordUnits> units{};
    // At most kPasswordUnits - 1 units, keeping room for the terminating zero.
    const std::size_t n = std::min(plain.size(), kPasswordUnits - 1);
    std::copy_n(plain.begin(), n, units.begin());
    ScramblePassword(units.data(), units.size());
    WriteUnits(password, std::u16string_view(units.data()));
    // False when the text was cut, or when reading the stored field back does not give exactly the
    // plain text.
    return plain.size() == n && Password() == plain;
}

std::u16string StateBlock::SerialPort() const {
    return ReadUnits(serialPort);
}

bool StateBlock::SetSerialPort(std::u16string_view text) {
    // A name too long to fit with its terminator is refused and the field left as it was.
    if (text.size() > kSerialPortUnits - 1) return false;
    WriteUnits(serialPort, text);
    return true;
}

int LoadStateFile(const std::filesystem::path& folder, StateBlock& block) {
    const std::filesystem::path file = folder / kStateFileName;
    const int rc = ReadBlock(file, block);
    // Only a missing file (or a path part that is not a folder) makes a fresh default file; the
    // block holds the defaults whether or not that write succeeds.
    if (rc == -ENOENT || rc == -ENOTDIR) {
        ResetToDefaults(block);
        return WriteFileAtomically(file, block.data(), kStateFileSize, kStateFileMode) == 0
                   ? kStateCreated
                   : kStateCreateFailed;
    }
    // Any other read failure, including a non-regular file, gives defaults without overwriting
    // what is on disk.
    if (rc != 0) {
        ResetToDefaults(block);
        return kStateReadFailed;
    }
    ValidateImage(block.image);
    // A file that holds a password while its remember flag is 0 yields no password in memory.
    if (block.rememberPassword == 0) block.ClearPassword();
    return kStateLoaded;
}

int SaveStateFile(const std::filesystem::path& folder, const StateBlock& block) {
    // Works on a copy, so the caller's block keeps its password in memory while the file does not
    // get it.
    StateBlock stored = block;
    if (stored.rememberPassword == 0) stored.ClearPassword();
    return WriteFileAtomically(folder / kStateFileName, stored.data(), kStateFileSize,
                               kStateFileMode) == 0
               ? kStateSaved
               : kStateWriteFailed;
}

}  // namespace q5
