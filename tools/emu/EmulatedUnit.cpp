/*
 * Implements the emulated unit's answer to every command. HandleFrame checks the frame's shape and
 * the post-reset quiet window. Dispatch then answers identify and login to anyone, refuses or
 * ignores other commands from a network session whose login is stale, serves polls, reads and
 * change-list reads, and passes everything else to HandleSetting. An accepted setting may then
 * trigger floor enforcement, a copy announcement, a group recall or a reset. Public methods take
 * mutex_; the *Locked helpers expect it held. Listeners are called under listenersMutex_ only
 * after mutex_ is released.
 */
#include "tools/emu/EmulatedUnit.h"

#include <algorithm>

#include "protocol/Commands.h"
#include "protocol/Frame.h"

namespace q5::emu {

namespace {

// One-byte settings: command [code, value] stores value at offset when it lies in min..max.
struct ByteSetting {
    std::uint8_t code;
    std::size_t offset;
    int min;
    int max;
};
// Bounds are compared as ints against the unsigned argument, so a speaker count of 0 is refused
// because that entry's minimum is 1.
constexpr ByteSetting kByteSettings[] = {
    {cmd::kSetBrightness, img::kLcdBrightness, 0, kMaxLcdBrightness},
    {cmd::kSetLanguage, img::kLanguage, 0, 1},
    {cmd::kSetSpeakingOrder, img::kSpeakingOrder, 0, 1},
    {cmd::kSetSpeakerCount, img::kSpeakerCount, 1, kMaxSpeakers},
    {cmd::kSetBacklight, img::kBacklightTime, 0, kMaxBacklightTime},
    {cmd::kSetCsBaudRate, img::kCsBaudRate, 0, kCsBaudRateChoices - 1},
    {cmd::kSetCsContinueTime, img::kCsContinueTime, 1, 255},
};

// Flag settings: command [code, A5 | 5A] stores 1 or 0 at offset; any other byte is refused.
struct FlagSetting {
    std::uint8_t code;
    std::size_t offset;
};
constexpr FlagSetting kFlagSettings[] = {
    {cmd::kSetLimitMode, img::kLimitMode}, {cmd::kSetPriorityMode, img::kPriorityMode},
    {cmd::kSetCsOpen, img::kCsOpen},       {cmd::kSetCsDisable, img::kCsDisable},
    {cmd::kSetCsCustom, img::kCsCustom},   {cmd::kSetFeedback, img::kFeedback},
    {cmd::kSetCsMicOff, img::kCsMicOff},   {cmd::kSetCsContinue, img::kCsContinue},
};

// Microphone bytes: command [code, mic, value] stores value in record field when in 0..max.
struct MicSetting {
    std::uint8_t code;
    std::size_t field;
    int max;
};
constexpr MicSetting kMicSettings[] = {
    {cmd::kSetMicVolume, rec::kVolume, kMaxMicVolume},
    {cmd::kSetMicSecondLevel, rec::kSecondLevel, kMaxMicVolume},
};

// Microphone indices run 0..kMicCount-1; every per-microphone command checks its first argument
// with this before touching a record.
bool ValidMic(int mic) {
    return mic >= 0 && mic < kMicCount;
}

// Flag byte to the 0/1 stored in memory; -1 for a byte that is neither.
int FlagValue(std::uint8_t b) {
    if (b == kFlagOn) return 1;
    if (b == kFlagOff) return 0;
    return -1;
}

// Turns a wire mode byte into the code kept in the microphone record; -1 makes kSetMicMode refuse.
int ModeCode(std::uint8_t modeByte) {
    switch (modeByte) {
        case kMicModeNormal:
            return kModeCodeNormal;
        case kMicModeAlwaysOn:
            return kModeCodeAlwaysOn;
        case kMicModeDisabled:
            return kModeCodeDisabled;
        default:
            return -1;
    }
}

// Wire frame with the given payload (code first) and trailer.
Bytes MakeFrame(std::initializer_list<std::uint8_t> payload, std::uint8_t trailer = kFrameTrailer) {
    // The payload is copied in starting at index 2 before BuildFrame fills in the rest. The last
    // byte is then overwritten, so the caller's trailer replaces whatever BuildFrame put there.
    // For example, {code, kFlagOn} gives a frame of 2 + kFrameOverhead bytes.
    Bytes out(payload.size() + kFrameOverhead);
    std::copy(payload.begin(), payload.end(), out.begin() + 2);
    BuildFrame(out.data(), static_cast<int>(payload.size()));
    out.back() = trailer;
    return out;
}

// Unlike the list overload, this keeps the trailer BuildFrame writes; it serves payloads of
// varying length such as reads, change lists and status reports.
Bytes MakeFrame(const Bytes& payload) {
    Bytes out(payload.size() + kFrameOverhead);
    std::copy(payload.begin(), payload.end(), out.begin() + 2);
    BuildFrame(out.data(), static_cast<int>(payload.size()));
    return out;
}

}  // namespace

// All kGroupCount stored groups start as the default image, so recalling a never-saved group
// yields defaults.
EmulatedUnit::EmulatedUnit(UnitConfig config) : config_(std::move(config)) {
    memory_ = config_.memory;
    groups_.fill(DefaultImage());
    SetLoginCode(config_.loginCode);
}

// --- Frames -------------------------------------------------------------------------------

UnitResponse EmulatedUnit::HandleFrame(const std::uint8_t* parsed, int size, Session& session) {
    std::lock_guard lock(mutex_);
    UnitResponse response;
    // Only whole parsed frames: [L, code, L-1 args, trailer].
    if (parsed == nullptr || size < 3 || parsed[0] < 1 || parsed[0] + 2 != size) {
        ++counters_.ignored;
        return response;
    }
    // quietUntil_ starts at the clock's epoch, so nothing is dropped until the first reset. After
    // a reset, every frame is dropped until the window ends, login included.
    if (Clock::now() < quietUntil_) {
        ++counters_.ignored;
        return response;
    }
    ++counters_.frames;
    return Dispatch(parsed, size, session);
}

UnitResponse EmulatedUnit::Dispatch(const std::uint8_t* p, int size, Session& session) {
    UnitResponse response;
    const std::uint8_t code = p[1];
    // generation_ starts at 1 and a new Session at 0, so a fresh network session is logged out.
    // Each reset increments generation_, which makes every earlier login stale at once.
    const bool loggedIn =
        session.kind() == LinkKind::kSerial || session.loginGeneration_.load() == generation_;

    // Identify and login are the only commands answered regardless of login.
    switch (code) {
        case cmd::kIdentify:
            response.replies.push_back(
                MakeFrame(Bytes(kIdentifyPayload.begin(), kIdentifyPayload.end())));
            return response;
        case cmd::kLogin:
            response.replies.push_back(HandleLogin(p, size, session));
            return response;
        default:
            break;
    }
    if (!loggedIn) {
        // A report frame from a refusal would be taken for a status report, so polls go
        // unanswered instead.
        if (code == cmd::kStatus) {
            ++counters_.ignored;
        } else {
            response.replies.push_back(Refuse(code));
        }
        return response;
    }

    switch (code) {
        case cmd::kStatus:
            response.replies.push_back(BuildStatusReportLocked());
            return response;
        case cmd::kReadBlock:
            response.replies.push_back(HandleRead(p, size));
            return response;
        case cmd::kReadChangeList:
            // A change-list read must carry no arguments (L == 1); anything longer is refused.
            response.replies.push_back(p[0] == 1 ? HandleChangeList(response) : Refuse(code));
            return response;
        default:
            break;
    }

    // HandleSetting sets reset for finish-load and recall for load-group. Both act only after the
    // ack is queued, so the client receives the acknowledgement first.
    bool reset = false;
    std::uint8_t recall = 0;
    Bytes reply = HandleSetting(p, reset, recall);
    // An ack or refusal is the 2-byte payload {code, flag}, which makes a 5-byte frame with the
    // flag at index 3. Only kFlagOn there counts as accepted.
    const bool accepted = reply.size() == 5 && reply[3] == kFlagOn;
    response.replies.push_back(std::move(reply));
    if (!accepted) return response;

    // Every accepted setting re-checks the speaking floor against the new memory. This happens
    // before any recall or reset replaces the memory.
    floor_.Enforce(memory_);
    if (code == cmd::kCopyMicToOthers) {
        // The client learns of the copy like of any change made on the unit: the source
        // record, whole, in the change list. A client reads a whole record as "copied to all".
        RecordChangeLocked(MicRecordOffset(p[2]), kMicRecordSize);
        if (AnnounceByFrame()) response.broadcasts.push_back(NoticeFrameLocked());
    }
    // A recall includes its own reset, so the two branches never both run.
    if (recall != 0) {
        RecallLocked(recall, response);
    } else if (reset) {
        ResetLocked();
    }
    return response;
}

Bytes EmulatedUnit::HandleLogin(const std::uint8_t* p, int size, Session& session) {
    // [8, 0x81, mode, 6 code bytes, trailer]; mode 0 (USB) or 2 (network).
    const bool shapeOk = size == 10 && (p[2] == kLoginModeUsb || p[2] == kLoginModeNetwork);
    // Exactly 10 bytes: [8, code, mode, six code bytes, trailer]. All six bytes of loginCode_ are
    // compared, including any zero padding.
    if (shapeOk && std::equal(loginCode_.begin(), loginCode_.end(), p + 3)) {
        session.loginGeneration_ = generation_;
        ++counters_.loginsAccepted;
        ++counters_.acks;
        return MakeFrame({cmd::kLogin, kFlagOn});
    }
    // A failed login also logs out a session that was logged in. Its reply carries an extra 0x00
    // and is counted directly rather than through Refuse.
    session.loginGeneration_ = 0;
    ++counters_.loginsRefused;
    ++counters_.refusals;
    return MakeFrame({cmd::kLogin, kFlagOff, 0x00});
}

Bytes EmulatedUnit::HandleRead(const std::uint8_t* p, int size) {
    // [4, 0x70, offset lo, offset hi, count, trailer]
    if (size != 6) return Refuse(cmd::kReadBlock);
    // Offset is little-endian at p[2..3]. The read must end inside the image: offset kImageSize-1
    // with count 1 is served, with count 2 it is refused.
    const std::size_t offset = ReadLe16(p + 2);
    const int count = p[4];
    if (count < 1 || count > kMaxReadCount || offset + count > kImageSize) {
        return Refuse(cmd::kReadBlock);
    }
    // The reply payload is the code followed by the raw memory bytes.
    Bytes payload{cmd::kReadBlock};
    payload.insert(payload.end(), memory_.bytes.begin() + static_cast<long>(offset),
                   memory_.bytes.begin() + static_cast<long>(offset) + count);
    return MakeFrame(payload);
}

Bytes EmulatedUnit::HandleChangeList(UnitResponse& response) {
    Bytes payload{cmd::kReadChangeList};
    // Each entry becomes 4 bytes: a 0 validity marker, offset low, offset high and count. An empty
    // list yields a payload of only the code.
    for (const ChangeEntry& e : changes_.Take(ChangeList::kEntriesPerReply)) {
        payload.push_back(0);  // marker: valid
        payload.push_back(static_cast<std::uint8_t>(e.offset & 0xFF));
        payload.push_back(static_cast<std::uint8_t>(e.offset >> 8));
        payload.push_back(e.count);
    }
    // More than one reply holds: announce the rest, so the client comes back for it.
    if (!changes_.Empty() && AnnounceByFrame()) {
        response.broadcasts.push_back(NoticeFrameLocked());
    }
    return MakeFrame(payload);
}

Bytes EmulatedUnit::HandleSetting(const std::uint8_t* p, bool& reset, std::uint8_t& recall) {
    const std::uint8_t code = p[1];
    // n excludes the code, so for [2, code, x, trailer] n is 1 and a[0] is x.
    const int n = p[0] - 1;  // argument bytes
    const std::uint8_t* a = p + 2;

    // The three tables are searched in order and the first entry with a matching code decides.
    // Codes found nowhere fall through to the switch below.
    for (const ByteSetting& s : kByteSettings) {
        if (s.code != code) continue;
        if (n != 1 || a[0] < s.min || a[0] > s.max) return Refuse(code);
        memory_[s.offset] = a[0];
        return Ack(code);
    }
    for (const FlagSetting& s : kFlagSettings) {
        if (s.code != code) continue;
        if (n != 1 || FlagValue(a[0]) < 0) return Refuse(code);
        memory_[s.offset] = static_cast<std::uint8_t>(FlagValue(a[0]));
        return Ack(code);
    }
    for (const MicSetting& s : kMicSettings) {
        if (s.code != code) continue;
        // Takes exactly [mic, value]; the value's lower bound is 0 because it is unsigned.
        if (n != 2 || !ValidMic(a[0]) || a[1] > s.max) return Refuse(code);
        memory_.SetMicByte(a[0], s.field, a[1]);
        return Ack(code);
    }

    switch (code) {
        case cmd::kFinishLoad:
            // Finish-load accepts only its two fixed argument bytes. It changes no memory here;
            // Dispatch performs the reset after the ack.
            if (n != 2 || a[0] != kFinishLoadArg1 || a[1] != kFinishLoadArg2) return Refuse(code);
            reset = true;
            return Ack(code);
        case cmd::kSetMicMode: {
            if (n != 2 || !ValidMic(a[0]) || ModeCode(a[1]) < 0) return Refuse(code);
            memory_.SetMicByte(a[0], rec::kMode, static_cast<std::uint8_t>(ModeCode(a[1])));
            return Ack(code);
        }
        case cmd::kSetLevel:
            // Level index must be below img::kLevelCount; the value goes to kLevels + index.
            if (n != 2 || a[0] >= img::kLevelCount || a[1] > kMaxLevel) return Refuse(code);
            memory_[img::kLevels + a[0]] = a[1];
            return Ack(code);
        case cmd::kSetMicDelay: {
            // The delay is a 16-bit little-endian value in a[1..2], checked against kMaxMicDelay
            // before storing.
            if (n != 3 || !ValidMic(a[0]) || ReadLe16(a + 1) > kMaxMicDelay) return Refuse(code);
            memory_.SetMicDelay(a[0], ReadLe16(a + 1));
            return Ack(code);
        }
        case cmd::kSetMicPower:
        case cmd::kSetMicPriority: {
            // [mic, one byte per microphone from mic on]; clients send one.
            const int count = n - 1;
            // a[0]+count may not pass the last microphone: starting at kMicCount-1, one value is
            // taken and two are refused.
            if (count < 1 || !ValidMic(a[0]) || a[0] + count > kMicCount) return Refuse(code);
            // All values are validated before any is written, so one bad byte refuses the command
            // with no record changed.
            for (int i = 0; i < count; ++i) {
                const std::uint8_t v = a[1 + i];
                if (code == cmd::kSetMicPower ? FlagValue(v) < 0 : v > kMaxMicPriority) {
                    return Refuse(code);
                }
            }
            for (int i = 0; i < count; ++i) {
                const std::uint8_t v = a[1 + i];
                if (code == cmd::kSetMicPower) {
                    memory_.SetMicByte(a[0] + i, rec::kPower,
                                       static_cast<std::uint8_t>(FlagValue(v)));
                } else {
                    memory_.SetMicByte(a[0] + i, rec::kPriority, v);
                }
            }
            return Ack(code);
        }
        case cmd::kSetMicName: {
            // Exactly the microphone index plus kMicNameSize name bytes.
            if (n != 1 + static_cast<int>(kMicNameSize) || !ValidMic(a[0])) return Refuse(code);
            std::array<std::uint8_t, kMicNameSize> name{};
            std::copy_n(a + 1, kMicNameSize, name.begin());
            memory_.SetMicName(a[0], name);
            return Ack(code);
        }
        case cmd::kSetControlString: {
            // [entry, count, count bytes]
            if (n < 2 || a[0] >= kControlStringCount || a[1] > kControlStringMaxData ||
                n != 2 + a[1]) {
                return Refuse(code);
            }
            std::uint8_t* s = memory_.data() + ControlStringOffset(a[0]);
            // The whole slot is zeroed first, so bytes left over from a longer previous string do
            // not survive. Then the count goes at s[0] and the data follows.
            std::fill_n(s, kControlStringSize, 0);
            s[0] = a[1];
            std::copy_n(a + 2, a[1], s + 1);
            return Ack(code);
        }
        case cmd::kWriteBlock: {
            // [offset lo, offset hi, count, count bytes]
            if (n < 4) return Refuse(code);
            const std::size_t offset = ReadLe16(a);
            const int count = a[2];
            if (count < 1 || count > kMaxWriteCount || n != 3 + count ||
                offset + count > kImageSize) {
                return Refuse(code);
            }
            memory_.Store(offset, a + 3, static_cast<std::size_t>(count));
            return Ack(code);
        }
        case cmd::kCopyMicToOthers: {
            if (n != 1 || !ValidMic(a[0])) return Refuse(code);
            // The source record is copied into a local array first, and the other records are
            // filled from that copy.
            const std::uint8_t* src = memory_.MicRecord(a[0]);
            std::array<std::uint8_t, kMicRecordSize> source{};
            std::copy_n(src, kMicRecordSize, source.begin());
            for (int mic = 0; mic < kMicCount; ++mic) {
                if (mic == a[0]) continue;
                // Delay, volume, second level, power, mode, priority; not the name, not the
                // unit's own flag.
                std::copy(source.begin() + rec::kDelay, source.begin() + rec::kFlag,
                          memory_.MicRecord(mic) + rec::kDelay);
            }
            return Ack(code);
        }
        case cmd::kSaveGroup:
            if (n != 1 || a[0] < 1 || a[0] > kGroupCount) return Refuse(code);
            // Group numbers 1..kGroupCount map to indices 0..kGroupCount-1; the whole current
            // memory is stored.
            groups_[a[0] - 1u] = memory_;
            return Ack(code);
        case cmd::kLoadGroup:
            // Accepts 1..kGroupCount or kDefaultGroup. Since 0 is never accepted, recall == 0 in
            // Dispatch means no recall.
            if (n != 1 || ((a[0] < 1 || a[0] > kGroupCount) && a[0] != kDefaultGroup)) {
                return Refuse(code);
            }
            recall = a[0];
            return Ack(code);
        default:
            return Refuse(code);
    }
}

Bytes EmulatedUnit::Ack(std::uint8_t code) {
    ++counters_.acks;
    return MakeFrame({code, kFlagOn});
}

Bytes EmulatedUnit::Refuse(std::uint8_t code) {
    ++counters_.refusals;
    return MakeFrame({code, kFlagOff});
}

// Same rule as Dispatch: serial always, network only with the current generation.
bool EmulatedUnit::IsLoggedIn(const Session& session) const {
    if (session.kind() == LinkKind::kSerial) return true;
    std::lock_guard lock(mutex_);
    return session.loginGeneration_.load() == generation_;
}

// --- Resets and groups --------------------------------------------------------------------

void EmulatedUnit::ResetLocked() {
    // The change list is cleared here too. Changes pending before the reset are dropped, and only
    // those recorded afterwards are reported.
    ++generation_;  // every session's login is now stale
    ++counters_.resets;
    floor_.Clear();
    changes_.Clear();
    // With resetQuietMs 0 the window ends immediately and no frame is dropped.
    quietUntil_ = Clock::now() + std::chrono::milliseconds(config_.resetQuietMs);
}

void EmulatedUnit::RecallLocked(std::uint8_t group, UnitResponse& response) {
    // The old memory is kept so the fields that differ can be listed. This must happen after
    // ResetLocked, since the reset clears the change list.
    const SettingsImage before = memory_;
    memory_ = group == kDefaultGroup ? DefaultImage() : groups_[group - 1u];
    ResetLocked();
    for (const FieldSpan& f : DifferingFields(before.data(), memory_.data())) {
        RecordChangeLocked(f.offset, f.count);
    }
    if (!changes_.Empty() && AnnounceByFrame()) {
        response.broadcasts.push_back(NoticeFrameLocked());
    }
}

SettingsImage EmulatedUnit::Group(int group) const {
    std::lock_guard lock(mutex_);
    // Any number outside 1..kGroupCount returns the default image instead of failing.
    if (group < 1 || group > kGroupCount) return DefaultImage();
    return groups_[static_cast<std::size_t>(group - 1)];
}

// --- Memory and changes made on the unit ------------------------------------------------

SettingsImage EmulatedUnit::Memory() const {
    std::lock_guard lock(mutex_);
    return memory_;
}

void EmulatedUnit::SetMemory(const SettingsImage& memory) {
    std::lock_guard lock(mutex_);
    memory_ = memory;
    // The floor is cleared and nothing is entered in the change list, so clients are not told of
    // the new memory.
    floor_.Clear();
}

bool EmulatedUnit::FrontPanelChange(std::size_t offset, const Bytes& bytes) {
    Bytes notice;
    {
        std::lock_guard lock(mutex_);
        // Written as size > kImageSize - offset so the check cannot overflow; offset < kImageSize
        // is already known. Empty writes are refused.
        if (bytes.empty() || offset >= kImageSize || bytes.size() > kImageSize - offset) {
            return false;
        }
        memory_.Store(offset, bytes.data(), bytes.size());
        floor_.Enforce(memory_);
        // Enter every field the bytes touch, whole.
        std::size_t at = offset;
        while (at < offset + bytes.size()) {
            FieldSpan f = FieldAt(at);
            RecordChangeLocked(f.offset, f.count);
            at = f.offset + f.count;
        }
        if (AnnounceByFrame()) notice = NoticeFrameLocked();
    }
    // The notice is built under mutex_ but sent after releasing it, so listeners run without the
    // unit lock.
    if (!notice.empty()) Broadcast(notice);
    return true;
}

void EmulatedUnit::RecordChangeLocked(std::size_t offset, std::size_t count) {
    // Entries carry one count byte; the image's fields are far smaller.
    changes_.Add(static_cast<std::uint16_t>(offset),
                 static_cast<std::uint8_t>(std::min<std::size_t>(count, 255)));
    ++counters_.unitChanges;
}

std::vector<ChangeEntry> EmulatedUnit::PendingChanges() const {
    std::lock_guard lock(mutex_);
    return changes_.Pending();
}

bool EmulatedUnit::ChangesPending() const {
    std::lock_guard lock(mutex_);
    return !changes_.Empty();
}

// --- Live microphones and reports ---------------------------------------------------------

bool EmulatedUnit::RequestToSpeak(int mic) {
    std::lock_guard lock(mutex_);
    return floor_.Request(mic, memory_);
}

void EmulatedUnit::StopSpeaking(int mic) {
    std::lock_guard lock(mutex_);
    floor_.Release(mic);
}

std::vector<int> EmulatedUnit::SpeakingMicrophones() const {
    std::lock_guard lock(mutex_);
    return floor_.Open();
}

std::array<std::uint8_t, kMicCount> EmulatedUnit::Statuses() const {
    std::lock_guard lock(mutex_);
    std::array<std::uint8_t, kMicCount> out{};
    for (int mic = 0; mic < kMicCount; ++mic) out[mic] = floor_.Status(mic, memory_);
    return out;
}

Bytes EmulatedUnit::StatusReportLocked() const {
    // [5, 0x64, four bytes of two statuses each (even microphone low), trailer]
    Bytes payload{cmd::kStatus};
    // Two statuses per byte, the even microphone in the low nibble: masked statuses 1 (mic 0) and
    // 2 (mic 1) give 0x21.
    for (int j = 0; j < kMicCount / 2; ++j) {
        const std::uint8_t lo = floor_.Status(2 * j, memory_) & kStatusMask;
        const std::uint8_t hi = floor_.Status(2 * j + 1, memory_) & kStatusMask;
        payload.push_back(static_cast<std::uint8_t>(lo | (hi << 4)));
    }
    Bytes frame = MakeFrame(payload);
    // The trailer bit is set while changes wait, unless the mode is kFrame only.
    if (!changes_.Empty() && config_.notice != NoticeMode::kFrame) {
        frame.back() |= kTrailerChangesBit;
    }
    return frame;
}

// Only answered polls and broadcast reports are counted. StatusReportFrame builds the same bytes
// without counting.
Bytes EmulatedUnit::BuildStatusReportLocked() {
    ++counters_.reports;
    return StatusReportLocked();
}

Bytes EmulatedUnit::StatusReportFrame() const {
    std::lock_guard lock(mutex_);
    return StatusReportLocked();
}

void EmulatedUnit::BroadcastStatusReport() {
    Bytes frame;
    {
        std::lock_guard lock(mutex_);
        frame = BuildStatusReportLocked();
    }
    Broadcast(frame);
}

Bytes EmulatedUnit::NoticeFrameLocked() {
    ++counters_.notices;
    return MakeFrame({cmd::kChangeNotice});
}

// True for kFrame and kBoth.
bool EmulatedUnit::AnnounceByFrame() const {
    return config_.notice != NoticeMode::kTrailer;
}

// --- Listeners and configuration ----------------------------------------------------------

void EmulatedUnit::AddListener(UnitListener* listener) {
    std::lock_guard lock(listenersMutex_);
    // Adding a listener twice keeps a single entry, so it is called once per broadcast.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void EmulatedUnit::RemoveListener(UnitListener* listener) {
    std::lock_guard lock(listenersMutex_);
    std::erase(listeners_, listener);
}

void EmulatedUnit::Broadcast(const Bytes& frame) {
    // Held during the calls, so a listener that has been removed is never called again.
    std::lock_guard lock(listenersMutex_);
    for (UnitListener* l : listeners_) l->OnUnsolicited(frame);
}

void EmulatedUnit::SetLoginCode(const std::string& code) {
    std::lock_guard lock(mutex_);
    // The code is zero-filled first, then up to 6 bytes are copied: "1234" is stored as
    // '1','2','3','4',0,0.
    loginCode_.fill(0);
    std::copy_n(code.begin(), std::min(code.size(), loginCode_.size()), loginCode_.begin());
}

void EmulatedUnit::SetNoticeMode(NoticeMode mode) {
    std::lock_guard lock(mutex_);
    config_.notice = mode;
}

UnitCounters EmulatedUnit::Counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

}  // namespace q5::emu
