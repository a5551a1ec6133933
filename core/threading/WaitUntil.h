#pragma once
// The wait of a thread that hands work to pool loops and must see them all end: short passes
// (row bands of one pass over a field) end within a few milliseconds, below one sleep poll,
// so the waiter yields first and only then falls back to polling in sleeps.
#include <chrono>
#include <thread>

namespace Tellurix {

template <class Done>
void WaitUntil(Done done, std::chrono::milliseconds poll) {
    const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() < spinUntil) std::this_thread::yield();
        else std::this_thread::sleep_for(poll);
    }
}

} // namespace Tellurix
