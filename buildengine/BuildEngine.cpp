#include "buildengine/BuildEngine.h"
#include "core/builder/BuildPause.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <thread>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/device/DeviceBuild.h"
#include "core/device/Port.h"
#include "core/packet/TXGridPacket.h"
#include "core/platform/Numbers.h"
#include "core/device/Output.h"
#include "core/world/RenderExtent.h"
#include "core/world/BuildContext.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/DeviceWorld.h"
#include "core/world/WorldBuildAccess.h"
#include "core/world/GraphTraversal.h"

namespace {

void Log(const char* text) {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->app) ga->app->Log(0, text);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A device failure that is not a memory failure: it reaches the worker as an exception outside
// the TXException family, so the worker records it as an other failure.
class DeviceBuildFailure : public std::runtime_error {
public:
    explicit DeviceBuildFailure(const std::string& cause) : std::runtime_error(cause) {}
};

} // namespace

BuildEngine::BuildEngine() : presence(std::make_shared<Presence>()) {
    mergeTask.kind = kMergeTask;
    mergeTask.device = nullptr;
    mergeTask.index = -1;
    mergeTask.terminal = true;
    mergeTask.state = kTaskBlending;
    mergeTask.percent = 0;
    presence->engine = this;
}

BuildEngine::~BuildEngine() {
    presence->engine = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        stopRequested = true;
    }
    WaitForWorkers();
    DeleteTileFiles();   // a failed or stopped tiled build leaves its tile files behind
}

// ---- starting, watching and stopping ---------------------------------------------------------

BuildEngine* BuildEngine::StartBuild(DeviceWorld* w, Device* target, BuildEngineProgressFunctor* f) {
    if (!IsFinished()) throw Tellurix::BuildException("a build is still running");
    tiledBuild = 0;
    world = w;
    cancelled = false;
    endedEarly = false;
    outputFates.clear();

    auto context = std::make_unique<BuildContext>(this, w ? w->GetResultSet(0) : nullptr);
    if (w) {
        const Tellurix::RenderExtent& extent = w->GetActiveExtent();
        context->SetupFromExtent(extent, w->fields.settings);
        // The area's own minimum holds such an extent; a world file or an edit may carry one.
        if (extent.resolution < 1)
            Log(Tellurix::Numbers::Format("Warning: render extent %s has an invalid resolution (%d). Building it at "
                                          "the smallest size, %d x %d cells.",
                                          extent.name, extent.resolution, context->area.width, context->area.height)
                    .c_str());
    }
    context->tiled = false;
    context->threadsAllowed = threadsAllowed;
    context->keepBuiltMacros = true;
    context->finalBuild = true;
    context->handOnOutputs = w && w->fields.saveMemory != 0;
    context->reserved = true;
    buildThreadsAllowed = threadsAllowed;

    {
        std::lock_guard<std::recursive_mutex> g(lock);
        BuildQueue queue;
        if (target) queue.CollectForDevice(*context, target);
        else if (w) queue.CollectWorld(*w);   // a graph that cannot be ordered builds what was queued
        PrepareTasks(queue);
        taskTiles.clear();
        // The last build's context has no worker left (IsFinished above).
        ownedContext = std::move(context);
        currentContext = ownedContext.get();
        if (w && RefuseBuildOverMemoryLimit(currentContext->area)) return this;
    }

    engineFunctor = f ? f : &buildEngineProgress;
    functor = engineFunctor;
    Run(true);
    return this;
}

uint64_t BuildEngine::PortCellBytes(const Port* port) {
    const int32_t types = port ? port->acceptedTypes : 0;
    if (types == 0 || (types & ~(PACKET_HEIGHTFIELD | PACKET_BITMAP)) != 0) return 0;
    return (types & PACKET_HEIGHTFIELD) ? sizeof(float) : sizeof(rgb96_data_element);
}

uint64_t BuildEngine::DeviceMemoryFloor(const Device& device, const WorldArea& area) {
    uint64_t perCell = 0;
    for (const OutputPort* out : device.outputs) perCell += PortCellBytes(out);
    for (const Port* in : device.inputs) perCell += PortCellBytes(in ? in->GetConnectedPort() : nullptr);
    perCell += PortCellBytes(device.maskPort.GetConnectedPort());
    const uint64_t cells = area.CellCount();
    if (cells != 0 && perCell > UINT64_MAX / cells) return UINT64_MAX;
    return perCell * cells;
}

namespace {

uint64_t PacketMemoryLimit() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    auto* heap = ga ? dynamic_cast<Tellurix::SimpleCoreImplementation::PacketImpl*>(ga->packets) : nullptr;
    return heap ? heap->GetLimit() : 0;
}

