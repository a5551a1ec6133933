#pragma once
// Two manual-reset events with a wait for either: a set event stays set until reset, and
// WaitAny answers the lower-numbered one when both are set, so a quit event given number 0
// wins over a work event. Mutex and condition variable; any thread may set, reset and wait.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Tellurix {

class ManualResetEventPair {
public:
    static constexpr int kTimedOut = -1;

    void Set(int event) {
        {
            std::lock_guard<std::mutex> hold(lock);
            state[Index(event)] = true;
        }
        changed.notify_all();
    }
    void Reset(int event) {
        {
            std::lock_guard<std::mutex> hold(lock);
            state[Index(event)] = false;
        }
        changed.notify_all();
    }
    bool IsSet(int event) const {
        std::lock_guard<std::mutex> hold(lock);
        return state[Index(event)];
    }
    // 0 or 1, the lower when both are set, or kTimedOut. Nothing is reset.
    int WaitAny(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> hold(lock);
        if (!changed.wait_for(hold, timeout, [this] { return state[0] || state[1]; })) return kTimedOut;
        return state[0] ? 0 : 1;
    }
    // The same without a time-out.
    int WaitAny() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return state[0] || state[1]; });
        return state[0] ? 0 : 1;
    }
    // Returns once the event is not set (the other side's acknowledgement of a request).
    void WaitUntilReset(int event) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this, event] { return !state[Index(event)]; });
    }

private:
    static int Index(int event) { return event == 0 ? 0 : 1; }
    mutable std::mutex lock;
    std::condition_variable changed;
    bool state[2] = {false, false};
};

} // namespace Tellurix
