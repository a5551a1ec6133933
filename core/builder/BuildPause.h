#pragma once
// While the user is asked whether to cancel a build, the build's work waits at its next check
// of its stop flag instead of running on (and, say, finishing an output nobody wants). One hold
// for the process: a build, its merge and its writers check it wherever they check for a stop.
#include <atomic>

namespace Tellurix::BuildPause {

// The GUI thread holds the build's work for the time of its question, and releases it after.
void Hold();
void Release();
bool Held();

// At a check point of build work: waits while held, unless `stop` is set (or becomes set);
// then answers whether `stop` is set. A null flag only waits.
bool StopRequested(const std::atomic<bool>* stop);

// Holds the work for a scope.
class Scope {
public:
    Scope() { Hold(); }
    ~Scope() { Release(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

} // namespace Tellurix::BuildPause
