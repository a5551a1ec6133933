#pragma once
// Tile packet files written behind the tile tasks, on a thread of their own: a task hands its
// packets over and goes on with the next tile while the writer copies the last one out. The
// packets wait pinned (resident) until written; once the waiting bytes pass the limit, a task
// that hands over more waits for room, so the files never fall further behind than that.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/packet/PacketRef.h"

namespace Tellurix {

class TileWriteBehind {
public:
    // Called on the writer thread with the file's name after a write failed (the partial file
    // is removed first).
    using FailureFunction = std::function<void(const std::string& path)>;

    explicit TileWriteBehind(uint64_t limitBytes = uint64_t(512) << 20) : limit(limitBytes) {}
    ~TileWriteBehind();
    TileWriteBehind(const TileWriteBehind&) = delete;
    TileWriteBehind& operator=(const TileWriteBehind&) = delete;

    // Queues the packet's file; waits while the bytes already waiting exceed the limit.
    void Queue(PinnedPacketRef packet, std::string path, FailureFunction failed);
    // Returns once every queued file is written (or has failed).
    void Drain();
    // Files written or failed since the writer was made.
    uint64_t Written();

private:
    struct Job {
        PinnedPacketRef packet;
        std::string path;
        FailureFunction failed;
        uint64_t bytes = 0;
    };
    void Loop();
    static bool WriteFile(const Job& job);

    const uint64_t limit;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;     // guarded by lock
    uint64_t waiting = 0;     // bytes queued or being written (guarded)
    bool busy = false;        // a job is being written (guarded)
    bool ending = false;      // guarded
    uint64_t written = 0;     // guarded
    std::thread writer;       // started with the first job
};

} // namespace Tellurix
