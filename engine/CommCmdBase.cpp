#include "engine/CommCmdBase.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/CodePage.h"
#include "protocol/Commands.h"

namespace q5 {
namespace {

constexpr std::size_t kConnectArgumentMax = 2048;
// Big enough for any chunk of the largest raw-queue geometry.
constexpr unsigned kChunkMax = kElementSizeNetwork + 4;
// The receiver feeds the parser from a working buffer of this size, piece by piece.
constexpr unsigned kWorkingBuffer = 128;

}  // namespace

CCommCmdBase::CCommCmdBase() {
    replyTimeouts_[cmd::kReadBlock] = kReadBlockReplyTimeoutMs;
    replyQueue_.SetSpinMicros(kReplySpinMicros);
}

CCommCmdBase::~CCommCmdBase() {
    CCommCmdBase::Disconnect();
}

// --- Virtual operations: what the base class does without a transport ---

int CCommCmdBase::Connect(std::u16string_view interfaceName, const void*, std::uint8_t*, int,
                          WindowHandle notifyWindow) {
    engineStopped_.Reset();
    FailAllCompletions();
    engineRunning_ = true;
    if (receiver_.Start(kPriorityNormal, &CCommCmdBase::ReceiverEntry, this) != 1 ||
        sender_.Start(kPriorityNormal, &CCommCmdBase::SenderEntry, this) != 1 ||
        pollTimer_.Open() != 1) {
        Disconnect();
        return kConnectEngineFailed;
    }
    notifyWindow_ = notifyWindow;
    interfaceName_.assign(interfaceName.substr(0, 255));
    return kConnectOk;
}

int CCommCmdBase::ParseByte(std::uint8_t*, std::uint8_t) {
    return 0;
}

int CCommCmdBase::Disconnect() {
    engineRunning_ = false;
    engineStopped_.Set();
    // Every synchronous caller still waiting wakes now, with no reply.
    FailAllCompletions();
    const int senderStopped = sender_.Stop(kThreadStopWaitMs);
    const int receiverStopped = receiver_.Stop(kThreadStopWaitMs);
    pollTimer_.Close();
    interfaceKind_ = kInterfaceNone;
    defaultReplyTimeout_ = kDisconnectedReplyTimeoutMs;
    SetIdle(0);
    sendQueue_.Clear();
    rawQueue_.Clear();
    replyQueue_.Clear();
    reportQueue_.Clear();
    return senderStopped == 1 && receiverStopped == 1 ? 1 : 0;
}

int CCommCmdBase::ReadDirect(std::uint8_t*, int, int) {
    return 0;
}

int CCommCmdBase::FrameLength(const std::uint8_t*) {
    return 0;
}

int CCommCmdBase::WriteFrame(const std::uint8_t*, int, int) {
    return 0;
}

void CCommCmdBase::RefreshDevices() {}

void CCommCmdBase::FillPortCombo(std::vector<std::string>& entries, std::string_view extra) {
    if (!extra.empty()) entries.emplace_back(extra);
}

WindowHandle CCommCmdBase::SetNotifyWindow(WindowHandle window) {
    return notifyWindow_.exchange(window);
}

ISetRecQueuePtr* CCommCmdBase::GetTransport() {
    return nullptr;
}

int CCommCmdBase::SetDevice(const UsbMatchRecord*) {
    return 1;
}

int CCommCmdBase::Reconnect(int) {
    return 1;
}

int CCommCmdBase::EnumerateDevices() {
    return 0;
}

// --- Sending ---

int CCommCmdBase::SendFrame(const std::uint8_t* frame, int frameLength, std::uint8_t* reply,
                            int* replyLength, int waitMs, bool synchronous) {
    if (replyLength != nullptr) *replyLength = 0;
    const int kind = interfaceKind_.load();
    if (frame == nullptr || frameLength <= 0 || kind < 0 || kind > 5) return 0;
    // A longer frame would not fit the queued record; refuse it instead of cutting it.
    if (frameLength > kMaxCommandFrame) return 0;
    QueuedCommand command{};
    command.callerWait = waitMs;
    command.frameLength = frameLength;
    std::memcpy(command.frame, frame, static_cast<std::size_t>(frameLength));
    const int result = Submit(command, synchronous, reply, replyLength);
    return result < 0 ? 0 : result;
}

int CCommCmdBase::Submit(QueuedCommand& command, bool synchronous, std::uint8_t* reply,
                         int* replyLength) {
    std::lock_guard send(sendLock_);
    if (replyLength != nullptr) *replyLength = 0;
    std::shared_ptr<CommandCompletion> completion;
    if (synchronous) {
        completion = std::make_shared<CommandCompletion>(kReplySpinMicros);
        command.completionId = AddCompletion(completion);
    }
    if (sendQueue_.Push(&command, sizeof command) == nullptr) {
        if (completion) TakeCompletion(command.completionId);
        return -1;
    }
    if (!completion) return command.frameLength;
    // A Disconnect on another thread may have failed the waiting commands just before this
    // one was registered; the stopped sender would never serve it.
    const bool completed = engineRunning_.load() && completion->Wait(command.callerWait);
    // From here on the sender finds no completion for this command: a late reply goes nowhere.
    TakeCompletion(command.completionId);
    if (!completed) return 0;
    const int size = completion->TakeReply(reply, static_cast<int>(kParsedFrameMax));
    if (replyLength != nullptr) *replyLength = size;
    return size;
}

std::uint64_t CCommCmdBase::AddCompletion(std::shared_ptr<CommandCompletion> completion) {
    std::lock_guard lock(completionsLock_);
    const std::uint64_t id = nextCompletionId_++;
    completions_.emplace(id, std::move(completion));
    return id;
}

std::shared_ptr<CommandCompletion> CCommCmdBase::TakeCompletion(std::uint64_t id) {
    if (id == 0) return nullptr;
    std::lock_guard lock(completionsLock_);
    auto it = completions_.find(id);
    if (it == completions_.end()) return nullptr;
    std::shared_ptr<CommandCompletion> completion = std::move(it->second);
    completions_.erase(it);
    return completion;
}

void CCommCmdBase::FailAllCompletions() {
    std::map<std::uint64_t, std::shared_ptr<CommandCompletion>> pending;
    {
        std::lock_guard lock(completionsLock_);
        pending.swap(completions_);
    }
    for (auto& [id, completion] : pending) completion->Complete(nullptr, 0);
}

int CCommCmdBase::TakeReport(std::uint8_t* buffer, int capacity, int waitMs) {
    if (buffer == nullptr || capacity <= 0) return 0;
    return static_cast<int>(reportQueue_.PopInto(buffer, static_cast<unsigned>(capacity), waitMs));
}

int CCommCmdBase::StartPoll(int periodMs) {
    return pollTimer_.SetTimer(periodMs, &CCommCmdBase::PollTick, this);
}

void CCommCmdBase::SetIdle(int idle) {
    std::lock_guard lock(idleLock_);
    idle_ = idle;
}

int CCommCmdBase::IsIdle() const {
    std::lock_guard lock(idleLock_);
    return idle_;
}

void CCommCmdBase::SetLoginCode(std::u16string_view password) {
    const std::string utf8 = ToUtf8(password);
    SetLoginCodeBytes(reinterpret_cast<const std::uint8_t*>(utf8.data()),
                      std::min(password.size(), utf8.size()));
}

void CCommCmdBase::SetLoginCodeBytes(const std::uint8_t* bytes, std::size_t n) {
    loginCode_.fill(0);
    if (bytes != nullptr) std::memcpy(loginCode_.data(), bytes, std::min(n, kLoginCodeSize));
}

void CCommCmdBase::SetupQueues(unsigned elementSize) {
    sendQueue_.Setup(kChannelQueueSlots, elementSize);
    rawQueue_.Setup(kChannelQueueSlots, elementSize + 4);
    replyQueue_.Setup(kChannelQueueSlots, elementSize + 4);
    reportQueue_.Setup(kChannelQueueSlots, elementSize + 4);
}

int CCommCmdBase::ReplyTimeoutFor(std::uint8_t code) const {
    return replyTimeouts_[code].load();
}

void CCommCmdBase::SetReplyTimeout(std::uint8_t code, int timeoutMs) {
    replyTimeouts_[code] = static_cast<std::uint16_t>(std::clamp(timeoutMs, 0, 0xFFFF));
}

void CCommCmdBase::KeepConnectArgument(const void* argument, std::size_t size) {
    connectArgument_.clear();
    if (argument == nullptr) return;
    const auto* bytes = static_cast<const std::uint8_t*>(argument);
    connectArgument_.assign(bytes, bytes + std::min(size, kConnectArgumentMax));
}

bool CCommCmdBase::HasPrefix(std::u16string_view name, std::u16string_view prefix) {
    return name.substr(0, prefix.size()) == prefix;
}

bool CCommCmdBase::Identify(int waitMs, std::uint8_t* out, int outSize) {
    std::uint8_t frame[kMaxCommandFrame];
    std::uint8_t reply[kParsedFrameMax];
    const int length = BuildIdentify(frame);
    const int size = SendFrame(frame, length, reply, nullptr, waitMs, true);
    if (size <= 4 || reply[1] != cmd::kIdentify) return false;
    if (out != nullptr && outSize > 0) {
        std::memcpy(out, reply, static_cast<std::size_t>(std::min(size, outSize)));
    }
    return true;
}

bool CCommCmdBase::Login(int mode, int waitMs) {
    std::uint8_t frame[kMaxCommandFrame];
    std::uint8_t reply[kParsedFrameMax];
    const int length = BuildLogin(frame, mode, loginCode_.data(), kLoginCodeSize);
    const int size = SendFrame(frame, length, reply, nullptr, waitMs, true);
    return size >= 4 && reply[1] == cmd::kLogin && reply[2] == kFlagOn;
}

// --- The worker threads ---

int CCommCmdBase::SenderEntry(void* self) {
    static_cast<CCommCmdBase*>(self)->SenderLoop();
    return 0;
}

int CCommCmdBase::ReceiverEntry(void* self) {
    static_cast<CCommCmdBase*>(self)->ReceiverLoop();
    return 0;
}

bool CCommCmdBase::EngineRuns(const CThread& worker) const {
    return worker.ShouldRun() && engineRunning_.load();
}

void CCommCmdBase::Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    PostWindowMessage(notifyWindow_.load(), msg, wParam, lParam);
}

