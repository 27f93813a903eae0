// Connect results that need no unit, and the simulated unit.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e/ChannelHarness.h"
#include "engine/CommCmdAll.h"
#include "engine/WaitFor.h"
#include "support/RecordingWindow.h"

namespace q5 {
namespace {

// Every name is refused with kConnectBadInterface. One channel serves all names, so a refused name
// must not leave an interface kind set for the next one.
TEST(ChannelConnect, RefusesInterfaceStringsItDoesNotKnow) {
    const char16_t* names[] = {
        u"",     u"XYZ", u"COM0", u"COMx",  // port number not positive
        u"com3",                            // the prefix is case-sensitive
        u"tcp",  u"USB",                    // "USB" without a match record
    };
    test::RecordingWindow window;
    CCommCmdAll channel;
    std::uint8_t out[64];
    for (const char16_t* name : names) {
        EXPECT_EQ(channel.Connect(name, nullptr, out, sizeof out, window.Handle()),
                  kConnectBadInterface)
            << std::string(name, name + std::char_traits<char16_t>::length(name));
        EXPECT_EQ(channel.InterfaceKindNow(), kInterfaceNone);
    }
}

TEST(ChannelConnect, AMissingPortFailsToOpen) {
    CCommCmdAll channel;
    std::uint8_t out[64];
    // A COM prefix followed by a path is taken as a port, so the result is kConnectOpenFailed and
    // not a bad name. COM1024 is a well-formed number whose port does not open.
    EXPECT_EQ(channel.Connect(u"COM/dev/q5-no-such-port", nullptr, out, sizeof out, kNoWindow),
              kConnectOpenFailed);
    EXPECT_EQ(channel.Connect(u"COM1024", nullptr, out, sizeof out, kNoWindow), kConnectOpenFailed);
    EXPECT_EQ(channel.InterfaceKindNow(), kInterfaceNone);
}

// A new state file holds no network address: 0.0.0.0, port 0.
TEST(ChannelConnect, TheNetworkNeedsAnAddress) {
    CCommCmdAll channel;
    std::uint8_t out[64];
    EXPECT_EQ(channel.Connect(u"TCP", u"123456", out, sizeof out, kNoWindow), kConnectOpenFailed);
    EXPECT_EQ(channel.InterfaceKindNow(), kInterfaceNone);
}

TEST(ChannelConnect, TheSimulatedUnitRefusesEveryCommand) {
    test::RecordingWindow window;
    CCommCmdAll channel;
    std::uint8_t out[64];
    ASSERT_EQ(channel.Connect(u"SIM", nullptr, out, sizeof out, window.Handle()), kConnectOk);
    EXPECT_EQ(channel.InterfaceKindNow(), kInterfaceSimulated);
    EXPECT_EQ(channel.DefaultReplyTimeout(), kSimulatedReplyTimeoutMs);
    const test::Bytes volume = test::VolumeFrame(0, 1);
    std::uint8_t reply[kParsedFrameMax];
    // The simulated unit answers nothing: a synchronous send returns 0, and an asynchronous one
    // also returns 0 instead of the frame length.
    EXPECT_EQ(channel.SendFrame(volume.data(), static_cast<int>(volume.size()), reply, nullptr,
                                kWaitForever, true),
              0);
    EXPECT_EQ(channel.SendFrame(volume.data(), static_cast<int>(volume.size()), nullptr, nullptr,
                                kWaitForever, false),
              0);
    // Only the poll reaches the sender, once it has been idle, and its write fails.
    ASSERT_EQ(channel.StartPoll(100), 1);
    // The failed poll write reaches the window as kMsgChangeNotice with kWriteFailed, and no
    // kMsgNoReply for the status command follows it.
    EXPECT_TRUE(window.WaitFor(kMsgChangeNotice, kWriteFailed));
    EXPECT_EQ(window.Count(kMsgNoReply, cmd::kStatus), 0);
    // After a successful connect, Disconnect returns 1.
    EXPECT_EQ(channel.Disconnect(), 1);
}

TEST(ChannelConnect, LoginCodeIsCutByCharactersAsTheUnitExpects) {
    CCommCmdAll channel;
    struct Case {
        const char16_t* text;
        std::array<std::uint8_t, 7> code;
    };
    // The code is seven bytes, with at most six taken from the text and the last byte left 0. One
    // channel is reused for every row, so a shorter code must clear what a longer one left, as
    // "ab" after "12345678" shows.
    const Case cases[] = {
        {u"123456", {'1', '2', '3', '4', '5', '6', 0}},
        {u"12345678", {'1', '2', '3', '4', '5', '6', 0}},
        {u"ab", {'a', 'b', 0, 0, 0, 0, 0}},
        // Two characters give two bytes, even of a longer UTF-8 form.
        {u"\u5bc6\u7801", {0xE5, 0xAF, 0, 0, 0, 0, 0}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        channel.SetLoginCode(c.text);
        EXPECT_EQ(channel.LoginCode(), c.code);
    }
}

TEST(ChannelConnect, PortChoiceEndsWithTheExtraEntry) {
    CCommCmdAll channel;
    std::vector<std::string> entries;
    channel.FillPortCombo(entries, "Auto");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), "Auto");
    // rfind with position 0 tests only for a "COM" prefix; every entry before the last must be a
    // port.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) EXPECT_EQ(entries[i].rfind("COM", 0), 0u);
    // At most 51 entries: the listed ports plus the one extra entry.
    EXPECT_LE(entries.size(), 51u);
}

}  // namespace
}  // namespace q5
