#include "platform/WindowMessages.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace q5 {
namespace {

struct Entry {
    IMessageTarget* target;
    int deliveries = 0;  // posts calling the target right now
};

// The process-wide registry of live windows (one of the documented global states).
struct Registry {
    std::mutex mutex;
    std::condition_variable deliveryDone;
    std::map<WindowHandle, std::shared_ptr<Entry>> windows;
    WindowHandle next = 1;  // handles are never reused, so a stale one never reaches a new window
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

thread_local const Entry* t_delivering = nullptr;

}  // namespace

WindowHandle RegisterWindow(IMessageTarget* target) {
    if (target == nullptr) return kNoWindow;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const WindowHandle handle = r.next++;
    r.windows.emplace(handle, std::make_shared<Entry>(Entry{target}));
    return handle;
}

void UnregisterWindow(WindowHandle window) {
    Registry& r = TheRegistry();
    std::unique_lock lock(r.mutex);
    auto it = r.windows.find(window);
    if (it == r.windows.end()) return;
    std::shared_ptr<Entry> entry = it->second;
    r.windows.erase(it);
    // A target that unregisters itself from inside its own delivery must not wait for itself.
    const int own = t_delivering == entry.get() ? 1 : 0;
    r.deliveryDone.wait(lock, [&] { return entry->deliveries <= own; });
}

bool IsWindowAlive(WindowHandle window) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.windows.count(window) != 0;
}

bool PostWindowMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                       std::intptr_t lParam) {
    if (window == kNoWindow) return false;
    Registry& r = TheRegistry();
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(window);
        if (it == r.windows.end()) return false;
        entry = it->second;
        ++entry->deliveries;
    }
    const Entry* outer = t_delivering;
    t_delivering = entry.get();
    entry->target->OnPostedMessage(msg, wParam, lParam);
    t_delivering = outer;
    {
        std::lock_guard lock(r.mutex);
        --entry->deliveries;
    }
    r.deliveryDone.notify_all();
    return true;
}

}  // namespace q5
