#pragma once
// The automation dialog's run without a window: the queue of report lines, the state the worker
// writes, the stop flag and the enabling of the run, stop and close buttons. The worker thread,
// the build workers and the window's timer share it.
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Tellurix {

class AutomationRunState {
public:
    enum State { NotStarted = 0, Running = 1, Finished = 2 };

    // The engine's message callback (user data = this state): queues a copy of the text and
    // answers whether a stop was requested. Called from the worker and the build workers.
    static bool MessageCallback(void* userData, const char* text);
    bool Report(const char* text);

    // The run button: disables run and close, enables stop. True when the caller should start
    // the worker (only with an engine to run, and not while a run is going on; after a run has
    // finished, run is enabled again and a new run starts afresh, the stop flag cleared).
    bool PressRun(bool haveEngine);

    // The worker thread's body: state 1, the script, state 2. Every exception is reported as a
    // "Fatal error: " line so that the thread always ends and the state always reaches 2.
    void RunWorker(const std::function<void()>& script);

    // The stop button, Escape and the close box: only while running, sets the flag once and
    // disables stop. Never closes the dialog. True when the flag was set.
    bool PressStop();

    // One 250 ms timer step on the window's thread. The lines to add to the list in order (the
    // last one to select); `finished` once, at the step that sees state 2: the timer stops,
    // close and run are enabled, stop disabled and the held run functions are released.
    struct TimerStep {
        std::vector<std::string> lines;
        bool finished = false;
    };
    TimerStep Tick();

    int GetState() const { return state.load(std::memory_order_acquire); }
    bool StopRequested() const { return stopRequested.load(std::memory_order_acquire); }
    bool RunEnabled() const { return runEnabled; }
    bool StopEnabled() const { return stopEnabled; }
    bool CloseEnabled() const { return closeEnabled; }
    bool TimerActive() const { return timerActive; }

    // The text a worker reports for an exception.
    static std::string FatalErrorText(const std::exception_ptr& error);

private:
    std::mutex lock;
    std::vector<std::string> queue;
    std::atomic<int> state{NotStarted};
    std::atomic<bool> stopRequested{false};
    // Window-thread only.
    bool started = false;
    bool runEnabled = true;
    bool stopEnabled = false;
    bool closeEnabled = true;
    bool timerActive = true;
};

} // namespace Tellurix
