/*
 * Turns the emulator's command line into EmuOptions and loads a settings image from a file. It
 * starts from the login code in the environment, then walks the arguments in order, with later
 * options overriding earlier ones. It returns at the first bad argument, with ok false and a
 * message naming the option, then checks rules that span several options. LoadUnitSettingsFile
 * copies a file into the image only after CheckSettingsFile accepts it. EmuUsage is the help text,
 * and it gives the defaults the options are described with.
 */
#include "tools/emu/EmuOptions.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace q5::emu {

namespace {

bool ParseInt(const std::string& text, int lo, int hi, int& out) {
    int v = 0;
    // from_chars rejects leading spaces and a leading '+', and the end check rejects trailing
    // text. Example: "9000x" fails, and so does "70000" against hi = 65535. An empty text gives an
    // error code and fails.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ParseProbability(const std::string& text, double& out) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The empty check is needed because strtod on "" leaves end at the start, which would pass the
    // end check with 0. The negated range test also rejects NaN, since every comparison with NaN
    // is false; "1.5" and "-0.1" fail too.
    if (text.empty() || end != text.c_str() + text.size() || !(v >= 0.0 && v <= 1.0)) {
        return false;
    }
    out = v;
    return true;
}

// "[ADDRESS:]PORT"
bool ParseEndpoint(const std::string& text, std::string& address, int& port) {
    std::string portText = text;
    auto colon = text.rfind(':');
    if (colon != std::string::npos) {
        address = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (address.empty()) return false;
    }
    return ParseInt(portText, 0, 65535, port);
}

bool ParseOnOff(const std::string& text, bool& out) {
    if (text == "on") {
        out = true;
    } else if (text == "off") {
        out = false;
    } else {
        return false;
    }
    return true;
}

}  // namespace

