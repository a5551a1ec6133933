/*
 * Carries a script run between a worker and the timer that shows its progress. PressRun accepts a
 * run, RunWorker executes the script and moves the state through Running to Finished, and Tick
 * hands over the queued lines. The queue is shared under a lock, while the state and the stop
 * request are atomics. Stopping is cooperative: PressStop sets a flag, and Report returns it to
 * whoever sends the next line.
 */
#include "app/frame/AutomationRunState.h"

#include "core/TXException.h"



namespace Tellurix {

bool AutomationRunState::MessageCallback(void* userData, const char* text) {
    if (!userData) return false;
    return static_cast<AutomationRunState*>(userData)->Report(text);
}

bool AutomationRunState::Report(const char* text) {
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.emplace_back(text ? text : "");
    }
    return StopRequested();
}

bool AutomationRunState::PressRun(bool haveEngine) {
    // A finished run may be followed by another: the model starts afresh, its lines kept.
    if (started && GetState() == Finished && !timerActive) {
        // Reached only after Tick has delivered the finished run, since that is what clears
        // timerActive.
        started = false;
        state.store(NotStarted, std::memory_order_release);
        stopRequested.store(false, std::memory_order_release);
        timerActive = true;
    }
    if (started || !haveEngine || GetState() != NotStarted) return false;
    runEnabled = false;
    closeEnabled = false;
    stopEnabled = true;
    started = true;
    return true;
}

std::string AutomationRunState::FatalErrorText(const std::exception_ptr& error) {
    std::string what = "an unknown error ended the script";
    try {
        // Rethrowing is the way to get at the exception's type; one not derived from
        // std::exception, or with empty text, keeps the default wording.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (e.what() && *e.what()) what = Tellurix::ExceptionText(e);
    } catch (...) {
    }
    return "Fatal error: " + what;
}

void AutomationRunState::RunWorker(const std::function<void()>& script) {
    state.exchange(Running, std::memory_order_acq_rel);
    try {
        script();
    } catch (...) {
        // Queued before the state becomes Finished, so the last Tick still delivers it.
        Report(FatalErrorText(std::current_exception()).c_str());
    }
    state.exchange(Finished, std::memory_order_acq_rel);
}

bool AutomationRunState::PressStop() {
    // A stop counts once, and only while the worker is in Running.
    if (GetState() != Running || StopRequested()) return false;
    stopRequested.store(true, std::memory_order_release);
    stopEnabled = false;
    return true;
}

AutomationRunState::TimerStep AutomationRunState::Tick() {
    TimerStep step;
    if (!timerActive) return step;
    // The state is read before the queue, so that at state 2 every line the worker queued is
    // drained in this step.
    const int now = GetState();
    if (now == NotStarted) return step;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Swapping with the new step's empty list empties the queue and keeps the lock short.
        step.lines.swap(queue);
    }
    if (now == Finished) {
        step.finished = true;
        timerActive = false;
        closeEnabled = true;
        stopEnabled = false;
        runEnabled = true;
    }
    return step;
}

} // namespace Tellurix
