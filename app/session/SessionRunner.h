#pragma once
// The session dialog's work without the dialog: a thread of its own that saves or loads the
// main world's session through the recent-session list, tells each device done, and posts done
// (-1) when it ends. The caller's `post` hands its calls to the GUI thread.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "app/session/RecentSessionList.h"

namespace Tellurix {

// The session dialog's texts ("\r\n" as line breaks); sizes in whole megabytes.
std::string SessionLoadingText(long long megabytes, const std::string& file);
std::string SessionSavingText(const std::string& file);
std::string SessionLoadedText(long long megabytes, int seconds);
std::string SessionSavedText(long long megabytes, int seconds, const std::string& file);
// A transfer that did not complete: why, and the file.
std::string SessionFailedText(bool loading, const std::string& error, const std::string& file);
inline constexpr const char* kSessionSavingGroupText = "Please wait while we save your session state...";
inline constexpr const char* kSessionAbortingText = "Aborting...";

class SessionRunner {
public:
    static constexpr int kDone = -1;
    // Called on the session thread with the devices done, or kDone last.
    using Post = std::function<void(int)>;

    SessionRunner(RecentSessionList& sessions, bool loading, std::string worldPath, Post post);
    ~SessionRunner();   // waits for the thread
    SessionRunner(const SessionRunner&) = delete;
    SessionRunner& operator=(const SessionRunner&) = delete;

    void Start();
    void RequestAbort() { abortRequested.store(true); }
    bool AbortRequested() const { return abortRequested.load(); }
    int Position() const { return position.load(); }
    // Read after kDone was posted: the load's answer (1, -1, 0), or after a save 1 when it
    // was written and 0 when not; `Error` tells why.
    int Result() const { return result; }
    bool Succeeded() const { return loading ? result != 0 : result == 1; }
    const std::string& Error() const { return error; }
    bool Loading() const { return loading; }
    const std::string& WorldPath() const { return worldPath; }
    void Join();

private:
    void Work();

    RecentSessionList& sessions;
    const bool loading;
    const std::string worldPath;
    Post post;
    std::atomic<int> position{0};
    std::atomic<bool> abortRequested{false};
    int result = 0;
    std::string error;
    std::thread thread;
};

} // namespace Tellurix
