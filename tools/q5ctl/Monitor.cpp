#include "tools/q5ctl/Monitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "protocol/Commands.h"
#include "tools/q5ctl/ExitCodes.h"
#include "tools/q5ctl/Json.h"
#include "tools/q5ctl/NamedSettings.h"
#include "tools/q5ctl/Operations.h"
#include "tools/q5ctl/UnitSession.h"

namespace q5::ctl {
namespace {

using Clock = std::chrono::steady_clock;

// The change poll's requests wait as long as the panel's do.
constexpr int kChangePollWaitMs = 2000;
constexpr int kReportWaitMs = 200;
// After a device removal, the unit is asked three times whether it is still there.
constexpr int kPresenceTries = 3;
constexpr int kPresenceWaitMs = 1500;

std::string StateWords(int status) {
    std::string words;
    const std::pair<int, const char*> flags[] = {
        {kStatusAlwaysOn, "always-on"}, {kStatusOpen, "open"}, {kStatusDisabled, "disabled"}};
    for (const auto& [bit, word] : flags) {
        if ((status & bit) == 0) continue;
        if (!words.empty()) words += '+';
        words += word;
    }
    return words.empty() ? "closed" : words;
}

std::string HexBytes(const std::uint8_t* bytes, int n) {
    std::string text;
    char byte[4];
    for (int k = 0; k < n; ++k) {
        std::snprintf(byte, sizeof byte, k == 0 ? "%02X" : " %02X", bytes[k]);
        text += byte;
    }
    return text;
}

// The microphone whose whole record the block is, or -1: the unit reports a copy of one
// microphone's settings to the others this way.
int WholeRecordOf(int offset, int count) {
    if (count != static_cast<int>(kMicRecordSize)) return -1;
    for (int j = 0; j < kMicCount; ++j) {
        if (offset == static_cast<int>(MicRecordOffset(j))) return j;
    }
    return -1;
}

bool Overlaps(const SettingDef& def, int offset, int count) {
    const int start = static_cast<int>(def.offset);
    const int end = start + static_cast<int>(def.size);
    return start < offset + count && offset < end;
}

void Drain(int fd) {
    std::uint64_t counter = 0;
    while (::read(fd, &counter, sizeof counter) < 0 && errno == EINTR) {
    }
}

}  // namespace

Monitor::Monitor(CtlOutput& output, bool json) : output_(output), json_(json) {
    statuses_.fill(-1);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ >= 0) handle_ = RegisterWindow(this);
}

Monitor::~Monitor() {
    // No delivery runs once this returns, so the descriptor can go.
    if (handle_ != kNoWindow) UnregisterWindow(handle_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void Monitor::OnPostedMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({msg, wParam});
    }
    const std::uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

std::deque<Monitor::Message> Monitor::TakeMessages() {
    std::lock_guard lock(mutex_);
    std::deque<Message> batch;
    batch.swap(messages_);
    return batch;
}

int Monitor::Run(UnitSession& session, int stopFd) {
    const SendResult read = session.ReadImageTrusted(image_, nullptr);
    if (read != SendResult::kAcknowledged) {
        output_.Error(read == SendResult::kRefused ? "the unit refused a block read of the settings"
                      : read == SendResult::kLate
                          ? "the unit answered the block reads of the settings too late to be "
                            "trusted, three times"
                          : "no reply from the unit to a block read of the settings");
        return read == SendResult::kRefused ? kExitRefused : kExitNoReply;
    }
    // A first report at once, then the channel's poll while nothing else is sent.
    std::uint8_t frame[kQueuedFrameMax];
    session.Post(frame, BuildStatusPoll(frame));
    session.Channel().StartPoll(kPollPeriodMs);
    lastReport_ = Clock::now();

    for (;;) {
        int timeoutMs = -1;
        if (!silenceWarned_) {
            const auto left = lastReport_ + kMonitorSilenceWarning - Clock::now();
            timeoutMs = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1));
        }
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            output_.Error("waiting for the unit failed");
            return kExitSystem;
        }
        if (fds[0].revents != 0) return kExitOk;
        if (fds[1].revents != 0) {
            Drain(wakeFd_);
            if (const int status = Handle(session, TakeMessages()); status != kExitOk) {
                return status;
            }
        }
        if (!silenceWarned_ && Clock::now() - lastReport_ >= kMonitorSilenceWarning) {
            silenceWarned_ = true;
            output_.Error("warning: no status report from the unit for " +
                          std::to_string(kMonitorSilenceWarning.count() / 1000) + " s");
        }
    }
}

