#pragma once
// A function every thread of ours runs first (the pool's workers, the session and script
// threads): the crash handler sets it to give each thread its own alternate signal stack.
// Set once, before the threads it concerns start; none by default.
namespace Tellurix {

using ThreadStartHook = void (*)();
void SetThreadStartHook(ThreadStartHook hook);
// Runs the hook, if any, on the calling thread.
void RunThreadStartHook();

} // namespace Tellurix
