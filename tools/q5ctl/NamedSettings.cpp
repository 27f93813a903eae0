/*
 * Builds the table of named settings used by get and set, and converts their values. Each
 * SettingDef ties a name to an offset in the settings image, a value format, bounds and a function
 * that builds the unit's command. ParseSettingValue turns typed text into a checked SettingValue,
 * and ReadSettingValue takes one from an image. FormatSettingText and FormatSettingJson print a
 * value, and BuildSettingCommand makes its frame. SettingsTable builds the table once on first
 * use, and FindSetting and SelectSettings return pointers into that static table, which stay valid
 * for the rest of the program.
 */
#include "tools/q5ctl/NamedSettings.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "app/core/HexEntry.h"
#include "platform/CodePage.h"
#include "protocol/Commands.h"
#include "tools/q5ctl/Json.h"

namespace q5::ctl {
namespace {

// The stored values are mode codes; ModeByteFor turns them into the mode bytes the command
// carries.
constexpr std::array<Choice, 3> kModeChoices = {{
    {"normal", kModeCodeNormal},
    {"always-on", kModeCodeAlwaysOn},
    {"disabled", kModeCodeDisabled},
}};
// Speaking order is kept as 0 for fifo and 1 for lifo.
constexpr std::array<Choice, 2> kOrderChoices = {{{"fifo", 0}, {"lifo", 1}}};

// The combo box of the control-string window offers seven baud rates.
constexpr int kMaxCsBaudChoice = 6;
constexpr int kMaxLanguage = 1;
constexpr int kMaxContinueTime = 255;

// Any code other than always-on or disabled, including an unknown one, is sent as the normal mode
// byte.
std::uint8_t ModeByteFor(int modeCode) {
    switch (modeCode) {
        case kModeCodeAlwaysOn:
            return kMicModeAlwaysOn;
        case kModeCodeDisabled:
            return kMicModeDisabled;
        default:
            return kMicModeNormal;
    }
}

// --- Command builders, one per kind of control -----------------------------------------------

int MicVolume(std::uint8_t* out, const SettingDef& d, const SettingValue& v) {
    return BuildSetMicVolume(out, d.index, v.number);
}
int MicSecondLevel(std::uint8_t* out, const SettingDef& d, const SettingValue& v) {
    return BuildSetMicSecondLevel(out, d.index, v.number);
}
int MicDelay(std::uint8_t* out, const SettingDef& d, const SettingValue& v) {
    return BuildSetMicDelay(out, d.index, v.number);
}
int MicPower(std::uint8_t* out, const SettingDef& d, const SettingValue& v) {
    // A one-byte flag, 0 or 1 after ParseOnOff, is passed by pointer with its length.
    std::uint8_t flag = static_cast<std::uint8_t>(v.number);
    return BuildSetMicPower(out, d.index, &flag, 1);
}
int MicMode(std::uint8_t* out, const SettingDef& d, const SettingValue& v) {
    return BuildSetMicMode(out, d.index, ModeByteFor(v.number));
}
int MicPriority(std::uint8_t* out, const SettingDef& d, const SettingValue& v) {
    const std::uint8_t priority = static_cast<std::uint8_t>(v.number);
    return BuildSetMicPriority(out, d.index, &priority, 1);
}
int MicName(std::uint8_t* out, const SettingDef& d, const SettingValue& v) {
    std::array<std::uint8_t, kMicNameSize> name{};
    // Copies at most kMicNameSize bytes and leaves the rest zero, so a short value is zero padded
    // and a long one truncated.
    std::copy_n(v.bytes.begin(), std::min(v.bytes.size(), name.size()), name.begin());
    return BuildSetMicNameBytes(out, d.index, name);
}
int Level(std::uint8_t* out, const SettingDef& d, const SettingValue& v) {
    return BuildSetLevel(out, d.index, v.number);
}
int ControlString(std::uint8_t* out, const SettingDef& d, const SettingValue& v) {
    // The byte count goes with the data, so an empty value sends a command with no bytes.
    return BuildSetControlString(out, d.index, v.bytes.data(), static_cast<int>(v.bytes.size()));
}

// Commands whose only argument is the value.
template <int (*Builder)(std::uint8_t*, int)>
int Plain(std::uint8_t* out, const SettingDef&, const SettingValue& v) {
    // Adapts a builder taking only the number to the CommandBuilder signature, ignoring the
    // definition.
    return Builder(out, v.number);
}

// --- The table -------------------------------------------------------------------------------

SettingDef Number(std::string name, std::size_t offset, int min, int max, CommandBuilder build,
                  int index = -1) {
    SettingDef d;
    d.name = std::move(name);
    d.offset = offset;
    d.min = min;
    d.max = max;
    d.build = build;
    d.index = index;
    return d;
}

SettingDef OnOff(std::string name, std::size_t offset, CommandBuilder build, int index = -1) {
    SettingDef d = Number(std::move(name), offset, 0, 1, build, index);
    d.format = ValueFormat::kOnOff;
    return d;
}

SettingDef OneOf(std::string name, std::size_t offset, std::span<const Choice> choices,
                 CommandBuilder build, int index = -1) {
    // kChoice values are checked only against the choice words, so the 0..0 bounds are never
    // consulted.
    SettingDef d = Number(std::move(name), offset, 0, 0, build, index);
    d.format = ValueFormat::kChoice;
    d.choices = choices;
    return d;
}

void AddMicrophone(std::vector<SettingDef>& table, int i) {
    // Names are one-based: i = 2 gives the prefix "mic3.".
    const std::string p = "mic" + std::to_string(i + 1) + ".";
    // The 0..0 bounds are not used for names: kName text goes through ParseName.
    SettingDef name = Number(p + "name", MicFieldOffset(i, rec::kName), 0, 0, MicName, i);
    name.format = ValueFormat::kName;
    name.size = kMicNameSize;
    table.push_back(name);
    SettingDef delay =
        Number(p + "delay", MicFieldOffset(i, rec::kDelay), 0, kMaxMicDelay, MicDelay, i);
    // The delay is two bytes wide, so ReadSettingValue reads it with Get16 and a block covering it
    // is read as two bytes.
    delay.size = 2;
    table.push_back(delay);
    table.push_back(
        Number(p + "volume", MicFieldOffset(i, rec::kVolume), 0, kMaxMicVolume, MicVolume, i));
    table.push_back(Number(p + "second-level", MicFieldOffset(i, rec::kSecondLevel), 0,
                           kMaxMicVolume, MicSecondLevel, i));
    table.push_back(OnOff(p + "power", MicFieldOffset(i, rec::kPower), MicPower, i));
    table.push_back(OneOf(p + "mode", MicFieldOffset(i, rec::kMode), kModeChoices, MicMode, i));
    table.push_back(Number(p + "priority", MicFieldOffset(i, rec::kPriority), 0, kMaxMicPriority,
                           MicPriority, i));
}

void AddUnit(std::vector<SettingDef>& table) {
    table.push_back(
        Number("brightness", img::kLcdBrightness, 0, kMaxLcdBrightness, Plain<BuildSetBrightness>));
    table.push_back(
        Number("backlight", img::kBacklightTime, 0, kMaxBacklightTime, Plain<BuildSetBacklight>));
    // The four levels lie at consecutive bytes in this order: line-out at kLevels + 0, aux-in at
    // kLevels + 3; c is also the index passed to BuildSetLevel.
    const char* levels[img::kLevelCount] = {"line-out", "aux-out", "line-in", "aux-in"};
    for (int c = 0; c < img::kLevelCount; ++c) {
        table.push_back(
            Number(levels[c], img::kLevels + static_cast<std::size_t>(c), 0, kMaxLevel, Level, c));
    }
    table.push_back(
        OneOf("order", img::kSpeakingOrder, kOrderChoices, Plain<BuildSetSpeakingOrder>));
    table.push_back(Number("language", img::kLanguage, 0, kMaxLanguage, Plain<BuildSetLanguage>));
    table.push_back(
        Number("speakers", img::kSpeakerCount, 1, kMaxSpeakers, Plain<BuildSetSpeakerCount>));
    table.push_back(OnOff("limit", img::kLimitMode, Plain<BuildSetLimitMode>));
    table.push_back(OnOff("priority-mode", img::kPriorityMode, Plain<BuildSetPriorityMode>));
    SettingDef feedback = OnOff("feedback", img::kFeedback, Plain<BuildSetFeedback>);
    // Only feedback carries lowersLineOut; LoweredLineOut gives the level that line-out is brought
    // down to first.
    feedback.lowersLineOut = true;
    table.push_back(feedback);
}

void AddControlStrings(std::vector<SettingDef>& table) {
    table.push_back(
        Number("cs.baud", img::kCsBaudRate, 0, kMaxCsBaudChoice, Plain<BuildSetCsBaudRate>));
    table.push_back(OnOff("cs.disable", img::kCsDisable, Plain<BuildSetCsDisable>));
    table.push_back(OnOff("cs.open", img::kCsOpen, Plain<BuildSetCsOpen>));
    table.push_back(OnOff("cs.mic-off", img::kCsMicOff, Plain<BuildSetCsMicOff>));
    table.push_back(OnOff("cs.custom", img::kCsCustom, Plain<BuildSetCsCustom>));
    table.push_back(OnOff("cs.continue", img::kCsContinue, Plain<BuildSetCsContinue>));
    // The continue time starts at 1, not 0.
    table.push_back(Number("cs.continue-time", img::kCsContinueTime, 1, kMaxContinueTime,
                           Plain<BuildSetCsContinueTime>));
    for (int e = 0; e < kControlStringCount; ++e) {
        // Entries are named cs.0, cs.1 and so on; the first image byte of each is the data length,
        // and the data follows it.
        SettingDef entry =
            Number("cs." + std::to_string(e), ControlStringOffset(e), 0, 0, ControlString, e);
        entry.format = ValueFormat::kHex;
        entry.size = kControlStringSize;
        table.push_back(entry);
    }
}

// Microphones first, then unit settings, then control strings; SelectSettings and any listing walk
// the table in this order.
std::vector<SettingDef> MakeTable() {
    std::vector<SettingDef> table;
    for (int i = 0; i < kMicCount; ++i) AddMicrophone(table, i);
    AddUnit(table);
    AddControlStrings(table);
    return table;
}

// --- Parsing ---------------------------------------------------------------------------------

bool ParseNumber(std::string_view text, int& number) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, number);
    // from_chars accepts a leading minus for int, so signs are refused here, as are empty text,
    // trailing text ("30x") and out-of-range numbers.
    return !text.empty() && text[0] != '-' && text[0] != '+' && ec == std::errc() && ptr == end;
}

