// The channel's receiver path: raw chunks from a transport, reassembled into frames and sorted
// into replies, status reports and change notices, with the window messages that announce them.
//
// One channel runs for the whole process, connected to the simulated unit (its engine threads
// run, nothing is opened) with the network geometry, so chunks of up to 1,028 bytes exist and
// the receiver's piecewise feeding is reached. Each input is pushed into the raw queue as chunks,
// followed by zeros (which end any partial frame without completing one) and a marked status
// report; once that report's message has come, the receiver has handled everything before it.
//
// Input: bytes 0-1 seed the chunk boundaries; the rest is what the transport received.
//
// Checked:
// - the receiver neither crashes nor stalls (the marked report arrives within its bound);
// - the messages posted (1130 per report, 1128 for notices and for reports with trailer bit 7)
//   are exactly, and in order, those of a model: a parser kept across chunks that takes the first
//   frame completed in each chunk and drops the rest of that chunk;
// - the reports taken from the channel are those frames, byte for byte, with sane sizes.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CommCmdSer.h"
#include "fuzz/FuzzCheck.h"
#include "platform/WindowMessages.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kChunkMax = q5::kElementSizeNetwork + 4;
// Fewer chunks per input than the report queue has slots, so no report is lost to a full queue.
constexpr std::size_t kMaxChunks = 150;
constexpr auto kBound = std::chrono::seconds(10);
// The marked report that closes every input: statuses no microphone can have all at once.
const Bytes kMarker = {0xAA, 0x05, q5::cmd::kStatus, 0xFF, 0xEE, 0xDD, 0xCC, 0x55};

struct Message {
    std::uint32_t msg;
    std::uintptr_t wParam;
    friend bool operator==(const Message&, const Message&) = default;
};

class Recorder : public q5::IMessageTarget {
public:
    Recorder() : handle_(q5::RegisterWindow(this)) {}
    ~Recorder() { q5::UnregisterWindow(handle_); }

    q5::WindowHandle Handle() const { return handle_; }

    void OnPostedMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) override {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back({msg, wParam});
            if (msg == q5::kMsgReportReady) ++reports_;
        }
        changed_.notify_all();
    }

    // Waits for the n-th report message since the last Take.
    bool WaitReports(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return reports_ >= n; });
    }

    std::vector<Message> Take() {
        std::lock_guard lock(mutex_);
        reports_ = 0;
        return std::exchange(messages_, {});
    }

private:
    q5::WindowHandle handle_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> messages_;
    std::size_t reports_ = 0;
};

// The simulated-unit channel with its raw queue within reach, as a transport would have it.
class Channel : public q5::CCommCmdSer {
public:
    explicit Channel(q5::WindowHandle window) {
        SetupQueues(q5::kElementSizeNetwork);  // the first geometry stays
        if (Connect(u"SIM", nullptr, nullptr, 0, window) != q5::kConnectOk) std::abort();
    }
    ~Channel() override { Disconnect(); }

    void Push(const std::uint8_t* bytes, unsigned n) {
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (RawQueue().Push(bytes, n) == nullptr) {
            if (std::chrono::steady_clock::now() > until) {
                q5::fuzz::Fail(__FILE__, __LINE__, "raw queue never drains");
            }
            std::this_thread::yield();
        }
    }
};

struct World {
    Recorder recorder;
    Channel channel{recorder.Handle()};
};

World& TheWorld() {
    static World world;
    return world;
}

std::vector<Bytes> Chunks(const std::uint8_t* seed, const std::uint8_t* d, std::size_t n) {
    std::vector<Bytes> chunks;
    std::minstd_rand rng(static_cast<std::uint32_t>(seed[0] | seed[1] << 8) + 1u);
    std::size_t at = 0;
    while (at < n && chunks.size() < kMaxChunks) {
        // Mostly short chunks (serial, HID), now and then a datagram's worth.
        const std::size_t len = rng() % 8 == 0 ? 1 + rng() % kChunkMax : 1 + rng() % 64;
        const std::size_t take = std::min(len, n - at);
        chunks.emplace_back(d + at, d + at + take);
        at += take;
    }
    return chunks;
}

// What the receiver must do with the chunks: messages in order, and the reports it queues.
void Model(const std::vector<Bytes>& chunks, std::vector<Message>& messages,
           std::vector<Bytes>& reports) {
    q5::FrameParser parser;
    std::uint8_t parsed[q5::kParsedFrameMax];
    for (const Bytes& chunk : chunks) {
        for (std::uint8_t b : chunk) {
            const int size = parser.ParseByte(parsed, b);
            if (size == 0) continue;
            if (parsed[1] == q5::cmd::kChangeNotice) {
                messages.push_back({q5::kMsgChangeNotice, q5::cmd::kChangeNotice});
            } else if (parsed[1] == q5::cmd::kStatus) {
                reports.emplace_back(parsed, parsed + size);
                messages.push_back({q5::kMsgReportReady, 0});
                if (parsed[size - 1] & q5::kTrailerChangesBit) {
                    messages.push_back({q5::kMsgChangeNotice, q5::cmd::kStatus});
                }
            }
            break;  // the rest of the chunk is dropped
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    World& world = TheWorld();
    std::vector<Bytes> chunks = Chunks(data, data + 2, size - 2);
    chunks.emplace_back(q5::kMaxReceivedLength + 2, 0);  // ends any partial frame
    chunks.push_back(kMarker);

    std::vector<Message> expected;
    std::vector<Bytes> reports;
    Model(chunks, expected, reports);
    FUZZ_CHECK(!reports.empty() && reports.back() == Bytes(kMarker.begin() + 1, kMarker.end()));

    for (const Bytes& chunk : chunks) {
        world.channel.Push(chunk.data(), static_cast<unsigned>(chunk.size()));
    }
    FUZZ_CHECK(world.recorder.WaitReports(reports.size()));
    FUZZ_CHECK(world.recorder.Take() == expected);

    for (const Bytes& report : reports) {
        std::uint8_t taken[64];
        const int n = world.channel.TakeReport(taken, sizeof taken, 0);
        FUZZ_CHECK(n >= 3 && n <= static_cast<int>(q5::kParsedFrameMax));
        FUZZ_CHECK(taken[0] == n - 2 && taken[1] == q5::cmd::kStatus);
        FUZZ_CHECK(Bytes(taken, taken + n) == report);
    }
    std::uint8_t extra[64];
    FUZZ_CHECK(world.channel.TakeReport(extra, sizeof extra, 0) == 0);
    return 0;
}