// The device, `device` itself or one in the inner worlds of macros below it, that holds the
// most at once over `area`; a macro's inner world builds over the area of the macro.
void HeaviestDevice(Device* device, const WorldArea& area, Device*& heaviest, uint64_t& bytes, int depth = 0) {
    if (!device) return;
    const uint64_t own = BuildEngine::DeviceMemoryFloor(*device, area);
    if (own > bytes || !heaviest) {
        heaviest = device;
        bytes = own;
    }
    Tellurix::ContainerDeviceInterface* container = Tellurix::GetContainerInterface(device);
    DeviceWorld* inner = container ? container->GetInnerWorld() : nullptr;
    if (!inner || depth > 64) return;
    for (Device* d : inner->Devices()) HeaviestDevice(d, area, heaviest, bytes, depth + 1);
}

std::string MemoryRefusalText(const WorldArea& area, uint64_t bytes, uint64_t limit) {
    const double mb = 1.0 / (1024.0 * 1024.0);
    return Tellurix::Numbers::Format("OutOfMemoryException: building it at %d x %d cells needs %.0f MB at once, more "
                                     "than the memory limit of %.0f MB",
                                     area.width, area.height, double(bytes) * mb, double(limit) * mb);
}

} // namespace

void BuildEngine::RefuseBeforeStart(Device* blamed, Task* task, const std::string& text, std::atomic<bool>& flag) {
    memoryFailed = false;
    fileFailed = false;
    otherFailed = false;
    ClearFailure();
    if (task) task->state = TASK_FAILED;
    RecordFailure(blamed, text);
    flag = true;
    refusedBeforeStart = true;
    levels.clear();
    tasksChanged.exchange(1);
}

bool BuildEngine::RefuseBuildOverMemoryLimit(const WorldArea& area) {
    const uint64_t limit = PacketMemoryLimit();
    if (limit == 0) return false;
    // The limit is soft for the sum of all packets (paging moves the rest out), but what one
    // device holds while it builds cannot be paged: more than the limit would fill the machine.
    Task* worst = nullptr;
    Device* blamed = nullptr;
    uint64_t worstBytes = 0;
    for (Task& t : tasks) {
        if (t.state != TASK_WAITING || !t.device) continue;
        Device* heaviest = nullptr;
        uint64_t bytes = 0;
        HeaviestDevice(t.device, area, heaviest, bytes);
        if (bytes > limit && bytes > worstBytes) {
            worst = &t;
            blamed = heaviest;
            worstBytes = bytes;
        }
    }
    if (!worst) return false;
    RefuseBeforeStart(blamed, worst, MemoryRefusalText(area, worstBytes, limit), memoryFailed);
    return true;
}

bool BuildEngine::RefuseTileOverMemoryLimit(const WorldArea& tileArea) {
    const uint64_t limit = PacketMemoryLimit();
    if (limit == 0 || !world) return false;
    Device* blamed = nullptr;
    uint64_t worstBytes = 0;
    for (Device* d : WorldBuildAccess::Devices(*world)) {
        if (!d || !d->IsEnabled()) continue;
        Device* heaviest = nullptr;
        uint64_t bytes = 0;
        HeaviestDevice(d, tileArea, heaviest, bytes);
        if (bytes > limit && bytes > worstBytes) {
            blamed = heaviest;
            worstBytes = bytes;
        }
    }
    if (!blamed) return false;
    RefuseBeforeStart(blamed, nullptr, MemoryRefusalText(tileArea, worstBytes, limit) + " (one tile)", memoryFailed);
    return true;
}