int Monitor::Handle(UnitSession& session, const std::deque<Message>& batch) {
    bool changes = false;
    for (const Message& m : batch) {
        if (m.msg == kMsgReportReady) {
            OnReport(session);
        } else if (m.msg == kMsgChangeNotice && m.wParam == kWriteFailed) {
            output_.Error("writing to the unit failed: the link is lost");
            return kExitNoReply;
        } else if (m.msg == kMsgChangeNotice) {
            changes = true;
        } else if (m.msg == kMsgDeviceChange && m.wParam == kDeviceRemoveComplete) {
            if (!UnitAnswers(session)) {
                output_.Error("the unit was removed");
                return kExitNoReply;
            }
        }
    }
    // One change poll answers every notice of the batch: it reads the whole change list.
    if (changes) RunChangePoll(session);
    return kExitOk;
}

void Monitor::OnReport(UnitSession& session) {
    std::uint8_t report[kParsedFrameMax] = {};
    const int size =
        session.Channel().TakeReport(report, static_cast<int>(sizeof report), kReportWaitMs);
    if (size < 2 || report[1] != cmd::kStatus) return;
    lastReport_ = Clock::now();
    silenceWarned_ = false;
    for (int mic = 0; mic < kMicCount; ++mic) {
        const int status = ReportMicStatus(report, size, mic);
        if (status < 0) break;
        if (status != statuses_[static_cast<std::size_t>(mic)]) {
            statuses_[static_cast<std::size_t>(mic)] = status;
            ShowStatus(mic, status);
        }
    }
}

void Monitor::RunChangePoll(UnitSession& session) {
    std::uint8_t frame[kQueuedFrameMax];
    std::uint8_t reply[kParsedFrameMax] = {};
    const auto asked = Clock::now();
    const int size = session.Request(frame, BuildReadChangeList(frame), reply, kChangePollWaitMs);
    // The unit forgets the entries it has listed. When the channel had to ask again (the first
    // answer was lost, e.g. behind an unsolicited frame on a serial line) or got no answer, the
    // entries may be gone: read everything instead.
    bool lost = size == 0 || Clock::now() - asked >= session.ReplyTimeout(cmd::kReadChangeList);
    const std::vector<ChangedBlock> blocks =
        size > 6 ? DecodeChangeList(reply, size) : std::vector<ChangedBlock>{};
    for (const ChangedBlock& block : blocks) {
        std::uint8_t readReply[kParsedFrameMax] = {};
        const int got = session.Request(frame, BuildReadBlock(frame, block.offset, block.count),
                                        readReply, kChangePollWaitMs);
        std::uint8_t data[kParsedFrameMax] = {};
        if (!ExtractReadReply(readReply, got, block.count, data)) {
            lost = true;
            continue;
        }
        const SettingsImage before = image_;
        image_.Store(static_cast<std::size_t>(block.offset), data,
                     static_cast<std::size_t>(block.count));
        if (const int source = WholeRecordOf(block.offset, block.count); source >= 0) {
            // The others take the source's delay, levels, power, mode and priority; names and
            // the unit's own flag byte stay, as they stay in the unit.
            const std::uint8_t* from = image_.MicRecord(source);
            for (int j = 0; j < kMicCount; ++j) {
                if (j == source) continue;
                std::copy(from + rec::kDelay, from + rec::kFlag, image_.MicRecord(j) + rec::kDelay);
            }
            ShowCopy(source);
        } else {
            ShowChange(block.offset, block.count, before);
        }
    }
    if (lost) Resync(session);
    // A fresh status report follows, as after the panel's change poll.
    session.Post(frame, BuildStatusPoll(frame));
}

