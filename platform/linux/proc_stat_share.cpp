#include "platform/linux/proc_stat_share.hpp"

#include <chrono>
#include <mutex>

namespace vorlo::platform::linux_os {

namespace {

using Steady = std::chrono::steady_clock;

// Both sides run on the worker thread; the lock only keeps tests that read
// fixture trees from several threads apart.
struct Slot {
    std::mutex lock;
    std::string path;
    std::string text;
    Steady::time_point offered;
    bool waiting = false;
};

Slot& slot() {
    static Slot* s = new Slot;  // lives as long as the process
    return *s;
}

}  // namespace

void offer_proc_stat(const std::string& path, std::string_view text) {
    Slot& s = slot();
    const std::lock_guard guard(s.lock);
    s.path.assign(path);
    s.text.assign(text);
    s.offered = Steady::now();
    s.waiting = true;
}

bool take_proc_stat(const std::string& path, std::string& out) {
    Slot& s = slot();
    const std::lock_guard guard(s.lock);
    if (!s.waiting || s.path != path) {
        return false;
    }
    s.waiting = false;
    if (Steady::now() - s.offered > std::chrono::duration<double>(kProcStatShareSeconds)) {
        return false;
    }
    out.swap(s.text);
    return true;
}

}  // namespace vorlo::platform::linux_os