void CCommCmdBase::SenderLoop() {
    // Sender-only state starts afresh with each connection, here rather than in Connect: a
    // second Connect without a Disconnect finds this thread running and must not touch it.
    owedReplies_.fill(0);
    while (EngineRuns(sender_)) {
        QueuedCommand command;
        if (sendQueue_.PopInto(&command, sizeof command, kIdleAfterMs) != sizeof command) {
            // Nothing to send for 2.2 s (or a stop): from now on the poll may go out.
            if (EngineRuns(sender_)) SetIdle(1);
            continue;
        }
        SendOne(command);
    }
}

CCommCmdBase::SendOutcome CCommCmdBase::TrySend(const std::uint8_t* frame, int length,
                                                std::uint8_t code, CommandCompletion* completion) {
    const int replyTimeout =
        replyTimeouts_[code] != 0 ? replyTimeouts_[code].load() : defaultReplyTimeout_.load();
    DiscardStaleReplies(code);
    int writes = 0;
    int repliesTaken = 0;
    const auto owe = [&] {
        const int owed = owedReplies_[code] + writes - repliesTaken;
        owedReplies_[code] = static_cast<std::uint8_t>(std::min(owed, kSendTries));
        owedReplyWaitMs_[code] = static_cast<std::uint16_t>(std::min(replyTimeout, 0xFFFF));
    };
    for (int attempt = 0; attempt < kSendTries; ++attempt) {
        if (!EngineRuns(sender_)) return SendOutcome::kStopped;
        if (WriteFrame(frame, length, kWriteWaitMs) < 0) {
            if (IsWindowAlive(notifyWindow_.load())) {
                // The link is gone and further tries would fail alike: the command is dropped,
                // and a synchronous caller learns it at once instead of waiting for ever.
                Post(kMsgChangeNotice, kWriteFailed, code);
                return SendOutcome::kWriteFailed;
            }
            continue;
        }
        // No reply is awaited for a poll: the report comes by itself, into the report queue.
        if (code == cmd::kStatus) return SendOutcome::kSent;
        ++writes;

        std::uint8_t reply[kChunkMax];
        const unsigned size = PopFreshReply(reply, sizeof reply, code, replyTimeout);
        if (size == 0) {
            engineStopped_.Wait(kRetryPauseMs);
            continue;
        }
        ++repliesTaken;
        // A reply to another command that nobody waits for costs this command one try.
        if (size >= 2 && reply[1] == code) {
            if (completion) completion->Complete(reply, static_cast<int>(size));
            owe();
            return SendOutcome::kMatched;
        }
    }
    owe();
    return EngineRuns(sender_) ? SendOutcome::kNoMatch : SendOutcome::kStopped;
}