void Monitor::Resync(UnitSession& session) {
    SettingsImage fresh;
    const SendResult read = session.ReadImageTrusted(fresh, nullptr);
    // A new connection may have been made; its poll has to be started again.
    session.Channel().StartPoll(kPollPeriodMs);
    if (read != SendResult::kAcknowledged) {
        output_.Error("warning: changes made on the unit may have been missed");
        return;
    }
    const SettingsImage before = image_;
    image_ = fresh;
    for (const SettingDef& def : SettingsTable()) {
        const std::size_t end = def.offset + def.size;
        if (!std::equal(before.data() + def.offset, before.data() + end,
                        fresh.data() + def.offset)) {
            ShowChange(static_cast<int>(def.offset), static_cast<int>(def.size), before);
        }
    }
}

void Monitor::ShowChange(int offset, int count, const SettingsImage& before) {
    // A 16-bit field is listed by its low byte and read as two, so the block may also cover a
    // neighbour that did not change: show what changed, and always the field the entry names.
    std::string text;
    JsonObject settings;
    bool any = false;
    for (const SettingDef& def : SettingsTable()) {
        if (!Overlaps(def, offset, count)) continue;
        const SettingValue now = ReadSettingValue(def, image_);
        const SettingValue was = ReadSettingValue(def, before);
        const bool named = static_cast<int>(def.offset) == offset;
        if (!named && now.number == was.number && now.bytes == was.bytes) continue;
        text += " " + def.name + "=" + FormatSettingText(def, now);
        settings.Raw(def.name, FormatSettingJson(def, now));
        any = true;
    }
    const std::string bytes = HexBytes(image_.data() + offset, count);
    if (json_) {
        output_.Line(JsonObject()
                         .Str("event", "change")
                         .Int("offset", offset)
                         .Int("count", count)
                         .Raw("settings", settings.Text())
                         .Str("bytes", bytes)
                         .Text());
    } else if (any) {
        output_.Line("change" + text);
    } else {
        output_.Line("change offset=" + std::to_string(offset) + " count=" + std::to_string(count) +
                     " bytes=" + bytes);
    }
}

void Monitor::ShowCopy(int mic) {
    if (json_) {
        output_.Line(JsonObject().Str("event", "copy").Int("mic", mic + 1).Text());
    } else {
        output_.Line("copy mic" + std::to_string(mic + 1) + " to the others");
    }
}

void Monitor::ShowStatus(int mic, int status) {
    const bool power = (status & kStatusPower) != 0;
    if (json_) {
        output_.Line(JsonObject()
                         .Str("event", "status")
                         .Int("mic", mic + 1)
                         .Str("state", StateWords(status))
                         .Bool("power", power)
                         .Int("status", status)
                         .Text());
    } else {
        output_.Line("status mic" + std::to_string(mic + 1) + " " + StateWords(status) +
                     (power ? " power=on" : " power=off"));
    }
}

bool Monitor::UnitAnswers(UnitSession& session) {
    std::uint8_t frame[kQueuedFrameMax];
    const int length = BuildIdentify(frame);
    for (int attempt = 0; attempt < kPresenceTries; ++attempt) {
        std::uint8_t reply[kParsedFrameMax] = {};
        const int size = session.Request(frame, length, reply, kPresenceWaitMs);
        if (size > 4 && reply[1] == cmd::kIdentify) return true;
    }
    return false;
}

int RunMonitor(const CommandLine& line, CtlEnvironment& env) {
    // Before the channel's threads exist, so that they inherit what the program did to the
    // signals.
    const int stopFd = env.stopDescriptor ? env.stopDescriptor() : -1;
    if (stopFd < 0) {
        env.output.Error("cannot watch for the interrupt that ends monitor");
        return kExitSystem;
    }
    Monitor monitor(env.output, line.json);
    if (!monitor.Ready()) {
        env.output.Error("cannot set up the wake-up of monitor");
        return kExitSystem;
    }
    UnitSession session;
    if (const int status = ConnectSession(session, line, env, monitor.Handle());
        status != kExitOk) {
        return status;
    }
    return monitor.Run(session, stopFd);
}

}  // namespace q5::ctl