bool BuildEngine::RefuseMergeOverMemoryLimit() {
    const uint64_t limit = PacketMemoryLimit();
    if (limit == 0 || !world) return false;
    const TileGeometry& g = tileGeometry;
    const bool merging = (tiledExtent.tiledData.options & Tellurix::TiledCommonData::kOptionMerge) != 0;
    const int64_t w = merging ? g.MergedWidth() : g.W, h = merging ? g.MergedHeight() : g.H;
    auto add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
    auto times = [](uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; };
    for (Device* d : WorldBuildAccess::OutputDevices(*world)) {
        auto* device = dynamic_cast<Output*>(d);
        if (!device || !device->IsEnabled() || !device->ShouldWrite(1)) continue;
        uint64_t held = 0;
        int firstType = 0;
        bool othersLinked = false;
        for (size_t k = 0; k < device->inputs.size(); ++k) {
            const Port* in = device->inputs[k];
            const uint64_t cellBytes = PortCellBytes(in ? in->GetConnectedPort() : nullptr);
            if (k == 0 && cellBytes != 0) firstType = cellBytes == sizeof(float) ? PACKET_HEIGHTFIELD : PACKET_BITMAP;
            if (k > 0 && in && in->GetConnectedPort()) othersLinked = true;
            // Merged: the whole grid; tile by tile: the tile's final packet and the tile read back.
            held = add(held, times(times(uint64_t(w), uint64_t(h)), merging ? cellBytes : 2 * cellBytes));
        }
        if (merging && !othersLinked && firstType != 0 && device->TakesRows(firstType)) continue;   // streamed
        if (firstType != 0) held = add(held, device->HeldToWrite(w, h, firstType));
        if (held <= limit) continue;
        const double mb = 1.0 / (1024.0 * 1024.0);
        RefuseBeforeStart(device, nullptr,
                          Tellurix::Numbers::Format("OutOfMemoryException: writing %s of %lld x %lld cells needs %.0f "
                                                    "MB at once, more than the memory limit of %.0f MB",
                                                    merging ? "the merged output" : "a tile", static_cast<long long>(w),
                                                    static_cast<long long>(h), double(held) * mb, double(limit) * mb),
                          memoryFailed);
        return true;
    }
    return false;
}

void BuildEngine::BuildEnding() {
    if (tiledBuild) {
        // A tile file that failed behind a stopped build still fails it.
        WaitForTileFiles();
        DeleteTileFiles();
        endedEarly = cancelled || AnyFailure();
        if (endedEarly) Log(EarlyEndText().c_str());
    }
    ThreadedWorldBuilder::BuildEnding();
}

bool BuildEngine::IsFinished() {
    std::lock_guard<std::recursive_mutex> g(lock);
    // A failed or stopped build is over once its workers have left, whatever levels remain.
    if (!AnyFailure() && !stopRequested && !levels.empty()) return false;
    return workers.empty();
}

void BuildEngine::RequestStop() {
    std::lock_guard<std::recursive_mutex> g(lock);
    // Only a build with work left is cut short; one whose last task is done ends as it is.
    if (CountBusyWorkers() > 0 || !levels.empty()) cancelled = true;
    stopRequested = true;
}

bool BuildEngine::Stop() {
    // Under the lock: a worker reads the flag in the same hold of the lock in which it would be
    // handed a task, so once this is set no worker can start a task and copy the context.
    bool waited = false;
    {
        std::unique_lock<std::recursive_mutex> g(lock);
        if (CountBusyWorkers() > 0 || !levels.empty()) cancelled = true;
        stopRequested = true;
        while (CountBusyWorkers() > 0) {
            workersGone.wait_for(g, stopPoll, [this] { return CountBusyWorkers() == 0; });
            waited = true;
        }
    }
    std::unique_ptr<BuildContext> freed;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        currentContext = nullptr;
        freed = std::move(ownedContext);
        levels.clear();
    }
    return waited;
}

// ---- workers ---------------------------------------------------------------------------------

ThreadedWorldBuilder::Task* BuildEngine::NextTask(Worker& worker) {
    std::lock_guard<std::recursive_mutex> g(lock);
    const int busy = CountBusyWorkers();
    if (!levels.empty() && levels.front().indices.empty() && busy == 0) levels.pop_front();
    if (!levels.empty()) {
        BuildLevel& front = levels.front();
        if (front.indices.empty()) {   // other workers still run this level's tasks
            worker.idle = true;
            return nullptr;
        }
        const int32_t index = front.indices.back();
        front.indices.pop_back();
        Task* task;
        if (index == -1) {
            worker.taskIndex = -1;
            task = &mergeTask;
        } else {
            task = &tasks[static_cast<size_t>(index)];
            worker.taskIndex = task->index;
            if (!front.indices.empty()) TryStartWorker();
        }
        worker.idle = false;
        return task;
    }
    stopRequested = true;
    worker.idle = true;
    return nullptr;
}

