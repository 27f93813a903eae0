/*
 * Carries out each q5ctl command on top of UnitSession: arguments and files are resolved first,
 * ConnectSession opens the link, and the work is either a block read of the image, the write plan
 * plus a finish command, or single command frames each sent and acknowledged in turn. Reads that
 * feed output (read, get) go through ReadImageTrusted, so every value printed or saved comes from
 * one read with no late answers. Failures of the link all pass through ReportSendFailure, which
 * turns a SendResult into an exit status and one error line completing "the unit refused ..." or
 * "no reply ... to ...".
 */
#include "tools/q5ctl/Operations.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "app/core/AtomicFile.h"
#include "protocol/Commands.h"
#include "tools/q5ctl/ExitCodes.h"
#include "tools/q5ctl/Json.h"
#include "tools/q5ctl/NamedSettings.h"
#include "tools/q5ctl/UnitSession.h"

namespace q5::ctl {
namespace {

// Owner read and write, everyone else read; the mode RunRead gives a settings file it saves.
constexpr mode_t kSettingsFileMode = 0644;

// Uppercase two-digit hex with one space between bytes, e.g. {0x0A, 0x1B} gives "0A 1B"; no bytes
// gives an empty string. The 4-byte buffer holds the space, two digits and the terminator.
std::string HexBytes(const std::uint8_t* bytes, std::size_t n) {
    std::string text;
    char byte[4];
    for (std::size_t k = 0; k < n; ++k) {
        std::snprintf(byte, sizeof byte, k == 0 ? "%02X" : " %02X", bytes[k]);
        text += byte;
    }
    return text;
}

// Byte 2 of a frame is its command code, the same byte SendConfirmed checks the acknowledgement
// against, so the label names what the unit answered to.
std::string CommandLabel(const std::uint8_t* frame) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", frame[2]);
    return std::string("command ") + code + " (" + CommandName(frame[2]) + ")";
}

// The exit status of a command that did not go through, with its error line.
int ReportSendFailure(CtlEnvironment& env, SendResult result, const std::string& what) {
    // kRefused alone maps to kExitRefused; kLate and kNoReply both end as kExitNoReply, with
    // different wording.
    if (result == SendResult::kRefused) {
        env.output.Error("the unit refused " + what);
        return kExitRefused;
    }
    if (result == SendResult::kLate) {
        env.output.Error("the unit answered too late to be trusted, three times, to " + what);
        return kExitNoReply;
    }
    env.output.Error("no reply from the unit to " + what);
    return kExitNoReply;
}

// The callback holds env by reference and what as a raw pointer, so it is used only while the
// command runs and callers pass string literals.
BlockProgress ProgressOf(CtlEnvironment& env, const char* what) {
    return [&env, what](int done, int total) { env.output.Progress(what, done, total); };
}

// Reads a whole settings file; kExitOk, or kExitFile with the error line.
int LoadSettingsFile(const std::string& path, SettingsImage& image, CtlEnvironment& env) {
    // The file is read before any connection, so a bad file sends nothing to the unit.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        env.output.Error("cannot read " + path + ": " + std::strerror(errno));
        return kExitFile;
    }
    // One byte more than an image, to see a file that is too long.
    std::array<std::uint8_t, kImageSize + 1> bytes{};
    std::size_t size = 0;
    int readError = 0;
    // Reads until the buffer is full or the file ends; a file of exactly an image's size stops
    // with size == kImageSize, anything longer stops at kImageSize + 1.
    while (size < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        // A read interrupted by a signal is retried rather than taken as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError = errno;
        // After an error is recorded, or at end of file (n == 0), the loop stops with what it has.
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (readError != 0) {
        env.output.Error("cannot read " + path + ": " + std::strerror(readError));
        return kExitFile;
    }
    switch (CheckSettingsFile(bytes.data(), size)) {
        case kSettingsFileOk:
            // Only the image's bytes are copied; the extra byte is there solely to detect a long
            // file.
            std::copy_n(bytes.begin(), kImageSize, image.bytes.begin());
            return kExitOk;
        case kSettingsFileWrongSize:
            // Reading stops at kImageSize + 1 bytes, so the true length of a long file is unknown
            // and the message only says it is longer.
            if (size > kImageSize) {
                env.output.Error(path + " is longer than 473 bytes: not a settings file");
            } else {
                env.output.Error(path + " is " + std::to_string(size) +
                                 " bytes, not 473: not a settings file");
            }
            return kExitFile;
        // Any other result of CheckSettingsFile is reported as a missing validity mark.
        default:
            env.output.Error(path + " lacks the validity mark (55 AA 5A A5 at byte 469)");
            return kExitFile;
    }
}

// "default" is accepted only when allowDefault is set (group load) and becomes 0xFF. from_chars
// must consume the whole text, so "3" passes while "3x", " 3" and "+3" fail; "9" parses but is out
// of range. Every failure gives kExitUsage.
int ParseGroupNumber(const std::string& text, bool allowDefault, int& group, CtlEnvironment& env) {
    if (allowDefault && text == "default") {
        group = 0xFF;  // the unit's factory settings
        return kExitOk;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, group);
    if (!text.empty() && ec == std::errc() && ptr == end && group >= 1 && group <= 8) {
        return kExitOk;
    }
    env.output.Error(std::string("a group is a number from 1 to 8") +
                     (allowDefault ? " or default" : ""));
    return kExitUsage;
}

// One name and value pair of set, resolved and parsed before connecting so that a bad pair sends
// nothing.
struct ParsedSet {
    const SettingDef* def;
    SettingValue value;
};

// Feedback suppression off: the panel first lowers the line output by 12 steps.
int LowerLineOut(UnitSession& session, CtlEnvironment& env) {
    // The current level is read from the unit at this moment rather than from an earlier read,
    // then lowered with LoweredLineOut: 20 becomes 8, 5 becomes 1 and 0 stays 0.
    std::uint8_t level = 0;
    SendResult result = session.ReadBlock(static_cast<int>(img::kLineOutLevel), 1, &level);
    if (result != SendResult::kAcknowledged) {
        return ReportSendFailure(env, result, "the read of line-out");
    }
    std::array<std::uint8_t, kQueuedFrameMax> frame{};
    const int length = BuildSetLevel(frame.data(), kLevelLineOut, LoweredLineOut(level));
    result = session.SendConfirmed(frame.data(), length);
    if (result != SendResult::kAcknowledged) {
        return ReportSendFailure(env, result, CommandLabel(frame.data()) + " for line-out");
    }
    return kExitOk;
}

}  // namespace

