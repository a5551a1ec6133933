#include "buildengine/TileWriteBehind.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/packet/TXPacket.h"
#include "core/platform/EndSignalFiles.h"
#include "core/platform/Processors.h"
#include "core/threading/ThreadStartHook.h"

namespace Tellurix {

TileWriteBehind::TileWriteBehind(uint64_t limitBytes, int writerCount)
    : limit(limitBytes), maxWriters(writerCount < 1 ? 1 : writerCount) {}

int TileWriteBehind::DefaultWriters() {
    const int half = Processors::Usable() / 2;
    return half < 1 ? 1 : half > 4 ? 4 : half;
}

TileWriteBehind::~TileWriteBehind() {
    {
        std::lock_guard<std::mutex> g(lock);
        ending = true;
    }
    changed.notify_all();
    for (std::thread& t : writers)
        if (t.joinable()) t.join();   // no writer is started once ending is set
}

void TileWriteBehind::Queue(PinnedPacketRef packet, std::string path, FailureFunction failed) {
    Job job{std::move(packet), std::move(path), std::move(failed), 0};
    job.bytes = job.packet ? job.packet->GetDataSize() : 0;
    std::unique_lock<std::mutex> g(lock);
    // One job always goes in, whatever its size, so a tile larger than the limit still moves.
    changed.wait(g, [&] { return waiting == 0 || waiting + job.bytes <= limit; });
    waiting += job.bytes;
    jobs.push_back(std::move(job));
    // Another writer when every one started is busy with the jobs before this one.
    if (static_cast<int>(writers.size()) < maxWriters && static_cast<size_t>(busy) + jobs.size() > writers.size())
        writers.emplace_back([this] { Loop(); });
    changed.notify_all();
}

void TileWriteBehind::Drain() {
    std::unique_lock<std::mutex> g(lock);
    changed.wait(g, [&] { return jobs.empty() && busy == 0; });
}

uint64_t TileWriteBehind::Written() {
    std::lock_guard<std::mutex> g(lock);
    return written;
}

std::string TileWriteBehind::WriteFile(const Job& job, UncachedFileWriter& file) {
    errno = 0;
    bool ok = false;
    {
        // Opened (made anew when gone) only while no end signal empties the page-file folder.
        Tellurix::EndSignalFiles::Making making;
        ok = making && file.Open(job.path);
    }
    if (ok) ok = job.packet->Save(file.Stream()) && static_cast<bool>(file.Stream());
    const int openOrSave = ok ? 0 : errno;
    // Closed whatever happened, so that no descriptor stays behind.
    if (!file.Close() && ok) ok = false;
    if (ok) return std::string();
    const int err = openOrSave ? openOrSave : errno;
    std::error_code ec;
    std::filesystem::remove(job.path, ec);   // no partial tile file is left behind
    return err ? std::string(std::strerror(err)) : std::string("the tile packet could not be written");
}

void TileWriteBehind::Loop() {
    RunThreadStartHook();
    UncachedFileWriter file;   // one block per writer, faulted in once
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
        changed.wait(g, [&] { return ending || !jobs.empty(); });
        if (jobs.empty()) return;   // ending, nothing left
        Job job = std::move(jobs.front());
        jobs.pop_front();
        ++busy;
        g.unlock();
        std::string why;
        try {
            why = WriteFile(job, file);
        } catch (const std::exception& e) {
            why = e.what();   // nothing may leave the writer thread
        } catch (...) {
            why = "the tile packet could not be written";
        }
        if (!why.empty() && job.failed) {
            try {
                job.failed(job.path, why);
            } catch (...) {
            }
        }
        job.packet = PinnedPacketRef();   // released before the room is given back
        g.lock();
        --busy;
        waiting -= job.bytes;
        ++written;
        changed.notify_all();
    }
}

} // namespace Tellurix
