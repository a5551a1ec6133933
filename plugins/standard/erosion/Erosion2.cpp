#include "plugins/standard/erosion/Erosion2.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <limits>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/TXThreadPool.h"
#include "core/device/CellBands.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/threading/DeviceThreadHelper.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

constexpr int kHeightfield = 4;

// A float product truncated toward zero; NaN gives 0 and out-of-range values the int limits,
// where a plain conversion would be undefined.
int TruncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// A float parameter that scales amounts, pulled into its declared range (NaN to `fallback`),
// so that a damaged record cannot turn a build into hours of droplets.
float InRange(float v, float low, float high, float fallback) {
    if (std::isnan(v)) return fallback;
    return v < low ? low : (v > high ? high : v);
}

// One threaded pass over checkerboard tiles (Droplet::TileLayout). Each iteration runs the
// four colours one after another and the tiles of one colour at once, each tile's droplets in
// a fixed order from its own generator. A droplet that walks out of its tile's zone pauses and
// goes on, in the same order, when the tile it stands in runs next; walks are never cut short.
// Nothing depends on which worker runs which tile, so every worker count gives the same field.
//
// The iterations run as one queue of tile runs in phase order (iteration, colour, tile), with
// no barrier between phases: a tile's run waits only for the runs it must follow, those of its
// eight neighbours (the only tiles whose zones meet its own) in earlier phases, and its own
// previous run. Walks paused by a tile go to the inbox of the tile they stand in, one slot per
// neighbour, and a tile takes them in phase order, then in tile order, as the phases with
// barriers would hand them on. The walks still paused after the last iteration go on in
// rounds of the four colours, phase by phase.
class ErosionTilePass : public DeviceThreadHelper {
public:
    ErosionTilePass(Erosion2* device, ErosionContext& context, const Droplet::ErosionSettings& settings,
                    const Droplet::Grid& grid)
        : DeviceThreadHelper(device, true), context(context), settings(settings), grid(grid),
          layout(Droplet::MakeTileLayout(settings)) {
        const size_t n = static_cast<size_t>(layout.Count());
        tiles.resize(n);
        for (size_t t = 0; t < n; ++t) {
            Tile& tile = tiles[t];
            tile.item.index = static_cast<int32_t>(t);
            tile.random.state = Droplet::TileSeedState(settings.seed, static_cast<int32_t>(t));
            tile.droplets = layout.Share(static_cast<int32_t>(t), settings.dropletsPerIteration);
            FindNeighbours(static_cast<int32_t>(t));
        }
        progressOff = true;   // the pass reports per iteration itself
        inOrder = false;      // nothing to commit
    }

    // Every iteration, then the walks still paused. False when the progress asked to stop or a
    // run failed.
    bool RunAll() {
        if (settings.iterations > 0) {
            pipelined = true;
            bool complete = Run();
            {
                std::lock_guard<std::mutex> g(runLock);
                complete = complete && !abandon;
            }
            pipelined = false;
            runs.clear();
            if (!complete) return false;
        }
        // The walks still paused, as the phases of the last iteration left them.
        for (Tile& t : tiles) {
            TakeInbox(t);
            pausedCount += t.handed.size();
        }
        // Each turn takes every paused walk at least one step further or ends it.
        while (pausedCount > 0)
            for (int colour = 0; colour < 4; ++colour)
                if (!RunPhase(colour)) return false;
        return true;
    }

    uint64_t Steps() const {
        uint64_t n = 0;
        for (const Tile& t : tiles) n += t.steps;
        return n;
    }

    int Setup() override {
        if (pipelined) {
            const size_t n = tiles.size();
            runs.assign(static_cast<size_t>(settings.iterations) * n, RunItem{});
            remaining.assign(settings.iterations, static_cast<uint32_t>(n));
            reported = 0;
            size_t k = 0;
            for (uint32_t i = 0; i < settings.iterations; ++i)
                for (int colour = 0; colour < 4; ++colour)
                    for (Tile& t : tiles)
                        if (layout.Colour(t.item.index) == colour) {
                            RunItem& r = runs[k++];
                            r.iteration = i;
                            r.tile = t.item.index;
                            QueueItem(&r);
                        }
            return DeviceThreadHelper::Setup();
        }
        for (Tile& t : tiles)
            if (layout.Colour(t.item.index) == colour && !t.handed.empty()) QueueItem(&t.item);
        return DeviceThreadHelper::Setup();
    }

