/*
 * Turns q5ctl's argument vector into a CommandLine and builds its --help text. ParseCommandLine
 * walks argv once, sorting each entry into a global option or a word. After the walk, the first
 * word becomes the command and the rest its arguments, which CheckArity then counts. Values are
 * checked only where the option's own parser checks them (the link); setting names and numbers are
 * left to the commands.
 */
#include "tools/q5ctl/CommandLine.h"

#include <string_view>

#include "tools/q5ctl/ExitCodes.h"
#include "tools/q5ctl/NamedSettings.h"

namespace q5::ctl {
namespace {

// Options that take a value, in both spellings: "--link usb" and "--link=usb".
bool TakeValue(const std::vector<std::string>& argv, std::size_t& i, std::string_view option,
               std::string& value, bool& matched, std::string& error) {
    // Returns false only when the bare option is the last entry, so it has no value. True with
    // matched still false means arg is some other option. "--linkx" does not match, because the
    // next character must be '='; "--link=" matches with an empty value.
    const std::string& arg = argv[i];
    matched = false;
    if (arg == option) {
        matched = true;
        if (i + 1 >= argv.size()) {
            error = std::string(option) + " needs a value";
            return false;
        }
        // The pre-increment consumes the value, so the caller's loop continues after it.
        value = argv[++i];
        return true;
    }
    if (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0 &&
        arg[option.size()] == '=') {
        matched = true;
        value = arg.substr(option.size() + 1);
    }
    return true;
}

// n counts the words after the command. get accepts any number, including none. For set, "set a 1
// b" (n=3) fails the even check. For group, only the verb is checked here, not N.
bool CheckArity(CommandLine& line, std::string& error) {
    const std::size_t n = line.args.size();
    const std::string& c = line.command;
    if (c == "info" || c == "monitor") {
        if (n == 0) return true;
        error = c + " takes no arguments";
    } else if (c == "read" || c == "write") {
        if (n == 1) return true;
        error = c + " takes one file name";
    } else if (c == "get") {
        return true;
    } else if (c == "set") {
        if (n >= 2 && n % 2 == 0) return true;
        error = "set takes pairs of NAME VALUE";
    } else if (c == "group") {
        if (n == 2 && (line.args[0] == "save" || line.args[0] == "load")) return true;
        error = "group takes save N or load N|default";
    } else {
        error = "unknown command '" + c + "'";
    }
    return false;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& argv, CommandLine& line, std::string& error) {
    // The line is reset so nothing from an earlier parse survives a failure part way through.
    line = {};
    bool optionsEnded = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // Options and words may be interleaved: "get --json mic3" yields json=true and the words
        // get and mic3. A lone "-" or an empty string is a word. A value such as "-3" is taken for
        // an option unless it follows "--".
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            line.help = true;
            continue;
        }
        if (arg == "--version") {
            line.version = true;
            continue;
        }
        if (arg == "--json") {
            line.json = true;
            continue;
        }
        // This check is tested before the generic value options, so both spellings of the password
        // option are refused with the reason instead of "unknown option".
        if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            error =
                "the login code is not taken from the command line (every user can read it "
                "there); set Q5_PASSWORD or type it at the prompt";
            return false;
        }
        std::string value;
        bool matched = false;
        if (!TakeValue(argv, i, "--link", value, matched, error)) return false;
        if (matched) {
            if (!ParseLinkTarget(value, line.link, error)) return false;
            continue;
        }
        if (!TakeValue(argv, i, "--code-page", value, matched, error)) return false;
        if (matched) {
            if (value.empty()) {
                error = "--code-page needs a name such as GBK";
                return false;
            }
            line.codePage = value;
            continue;
        }
        error = "unknown option '" + arg + "'";
        return false;
    }
    // Help or version skips the command checks, so "q5ctl --help bogus" still succeeds.
    if (line.help || line.version) return true;
    if (words.empty()) {
        error = "no command given";
        return false;
    }
    line.command = words.front();
    line.args.assign(words.begin() + 1, words.end());
    return CheckArity(line, error);
}

std::string UsageText() {
    std::string text =
        "Usage: q5ctl [--link LINK] [--json] [--code-page NAME] COMMAND [ARGUMENT...]\n"
        "\n"
        "Reads, saves, restores and changes the settings of the conference mixer, and watches\n"
        "its microphones, from scripts.\n"
        "\n"
        "Commands:\n"
        "  info                   connect; print the unit's identify reply and microphone count\n"
        "  read FILE              save the unit's whole configuration in FILE (473 bytes)\n"
        "  write FILE             check FILE, then write it into the unit (the unit restarts)\n"
        "  get [NAME...]          print settings: all, or the named ones or groups (mic3, cs);\n"
        "                         one exact NAME prints the bare value, else NAME=VALUE lines\n"
        "  set NAME VALUE...      change settings, sending what the panel's control sends\n"
        "  monitor                print microphone statuses and changes made on the unit, one\n"
        "                         line each, until interrupted (Ctrl-C)\n"
        "  group save N           store the unit's settings as group N (1..8)\n"
        "  group load N|default   recall group N or the factory settings (the unit restarts)\n"
        "\n"
        "Options:\n"
        "  --link LINK            usb (default), udp:HOST:PORT, serial:COMn or serial:PATH\n"
        "  --json                 JSON: one object (get, info), JSON lines (monitor)\n"
        "  --code-page NAME       code page of microphone names (default GBK)\n"
        "  -h, --help             this text\n"
        "  --version              the version\n"
        "\n"
        "The login code (USB and UDP links) comes from the environment variable Q5_PASSWORD,\n"
        "else it is asked on the terminal. It is never taken from the command line.\n"
        "\n";
    // The settings list and the exit status table follow the fixed text; ExitStatusHelp supplies
    // the same table that ExitCodes.cpp holds.
    text += SettingsHelp();
    text += "\n";
    text += ExitStatusHelp();
    return text;
}

}  // namespace q5::ctl