void BuildEngine::BuildTask(Worker& worker, Task& task) {
    if (tiledBuild != 0) {
        if (task.kind == kTileTask) BuildTile(worker, task);
        else if (task.kind == kMergeTask) MergeTiles(worker, task);
        return;
    }
    try {
        ThreadedWorldBuilder::BuildTask(worker, task);
    } catch (const Tellurix::OutOfMemoryException&) {
        throw;
    } catch (const Tellurix::TXException& e) {
        // The builder reports every device failure as a TXException; keep the memory flag for
        // real memory failures and let everything else say what it was.
        const std::string cause =
            task.state == TASK_FAILED ? Tellurix::LastDeviceBuildFailure() : Tellurix::DescribeException(e);
        if (StartsWith(cause, "OutOfMemoryException")) throw;
        RecordFailure(task.device, cause);   // the first failure of the run is kept
        throw DeviceBuildFailure(cause);
    } catch (const std::bad_alloc&) {
        task.state = TASK_FAILED;
        task.percent = 0;
        task.endTick = Tellurix::TickCount();
        tasksChanged.exchange(1);
        RecordFailure(task.device, "OutOfMemoryException: std::bad_alloc");
        throw Tellurix::OutOfMemoryException(0, 0);
    }
}

Coord BuildEngine::TaskTile(const Task& task) const {
    if (task.index >= 0 && static_cast<size_t>(task.index) < taskTiles.size())
        return taskTiles[static_cast<size_t>(task.index)];
    return Coord{};
}

// ---- outcome ---------------------------------------------------------------------------------

BuildOutcome BuildEngine::GetOutcome() const {
    BuildOutcome o;
    if (refusedBeforeStart && AnyFailure()) {
        // A limit known before the run: no device was built and no file tried.
        o.failed = true;
        o.status = memoryFailed ? "Build refused: not enough memory!"
                   : fileFailed ? "Build refused: not enough room for its files!"
                                : "Build refused before it started!";
        o.boxText = "The build was refused before it started: nothing was built and no file was written.";
        o.boxTitle = memoryFailed ? "Memory Error" : fileFailed ? "File Error" : "Build Error";
        if (const std::string cause = GetFailureText(); !cause.empty()) o.boxText += "\n\n" + cause;
    } else if (memoryFailed) {
        o.failed = true;
        o.status = "Out of Memory Error during Build!";
        o.boxText = "Tellurix ran out of memory trying to build the current world.";
        o.boxTitle = "Memory Error";
        if (const std::string cause = GetFailureText(); !cause.empty()) o.boxText += "\n\n" + cause;
    } else if (fileFailed) {
        o.failed = true;
        o.status = "File IO error during Build!";
        o.boxText = "There was a File IO error during build. A file could not be exported.";
        o.boxTitle = "File Error";
        if (const std::string cause = GetFailureText(); !cause.empty()) o.boxText += "\n\n" + cause;
    } else if (otherFailed) {
        o.failed = true;
        const std::string cause = GetFailureText();
        if (cause.empty()) {
            o.status = "Unknown Error during Build!";
            o.boxText = "There was an unknown error during the build process.";
            o.boxTitle = "Unknown Error";
        } else {
            o.status = "Error during Build!";
            o.boxText = "There was an error during the build process:\n" + cause;
            o.boxTitle = "Build Error";
        }
    } else {
        o.status = "Build completed successfully.";
    }
    return o;
}

// ---- progress functors -----------------------------------------------------------------------

bool BuildEngine::BuildEngineProgress::Progress(Device* device, int percent) {
    // `tasks` does not change while workers run.
    for (Task& t : engine->tasks)
        if (t.device == device) {
            t.percent = percent;
            engine->tasksChanged.exchange(1);
            break;
        }
    return !Tellurix::BuildPause::StopRequested(&engine->stopRequested);
}

void BuildEngine::BuildEngineProgress::BuildStarting() {
    Log("Build Starting");
    if (engine->world)
        for (Device* d : WorldBuildAccess::Devices(*engine->world)) d->OnBuildStarting(false);
}

void BuildEngine::BuildEngineProgress::BuildEnding() { engine->PostEnding(false); }

void BuildEngine::TiledOuterProgress::BuildStarting() {
    Log("Tiled Build Starting");
    if (engine->world)
        for (Device* d : WorldBuildAccess::Devices(*engine->world)) d->OnBuildStarting(true);
}

void BuildEngine::TiledOuterProgress::BuildEnding() { engine->PostEnding(true); }

void BuildEngine::PostEnding(bool tiled) {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (!ga || !ga->app) return;
    // Runs on the GUI thread once the engine is finished; the engine may be gone by then.
    std::shared_ptr<Presence> p = presence;
    ga->app->PostRunFunction(nullptr, Tellurix::MakeRunFunction([p, tiled] {
        BuildEngine* engine = p->engine.load();
        if (!engine) return;
        Log(tiled ? "Tiled Build Ending" : "Build Ending");
        if (engine->world)
            for (Device* d : WorldBuildAccess::Devices(*engine->world)) d->OnBuildEnding(tiled);
    }));
}