    bool DoItem(DeviceThreadItem* item, void*) override {
        if (!pipelined) {
            Tile& t = tiles[static_cast<size_t>(static_cast<TileItem*>(item)->index)];
            t.steps += RunTile(t, 0);
            return true;
        }
        const RunItem& r = *static_cast<RunItem*>(item);
        Tile& t = tiles[static_cast<size_t>(r.tile)];
        {
            std::unique_lock<std::mutex> g(runLock);
            runDone.wait(g, [&] { return abandon || Ready(t, r.iteration); });
            if (abandon) return false;
        }
        try {
            TakeInbox(t);
            t.steps += RunTile(t, t.droplets);
            HandOn(t);
        } catch (...) {
            std::lock_guard<std::mutex> g(runLock);
            abandon = true;
            runDone.notify_all();
            throw;
        }
        bool last = false;
        {
            std::lock_guard<std::mutex> g(runLock);
            t.runs = r.iteration + 1;
            last = --remaining[r.iteration] == 0;
            runDone.notify_all();
        }
        if (last) ReportIterations();
        return true;
    }

    void CommitItem(DeviceThreadItem*, void*) override {}

private:
    struct TileItem : DeviceThreadItem {
        int32_t index = 0;
    };
    struct RunItem : DeviceThreadItem {
        uint32_t iteration = 0;
        int32_t tile = 0;
    };
    struct Neighbour {
        int32_t tile = 0;
        bool earlier = false;   // its colour runs before this tile's in an iteration
    };
    struct Tile {
        TileItem item;
        Droplet::SerialRandom random{0};
        uint64_t droplets = 0;   // new ones per iteration
        uint64_t steps = 0;
        std::vector<Droplet::DropletState> handed;   // to go on with in its next run
        std::vector<Droplet::DropletState> paused;   // walked out of its zone in this run
        std::vector<Neighbour> neighbours;
        // Walks paused by each neighbour (slot (dy + 1) 3 + dx + 1) since this tile's last
        // run; `order` lists the slots in the order of the phases that fill them, then tiles.
        std::vector<Droplet::DropletState> inbox[9];
        std::vector<int> order;
        uint32_t runs = 0;   // iterations run (guarded by runLock)
    };