bool ParseOnOff(std::string_view text, int& number) {
    for (std::string_view on : {"on", "1", "true", "yes"}) {
        // The comma operator stores the value, then returns true; matching is case-sensitive, so
        // "On" is refused.
        if (text == on) return (number = 1), true;
    }
    for (std::string_view off : {"off", "0", "false", "no"}) {
        if (text == off) return (number = 0), true;
    }
    return false;
}

std::string ChoiceWords(const SettingDef& def) {
    std::string words;
    for (const Choice& c : def.choices) {
        if (!words.empty()) words += '|';
        words += c.word;
    }
    return words;
}

// Zero-based index: mic 0 gives "MIC1".
std::string DefaultMicName(int mic) {
    return "MIC" + std::to_string(mic + 1);
}

bool ParseName(const SettingDef& def, std::string_view text, SettingValue& value,
               std::string& error) {
    std::u16string name = FromUtf8(text);
    for (const char16_t c : name) {
        // Checks UTF-16 code units, refusing everything below space as well as DEL.
        if (c < 0x20 || c == 0x7F) {
            error = "a microphone name cannot hold control characters";
            return false;
        }
    }
    // The panel never sends an empty name: the microphone gets its default name back.
    if (name.empty()) name = FromUtf8(DefaultMicName(def.index));
    const std::string encoded = ToUnitCodePage(name);
    // Counts encoded bytes, not characters: seven characters of two bytes each take 14 bytes and
    // fail.
    if (encoded.size() > kMicNameSize) {
        error = "the name takes " + std::to_string(encoded.size()) + " bytes in code page " +
                UnitCodePage() + "; at most 12 fit";
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(encoded.data());
    // Round trip: if decoding the encoded bytes does not give the name back, some character had no
    // form in the code page.
    if (FromUnitCodePage(bytes, encoded.size()) != name) {
        error = std::string("the name cannot be written in code page ") + UnitCodePage();
        return false;
    }
    // The value is always exactly kMicNameSize bytes, zero padded after the encoded name.
    value.bytes.assign(kMicNameSize, 0);
    std::copy(bytes, bytes + encoded.size(), value.bytes.begin());
    return true;
}

bool ParseHex(std::string_view text, SettingValue& value, std::string& error) {
    const HexEntry entry = ParseHexEntry(FromUtf8(text));
    switch (entry.error) {
        case HexEntryError::kNone:
            // Only the first entry.count bytes of entry.bytes are valid.
            value.bytes.assign(entry.bytes.begin(), entry.bytes.begin() + entry.count);
            return true;
        case HexEntryError::kBadCharacter:
            error = "a control string is hexadecimal bytes such as \"0A 1B\"";
            break;
        case HexEntryError::kOddDigits:
            error = "the last byte of the control string lacks its second digit";
            break;
        case HexEntryError::kTooLong:
            error = "a control string holds at most 16 bytes";
            break;
    }
    return false;
}

std::string NumberText(const SettingValue& value) {
    return std::to_string(value.number);
}

const Choice* ChoiceFor(const SettingDef& def, int stored) {
    for (const Choice& c : def.choices) {
        if (c.stored == stored) return &c;
    }
    // A stored value with no matching word returns nullptr; both formatters then print the raw
    // number.
    return nullptr;
}

std::string HexText(const SettingValue& value) {
    std::string text = ToUtf8(FormatHexEntry(value.bytes.data(), value.bytes.size()));
    // Removes the single trailing space FormatHexEntry may leave.
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

const std::vector<SettingDef>& SettingsTable() {
    // A function-local static: built once on first call, with initialisation guarded by the
    // language against concurrent first calls.
    static const std::vector<SettingDef> table = MakeTable();
    return table;
}

const SettingDef* FindSetting(std::string_view name) {
    for (const SettingDef& def : SettingsTable()) {
        if (def.name == name) return &def;
    }
    return nullptr;
}

std::vector<const SettingDef*> SelectSettings(std::string_view name) {
    std::vector<const SettingDef*> selected;
    // An exact name wins. Otherwise "mic3" selects every entry starting with "mic3.", and "cs"
    // selects all control-string settings. A prefix such as "mic" matches nothing, because the dot
    // is required.
    if (const SettingDef* exact = FindSetting(name)) {
        selected.push_back(exact);
        return selected;
    }
    // An empty name selects nothing, instead of matching every entry.
    if (name.empty()) return selected;
    const std::string group = std::string(name) + ".";
    for (const SettingDef& def : SettingsTable()) {
        if (def.name.compare(0, group.size(), group) == 0) selected.push_back(&def);
    }
    return selected;
}

bool ParseSettingValue(const SettingDef& def, std::string_view text, SettingValue& value,
                       std::string& error) {
    // Resets both fields so that whichever one this format leaves unset is empty or zero.
    value = {};
    switch (def.format) {
        case ValueFormat::kNumber:
            // The range is checked after parsing: speakers=0 parses but fails with "takes a number
            // from 1 to …".
            if (ParseNumber(text, value.number) && value.number >= def.min &&
                value.number <= def.max) {
                return true;
            }
            error = def.name + " takes a number from " + std::to_string(def.min) + " to " +
                    std::to_string(def.max);
            return false;
        case ValueFormat::kOnOff:
            if (ParseOnOff(text, value.number)) return true;
            error = def.name + " takes on or off";
            return false;
        case ValueFormat::kChoice:
            for (const Choice& c : def.choices) {
                // Exact, case-sensitive word match.
                if (text == c.word) {
                    value.number = c.stored;
                    return true;
                }
            }
            error = def.name + " takes " + ChoiceWords(def);
            return false;
        case ValueFormat::kName:
            return ParseName(def, text, value, error);
        case ValueFormat::kHex:
            return ParseHex(text, value, error);
    }
    return false;
}

SettingValue ReadSettingValue(const SettingDef& def, const SettingsImage& image) {
    SettingValue value;
    switch (def.format) {
        case ValueFormat::kNumber:
            // Only two-byte entries (the delays) are read with Get16; all others are one byte.
            value.number = def.size == 2 ? image.Get16(def.offset) : image[def.offset];
            break;
        case ValueFormat::kOnOff:
        case ValueFormat::kChoice:
            value.number = image[def.offset];
            break;
        case ValueFormat::kName:
            value.bytes.assign(image.data() + def.offset, image.data() + def.offset + def.size);
            break;
        case ValueFormat::kHex: {
            // A length above 16 cannot come from us; show what fits in the entry.
            const std::size_t n = std::min<std::size_t>(image[def.offset], kControlStringMaxData);
            const std::uint8_t* data = image.data() + def.offset + 1;
            value.bytes.assign(data, data + n);
            break;
        }
    }
    return value;
}

std::string FormatSettingText(const SettingDef& def, const SettingValue& value) {
    switch (def.format) {
        case ValueFormat::kNumber:
            return NumberText(value);
        case ValueFormat::kOnOff:
            return value.number != 0 ? "on" : "off";
        case ValueFormat::kChoice: {
            const Choice* c = ChoiceFor(def, value.number);
            return c != nullptr ? std::string(c->word) : NumberText(value);
        }
        case ValueFormat::kName:
            return ToUtf8(FromUnitCodePage(value.bytes.data(), value.bytes.size()));
        case ValueFormat::kHex:
            return HexText(value);
    }
    return {};
}

std::string FormatSettingJson(const SettingDef& def, const SettingValue& value) {
    switch (def.format) {
        case ValueFormat::kNumber:
            return NumberText(value);
        case ValueFormat::kOnOff:
            // JSON booleans, not the on and off words.
            return value.number != 0 ? "true" : "false";
        case ValueFormat::kChoice: {
            const Choice* c = ChoiceFor(def, value.number);
            return c != nullptr ? JsonString(c->word) : NumberText(value);
        }
        case ValueFormat::kName:
        case ValueFormat::kHex:
            // Names and hex strings are emitted as JSON strings of their text form.
            return JsonString(FormatSettingText(def, value));
    }
    return {};
}

int BuildSettingCommand(const SettingDef& def, const SettingValue& value, std::uint8_t* out) {
    // Returns 0, meaning no frame, for a definition without a builder.
    return def.build != nullptr ? def.build(out, def, value) : 0;
}

// Lowers a level by 12 steps without taking a nonzero level to 0: 30 gives 18, 12 gives 1, 5 gives
// 1, and 0 stays 0.
int LoweredLineOut(int level) {
    constexpr int kStep = 12;
    if (level > kStep) return level - kStep;
    return level > 0 ? 1 : 0;
}

std::string SettingsHelp() {
    // Hand-written bounds and choice words, kept separately from the table and its constants.
    return "Settings (micN: microphone N = 1..8; cs.N: control string N = 0..8):\n"
           "  micN.name           text, at most 12 bytes in the unit's code page; \"\" = MICN\n"
           "  micN.volume         0..63\n"
           "  micN.second-level   0..63\n"
           "  micN.delay          0..999\n"
           "  micN.priority       0..8\n"
           "  micN.power          on|off\n"
           "  micN.mode           normal|always-on|disabled\n"
           "  speakers            1..8       simultaneous speakers\n"
           "  order               fifo|lifo  speaking order\n"
           "  limit               on|off     limit mode\n"
           "  priority-mode       on|off\n"
           "  line-out aux-out line-in aux-in   0..62\n"
           "  feedback            on|off     feedback suppression; off also lowers line-out\n"
           "                                 by 12 steps first, as the panel does\n"
           "  brightness          0..5       display brightness\n"
           "  backlight           0..4       backlight time choice\n"
           "  language            0..1       unit language (0 Chinese, 1 English)\n"
           "  cs.N                hex bytes (\"0A 1B\"), at most 16; \"\" empties it\n"
           "  cs.baud             0..6       baud rate choice (2400 .. 115200)\n"
           "  cs.open cs.disable cs.custom cs.mic-off cs.continue   on|off\n"
           "  cs.continue-time    1..255\n"
           "A group name (mic3, cs) selects all of its settings for get.\n";
}

}  // namespace q5::ctl
