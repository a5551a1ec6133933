// Tiled builds, the tile runs: each tile task builds the whole world over one tile widened by
// the overlap into a result set of its own and saves what reaches the taking-part output devices
// to tile packet files, which these functions also find, wait for and delete.
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "buildengine/BuildEngine.h"
#include "buildengine/TileCellFile.h"
#include "buildengine/UncachedFile.h"
#include "core/builder/BuildPause.h"
#include "core/TXException.h"
#include "core/device/CellBands.h"
#include "core/device/Device.h"
#include "core/device/DeviceBuild.h"
#include "core/device/Output.h"
#include "core/device/OutputExport.h"
#include "core/device/ThreadHelper.h"
#include "core/packet/PacketCreation.h"
#include "core/packet/Packets.h"
#include "core/platform/EndSignalFiles.h"
#include "core/platform/Numbers.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceNaming.h"
#include "core/world/DeviceWorld.h"
#include "core/world/WorldBuildAccess.h"
#include "core/world/ExtentRecords.h"
#include "core/world/GraphTraversal.h"

using Tellurix::RenderExtent;
using Tellurix::TiledCommonData;

namespace {

std::string TileText(Coord tile) {
    return "tile (" + std::to_string(tile.x) + ", " + std::to_string(tile.y) + ")";
}

// Builds one tile's devices one after another. Unlike the plain builder it looks at each
// device's answer: a failed device ends the tile, so that a tile never goes on to save what
// the failure left missing or half made. So does a stop of the tiled build (a cancel, or a
// failure in another tile): a device told to stop may have left its outputs unmade.
class TileBuilder : public DeviceWorldBuilder {
public:
    TileBuilder(const DeviceWorld* world, const std::atomic<bool>& stop) : DeviceWorldBuilder(world), stop(stop) {}
    void Build(BuildQueue& queue, BuildContext& context) override {
        BuildStarting();
        try {
            while (!queue.entries.empty()) {
                if (Tellurix::BuildPause::StopRequested(&stop)) {
                    stopped = true;
                    break;
                }
                BuildQueueEntry e = queue.entries.front();
                queue.entries.pop_front();
                context.terminal = e.terminal;
                functor->DeviceStarting(e.device);
                const int code = e.device ? e.device->Build(context) : BUILD_NOT_BUILT;
                if (Tellurix::BuildPause::StopRequested(&stop)) {
                    stopped = true;
                    break;
                }
                if (code == BUILD_FAILED) {
                    failedDevice = e.device;
                    failure = Tellurix::LastDeviceBuildFailure();
                    if (failure.empty()) failure = "TXException: device build failed";
                    break;
                }
                functor->DeviceFinished(e.device);
            }
        } catch (const Tellurix::TXException&) {
            if (context.results) context.results->ReleaseInputsAndMasks();
            if (!stop.load()) throw;
            stopped = true;
        }
        BuildEnding();
    }
    const std::atomic<bool>& stop;
    bool stopped = false;
    Device* failedDevice = nullptr;
    std::string failure;
};

} // namespace

// ---- one tile --------------------------------------------------------------------------------

void BuildEngine::TiledTaskFailed(Task& task, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Tellurix::FileAccessException& e) {
        TiledTaskFailed(task, e, false, true);
    } catch (const Tellurix::OutOfMemoryException& e) {
        TiledTaskFailed(task, e, true, false);
    } catch (const std::bad_alloc& e) {
        TiledTaskFailed(task, e, true, false);
    } catch (const std::exception& e) {
        TiledTaskFailed(task, e, false, false);
    } catch (...) {
        TiledTaskFailed(task, std::runtime_error("unknown exception"), false, false);
    }
}

void BuildEngine::TiledTaskFailed(Task& task, const std::exception& e, bool memory, bool file) {
    const std::string where = task.kind == kMergeTask ? std::string("merge") : TileText(TaskTile(task));
    // The first failure is the one reported; flags before the stop, so that a poller that sees
    // the build end sees why.
    RecordFailure(nullptr, where + ": " + Tellurix::DescribeException(e));
    if (memory) memoryFailed = true;
    else if (file) fileFailed = true;
    else otherFailed = true;
    if (task.kind == kTileTask) {
        // Shown as failed rather than as building for good.
        task.state = TASK_FAILED;
        task.percent = 0;
        task.endTick = Tellurix::TickCount();
        StopAfterFailedTile();
    }
    tasksChanged.exchange(1);
}

void BuildEngine::StopAfterFailedTile() {
    // A failed tile fails the build: no further tile starts, the tiles that run are told to stop
    // as a cancel tells them, and no merge writes outputs with a hole where the tile should be.
    stopRequested = true;
}