// The login callback runs only for links that need a code; for others code stays empty and is
// passed to Connect as is. A link that needs a code without a callback is a usage error, not a
// connect failure.
int ConnectSession(UnitSession& session, const CommandLine& line, CtlEnvironment& env,
                   WindowHandle notifyWindow) {
    std::string code;
    if (line.link.NeedsLoginCode()) {
        if (!env.loginCode) {
            env.output.Error("no login code: set Q5_PASSWORD");
            return kExitUsage;
        }
        LoginCode login = env.loginCode(line.link);
        if (login.exitCode != kExitOk) {
            env.output.Error(login.error);
            return login.exitCode;
        }
        code = std::move(login.code);
    }
    const int result = session.Connect(line.link, code, notifyWindow);
    if (result == kConnectOk) return kExitOk;
    env.output.Error(ConnectFailureText(result, line.link));
    return ExitCodeForConnect(result);
}

// Reads one byte, the microphone count, and shows the identify reply that Connect kept from the
// handshake.
int RunInfo(const CommandLine& line, CtlEnvironment& env) {
    UnitSession session;
    if (const int status = ConnectSession(session, line, env, kNoWindow); status != kExitOk) {
        return status;
    }
    std::uint8_t count = 0;
    const SendResult result = session.ReadBlock(static_cast<int>(img::kMicCountField), 1, &count);
    if (result != SendResult::kAcknowledged) {
        return ReportSendFailure(env, result, "the read of the microphone count");
    }
    const std::vector<std::uint8_t>& identify = session.IdentifyReply();
    const std::string reply = HexBytes(identify.data(), identify.size());
    if (line.json) {
        env.output.Line(JsonObject()
                            .Str("link", line.link.Describe())
                            .Str("identify", reply)
                            .Int("microphones", count)
                            .Text());
    } else {
        env.output.Line("link: " + line.link.Describe());
        env.output.Line("identify: " + reply);
        env.output.Line("microphones: " + std::to_string(count));
    }
    return kExitOk;
}