    void FindNeighbours(int32_t index) {
        Tile& t = tiles[static_cast<size_t>(index)];
        const int32_t across = layout.Across(), down = layout.Down();
        const int32_t i = index % across, j = index / across, colour = layout.Colour(index);
        struct Slot {
            int rank, slot;
            int32_t tile;
        };
        std::vector<Slot> slots;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || i + dx < 0 || i + dx >= across || j + dy < 0 || j + dy >= down) continue;
                const int32_t n = (j + dy) * across + i + dx;
                const int c = layout.Colour(n);
                t.neighbours.push_back({n, c < colour});
                // The phases after this tile's own: later colours of its iteration, then the
                // earlier colours of the next.
                slots.push_back({(c - colour + 4) % 4, (dy + 1) * 3 + dx + 1, n});
            }
        std::sort(slots.begin(), slots.end(),
                  [](const Slot& a, const Slot& b) { return a.rank != b.rank ? a.rank < b.rank : a.tile < b.tile; });
        for (const Slot& s : slots) t.order.push_back(s.slot);
    }

    // Under runLock: the tile's previous run and its neighbours' runs before this one are done.
    bool Ready(const Tile& t, uint32_t iteration) const {
        if (t.runs < iteration) return false;
        for (const Neighbour& n : t.neighbours)
            if (tiles[static_cast<size_t>(n.tile)].runs < iteration + (n.earlier ? 1u : 0u)) return false;
        return true;
    }

    void TakeInbox(Tile& t) {
        for (int slot : t.order) {
            std::vector<Droplet::DropletState>& in = t.inbox[slot];
            t.handed.insert(t.handed.end(), in.begin(), in.end());
            in.clear();
        }
    }

    uint64_t RunTile(Tile& t, uint64_t count) {
        const uint64_t steps = Droplet::RunTileDropletsWith(context.filter, grid, settings, t.random, layout.Tile(t.item.index),
                                                            layout.Zone(t.item.index), count, t.handed, t.paused);
        t.handed.clear();
        return steps;
    }

    // The tile's paused walks into the inboxes of the tiles they stand in (its neighbours,
    // which wait for this run before their next one).
    void HandOn(Tile& t) {
        const int32_t across = layout.Across();
        const int32_t i = t.item.index % across, j = t.item.index / across;
        for (const Droplet::DropletState& d : t.paused) {
            const int32_t to = layout.TileAt(static_cast<int32_t>(d.x), static_cast<int32_t>(d.y));
            if (to < 0) continue;   // cannot happen: a paused walk stands in the start rectangle
            const int32_t dx = i - to % across, dy = j - to / across;
            if (dx < -1 || dx > 1 || dy < -1 || dy > 1) continue;   // cannot happen: zones reach the neighbours only
            tiles[static_cast<size_t>(to)].inbox[(dy + 1) * 3 + dx + 1].push_back(d);
        }
        t.paused.clear();
    }

    // Reports the iterations finished so far, in order, as the serial pass does; a stop
    // cancels the queue (runs already taken end as usual).
    void ReportIterations() {
        std::lock_guard<std::mutex> g(reportLock);
        for (;;) {
            uint32_t i = 0;
            {
                std::lock_guard<std::mutex> r(runLock);
                if (reported >= settings.iterations || remaining[reported] != 0) return;
                i = reported++;
            }
            const uint64_t before = static_cast<uint64_t>(i) * 100 / settings.iterations;
            const uint64_t now = static_cast<uint64_t>(i + 1) * 100 / settings.iterations;
            if (before != now && context.progress && !(*context.progress)(static_cast<int>(now))) {
                std::lock_guard<std::mutex> r(runLock);
                abandon = true;   // not a failure: the runs waiting give up, and RunAll answers false
                runDone.notify_all();
                cancelled.store(true);
                return;
            }
        }
    }

    bool RunPhase(int phaseColour) {
        colour = phaseColour;
        for (const Tile& t : tiles)
            if (layout.Colour(t.item.index) == colour) pausedCount -= t.handed.size();
        if (!Run()) return false;
        // The tiles of this colour ran; their paused walks go to the tiles they stand in, which
        // are of other colours, tile by tile in number order.
        for (Tile& t : tiles) {
            if (layout.Colour(t.item.index) != colour) continue;
            for (const Droplet::DropletState& d : t.paused) {
                const int32_t to = layout.TileAt(static_cast<int32_t>(d.x), static_cast<int32_t>(d.y));
                if (to < 0) continue;   // cannot happen: a paused walk stands in the start rectangle
                tiles[static_cast<size_t>(to)].handed.push_back(d);
                ++pausedCount;
            }
            t.paused.clear();
        }
        return true;
    }

    ErosionContext& context;
    const Droplet::ErosionSettings& settings;
    Droplet::Grid grid;
    Droplet::TileLayout layout;
    std::vector<Tile> tiles;
    int colour = 0;
    size_t pausedCount = 0;

    bool pipelined = false;
    std::vector<RunItem> runs;
    std::mutex runLock;
    std::condition_variable runDone;
    bool abandon = false;              // guarded by runLock
    std::vector<uint32_t> remaining;   // runs left per iteration (guarded by runLock)
    uint32_t reported = 0;             // iterations reported (guarded by runLock)
    std::mutex reportLock;
};

Parameter HiddenSlider(Parameter p) {
    p.style = PS_HIDE_SLIDER;
    return p;
}

} // namespace

// ---- progress -------------------------------------------------------------------------------

bool ErosionProgressFunctor::Report(int percent) {
    return context ? context->ProgressRaw(device, percent, 0) : true;
}

