#pragma once
// The GUI thread's hooks into its event loop, without the loop itself: the run-function
// timer and message, the preview status message, the Tab key, and idle work (queued log
// lines and the registered idle callbacks). The window layer calls them from its event loop;
// headless runs call Pump() where a loop would turn.
#include <functional>
#include <map>

class Device;

namespace TXAppCore {
class TXAppImpl;
}

namespace Tellurix {

class CTellurixDoc;

// Registering object -> function called with it on every idle pass, in key order. An
// existing key keeps its entry. GUI thread only.
class IdleCallbackMap {
public:
    using Callback = std::function<void(void*)>;
    // False (entry unchanged) when the key is present already.
    bool Add(void* key, Callback fn);
    void Remove(void* key);
    void Clear() { entries.clear(); }
    bool Empty() const { return entries.empty(); }
    size_t Size() const { return entries.size(); }
    // Calls every entry; an entry removed by an earlier call is skipped.
    void CallAll();

private:
    std::map<void*, Callback> entries;
};

// What the Tab key does: without Ctrl it moves the focus (the widgets' own Tab), with Ctrl it
// switches the main frame's views, with Shift+Ctrl forwards.
enum class TabKeyAction { MoveFocus, NextView, PreviousView };
TabKeyAction TabKeyActionFor(bool shift, bool ctrl);

// The run-function timer: id and period.
constexpr int kRunFunctionTimerId = 325;
constexpr int kRunFunctionTimerMs = 250;
// The framework's timer message, which never restarts idle processing.
constexpr unsigned kTimerMessage = 275;

class MainThreadHooks {
public:
    MainThreadHooks(TXAppCore::TXAppImpl& app, CTellurixDoc*& doc) : app(app), doc(doc) {}

    // The timer tick and the run-function message: the queued run functions (nothing while
    // a build runs).
    void OnRunFunctionTimer();
    void OnRunFunctionMessage() { OnRunFunctionTimer(); }
    // The preview status message: refresh 1 restarts every view's preview (hint 31); else a
    // device that is the selected one is shown again (hint 32).
    void OnPreviewStatus(int refresh, Device* device);
    // Idle: flushes the queued log lines, then the idle callbacks. Answers whether more idle
    // time is wanted: the framework's answer without callbacks, else true.
    bool OnIdle(bool frameworkWantsMore);
    static bool IsIdleMessage(unsigned message) { return message != kTimerMessage; }
    // One turn of a headless loop: run functions, then idle work.
    void Pump();

    IdleCallbackMap idleCallbacks;

private:
    TXAppCore::TXAppImpl& app;
    CTellurixDoc*& doc;
};

} // namespace Tellurix