ParseResult ParseEmuOptions(const std::vector<std::string>& args,
                            const std::function<const char*(const char*)>& getenv) {
    ParseResult r;
    EmuOptions& o = r.options;
    if (getenv) {
        // The variable is read before the arguments, so a --login-code option overrides it.
        if (const char* code = getenv(kLoginCodeEnv)) o.loginCode = code;
    }
    // Marks the result as failed and returns a copy of it, so every error path is a single return
    // statement.
    auto fail = [&r](std::string message) {
        r.ok = false;
        r.error = std::move(message);
        return r;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        // An inline value counts as already taken, even if empty. Otherwise the next argument is
        // consumed whatever it looks like, so "--login-code --trace" takes "--trace" as the code.
        // At the end of the list it reports failure.
        auto takeValue = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        auto bad = [&](const char* what) { return fail(name + ": " + what); };

        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--udp") {
            if (!takeValue() || !ParseEndpoint(value, o.udpAddress, o.udpPort)) {
                return bad("expects [ADDRESS:]PORT");
            }
            // The UDP link is switched on only after the endpoint has parsed, so a failed --udp
            // never leaves udp set.
            o.udp = true;
        } else if (name == "--pty") {
            o.pty = true;
        } else if (name == "--pty-link") {
            if (!takeValue() || value.empty()) return bad("expects a path");
            o.ptyLink = value;
            // Giving a link path implies the pseudo-terminal link, with no separate --pty needed.
            o.pty = true;
        } else if (name == "--baud") {
            if (!takeValue() || !ParseInt(value, 50, 4000000, o.baud)) {
                return bad("expects a speed in baud");
            }
        } else if (name == "--pace") {
            if (!takeValue() || !ParseOnOff(value, o.pace)) return bad("expects on or off");
        } else if (name == "--login-code") {
            if (!takeValue()) return bad("expects a code");
            o.loginCode = value;
        } else if (name == "--load") {
            if (!takeValue() || value.empty()) return bad("expects a .q5dat file");
            o.loadFile = value;
        } else if (name == "--notice") {
            if (!takeValue()) return bad("expects frame, trailer or both");
            if (value == "frame") {
                o.notice = NoticeMode::kFrame;
            } else if (value == "trailer") {
                o.notice = NoticeMode::kTrailer;
            } else if (value == "both") {
                o.notice = NoticeMode::kBoth;
            } else {
                return bad("expects frame, trailer or both");
            }
        } else if (name == "--report-every") {
            if (!takeValue() || !ParseInt(value, 0, 3600000, o.reportEveryMs)) {
                return bad("expects milliseconds");
            }
        } else if (name == "--reset-quiet") {
            if (!takeValue() || !ParseInt(value, 0, 60000, o.resetQuietMs)) {
                return bad("expects milliseconds");
            }
        } else if (name == "--activity") {
            o.activity = true;
        } else if (name == "--activity-period") {
            if (!takeValue() || !ParseInt(value, 10, 3600000, o.activityPeriodMs)) {
                return bad("expects milliseconds (10 or more)");
            }
            // A period implies --activity, like --pty-link implies --pty.
            o.activity = true;
        } else if (name == "--seed") {
            int seed = 0;
            if (!takeValue() || !ParseInt(value, 0, 2147483647, seed)) {
                return bad("expects a number");
            }
            // The upper bound is INT_MAX because ParseInt reads an int. The value is then stored
            // as unsigned 32-bit.
            o.seed = static_cast<std::uint32_t>(seed);
        } else if (name == "--drop" || name == "--delay" || name == "--wrong-code" ||
                   name == "--garbage" || name == "--split") {
            double p = 0;
            if (!takeValue() || !ParseProbability(value, p)) {
                return bad("expects a probability 0..1");
            }
            // The five probability options share one parser and one check. The name then picks the
            // field to set.
            if (name == "--drop") o.faults.drop = p;
            if (name == "--delay") o.faults.delay = p;
            if (name == "--wrong-code") o.faults.wrongCode = p;
            if (name == "--garbage") o.faults.garbage = p;
            if (name == "--split") o.faults.split = p;
        } else if (name == "--delay-ms") {
            if (!takeValue() || !ParseInt(value, 0, 60000, o.faults.delayMs)) {
                return bad("expects milliseconds");
            }
        } else if (name == "--silent-after") {
            if (!takeValue() || !ParseInt(value, 0, 2147483647, o.faults.silentAfter)) {
                return bad("expects a frame count");
            }
        } else if (name == "--vanish-after") {
            if (!takeValue() || !ParseInt(value, 0, 2147483647, o.faults.vanishAfter)) {
                return bad("expects a frame count");
            }
        } else if (name == "--trace") {
            o.trace = true;
        } else {
            return fail("unknown option " + name);
        }
        // This check runs after the option's branch, so its flag may already be set, but the whole
        // result is returned as failed. Example: "--trace=1".
        if (inlineValue &&
            (name == "--pty" || name == "--activity" || name == "--trace" || name == "--help")) {
            return bad("takes no value");
        }
    }
    // Size is counted in bytes, and it is checked after all arguments, so the limit applies to
    // whichever code won, from the environment or from an option.
    if (o.loginCode.size() > 6) return fail("the login code is longer than 6 bytes");
    // --help alone needs no link, so the caller can show the usage without serving anything.
    if (!o.help && !o.udp && !o.pty) return fail("nothing to serve: give --udp and/or --pty");
    return r;
}

