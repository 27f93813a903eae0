/*
 * Builds the command frames sent to the unit. Each builder writes its arguments from index 3, then
 * Finish stamps the code at index 2 and hands BuildFrame the payload length, the code byte plus
 * the arguments; bytes 0 and 1 are not written here. NoArgs, OneArg and TwoArgs serve fixed-size
 * commands, while the others write their own fields and, where they check null pointers or bounds,
 * return 0 before writing to out. Mic names pass through the unit's code page via ToUnitCodePage,
 * and kNames gives CommandName its trace names.
 */
#include "protocol/Commands.h"

#include <algorithm>
#include <string>

#include "platform/CodePage.h"

namespace q5 {
namespace {

constexpr int kCodeIndex = 2;
constexpr int kArgIndex = 3;

// Keeps the low eight bits: 300 becomes 44 and -1 becomes 255.
std::uint8_t Byte(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// Frames a command whose arguments already stand at out[3 ..]: nargs of them.
int Finish(std::uint8_t* out, std::uint8_t code, int nargs) {
    out[kCodeIndex] = code;
    // The payload length counts the code byte plus nargs; TwoArgs passes 3, so by the header the
    // returned frame size is 6.
    return BuildFrame(out, 1 + nargs);
}

int NoArgs(std::uint8_t* out, std::uint8_t code) {
    if (out == nullptr) return 0;
    return Finish(out, code, 0);
}

int OneArg(std::uint8_t* out, std::uint8_t code, int a) {
    if (out == nullptr) return 0;
    out[kArgIndex] = Byte(a);
    return Finish(out, code, 1);
}

int TwoArgs(std::uint8_t* out, std::uint8_t code, int a, int b) {
    if (out == nullptr) return 0;
    out[kArgIndex] = Byte(a);
    out[kArgIndex + 1] = Byte(b);
    return Finish(out, code, 2);
}

// Microphone index, then n bytes: the largest n a queued command can carry.
constexpr int kMaxMicBytes = kMaxSentLength - 2;

struct CodeName {
    std::uint8_t code;
    const char* name;
};
// CommandName scans this table in order; the first entry with a matching code wins.
constexpr CodeName kNames[] = {
    {cmd::kIdentify, "identify"},
    {cmd::kFinishLoad, "finish-load"},
    {cmd::kSetMicMode, "mic-mode"},
    {cmd::kSetBrightness, "brightness"},
    {cmd::kSetLanguage, "language"},
    {cmd::kSetLevel, "level"},
    {cmd::kSetMicVolume, "mic-volume"},
    {cmd::kSetMicSecondLevel, "mic-second-level"},
    {cmd::kSetLimitMode, "limit-mode"},
    {cmd::kSetSpeakingOrder, "speaking-order"},
    {cmd::kSetPriorityMode, "priority-mode"},
    {cmd::kSetMicDelay, "mic-delay"},
    {cmd::kSetSpeakerCount, "speaker-count"},
    {cmd::kLoadGroup, "load-group"},
    {cmd::kSaveGroup, "save-group"},
    {cmd::kSetMicPower, "mic-power"},
    {cmd::kSetMicPriority, "mic-priority"},
    {cmd::kStatus, "status"},
    {cmd::kSetBacklight, "backlight"},
    {cmd::kReadBlock, "read-block"},
    {cmd::kWriteBlock, "write-block"},
    {cmd::kSetMicName, "mic-name"},
    {cmd::kSetCsOpen, "cs-open"},
    {cmd::kChangeNotice, "change-notice"},
    {cmd::kLogin, "login"},
    {cmd::kReadChangeList, "change-list"},
    {cmd::kSetCsBaudRate, "cs-baud-rate"},
    {cmd::kCopyMicToOthers, "copy-mic"},
    {cmd::kSetCsDisable, "cs-disable"},
    {cmd::kSetCsCustom, "cs-custom"},
    {cmd::kSetControlString, "control-string"},
    {cmd::kSetFeedback, "feedback"},
    {cmd::kSetCsMicOff, "cs-mic-off"},
    {cmd::kSetCsContinue, "cs-continue"},
    {cmd::kSetCsContinueTime, "cs-continue-time"},
};

}  // namespace

const char* CommandName(std::uint8_t code) {
    for (const CodeName& entry : kNames) {
        if (entry.code == code) return entry.name;
    }
    return "unknown";
}

bool IsAck(const std::uint8_t* reply, int size, std::uint8_t code) {
    // Only the size, the code at [1] and the on flag at [2] are checked; byte 0 and the trailer
    // are not.
    return reply != nullptr && size == kAckSize && reply[1] == code && reply[2] == kFlagOn;
}

int BuildIdentify(std::uint8_t* out) {
    return NoArgs(out, cmd::kIdentify);
}

int BuildFinishLoad(std::uint8_t* out) {
    return TwoArgs(out, cmd::kFinishLoad, kFinishLoadArg1, kFinishLoadArg2);
}

int BuildSetMicMode(std::uint8_t* out, int mic, std::uint8_t mode) {
    return TwoArgs(out, cmd::kSetMicMode, mic, mode);
}

int BuildSetBrightness(std::uint8_t* out, int value) {
    return OneArg(out, cmd::kSetBrightness, value);
}

int BuildSetLanguage(std::uint8_t* out, int index) {
    return OneArg(out, cmd::kSetLanguage, index);
}

int BuildSetLevel(std::uint8_t* out, int channel, int level) {
    return TwoArgs(out, cmd::kSetLevel, channel, level);
}

int BuildSetMicVolume(std::uint8_t* out, int mic, int volume) {
    return TwoArgs(out, cmd::kSetMicVolume, mic, volume);
}

int BuildSetMicSecondLevel(std::uint8_t* out, int mic, int value) {
    return TwoArgs(out, cmd::kSetMicSecondLevel, mic, value);
}

int BuildSetLimitMode(std::uint8_t* out, int on) {
    // FlagByte turns any non-zero value into A5 and zero into 5A.
    return OneArg(out, cmd::kSetLimitMode, FlagByte(on));
}

int BuildSetSpeakingOrder(std::uint8_t* out, int lifo) {
    // lifo goes out as its low byte, not as a flag byte, so 1 means LIFO and 0 FIFO.
    return OneArg(out, cmd::kSetSpeakingOrder, lifo);
}

int BuildSetPriorityMode(std::uint8_t* out, int on) {
    return OneArg(out, cmd::kSetPriorityMode, FlagByte(on));
}

int BuildSetMicDelay(std::uint8_t* out, int mic, int delay) {
    if (out == nullptr) return 0;
    out[kArgIndex] = Byte(mic);
    // Only the low 16 bits are sent, low byte first: 70000 goes out as 4464, bytes 70 11.
    WriteLe16(out + kArgIndex + 1, static_cast<std::uint16_t>(delay & 0xFFFF));
    // Three argument bytes: mic, then the two delay bytes.
    return Finish(out, cmd::kSetMicDelay, 3);
}

int BuildSetSpeakerCount(std::uint8_t* out, int count) {
    return OneArg(out, cmd::kSetSpeakerCount, count);
}

int BuildLoadGroup(std::uint8_t* out, int group) {
    return OneArg(out, cmd::kLoadGroup, group);
}

int BuildSaveGroup(std::uint8_t* out, int group) {
    return OneArg(out, cmd::kSaveGroup, group);
}

int BuildSetMicPower(std::uint8_t* out, int mic, std::uint8_t* flags, int n) {
    // Bounds are checked before the in-place conversion, so a refused call leaves flags untouched.
    // Pass raw zero or non-zero values: 0x5A is non-zero, so converting a buffer twice turns every
    // off byte into on.
    if (out == nullptr || flags == nullptr || n < 1 || n > kMaxMicBytes) return 0;
    // The caller's bytes become flag bytes: callers rely on reading them back.
    for (int i = 0; i < n; ++i) flags[i] = FlagByte(flags[i]);
    out[kArgIndex] = Byte(mic);
    std::copy_n(flags, n, out + kArgIndex + 1);
    return Finish(out, cmd::kSetMicPower, 1 + n);
}

int BuildSetMicPriority(std::uint8_t* out, int mic, const std::uint8_t* values, int n) {
    if (out == nullptr || values == nullptr || n < 1 || n > kMaxMicBytes) return 0;
    out[kArgIndex] = Byte(mic);
    std::copy_n(values, n, out + kArgIndex + 1);
    return Finish(out, cmd::kSetMicPriority, 1 + n);
}

int BuildStatusPoll(std::uint8_t* out) {
    return NoArgs(out, cmd::kStatus);
}

int BuildSetBacklight(std::uint8_t* out, int index) {
    return OneArg(out, cmd::kSetBacklight, index);
}

int BuildReadBlock(std::uint8_t* out, int offset, int count) {
    // count must fit its one byte, and keeping offset + count within kImageSize also keeps offset
    // inside the 16-bit field.
    if (out == nullptr || offset < 0 || count < 0 || count > 0xFF ||
        offset + count > static_cast<int>(kImageSize)) {
        return 0;
    }
    WriteLe16(out + kArgIndex, static_cast<std::uint16_t>(offset));
    out[kArgIndex + 2] = Byte(count);
    return Finish(out, cmd::kReadBlock, 3);
}

int BuildWriteBlock(std::uint8_t* out, int offset, const std::uint8_t* data, int n) {
    // Example: offset 470 with n 4 reaches 474 and is refused.
    if (out == nullptr || data == nullptr || n < 1 || n > kMaxWriteCount || offset < 0 ||
        offset + n > static_cast<int>(kImageSize)) {
        return 0;
    }
    WriteLe16(out + kArgIndex, static_cast<std::uint16_t>(offset));
    out[kArgIndex + 2] = Byte(n);
    std::copy_n(data, n, out + kArgIndex + 3);
    // Two offset bytes, the count byte, then n data bytes.
    return Finish(out, cmd::kWriteBlock, 3 + n);
}

std::array<std::uint8_t, kMicNameSize> EncodeMicName(std::u16string_view name) {
    // Value-initialised, so bytes past the encoded name stay zero.
    std::array<std::uint8_t, kMicNameSize> bytes{};
    // The byte limit makes ToUnitCodePage stop before a character that would cross byte 12; the
    // min below only bounds the copy.
    const std::string converted = ToUnitCodePage(name, kMicNameSize);
    std::copy_n(converted.begin(), std::min(converted.size(), kMicNameSize), bytes.begin());
    return bytes;
}

int BuildSetMicName(std::uint8_t* out, int mic, std::u16string_view name) {
    return BuildSetMicNameBytes(out, mic, EncodeMicName(name));
}

int BuildSetMicNameBytes(std::uint8_t* out, int mic,
                         const std::array<std::uint8_t, kMicNameSize>& name) {
    if (out == nullptr) return 0;
    out[kArgIndex] = Byte(mic);
    // All kMicNameSize bytes are copied, zero padding included.
    std::copy(name.begin(), name.end(), out + kArgIndex + 1);
    return Finish(out, cmd::kSetMicName, 1 + static_cast<int>(kMicNameSize));
}

int BuildSetCsOpen(std::uint8_t* out, int on) {
    return OneArg(out, cmd::kSetCsOpen, FlagByte(on));
}

int BuildLogin(std::uint8_t* out, int mode, const std::uint8_t* code, std::size_t n) {
    if (out == nullptr) return 0;
    out[kArgIndex] = Byte(mode);
    std::uint8_t* dest = out + kArgIndex + 1;
    // The whole code field is zeroed first so a short or null code leaves no stale bytes from an
    // earlier frame in out.
    std::fill_n(dest, kLoginCodeSize, 0);
    // n of 9 copies only 6 bytes; n of 2 leaves four zeros.
    if (code != nullptr) std::copy_n(code, std::min(n, kLoginCodeSize), dest);
    return Finish(out, cmd::kLogin, 1 + static_cast<int>(kLoginCodeSize));
}

int BuildReadChangeList(std::uint8_t* out) {
    return NoArgs(out, cmd::kReadChangeList);
}

int BuildSetCsBaudRate(std::uint8_t* out, int index) {
    return OneArg(out, cmd::kSetCsBaudRate, index);
}

int BuildCopyMicToOthers(std::uint8_t* out, int mic) {
    return OneArg(out, cmd::kCopyMicToOthers, mic);
}

int BuildSetCsDisable(std::uint8_t* out, int on) {
    return OneArg(out, cmd::kSetCsDisable, FlagByte(on));
}

int BuildSetCsCustom(std::uint8_t* out, int on) {
    return OneArg(out, cmd::kSetCsCustom, FlagByte(on));
}

int BuildSetControlString(std::uint8_t* out, int entry, const std::uint8_t* data, int n) {
    // n of 0 with null data is accepted and sends an empty string.
    if (out == nullptr || n < 0 || n > kMaxControlStringBytes || (data == nullptr && n > 0)) {
        return 0;
    }
    out[kArgIndex] = Byte(entry);
    // The count byte precedes the data, so the arguments are entry, count and n bytes.
    out[kArgIndex + 1] = Byte(n);
    if (n > 0) std::copy_n(data, n, out + kArgIndex + 2);
    return Finish(out, cmd::kSetControlString, 2 + n);
}

int BuildSetFeedback(std::uint8_t* out, int on) {
    return OneArg(out, cmd::kSetFeedback, FlagByte(on));
}

int BuildSetCsMicOff(std::uint8_t* out, int on) {
    return OneArg(out, cmd::kSetCsMicOff, FlagByte(on));
}

int BuildSetCsContinue(std::uint8_t* out, int on) {
    return OneArg(out, cmd::kSetCsContinue, FlagByte(on));
}

int BuildSetCsContinueTime(std::uint8_t* out, int time) {
    // The check is on the low byte actually sent, so 257 is accepted and sends 1.
    if (Byte(time) == 0) return 0;
    return OneArg(out, cmd::kSetCsContinueTime, time);
}

}  // namespace q5