unsigned CCommCmdBase::PopFreshReply(std::uint8_t* reply, unsigned capacity, std::uint8_t code,
                                     int waitMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const unsigned size = replyQueue_.PopInto(
            reply, capacity, static_cast<int>(std::max<decltype(left)>(left, 0)));
        // A late answer to an earlier command with another code: expected, and passed over.
        if (size < 2 || reply[1] == code || !TakeOwed(reply, size)) return size;
    }
}

bool CCommCmdBase::TakeOwed(const std::uint8_t* reply, unsigned size) {
    if (size < 2 || owedReplies_[reply[1]] == 0) return false;
    --owedReplies_[reply[1]];
    return true;
}

// A reply that stands in the queue before a command is first written belongs to an earlier
// command that has already given up. Matched by code alone it would pass for this command's
// answer whenever both share a code: two block reads in a row would store one block's bytes at
// the other's offset. So it is dropped before the first write.
//
// A command that was written more often than it was answered (a retry, or no answer at all) may
// still have answers on the way. The next command with the same code waits up to one reply
// timeout for them first; when none comes in that time they are taken as lost. A command with
// another code does not wait: such answers are passed over while it waits for its own.
void CCommCmdBase::DiscardStaleReplies(std::uint8_t code) {
    std::uint8_t stale[kChunkMax];
    unsigned size;
    while ((size = replyQueue_.PopInto(stale, sizeof stale, 0)) > 0) TakeOwed(stale, size);
    while (owedReplies_[code] > 0 && EngineRuns(sender_)) {
        size = replyQueue_.PopInto(stale, sizeof stale, owedReplyWaitMs_[code]);
        if (size == 0) {
            owedReplies_[code] = 0;
            break;
        }
        TakeOwed(stale, size);
    }
}

