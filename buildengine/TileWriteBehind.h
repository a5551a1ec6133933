#pragma once
// Tile packet files written behind the tile tasks, on threads of their own: a task hands its
// packets over and goes on with the next tile while the writers move the last ones to disk,
// past the page cache (UncachedFile.h), several at a time so that the disk's queue stays
// full. The packets wait pinned (resident) until written; once the
// waiting bytes pass the limit, a task that hands over more waits for room, so the files never
// fall further behind than that. Files are written in no set order.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buildengine/UncachedFile.h"
#include "core/packet/PacketRef.h"

namespace Tellurix {

class TileWriteBehind {
public:
    // Called on the writer thread with the file's name and the system's reason ("No space left
    // on device") after a write failed (the partial file is removed first). It runs while a
    // caller may wait in Drain: it must not take a lock that such a caller holds.
    using FailureFunction = std::function<void(const std::string& path, const std::string& reason)>;

    // Up to `writerCount` writer threads (at least 1), started as the queue needs them.
    explicit TileWriteBehind(uint64_t limitBytes = uint64_t(512) << 20, int writerCount = DefaultWriters());
    ~TileWriteBehind();
    TileWriteBehind(const TileWriteBehind&) = delete;
    TileWriteBehind& operator=(const TileWriteBehind&) = delete;

    // Queues the packet's file; waits while the bytes already waiting exceed the limit.
    void Queue(PinnedPacketRef packet, std::string path, FailureFunction failed);
    // Returns once every queued file is written (or has failed).
    void Drain();
    // Files written or failed since the writer was made.
    uint64_t Written();
    // Half the processors, 1 to 4.
    static int DefaultWriters();

private:
    struct Job {
        PinnedPacketRef packet;
        std::string path;
        FailureFunction failed;
        uint64_t bytes = 0;
    };
    void Loop();
    // "" when written, else why not.
    static std::string WriteFile(const Job& job, UncachedFileWriter& file);

    const uint64_t limit;
    const int maxWriters;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;     // guarded by lock
    uint64_t waiting = 0;     // bytes queued or being written (guarded)
    int busy = 0;             // jobs being written (guarded)
    bool ending = false;      // guarded
    uint64_t written = 0;     // guarded
    std::vector<std::thread> writers;   // started as jobs wait for a free one (guarded)
};

} // namespace Tellurix
