// q5ctl's command line, links and setting values: what is refused before anything is sent.
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "tools/q5ctl/CommandLine.h"
#include "tools/q5ctl/ExitCodes.h"
#include "tools/q5ctl/NamedSettings.h"

namespace q5::ctl {
namespace {

// Each case pairs an argv with the command, arguments and json flag that ParseCommandLine must
// produce. --json is taken before or after the command, and --link=usb is used up as an option, so
// it never appears among the args.
TEST(CtlCommandLineTest, AcceptsWhatScriptsWrite) {
    struct Case {
        std::vector<std::string> argv;
        std::string command;
        std::vector<std::string> args;
        bool json;
    };
    const Case cases[] = {
        {{"info"}, "info", {}, false},
        {{"--json", "get"}, "get", {}, true},
        {{"get", "mic3", "--json"}, "get", {"mic3"}, true},
        {{"--link=usb", "set", "mic1.volume", "3"}, "set", {"mic1.volume", "3"}, false},
        // After "--" a value may begin with a dash.
        {{"set", "--", "mic1.name", "-x-"}, "set", {"mic1.name", "-x-"}, false},
        {{"group", "load", "default"}, "group", {"load", "default"}, false},
    };
    for (const Case& c : cases) {
        CommandLine line;
        std::string error;
        // ASSERT stops at the first argv that fails to parse. The message names that argv's first
        // word and the parser's reason.
        ASSERT_TRUE(ParseCommandLine(c.argv, line, error)) << c.argv[0] << ": " << error;
        EXPECT_EQ(line.command, c.command);
        EXPECT_EQ(line.args, c.args);
        EXPECT_EQ(line.json, c.json);
    }
}

// Each argv must be refused with a non-empty reason: no command, an unknown command, the wrong
// number of arguments for info, read, write, set or group, an unknown group action, --link without
// a value or with an unknown kind, an unknown option, and --password in both its spaced and '='
// forms.
TEST(CtlCommandLineTest, RefusesBadUsageWithAReason) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"info", "extra"},
        {"read"},
        {"write", "a", "b"},
        {"set", "mic1.volume"},
        {"set", "mic1.volume", "3", "mic2.volume"},
        {"group", "save"},
        {"group", "swap", "1"},
        {"--link"},
        {"--link", "bluetooth", "info"},
        {"--bogus", "info"},
        // The login code never comes from the command line.
        {"--password", "123456", "info"},
        {"--password=123456", "info"},
    };
    for (const auto& argv : bad) {
        CommandLine line;
        std::string error;
        // The first case is an empty argv, so argv[0] is read only when there is one.
        EXPECT_FALSE(ParseCommandLine(argv, line, error)) << (argv.empty() ? "" : argv[0]);
        EXPECT_FALSE(error.empty());
    }
}

// udp links report "TCP" as their interface, and serial links report "COM" followed by the given
// text, so a path gives "COM/dev/pts/4". Describe shows the host resolved, turning localhost into
// 127.0.0.1.
TEST(CtlLinkTest, NamesEveryKindOfLink) {
    struct Case {
        const char* text;
        std::u16string interfaceName;
        std::string described;
    };
    const Case cases[] = {
        {"usb", u"USB", "usb"},
        {"udp:127.0.0.1:9750", u"TCP", "udp:127.0.0.1:9750"},
        {"udp:localhost:1", u"TCP", "udp:127.0.0.1:1"},
        {"serial:COM3", u"COM3", "serial:COM3"},
        {"serial:/dev/pts/4", u"COM/dev/pts/4", "serial:/dev/pts/4"},
    };
    for (const Case& c : cases) {
        LinkTarget link;
        std::string error;
        ASSERT_TRUE(ParseLinkTarget(c.text, link, error)) << c.text << ": " << error;
        EXPECT_EQ(link.InterfaceName(), c.interfaceName) << c.text;
        EXPECT_EQ(link.Describe(), c.described);
        // Every kind except serial needs a login code.
        EXPECT_EQ(link.NeedsLoginCode(), link.kind != LinkTarget::Kind::kSerial);
    }
    // A relative path becomes absolute: the channel opens devices by absolute path only.
    LinkTarget link;
    std::string error;
    ASSERT_TRUE(ParseLinkTarget("serial:line", link, error));
    EXPECT_EQ(link.serial.front(), '/');

    // Refused: a missing port, ports 0 and 65536 (outside 1..65535), an empty host, COM0 and a
    // non-numeric COM, an empty serial path, the upper-case kind "USB" and the unknown kind tcp.
    for (const char* bad : {"udp:127.0.0.1", "udp:127.0.0.1:0", "udp:127.0.0.1:65536", "udp::9750",
                            "serial:COM0", "serial:COMx", "serial:", "USB", "tcp:x:1"}) {
        EXPECT_FALSE(ParseLinkTarget(bad, link, error)) << bad;
    }
}