void CCommCmdBase::SendOne(const QueuedCommand& command) {
    const std::uint8_t code = command.frame[2];
    if (code != cmd::kStatus) SetIdle(0);
    std::shared_ptr<CommandCompletion> completion = TakeCompletion(command.completionId);
    // Never more than the record holds, whatever the length byte says.
    const int length = std::min(
        {FrameLength(command.frame), static_cast<int>(command.frameLength), kMaxCommandFrame});
    const SendOutcome outcome = TrySend(command.frame, length, code, completion.get());
    if (outcome == SendOutcome::kNoMatch) Post(kMsgNoReply, code, 0);
    // Matched commands are completed with their reply; every other outcome ends without one.
    if (completion) completion->Complete(nullptr, 0);
}

void CCommCmdBase::ReceiverLoop() {
    std::uint8_t chunk[kChunkMax];
    std::uint8_t parsed[kParsedFrameMax];
    while (EngineRuns(receiver_)) {
        const unsigned size = rawQueue_.PopInto(chunk, sizeof chunk, kRawWaitMs);
        if (size == 0) continue;
        // Fed in pieces of the working buffer's size, so a long chunk is parsed whole. Only the
        // first frame of a chunk is handled; the bytes after it are dropped.
        bool handled = false;
        for (unsigned start = 0; start < size && !handled; start += kWorkingBuffer) {
            std::uint8_t work[kWorkingBuffer];
            const unsigned n = std::min(kWorkingBuffer, size - start);
            std::memcpy(work, chunk + start, n);
            for (unsigned i = 0; i < n; ++i) {
                const int frameSize = ParseByte(parsed, work[i]);
                if (frameSize > 0) {
                    HandleFrame(parsed, frameSize);
                    handled = true;
                    break;
                }
            }
        }
    }
}

void CCommCmdBase::HandleFrame(const std::uint8_t* parsed, int size) {
    const std::uint8_t code = parsed[1];
    if (code == cmd::kChangeNotice) {
        Post(kMsgChangeNotice, cmd::kChangeNotice, 0);
        return;
    }
    if (code == cmd::kStatus) {
        // Reports are only for a window that can take them.
        if (!IsWindowAlive(notifyWindow_.load())) return;
        reportQueue_.Push(parsed, static_cast<unsigned>(size));
        Post(kMsgReportReady, 0, 0);
        if (parsed[size - 1] & kTrailerChangesBit) Post(kMsgChangeNotice, cmd::kStatus, 0);
        return;
    }
    replyQueue_.Push(parsed, static_cast<unsigned>(size));
}

void CCommCmdBase::PollTick(void* self) {
    auto* channel = static_cast<CCommCmdBase*>(self);
    if (channel->IsIdle() != 1) return;
    // A caller holding the send lock has a command in flight, so the sender is not idle: skip
    // this period rather than block the timer thread behind that caller.
    std::unique_lock send(channel->sendLock_, std::try_to_lock);
    if (!send.owns_lock()) return;
    QueuedCommand poll{};
    poll.callerWait = kWaitForever;
    poll.frameLength = BuildStatusPoll(poll.frame);
    channel->Submit(poll, false, nullptr, nullptr);
}

}  // namespace q5
