// The emulated unit: its parameter memory, login, groups, change list, live microphones and
// the answer to every command, independent of the link that carries the frames.
//
// Links (UdpLink, PtyLink) feed it parsed frames and send what it answers; tests may also call
// it directly. Everything here is guarded by one lock, so links, the front-panel simulation
// and tests may call in from their own threads.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/SettingsImage.h"
#include "tools/emu/ChangeList.h"
#include "tools/emu/FrameTrace.h"
#include "tools/emu/SpeakingFloor.h"

namespace q5::emu {

// The login code the emulator accepts unless told otherwise (--login-code, Q5_EMU_LOGIN_CODE).
inline constexpr const char* kDefaultLoginCode = "123456";
// Stored setting groups, numbered 1..8; 0xFF recalls the default image.
inline constexpr int kGroupCount = 8;
inline constexpr std::uint8_t kDefaultGroup = 0xFF;
// Choices of the control-string baud-rate combo the unit accepts (index 0..7).
inline constexpr int kCsBaudRateChoices = 8;

// The identify reply's payload: code, "Q5", firmware 2.1, microphone count.
inline constexpr std::array<std::uint8_t, 6> kIdentifyPayload = {0x10, 'Q', '5', 2, 1, kMicCount};

enum class LinkKind {
    kSerial,   // no login step exists: every command is taken
    kNetwork,  // setting commands need a login first
};

// How changes made on the unit are announced.
enum class NoticeMode {
    kFrame,    // a 0x80 frame
    kTrailer,  // bit 7 of the trailer of status reports while changes wait
    kBoth,
};

// What the unit knows of the client at the far end of one link. Owned by the link; a reset of
// the unit (finish-load, group recall) logs every session out.
class Session {
public:
    explicit Session(LinkKind kind) : kind_(kind) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    LinkKind kind() const { return kind_; }
    // Forgets a login, e.g. when another client starts talking on the link.
    void Drop() { loginGeneration_ = 0; }

private:
    friend class EmulatedUnit;
    LinkKind kind_;
    // The unit's reset generation at the time of the login; 0 = never logged in.
    std::atomic<std::uint64_t> loginGeneration_{0};
};

struct UnitConfig {
    std::string loginCode = kDefaultLoginCode;  // up to 6 bytes; shorter codes are zero-filled
    NoticeMode notice = NoticeMode::kBoth;
    // After a reset the unit ignores frames for this long, as a real unit restarting would.
    int resetQuietMs = 0;
    SettingsImage memory = DefaultImage();
};

struct UnitCounters {
    std::uint64_t frames = 0;  // frames handled
    std::uint64_t acks = 0;
    std::uint64_t refusals = 0;  // refused commands, failed logins included
    std::uint64_t loginsAccepted = 0;
    std::uint64_t loginsRefused = 0;
    std::uint64_t resets = 0;
    std::uint64_t reports = 0;      // status reports built (answers and unsolicited)
    std::uint64_t notices = 0;      // 0x80 change notices built
    std::uint64_t unitChanges = 0;  // change-list entries recorded
    std::uint64_t ignored = 0;      // frames dropped while the unit restarts or not answered
};

// Receives the frames the unit sends on its own (change notices, unsolicited status reports).
class UnitListener {
public:
    virtual ~UnitListener() = default;
    // Wire bytes of one frame. Called on the thread that caused it; must not call back into
    // AddListener/RemoveListener.
    virtual void OnUnsolicited(const Bytes& frame) = 0;
};

// The unit's answer to one frame.
struct UnitResponse {
    std::vector<Bytes> replies;  // wire frames for the sender, in order
    // Frames for every listener, to be sent after the replies (Broadcast). A link queues its
    // replies first so a client sees the acknowledgement before the notice it caused.
    std::vector<Bytes> broadcasts;
};

class EmulatedUnit {
public:
    explicit EmulatedUnit(UnitConfig config = {});
    EmulatedUnit(const EmulatedUnit&) = delete;
    EmulatedUnit& operator=(const EmulatedUnit&) = delete;

    // Answers one parsed frame [L, code, args..., trailer] received through session.
    UnitResponse HandleFrame(const std::uint8_t* parsed, int size, Session& session);
    bool IsLoggedIn(const Session& session) const;

    // --- Memory ---
    SettingsImage Memory() const;
    // Replaces the memory as a power cycle with that image would: no change is announced,
    // speaking microphones stop.
    void SetMemory(const SettingsImage& memory);
    // A change made on the unit's own front panel: writes the bytes, enters the field(s) in the
    // change list and announces it. False (nothing changed) when it would leave the memory.
    bool FrontPanelChange(std::size_t offset, const Bytes& bytes);
    SettingsImage Group(int group) const;  // 1..8; the default image for other numbers

    // --- Live microphones ---
    bool RequestToSpeak(int mic);  // true when the microphone speaks afterwards
    void StopSpeaking(int mic);
    std::vector<int> SpeakingMicrophones() const;
    std::array<std::uint8_t, kMicCount> Statuses() const;
    Bytes StatusReportFrame() const;  // wire bytes of the report a poll would get now

    // --- Change list ---
    std::vector<ChangeEntry> PendingChanges() const;
    bool ChangesPending() const;

    // --- Unsolicited traffic ---
    void AddListener(UnitListener* listener);
    void RemoveListener(UnitListener* listener);  // no call to it is running once this returns
    void Broadcast(const Bytes& frame);
    void BroadcastStatusReport();

    // --- Configuration and observation ---
    void SetLoginCode(const std::string& code);  // a longer code is cut to 6 bytes
    void SetNoticeMode(NoticeMode mode);
    UnitCounters Counters() const;
    FrameTrace& Trace() { return trace_; }

private:
    using Clock = std::chrono::steady_clock;

    UnitResponse Dispatch(const std::uint8_t* p, int size, Session& session);
    Bytes HandleSetting(const std::uint8_t* p, bool& reset, std::uint8_t& recall);
    Bytes HandleLogin(const std::uint8_t* p, int size, Session& session);
    Bytes HandleRead(const std::uint8_t* p, int size);
    Bytes HandleChangeList(UnitResponse& response);
    Bytes StatusReportLocked() const;
    Bytes BuildStatusReportLocked();  // counted
    Bytes Ack(std::uint8_t code);
    Bytes Refuse(std::uint8_t code);
    void ResetLocked();
    void RecallLocked(std::uint8_t group, UnitResponse& response);
    void RecordChangeLocked(std::size_t offset, std::size_t count);
    Bytes NoticeFrameLocked();
    bool AnnounceByFrame() const;

    mutable std::mutex mutex_;
    UnitConfig config_;
    std::array<std::uint8_t, 6> loginCode_{};
    SettingsImage memory_;
    std::array<SettingsImage, kGroupCount> groups_;
    ChangeList changes_;
    SpeakingFloor floor_;
    std::uint64_t generation_ = 1;
    Clock::time_point quietUntil_{};
    UnitCounters counters_;

    std::mutex listenersMutex_;
    std::vector<UnitListener*> listeners_;

    FrameTrace trace_;
};

}  // namespace q5::emu