void BuildEngine::BuildTile(Worker& worker, Task& task) {
    const Coord tile = TaskTile(task);
    try {
        engineFunctor->TileStarting(tile, task);
        task.state = TASK_RUNNING;
        task.percent = 0;
        task.startTick = Tellurix::TickCount();
        tasksChanged.exchange(1);   // the status list shows the tile as building
        {
            TiledProgress progress(this, &worker);
            TileBuilder builder(world, stopRequested);
            builder.functor = &progress;
            BuildResultSet results;
            BuildContext context(&builder, &results);
            SetupTileContext(context, tile, world);
            builder.BuildWorld(context);
            if (builder.stopped) {
                // Cut short by a cancel or by another tile's failure: not built, nothing saved.
                task.state = TASK_NOT_BUILT;
                task.percent = 0;
                task.endTick = Tellurix::TickCount();
                tasksChanged.exchange(1);
                return;
            }
            if (builder.failedDevice) {
                // The tile's outputs are incomplete: nothing of it is saved, and the build
                // fails.
                const std::string& cause = builder.failure;
                RecordFailure(builder.failedDevice, cause + " in " + TileText(tile));
                if (cause.rfind("OutOfMemoryException", 0) == 0) memoryFailed = true;
                else otherFailed = true;
                task.state = TASK_FAILED;
                task.percent = 0;
                task.endTick = Tellurix::TickCount();
                tasksChanged.exchange(1);
                StopAfterFailedTile();
                return;
            }
            SaveTileOutputs(results, tile, task);
        }
        task.endTick = Tellurix::TickCount();
        task.percent = 100;
        task.state = TASK_BUILT;
        tasksChanged.exchange(1);
        engineFunctor->TileBuilt(tile);
    } catch (...) {
        // Nothing may leave a pool worker: every failure is the task's.
        TiledTaskFailed(task, std::current_exception());
    }
}

std::string BuildEngine::TileFolder(std::string* why) { return Tellurix::PageFileFolder(why); }

std::string BuildEngine::TileFileName(int outputIndex, int input, Coord tile) {
    std::string why;
    const std::string folder = TileFolder(&why);
    if (folder.empty()) throw Tellurix::FileAccessException(why);
    char name[128];
    std::snprintf(name, sizeof name, "out%d_input%d_tile_%d_%d.packet", outputIndex, input, static_cast<int>(tile.x),
                  static_cast<int>(tile.y));
    return folder + name;
}

void BuildEngine::SaveTileOutputs(BuildResultSet& results, Coord tile, Task& task) {
    const std::vector<Device*> outputs = WorldBuildAccess::OutputDevices(*world);
    for (size_t n = 0; n < outputs.size(); ++n) {
        Output* device = dynamic_cast<Output*>(outputs[n]);
        if (!device || !device->IsEnabled() || !device->ShouldWrite(1)) continue;
        TileOutputRecord record;
        const int inputs = device->InputCount();
        record.fileNames.assign(static_cast<size_t>(inputs), std::string());
        record.packetTypes.assign(static_cast<size_t>(inputs), 0);
        record.outputIndex = static_cast<int32_t>(n);
        record.tileX = tile.x;
        record.tileY = tile.y;
        DeviceBuildResult* result = results.FindDevice(device);
        for (int k = 0; result && k < inputs; ++k) {
            // Taken out of the tile's results: released as soon as its file is written.
            PinnedPacketRef packet(result->TakeInput(k));
            // Packets without a record (scalars, parameters ...) are never read back.
            if (!packet || !packet->IsSerializable()) continue;
            const std::string path = TileFileName(record.outputIndex, k, tile);
            {
                // The file is made on the task, so a folder that cannot hold it fails the tile
                // (and stops the build) at once; only its bytes are written behind.
                errno = 0;
                std::ofstream made;
                if (Tellurix::EndSignalFiles::Making making; making) made.open(path, std::ios::binary | std::ios::trunc);
                if (!made.is_open())
                    throw Tellurix::FileAccessException(path + ": " +
                                                        std::strerror(errno ? errno : EACCES));
            }
            record.fileNames[static_cast<size_t>(k)] = path;
            record.packetTypes[static_cast<size_t>(k)] = packet->GetType();
            // Written behind the task; a file that cannot be written stops the build at once
            // and fails the tile, as a write on the task would, once the merge or the build's
            // end has waited for every file.
            tileWriter.Queue(std::move(packet), path, [this, &task](const std::string& failed, const std::string& why) {
                {
                    std::lock_guard<std::mutex> g(failedTileFilesLock);
                    failedTileFiles.emplace_back(&task, failed + ": " + why);
                }
                StopAfterFailedTile();   // an atomic flag: no lock
            });
        }
        std::lock_guard<std::recursive_mutex> g(lock);
        tileOutputs.push_back(std::move(record));
    }
}

