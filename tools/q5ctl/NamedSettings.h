// The settings q5ctl reads and changes by name: every field of the settings image that a control
// of the panel edits, where it lies in the image, how its value is written and read as text, and
// the command that changes it (the command the panel's control sends).
//
//   name                 image bytes            value                  command
//   micN.name            record + 0, 12         text, <= 12 bytes      0x74 [i, 12 bytes]
//   micN.delay           record + 12, 2         0..999                 0x34 [i, lo, hi]
//   micN.volume          record + 14            0..63                  0x29 [i, v]
//   micN.second-level    record + 15            0..63                  0x30 [i, v]
//   micN.power           record + 16            on|off                 0x57 [i, A5|5A]
//   micN.mode            record + 17            normal|always-on|disabled  0x17 [i, A5|BB|5A]
//   micN.priority        record + 18            0..8                   0x58 [i, v]
//   brightness           4                      0..5                   0x25 [v]
//   backlight            5                      0..4                   0x65 [v]
//   line-out, aux-out,   168, 169, 170, 171     0..62                  0x28 [0..3, v]
//   line-in, aux-in
//   order                173                    fifo|lifo              0x32 [0|1]
//   language             174                    0..1                   0x26 [v]
//   speakers             175                    1..8                   0x36 [v]
//   limit                176                    on|off                 0x31 [flag]
//   priority-mode        177                    on|off                 0x33 [flag]
//   cs.baud              181                    0..6                   0x83 [v]
//   cs.disable           182                    on|off                 0x86 [flag]
//   cs.open              183                    on|off                 0x78 [flag]
//   cs.mic-off           213                    on|off                 0x95 [flag]
//   cs.custom            219                    on|off                 0x92 [flag]
//   cs.N (N = 0..8)      220 + 17 N, 17         hex bytes, <= 16       0x93 [N, n, bytes]
//   feedback             373                    on|off                 0x94 [flag]
//   cs.continue          375                    on|off                 0x96 [flag]
//   cs.continue-time     376                    1..255                 0x97 [v]
//
// Microphones are numbered 1..8 as the panel shows them (record i = microphone i + 1).
// Switching feedback suppression off also lowers the line output by 12 steps first, as the
// panel does to keep the room from howling (the operation does that; see lowersLineOut).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/SettingsImage.h"

namespace q5::ctl {

enum class ValueFormat {
    kNumber,  // decimal, 1 or 2 bytes (little-endian) in the image
    kOnOff,   // 0 off, anything else on
    kChoice,  // one of a few words, each with its image byte
    kName,    // a microphone name: 12 bytes in the unit's code page
    kHex,     // a control string: a length byte and up to 16 data bytes
};

struct Choice {
    std::string_view word;
    std::uint8_t stored;  // the image byte
};

// A value as the image holds it: a number (numbers, on/off as 0/1, a choice's image byte) or the
// bytes of a name or control string.
struct SettingValue {
    int number = 0;
    std::vector<std::uint8_t> bytes;
};

struct SettingDef;
// Builds the command that sets the value; the frame size, or 0 when the builder refuses.
using CommandBuilder = int (*)(std::uint8_t* out, const SettingDef& def, const SettingValue& value);

struct SettingDef {
    std::string name;
    std::size_t offset = 0;
    std::size_t size = 1;
    ValueFormat format = ValueFormat::kNumber;
    int min = 0;
    int max = 0;
    std::span<const Choice> choices;
    int index = -1;  // microphone 0..7, level channel 0..3 or control string 0..8; -1 for none
    CommandBuilder build = nullptr;
    bool lowersLineOut = false;  // "feedback off" lowers the line output first
};

// The whole table, in image order within each group: microphones 1..8 first, then the unit's
// settings, then the control strings.
const std::vector<SettingDef>& SettingsTable();

// The setting of that exact name; null when there is none.
const SettingDef* FindSetting(std::string_view name);

// The settings a name selects: the exact name, or every setting of a group ("mic3", "cs").
// Empty when it selects nothing.
std::vector<const SettingDef*> SelectSettings(std::string_view name);

// Parses an operator's text into the value the unit gets. False with a one-line reason when it
// is not a value of this setting (out of range, unknown word, a name that does not fit...).
bool ParseSettingValue(const SettingDef& def, std::string_view text, SettingValue& value,
                       std::string& error);

// The value as the image holds it.
SettingValue ReadSettingValue(const SettingDef& def, const SettingsImage& image);

// The value as text ("42", "on", "always-on", "MIC1", "0A 1B") and as JSON (42, true,
// "always-on", "MIC1", "0A 1B"). A byte that is no known choice shows as its number.
std::string FormatSettingText(const SettingDef& def, const SettingValue& value);
std::string FormatSettingJson(const SettingDef& def, const SettingValue& value);

// Builds the command; the frame size or 0.
int BuildSettingCommand(const SettingDef& def, const SettingValue& value, std::uint8_t* out);

// The line output after feedback suppression is switched off: 12 steps lower, at least 1 unless
// it was 0.
int LoweredLineOut(int level);

// Lines for --help: each kind of setting with its values ("micN.volume  0..63").
std::string SettingsHelp();

}  // namespace q5::ctl
