/*
 * Runs one session load or save on its own thread and builds the texts shown about it. Start
 * launches Work, which passes a progress functor to the session list; the functor publishes the
 * device count and carries the abort request back. Work leaves its outcome in `result` and `error`
 * and posts kDone last.
 */
#include "app/session/SessionRunner.h"

#include <algorithm>
#include <cstdio>

#include "core/TXException.h"
#include "core/threading/ThreadStartHook.h"

namespace Tellurix {

namespace {
template <typename... Args>
std::string SessionFormat(const char* format, Args... args) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // snprintf returns the length it wanted, which can exceed the buffer, so the count is capped
    // at the 63 characters stored. Callers append file paths outside this function, where no such
    // limit applies.
    return n < 0 ? std::string() : std::string(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1));
}
} // namespace

std::string SessionLoadingText(long long megabytes, const std::string& file) {
    return SessionFormat("Loading Session File (%lldMB)\r\n  ", megabytes) + file;
}
std::string SessionSavingText(const std::string& file) { return "Saving Session File...\r\n  " + file; }
std::string SessionLoadedText(long long megabytes, int seconds) {
    return SessionFormat("Session Loaded. %lldMB in %ds.", megabytes, seconds);
}
std::string SessionSavedText(long long megabytes, int seconds, const std::string& file) {
    return SessionFormat("Session Saved! %lldMB in %ds.\r\n  ", megabytes, seconds) + file;
}
std::string SessionFailedText(bool loading, const std::string& error, const std::string& file) {
    return std::string(loading ? "The session could not be loaded." : "The session could not be saved.") +
           "\r\n  " + error + "\r\n  " + file;
}

namespace {
// Stores the devices done, posts them and answers the abort request.
class SessionRunnerProgress : public ProgressFunctor {
public:
    SessionRunnerProgress(std::atomic<int>& position, const std::atomic<bool>& abort, SessionRunner::Post& post)
        : position(position), abort(abort), post(post) {}
    // Called during the transfer, so `post` runs on the worker thread. Answering true asks the
    // transfer to stop.
    bool operator()(int devicesDone) override {
        position.store(devicesDone);
        if (post) post(devicesDone);
        return abort.load();
    }

private:
    std::atomic<int>& position;
    const std::atomic<bool>& abort;
    SessionRunner::Post& post;
};
} // namespace

SessionRunner::SessionRunner(RecentSessionList& sessions, bool loading, std::string worldPath, Post post)
    : sessions(sessions), loading(loading), worldPath(std::move(worldPath)), post(std::move(post)) {}

// Destroying a joinable std::thread ends the program, so the destructor waits. It raises no abort
// itself; a long transfer is waited out unless one was requested before.
SessionRunner::~SessionRunner() { Join(); }

void SessionRunner::Start() {
    // A finished thread stays joinable until Join, so a second Start before that does nothing.
    if (!thread.joinable()) thread = std::thread(&SessionRunner::Work, this);
}

void SessionRunner::Join() {
    if (thread.joinable()) thread.join();
}

void SessionRunner::Work() {
    RunThreadStartHook();
    SessionRunnerProgress progress(position, abortRequested, post);
    // Nothing may leave the thread: out of memory, a page-in failure or a damaged file is a
    // failed load or save like any other.
    try {
        if (loading)
            result = sessions.LoadSession(worldPath, &progress, &error);
        else
            result = sessions.SaveSession(worldPath, &progress, &error) ? 1 : 0;
    } catch (const std::exception& e) {
        // Clears whatever the interrupted transfer left, so an exception reads as a failure.
        result = 0;
        error = DescribeException(e);
    } catch (...) {
        result = 0;
        error = "An unknown error stopped the session transfer.";
    }
    // Comes after `result` and `error` are final, so whoever receives kDone can rely on both.
    if (post) post(kDone);
}

} // namespace Tellurix