// The image is saved even without the validity mark, with a warning, since the file is still an
// exact copy of the unit.
int RunRead(const CommandLine& line, CtlEnvironment& env) {
    const std::string& path = line.args[0];
    UnitSession session;
    if (const int status = ConnectSession(session, line, env, kNoWindow); status != kExitOk) {
        return status;
    }
    SettingsImage image;
    const SendResult result = session.ReadImageTrusted(image, ProgressOf(env, "reading"));
    if (result != SendResult::kAcknowledged) {
        return ReportSendFailure(env, result, "a block read of the settings");
    }
    if (!image.HasValidMark()) {
        env.output.Error(
            "warning: the unit's settings lack the validity mark; q5ctl write will "
            "refuse " +
            path);
    }
    // WriteFileAtomically reports failure as a nonzero value that is negated before strerror, so
    // it is read as a negative errno.
    if (const int error = WriteFileAtomically(path, image.data(), kImageSize, kSettingsFileMode);
        error != 0) {
        env.output.Error("cannot write " + path + ": " + std::strerror(-error));
        return kExitFile;
    }
    return kExitOk;
}

// The file is loaded and checked before connecting. On a failed block, failed holds its index in
// kWritePlan, shown 1-based: index 0 is "block 1", and a block at offset 40 with count 40 shows as
// bytes 40..79.
int RunWrite(const CommandLine& line, CtlEnvironment& env) {
    const std::string& path = line.args[0];
    SettingsImage image;
    if (const int status = LoadSettingsFile(path, image, env); status != kExitOk) return status;
    UnitSession session;
    if (const int status = ConnectSession(session, line, env, kNoWindow); status != kExitOk) {
        return status;
    }
    int failed = 0;
    SendResult result = session.WriteImage(image, ProgressOf(env, "writing"), &failed);
    if (result != SendResult::kAcknowledged) {
        const ImageBlock& block = kWritePlan[static_cast<std::size_t>(failed)];
        const std::string what = "block " + std::to_string(failed + 1) + " of 12 (bytes " +
                                 std::to_string(block.offset) + ".." +
                                 std::to_string(block.offset + block.count - 1) +
                                 "); the blocks before it are written";
        return ReportSendFailure(env, result, what);
    }
    std::array<std::uint8_t, kQueuedFrameMax> frame{};
    // Sent only after every block was acknowledged. A refusal fails the command; no reply is only
    // a warning, and the status stays kExitOk.
    result = session.SendConfirmed(frame.data(), BuildFinishLoad(frame.data()));
    if (result == SendResult::kRefused) {
        return ReportSendFailure(env, result, "the finish command after the last block");
    }
    if (result == SendResult::kNoReply) {
        // The unit restarts with the new settings; it may do so before it answers.
        env.output.Error(
            "warning: the unit did not acknowledge the finish command; it may have "
            "restarted without answering");
    }
    return kExitOk;
}

