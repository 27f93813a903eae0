// The commands we send to the unit, one builder each.
//
// A builder writes the command code at out[2], its arguments from out[3], wraps them with
// BuildFrame and returns the frame's size (L + 3), or 0 when it refuses its arguments (nothing
// to send). out must hold kQueuedFrameMax bytes; a null out is refused. Values documented as
// one byte are sent as their low byte. Flag arguments accept any integer: non-zero is on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/Frame.h"
#include "protocol/SettingsImage.h"

namespace q5 {

// Command codes (payload[0], and index 1 of a parsed frame).
namespace cmd {
inline constexpr std::uint8_t kIdentify = 0x10;
inline constexpr std::uint8_t kFinishLoad = 0x11;
inline constexpr std::uint8_t kSetMicMode = 0x17;
inline constexpr std::uint8_t kSetBrightness = 0x25;
inline constexpr std::uint8_t kSetLanguage = 0x26;
inline constexpr std::uint8_t kSetLevel = 0x28;
inline constexpr std::uint8_t kSetMicVolume = 0x29;
inline constexpr std::uint8_t kSetMicSecondLevel = 0x30;
inline constexpr std::uint8_t kSetLimitMode = 0x31;
inline constexpr std::uint8_t kSetSpeakingOrder = 0x32;
inline constexpr std::uint8_t kSetPriorityMode = 0x33;
inline constexpr std::uint8_t kSetMicDelay = 0x34;
inline constexpr std::uint8_t kSetSpeakerCount = 0x36;
inline constexpr std::uint8_t kLoadGroup = 0x54;
inline constexpr std::uint8_t kSaveGroup = 0x55;
inline constexpr std::uint8_t kSetMicPower = 0x57;
inline constexpr std::uint8_t kSetMicPriority = 0x58;
inline constexpr std::uint8_t kStatus = 0x64;  // our poll and the unit's report (100)
inline constexpr std::uint8_t kSetBacklight = 0x65;
inline constexpr std::uint8_t kReadBlock = 0x70;
inline constexpr std::uint8_t kWriteBlock = 0x71;
inline constexpr std::uint8_t kSetMicName = 0x74;
inline constexpr std::uint8_t kSetCsOpen = 0x78;
inline constexpr std::uint8_t kChangeNotice = 0x80;  // sent by the unit only
inline constexpr std::uint8_t kLogin = 0x81;
inline constexpr std::uint8_t kReadChangeList = 0x82;
inline constexpr std::uint8_t kSetCsBaudRate = 0x83;
inline constexpr std::uint8_t kCopyMicToOthers = 0x84;
inline constexpr std::uint8_t kSetCsDisable = 0x86;
inline constexpr std::uint8_t kSetCsCustom = 0x92;
inline constexpr std::uint8_t kSetControlString = 0x93;
inline constexpr std::uint8_t kSetFeedback = 0x94;
inline constexpr std::uint8_t kSetCsMicOff = 0x95;
inline constexpr std::uint8_t kSetCsContinue = 0x96;
inline constexpr std::uint8_t kSetCsContinueTime = 0x97;
}  // namespace cmd

// A short lower-case name of a command code for traces ("identify", "login", ...);
// "unknown" for a code we do not know.
const char* CommandName(std::uint8_t code);

// Flag bytes: on / yes / enabled, off / no / disabled.
inline constexpr std::uint8_t kFlagOn = 0xA5;
inline constexpr std::uint8_t kFlagOff = 0x5A;
constexpr std::uint8_t FlagByte(int value) {
    return value != 0 ? kFlagOn : kFlagOff;
}

// Mode bytes of command 0x17 (not the mode codes stored in the image).
inline constexpr std::uint8_t kMicModeNormal = 0xA5;
inline constexpr std::uint8_t kMicModeAlwaysOn = 0xBB;
inline constexpr std::uint8_t kMicModeDisabled = 0x5A;

// Channels of the level command 0x28, in the order of the image's level bytes.
inline constexpr int kLevelLineOut = 0;
inline constexpr int kLevelAuxOut = 1;
inline constexpr int kLevelLineIn = 2;
inline constexpr int kLevelAuxIn = 3;

// Login modes of command 0x81, and the size of the login code it carries.
inline constexpr int kLoginModeUsb = 0;
inline constexpr int kLoginModeNetwork = 2;
inline constexpr std::size_t kLoginCodeSize = 6;

// Arguments of the finish-load command 0x11.
inline constexpr std::uint8_t kFinishLoadArg1 = 0x5A;
inline constexpr std::uint8_t kFinishLoadArg2 = 0xA5;

// Limits of the block and control-string commands.
inline constexpr int kMaxWriteCount = 48;
inline constexpr int kMaxControlStringBytes = 31;
inline constexpr int kControlStringEntries = kControlStringCount;

// An acknowledgement of code: the parsed reply [2, code, 0xA5, trailer], exactly 4 bytes.
inline constexpr int kAckSize = 4;
bool IsAck(const std::uint8_t* reply, int size, std::uint8_t code);

int BuildIdentify(std::uint8_t* out);                                // 0x10
int BuildFinishLoad(std::uint8_t* out);                              // 0x11 [5A A5]
int BuildSetMicMode(std::uint8_t* out, int mic, std::uint8_t mode);  // 0x17, mode byte above
int BuildSetBrightness(std::uint8_t* out, int value);                // 0x25
int BuildSetLanguage(std::uint8_t* out, int index);                  // 0x26
int BuildSetLevel(std::uint8_t* out, int channel, int level);        // 0x28
int BuildSetMicVolume(std::uint8_t* out, int mic, int volume);       // 0x29
int BuildSetMicSecondLevel(std::uint8_t* out, int mic, int value);   // 0x30
int BuildSetLimitMode(std::uint8_t* out, int on);                    // 0x31 flag
int BuildSetSpeakingOrder(std::uint8_t* out, int lifo);              // 0x32: 0 FIFO, 1 LIFO
int BuildSetPriorityMode(std::uint8_t* out, int on);                 // 0x33 flag
int BuildSetMicDelay(std::uint8_t* out, int mic, int delay);         // 0x34, 16-bit
int BuildSetSpeakerCount(std::uint8_t* out, int count);              // 0x36
int BuildLoadGroup(std::uint8_t* out, int group);                    // 0x54
int BuildSaveGroup(std::uint8_t* out, int group);                    // 0x55
// 0x57: turns the caller's n bytes into flag bytes in place, then sends them (n >= 1).
int BuildSetMicPower(std::uint8_t* out, int mic, std::uint8_t* flags, int n);
// 0x58: n priority bytes (n >= 1).
int BuildSetMicPriority(std::uint8_t* out, int mic, const std::uint8_t* values, int n);
int BuildStatusPoll(std::uint8_t* out);               // 0x64
int BuildSetBacklight(std::uint8_t* out, int index);  // 0x65
// 0x70: refuses a negative offset or count, a count that is not one byte, offset + count > 473.
int BuildReadBlock(std::uint8_t* out, int offset, int count);
// 0x71: refuses no data, n > 48, a negative offset, offset + n > 473.
int BuildWriteBlock(std::uint8_t* out, int offset, const std::uint8_t* data, int n);
// 0x74: the name in the unit's code page, exactly 12 bytes, zero-filled. A double-byte
// character that does not fit whole into the 12 bytes is left out.
std::array<std::uint8_t, kMicNameSize> EncodeMicName(std::u16string_view name);
int BuildSetMicName(std::uint8_t* out, int mic, std::u16string_view name);
int BuildSetMicNameBytes(std::uint8_t* out, int mic,
                         const std::array<std::uint8_t, kMicNameSize>& name);
int BuildSetCsOpen(std::uint8_t* out, int on);  // 0x78 flag
// 0x81: mode, then the first 6 bytes of code (zero-filled when shorter; code may be null).
int BuildLogin(std::uint8_t* out, int mode, const std::uint8_t* code, std::size_t n);
int BuildReadChangeList(std::uint8_t* out);            // 0x82
int BuildSetCsBaudRate(std::uint8_t* out, int index);  // 0x83
int BuildCopyMicToOthers(std::uint8_t* out, int mic);  // 0x84
int BuildSetCsDisable(std::uint8_t* out, int on);      // 0x86 flag
int BuildSetCsCustom(std::uint8_t* out, int on);       // 0x92 flag
// 0x93: entry, count n, n data bytes; refuses n < 0, n > 31, or data null with n > 0.
int BuildSetControlString(std::uint8_t* out, int entry, const std::uint8_t* data, int n);
int BuildSetFeedback(std::uint8_t* out, int on);    // 0x94 flag
int BuildSetCsMicOff(std::uint8_t* out, int on);    // 0x95 flag
int BuildSetCsContinue(std::uint8_t* out, int on);  // 0x96 flag
// 0x97: the low byte of time; refused when that byte is 0 (0, 256, ...).
int BuildSetCsContinueTime(std::uint8_t* out, int time);

}  // namespace q5