void BuildEngine::TiledProgress::SetPercent(int32_t percent) {
    const int32_t index = worker ? worker->taskIndex : -1;
    if (index >= 0 && static_cast<size_t>(index) < engine->tasks.size())
        engine->tasks[static_cast<size_t>(index)].percent = percent;
    engine->tasksChanged.exchange(1);
}

void BuildEngine::TiledProgress::DeviceFinished(Device*) {
    const int32_t done = devicesDone.fetch_add(1) + 1;
    devicePercent = 0;
    const int32_t count = engine->world ? engine->world->DeviceCount() : 0;
    SetPercent(count > 0 ? done * 100 / count : 0);
}

bool BuildEngine::TiledProgress::Progress(Device*, int percent) {
    devicePercent = percent;
    const int32_t count = engine->world ? engine->world->DeviceCount() : 0;
    SetPercent(count > 0 ? (devicesDone.load() * 100 + percent) / count : 0);
    // A stopping build (cancelled, or failed in another tile) asks the tile's devices to stop.
    return !Tellurix::BuildPause::StopRequested(&engine->stopRequested);
}

const std::string* BuildEngine::FindTileFile(Coord tile, int outputIndex, int input, int& type) const {
    type = 0;
    const TileOutputRecord* record = nullptr;
    for (const TileOutputRecord& r : tileOutputs)
        if (r.outputIndex == outputIndex && r.tileX == tile.x && r.tileY == tile.y) {
            record = &r;
            break;
        }
    if (!record || input < 0 || static_cast<size_t>(input) >= record->packetTypes.size() ||
        static_cast<size_t>(input) >= record->fileNames.size())
        return nullptr;
    const std::string& path = record->fileNames[static_cast<size_t>(input)];
    if (record->packetTypes[static_cast<size_t>(input)] == 0 || path.empty()) return nullptr;
    type = record->packetTypes[static_cast<size_t>(input)];
    return &path;
}

std::shared_ptr<Tellurix::TileCellFile> BuildEngine::OpenTileCells(Coord tile, int outputIndex, int input, int& type) {
    const std::string* path = FindTileFile(tile, outputIndex, input, type);
    if (!path || (type != PACKET_HEIGHTFIELD && type != PACKET_BITMAP)) return nullptr;
    return std::make_shared<Tellurix::TileCellFile>(*path, type);
}

PacketRef BuildEngine::LoadTilePacket(Coord tile, int outputIndex, int input) {
    int type = 0;
    const std::string* found = FindTileFile(tile, outputIndex, input, type);
    if (!found) return PacketRef();
    const std::string& path = *found;
    PacketRef packet = Tellurix::CreatePacketOfType(type);
    if (!packet || !packet->IsSerializable()) return PacketRef();
    Tellurix::UncachedFileInput in;
    errno = 0;
    if (!in.Open(path)) throw Tellurix::FileAccessException(Tellurix::TileFileUnopened(path, errno));
    // A reader that fails leaves the new packet empty: never merge that.
    if (!packet->Load(in.Stream()) || in.Failed())
        throw Tellurix::FileAccessException(path + ": the tile packet file is damaged or incomplete");
    return packet;
}

std::string BuildEngine::GetTileName(Coord tile) const {
    return Tellurix::FormatTileName(tiledExtent.tiledData, tile.x, tile.y, tiledExtentIndex);
}

void BuildEngine::WaitForTileFiles() {
    tileWriter.Drain();
    std::vector<std::pair<Task*, std::string>> failed;
    {
        std::lock_guard<std::mutex> g(failedTileFilesLock);
        failed.swap(failedTileFiles);
    }
    for (const auto& [task, path] : failed) TiledTaskFailed(*task, Tellurix::FileAccessException(path), false, true);
}

void BuildEngine::DeleteTileFiles() {
    tileWriter.Drain();
    {
        std::lock_guard<std::mutex> g(failedTileFilesLock);
        failedTileFiles.clear();
    }
    std::lock_guard<std::recursive_mutex> g(lock);
    std::vector<const std::string*> names;
    for (const TileOutputRecord& r : tileOutputs)
        for (const std::string& name : r.fileNames)
            if (!name.empty()) names.push_back(&name);
    // On the pool: a removal waits for the file system to free (and discard) the file's blocks.
    Tellurix::RunItems(static_cast<int>(names.size()), buildThreadsAllowed, [&names](int i) {
        std::error_code ec;
        std::filesystem::remove(*names[static_cast<size_t>(i)], ec);
        return true;
    });
    tileOutputs.clear();
}
