#include "app/session/SessionRunner.h"

namespace Tellurix {

namespace {
// Stores the devices done, posts them and answers the abort request.
class SessionRunnerProgress : public ProgressFunctor {
public:
    SessionRunnerProgress(std::atomic<int>& position, const std::atomic<bool>& abort, SessionRunner::Post& post)
        : position(position), abort(abort), post(post) {}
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

SessionRunner::~SessionRunner() { Join(); }

void SessionRunner::Start() {
    if (!thread.joinable()) thread = std::thread(&SessionRunner::Work, this);
}

void SessionRunner::Join() {
    if (thread.joinable()) thread.join();
}

void SessionRunner::Work() {
    SessionRunnerProgress progress(position, abortRequested, post);
    if (loading)
        result = sessions.LoadSession(worldPath, &progress, &error);
    else
        result = sessions.SaveSession(worldPath, &progress, &error) ? 1 : 0;
    if (post) post(kDone);
}

} // namespace Tellurix