// Names are resolved before connecting; an exact name or a group adds its settings in argument
// order, repeats included. With no names every setting in the table is shown.
int RunGet(const CommandLine& line, CtlEnvironment& env) {
    std::vector<const SettingDef*> selected;
    for (const std::string& name : line.args) {
        const std::vector<const SettingDef*> some = SelectSettings(name);
        if (some.empty()) {
            env.output.Error("unknown setting '" + name + "' (q5ctl --help lists them)");
            return kExitUsage;
        }
        selected.insert(selected.end(), some.begin(), some.end());
    }
    if (line.args.empty()) {
        for (const SettingDef& def : SettingsTable()) selected.push_back(&def);
    }
    UnitSession session;
    if (const int status = ConnectSession(session, line, env, kNoWindow); status != kExitOk) {
        return status;
    }
    // The same 15-block read as read: a value never mixes two moments of the unit.
    SettingsImage image;
    const SendResult result = session.ReadImageTrusted(image, nullptr);
    if (result != SendResult::kAcknowledged) {
        return ReportSendFailure(env, result, "a block read of the settings");
    }
    // Only a single exact name prints the bare value ("get brightness" prints "3"); a group, even
    // alone, prints name=value lines.
    const bool bare = line.args.size() == 1 && FindSetting(line.args[0]) != nullptr;
    JsonObject json;
    for (const SettingDef* def : selected) {
        const SettingValue value = ReadSettingValue(*def, image);
        if (line.json) {
            json.Raw(def->name, FormatSettingJson(*def, value));
        } else if (bare) {
            env.output.Line(FormatSettingText(*def, value));
        } else {
            env.output.Line(def->name + "=" + FormatSettingText(*def, value));
        }
    }
    // In JSON mode all values go into one object printed after the loop.
    if (line.json) env.output.Line(json.Text());
    return kExitOk;
}

// Arguments are taken in name, value pairs, and every pair is found and parsed before connecting.
// Changes are then sent in argument order, each waiting for its acknowledgement; the first failure
// stops the run and leaves the earlier changes applied.
int RunSet(const CommandLine& line, CtlEnvironment& env) {
    std::vector<ParsedSet> changes;
    for (std::size_t k = 0; k + 1 < line.args.size(); k += 2) {
        const SettingDef* def = FindSetting(line.args[k]);
        if (def == nullptr) {
            env.output.Error("unknown setting '" + line.args[k] + "' (q5ctl --help lists them)");
            return kExitUsage;
        }
        ParsedSet change{def, {}};
        std::string error;
        if (!ParseSettingValue(*def, line.args[k + 1], change.value, error)) {
            env.output.Error(error);
            return kExitUsage;
        }
        changes.push_back(std::move(change));
    }
    UnitSession session;
    if (const int status = ConnectSession(session, line, env, kNoWindow); status != kExitOk) {
        return status;
    }
    for (const ParsedSet& change : changes) {
        // A value of 0 here means "off", so the line output is lowered before the command that
        // switches feedback suppression off.
        if (change.def->lowersLineOut && change.value.number == 0) {
            if (const int status = LowerLineOut(session, env); status != kExitOk) return status;
        }
        std::array<std::uint8_t, kQueuedFrameMax> frame{};
        const int length = BuildSettingCommand(*change.def, change.value, frame.data());
        // A builder returns 0 when it refuses the value, and nothing is sent.
        if (length == 0) {
            env.output.Error("no command can carry this value of " + change.def->name);
            return kExitUsage;
        }
        const SendResult result = session.SendConfirmed(frame.data(), length);
        if (result != SendResult::kAcknowledged) {
            return ReportSendFailure(env, result,
                                     CommandLabel(frame.data()) + " for " + change.def->name);
        }
    }
    return kExitOk;
}

int RunGroup(const CommandLine& line, CtlEnvironment& env) {
    // Any first word other than "load" is taken as save, and only load accepts "default".
    const bool load = line.args[0] == "load";
    int group = 0;
    if (const int status = ParseGroupNumber(line.args[1], load, group, env); status != kExitOk) {
        return status;
    }
    UnitSession session;
    if (const int status = ConnectSession(session, line, env, kNoWindow); status != kExitOk) {
        return status;
    }
    std::array<std::uint8_t, kQueuedFrameMax> frame{};
    const int length =
        load ? BuildLoadGroup(frame.data(), group) : BuildSaveGroup(frame.data(), group);
    const SendResult result = session.SendConfirmed(frame.data(), length);
    if (result != SendResult::kAcknowledged) {
        return ReportSendFailure(env, result, CommandLabel(frame.data()));
    }
    return kExitOk;
}

}  // namespace q5::ctl