std::string EmuUsage() {
    return R"(Usage: q5unit-emu [OPTIONS]

An emulated eight-microphone conference mixer ("the unit"). It answers the panel's protocol
over UDP and/or a serial pseudo-terminal, from a 473-byte parameter memory.

Links (at least one; both may run at once):
  --udp [ADDRESS:]PORT    serve UDP on ADDRESS (default 127.0.0.1), answering the sender of
                          each datagram; PORT 0 picks a free port. Prints "udp ADDRESS:PORT".
  --pty                   open a pseudo-terminal as the unit's serial line and print
                          "pty PATH"; open PATH as a serial port (no login on serial).
  --pty-link PATH         also make PATH a symbolic link to the terminal (implies --pty);
                          an old symbolic link there is replaced, any other file is kept
                          and the emulator does not start.
  --baud N                line speed used for pacing (default 38400; 8N1 = 10 bits a byte,
                          about 260 us at 38400).
  --pace on|off           send pty output one byte at a time at the line speed (default on).

The unit:
  --login-code CODE       the code a network client must log in with, up to 6 bytes
                          (default 123456). Prefer the environment variable
                          Q5_EMU_LOGIN_CODE, which keeps the code off the process list;
                          the option wins over the variable.
  --load FILE.q5dat       start from a settings file (exactly 473 bytes ending in the
                          validity mark) instead of the default settings.
  --notice frame|trailer|both
                          how changes made on the unit are announced: a 0x80 frame, bit 7 of
                          the status reports' trailer, or both (default both).
  --report-every MS       also send a status report every MS ms without being asked
                          (default 0: only in answer to polls).
  --reset-quiet MS        after a reset (finish-load 0x11, group recall 0x54) ignore every
                          frame for MS ms, as a restarting unit would (default 0).

Front panel:
  --activity              simulate people at the unit: microphones asking to speak and
                          stopping under the speaking rules, settings changed on the unit.
  --activity-period MS    mean time between two such actions (default 1500; implies
                          --activity).
  --seed N                seed of the activity and of the faults (default 1); the same seed
                          gives the same sequence of decisions.

Faults (probabilities from 0 to 1, drawn per reply; unsolicited frames are not affected):
  --drop P                do not send the reply.
  --delay P               send the reply late, by --delay-ms (default 300); later frames wait
                          behind it as on a real line.
  --delay-ms MS           the delay of a delayed reply.
  --wrong-code P          send the reply with another command code.
  --garbage P             write 1..8 noise bytes (never 0xAA) before the reply.
  --split P               send the reply in two writes (two datagrams over UDP).
  --silent-after N        stop answering after N frames received: frames are read and
                          ignored, nothing is sent any more.
  --vanish-after N        close the link when frame N + 1 arrives, as an unplugged unit.

Output:
  --trace                 print one line per frame to standard error: time, link, direction
                          (<- received, -> sent, x withheld), command name, bytes and what a
                          fault did. The login code in login frames is shown as **.
  --help                  show this text.

Groups: eight stored images, numbered 1..8 and starting as the default settings; 0x55 saves
the memory into one, 0x54 recalls one, and 0x54 with group 0xFF recalls the default settings.
A recall, like 0x11, ends in a reset: every network client must log in again.

SIGINT or SIGTERM stops the emulator cleanly. Exit status: 0 after a clean stop, 1 when a
link cannot be opened or the settings file is refused, 2 for a bad command line.
)";
}

bool LoadUnitSettingsFile(const std::string& path, SettingsImage& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // One byte more than an image tells a long file from an exact one.
    std::vector<std::uint8_t> data(kImageSize + 1);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // gcount is what was actually read. A short file leaves fewer bytes, and CheckSettingsFile
    // sees that length.
    data.resize(static_cast<std::size_t>(in.gcount()));
    const int check = CheckSettingsFile(data.data(), data.size());
    if (check == kSettingsFileWrongSize) {
        error = path + " is not a settings file: it must hold exactly 473 bytes";
        return false;
    }
    // Any other non-OK result is reported as a missing validity mark.
    if (check != kSettingsFileOk) {
        error = path + " is not a settings file: its validity mark is missing";
        return false;
    }
    // The image is written only after every check has passed, so a refused file leaves it
    // untouched.
    std::copy_n(data.begin(), kImageSize, image.bytes.begin());
    return true;
}

}  // namespace q5::emu