// Each case gives a setting, its text and whether it is accepted. The error must be empty exactly
// when the value is accepted. Numbers take no sign and no trailing characters, so "+5" and "5x"
// fail. Enumerations match exact lower-case words only.
TEST(CtlSettingsTest, ValuesOutsideTheirRangeAreRefused) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
    };
    // In the cs.0 cases, hex digits pair up regardless of spaces: "0 A1B" reads as 0A 1B. An odd
    // digit count, as in "0A1", is refused, and so is a seventeenth byte.
    const Case cases[] = {
        {"mic1.volume", "63", true},
        {"mic1.volume", "64", false},
        {"mic1.volume", "-1", false},
        {"mic1.volume", "+5", false},
        {"mic1.volume", "5x", false},
        {"mic1.volume", "", false},
        {"mic8.delay", "999", true},
        {"mic8.delay", "1000", false},
        {"mic2.priority", "9", false},
        {"speakers", "0", false},
        {"speakers", "8", true},
        // The sliders reach 63, but the unit keeps its levels within 0..62.
        {"line-out", "63", false},
        {"line-out", "62", true},
        {"brightness", "6", false},
        {"backlight", "5", false},
        {"language", "2", false},
        {"cs.continue-time", "0", false},
        {"cs.continue-time", "256", false},
        {"cs.continue-time", "255", true},
        {"cs.baud", "7", false},
        {"mic4.mode", "always-on", true},
        {"mic4.mode", "open", false},
        {"order", "lifo", true},
        {"order", "LIFO", false},
        {"limit", "yes", true},
        {"limit", "maybe", false},
        {"cs.0", "0a 1B", true},
        {"cs.0", "0 A1B", true},
        {"cs.0", "0A1", false},
        {"cs.0", "0G", false},
        {"cs.0", "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", true},
        {"cs.0", "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", false},
    };
    for (const Case& c : cases) {
        const SettingDef* def = FindSetting(c.name);
        ASSERT_NE(def, nullptr) << c.name;
        SettingValue value;
        std::string error;
        // The message names the failing setting and text, so one bad case does not hide the
        // others.
        EXPECT_EQ(ParseSettingValue(*def, c.text, value, error), c.ok) << c.name << " " << c.text;
        EXPECT_EQ(error.empty(), c.ok) << c.name << " " << c.text;
    }
}

// SetUnitCodePage("GBK") sets the code page ParseSettingValue uses to encode names. The limit is
// counted in encoded bytes, not characters.
TEST(CtlSettingsTest, NamesMustFitTwelveBytesOfTheCodePage) {
    ASSERT_TRUE(SetUnitCodePage("GBK"));
    const SettingDef* def = FindSetting("mic3.name");
    ASSERT_NE(def, nullptr);
    SettingValue value;
    std::string error;
    // Six Chinese characters are twelve GBK bytes; a seventh would be cut in half or dropped.
    EXPECT_TRUE(ParseSettingValue(*def, "主席台发言人", value, error)) << error;
    EXPECT_EQ(value.bytes.size(), 12u);
    EXPECT_FALSE(ParseSettingValue(*def, "主席台发言人甲", value, error));
    // Thirteen ASCII characters are thirteen bytes, one over the limit. A tab is refused even
    // though it fits.
    EXPECT_FALSE(ParseSettingValue(*def, "ABCDEFGHIJKLM", value, error));
    EXPECT_FALSE(ParseSettingValue(*def, "tab\there", value, error));
    // A character GBK cannot write would arrive as '?'.
    EXPECT_FALSE(ParseSettingValue(*def, "🎤", value, error));
    // An empty name is the microphone's default name, as in the panel.
    ASSERT_TRUE(ParseSettingValue(*def, "", value, error));
    // value holds the result of the empty-name parse just before.
    EXPECT_EQ(FormatSettingText(*def, value), "MIC3");
}

// Only a whole group name or a full setting name selects anything: "mic3" selects 7 settings, "cs"
// 16, and "mic3.volume" just itself. "mic9" lies past mic8, and the bare prefix "mic" and ""
// select nothing.
TEST(CtlSettingsTest, GroupsSelectTheirSettings) {
    EXPECT_EQ(SelectSettings("mic3").size(), 7u);
    EXPECT_EQ(SelectSettings("cs").size(), 7u + 9u);
    EXPECT_EQ(SelectSettings("mic3.volume").size(), 1u);
    EXPECT_TRUE(SelectSettings("mic9").empty());
    EXPECT_TRUE(SelectSettings("mic").empty());
    EXPECT_TRUE(SelectSettings("").empty());
}

// Traced values: 30 drops by 12 to 18. 13, 12 and 7 all stop at the floor of 1. Only 0 stays 0.
TEST(CtlSettingsTest, FeedbackOffLowersTheLineOutputLikeThePanel) {
    EXPECT_EQ(LoweredLineOut(30), 18);
    EXPECT_EQ(LoweredLineOut(13), 1);
    EXPECT_EQ(LoweredLineOut(12), 1);
    EXPECT_EQ(LoweredLineOut(7), 1);
    EXPECT_EQ(LoweredLineOut(0), 0);
}

TEST(CtlExitCodesTest, EachConnectResultHasItsOwnStatus) {
    // Connect results -1..-6 map to 10 - r, so -3 gives 13, the status CtlProgramTest expects for
    // a refused login code. Any other result, shown with -7, gives kExitSystem.
    for (int r = -1; r >= -6; --r) EXPECT_EQ(ExitCodeForConnect(r), 10 - r);
    EXPECT_EQ(ExitCodeForConnect(-7), kExitSystem);
}

}  // namespace
}  // namespace q5::ctl