int ErosionMultiScaleProgressFunctor::Percent(int p) const {
    if (finalRun) return 25 + ((3 * p) >> 2);
    const int c = levelCount;
    if (c <= 1) return 0;
    const int d = std::clamp(level, 0, c);
    const int64_t lowEnd = int64_t{1} << (c - d);
    const int64_t value = (lowEnd * 100 + ((lowEnd << 1) - lowEnd) * p) / (int64_t{1} << c);
    return static_cast<int>(value >> 2);
}

Droplet::Grid ErosionContext::GridOf() const {
    Droplet::Grid g;
    g.height = heightfield->cells;
    g.flow = flow->cells;
    g.wear = wear->cells;
    g.deposition = deposition->cells;
    g.width = heightfield->Width();
    g.rows = heightfield->Height();
    return g;
}

// ---- the device -----------------------------------------------------------------------------

Erosion2::Erosion2() {
    SetIdentity(kTag, &Corvex::CreateDevice<Erosion2>, &Corvex::DestroyDevice);
    SetupPorts(1, 4, kHeightfield);
    for (int i = 1; i < 4; ++i) outputs[static_cast<size_t>(i)]->style = PORT_STYLE_HIGHLIGHT;

    AddParameter(Parameter::Integer("Amount", 100, 0, 200));
    AddParameter(Parameter::Float("Hardness", 0.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Capacity", 0.2f, 0.0f, 1.0f));
    AddParameter(Parameter::Integer("Filter Type", 0, 0, 2));
    AddParameter(Parameter::Float("Filter Strength", 0.15f, 0.0f, 1.0f));
    AddParameter(Parameter::Integer("Method", 0, 0, 1));
    AddParameter(HiddenSlider(Parameter::Integer("Seed", Corvex::SeedTick(), 0, 65535)));
    AddParameter(Parameter::Float("River Depth", 0.05f, 0.0f, 0.125f));
    AddParameter(Parameter::Float("River Bias", 0.0f, 0.0f, 0.75f));
    AddParameter(Parameter::Boolean("Multiscale Enable", false));
    AddParameter(Parameter::Float("Multiscale Bias", 0.5f, 0.0f, 1.0f));
    // Stored and edited; no build reads it.
    AddParameter(Parameter::Integer("Multiscale Synthesis", 1, 0, 1));
    AddParameter(Parameter::Boolean("Scale Independence", true));
    AddParameter(Parameter::Boolean("Preserve Edges", true));
    AddParameter(Parameter::Boolean("Use Original Mask Style", false));
}

const char* Erosion2::GetDescription() const {
    return "A general purpose, stochastically-driven fluvial rain erosion simulation";
}

const char* Erosion2::GetOutputName(int i) const {
    switch (i) {
    case 1: return "Flow map";
    case 2: return "Wear map";
    case 3: return "Deposition map";
    default: return Device::GetOutputName(i);
    }
}

bool Erosion2::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    int version = 0;
    uint8_t stored = 0;
    if (in.Read(stored)) version = stored;
    const bool ok = LoadBase(in);
    // Version 1 predates "Scale Independence".
    if (version < 2) {
        if (Parameter* p = parameters.Find("Scale Independence")) p->value.b = 0;
    }
    return ok;
}

bool Erosion2::Save(Tellurix::BinaryWriter& out) {
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && SaveBase(out);
}

bool Erosion2::EditParameters() { return Corvex::EditWithDialog(*this); }

bool Erosion2::RandomizeSeed(int seed) { return Corvex::StoreSeed(*this, "Seed", seed); }

// ---- the simulation -------------------------------------------------------------------------

Droplet::ErosionSettings Erosion2::PassSettings(const ErosionContext& context, int amount) {
    const HField& h = *context.heightfield;
    return Droplet::MakeSettings(amount, GetIntParameter("Amount"), h.Width(), h.Height(), h.area.x1 - h.area.x0,
                                 context.slopeScaling != 0, GetIntParameter("Seed"), GetBoolParameter("Preserve Edges") != 0,
                                 GetFloatParameter("Capacity"), GetFloatParameter("Hardness"),
                                 GetFloatParameter("Filter Strength"));
}

bool Erosion2::RunPasses(ErosionContext& context, int amount, bool threaded) {
    if (context.stopped) return false;
    const Droplet::ErosionSettings s = PassSettings(context, amount);
    ErosionProgressFunctor* report = context.progress;

    const Droplet::Grid grid = context.GridOf();

    if (threaded && context.buildContext && context.buildContext->threadsAllowed) {
        ErosionTilePass tiles(this, context, s, grid);
        const bool complete = tiles.RunAll();
        context.steps += tiles.Steps();
        if (complete) context.droplets += static_cast<uint64_t>(s.iterations) * s.dropletsPerIteration;
        if (report) (*report)(100);
        if (!complete) context.stopped = true;
        return complete;
    }

    const uint32_t step = s.iterations / 100;
    uint32_t mark = step;
    if (report) (*report)(0);
    Droplet::SerialRandom random(s.seed);
    for (uint32_t i = 0; i < s.iterations; ++i) {
        context.steps += Droplet::RunDropletsWith<Droplet::PlainCells>(context.filter, grid, s, random,
                                                                       s.dropletsPerIteration, s.y0, s.y1);
        context.droplets += s.dropletsPerIteration;
        if (i >= mark) {
            mark += step;
            const int percent = step > 0 ? static_cast<int>(static_cast<float>(i) / static_cast<float>(step))
                                         : static_cast<int>(i * 100.0 / s.iterations);
            if (report && !(*report)(percent)) {
                        context.stopped = true;
                return false;
            }
        }
    }
    if (report) (*report)(100);
    return true;
}

void Erosion2::CarveRivers(ErosionContext& context) {
    const HField& h = *context.heightfield;
    Droplet::CarveRivers(context.GridOf(), h.area.x1 - h.area.x0, GetFloatParameter("River Depth"));
}

bool Erosion2::RunErosion(ErosionContext& context, int amount, bool threaded) {
    if (GetIntParameter("Method") == 0) return RunPasses(context, amount, threaded);
    const float bias = GetFloatParameter("River Bias");
    if (!RunPasses(context, TruncToInt((1.0f - bias) * static_cast<float>(amount)), threaded)) return false;
    CarveRivers(context);
    return RunPasses(context, TruncToInt(static_cast<float>(amount) * bias), threaded);
}

int ErosionActFunc::LevelAmount(int level, float flag, bool scaleIndependence, float bias) {
    if (scaleIndependence) return TruncToInt(flag * 100.0f);
    bias = InRange(bias, 0.0f, 1.0f, 0.5f);
    const int s = TruncToInt((static_cast<double>(bias) - 0.5) * -200.0);
    const int a = 100 - (level + 1) * s;
    return a < 0 ? 0 : a;
}

bool ErosionActFunc::operator()(int level, const std::vector<HField*>& fields, float flag) {
    if (run->stopped || fields.size() < 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (!fields[i] || !fields[i]->HasCells()) return false;
    ErosionContext levelContext;
    levelContext.buildContext = context;
    levelContext.progress = functor;
    levelContext.heightfield = fields[0];
    levelContext.flow = fields[1];
    levelContext.wear = fields[2];
    levelContext.deposition = fields[3];
    levelContext.slopeScaling = 1;
    levelContext.filter = run->filter;

    const int amount = LevelAmount(level, flag, device->GetBoolParameter("Scale Independence") != 0,
                                   device->GetFloatParameter("Multiscale Bias"));
    const bool threads = fields[0]->Width() > 257 && fields[0]->Height() > 257;
    if (functor) functor->level = level;
    bool ok = true;
    if (amount > 0) ok = device->RunErosion(levelContext, amount, threads);
    run->steps += levelContext.steps;
    run->droplets += levelContext.droplets;
    if (!ok) run->stopped = true;
    return ok;
}

bool Erosion2::Activate(BuildContext& context) {
    HFieldRef field = CastToHField(RetrieveInput(0, context));
    if (!field || !field->HasCells()) return false;
    try {
        const size_t cells = static_cast<size_t>(field->CellCount());
        // Whole-grid steps in bands on the pool: each cell's result is its own, and the pages are
        // first touched on every thread rather than on this one alone.
        const bool threads = context.threadsAllowed;
        auto inBands = [cells, threads](auto fn) {
            Tellurix::ForCellBands(cells, threads, [&fn](uint64_t begin, uint64_t end) {
                fn(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
            });
        };
        if (Droplet::WantsLargePages(cells)) {
            // The input's pages are already touched: a fresh copy can still get large pages.
            HFieldRef work = HField::Create();
            work->SetAreaFrom(*field);
            Droplet::AdviseLargePages(work->cells, cells);
            const float* from = field->cells;
            float* to = work->cells;
            inBands([from, to](size_t i, size_t n) { std::memcpy(to + i, from + i, n * sizeof(float)); });
            std::memcpy(work->tag, field->tag, sizeof work->tag);
            work->displayHint = field->displayHint;
            field = std::move(work);
        }
        PinnedPacketRef fieldPin(field);
        auto makeMap = [&field, cells, threads]() {
            HFieldRef map = HField::Create();
            map->SetAreaFrom(*field);
            Droplet::AdviseLargePages(map->cells, cells);
            map->Fill(0.0f, threads);
            return map;
        };
        HFieldRef flow = makeMap(), wear = makeMap(), deposition = makeMap();
        PinnedPacketRef flowPin(flow), wearPin(wear), depositionPin(deposition);

        const Droplet::FilterKind filter = Droplet::FilterFromType(GetIntParameter("Filter Type"));
        const bool multiscale = GetBoolParameter("Multiscale Enable") != 0;
        std::shared_ptr<ErosionProgressFunctor> functor;
        ErosionMultiScaleProgressFunctor* levels = nullptr;
        if (multiscale) {
            auto f = std::make_shared<ErosionMultiScaleProgressFunctor>(this, &context);
            levels = f.get();
            functor = std::move(f);
        } else {
            functor = std::make_shared<ErosionRegularProgressFunctor>(this, &context);
        }

        ErosionContext run;
        run.buildContext = &context;
        run.progress = functor.get();
        run.heightfield = field.Get();
        run.flow = flow.Get();
        run.wear = wear.Get();
        run.deposition = deposition.Get();
        run.slopeScaling = 1;
        run.filter = filter;

        context.ProgressRaw(this, 0, 0);

        if (multiscale) {
            levels->finalRun = 0;
            const float bias = InRange(GetFloatParameter("Multiscale Bias"), 0.0f, 1.0f, 0.5f);
            ErosionActFunc act(this, &context, &run, levels);
            MultiScaleSolver solver(4, 0, (1.0f - bias) * 128.0f, &act);
            solver.AddLayer(0, field, 1);
            solver.AddLayer(1, flow, 2);
            solver.AddLayer(2, wear, 2);
            solver.AddLayer(3, deposition, 2);
            levels->levelCount = solver.LevelCount();
            solver.Solve();
            solver.Extract();
            if (GetBoolParameter("Use Original Mask Style")) {
                for (HField* map : {flow.Get(), wear.Get(), deposition.Get()}) map->Fill(0.0f, threads);
            } else {
                for (HField* map : {flow.Get(), wear.Get(), deposition.Get()}) {
                    float* c = map->cells;
                    inBands([c](size_t i, size_t n) {
                        for (size_t k = i; k < i + n; ++k) c[k] *= 0.5f;
                    });
                }
            }
            levels->finalRun = 1;
            solver.ReleaseLevels();
        }

        RunErosion(run, 100, true);

        float* const flowCells = flow->cells;
        float* const wearCells = wear->cells;
        float* const depositionCells = deposition->cells;
        inBands([=](size_t i, size_t n) {
            Droplet::ScaleFlowMap(flowCells + i, n);
            Droplet::ScaleWearMap(wearCells + i, n);
            Droplet::ScaleWearMap(depositionCells + i, n);
        });

        if (!context.ProgressRaw(this, 100, 0)) return false;

        field->Clamp01(threads);
        flow->displayHint = 1;
        wear->displayHint = 1;
        deposition->displayHint = 1;
        SetOutput(std::move(field), 0, context);
        SetOutput(std::move(flow), 1, context);
        SetOutput(std::move(wear), 2, context);
        SetOutput(std::move(deposition), 3, context);
        return true;
    } catch (const Tellurix::TXException&) {
        return false;
    }
}
