#include "plugins/standard/erosion/Erosion2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/TXThreadPool.h"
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

int PoolWorkers() {
    GlobalAccess* access = Tellurix::GetGlobalAccess();
    const int n = access && access->pool ? access->pool->GetWorkerCount() : 0;
    return n < 1 ? 1 : n;
}

struct ErosionBand : DeviceThreadItem {
    int32_t index = 0;
    int32_t firstRow = 0;
    int32_t endRow = 0;   // exclusive
    uint32_t iterations = 0;
    uint64_t droplets = 0;
};

// One threaded pass: the start rows split into bands, each running every iteration of its
// droplets on whichever worker takes it. Droplets cross band borders, so cells are updated
// atomically and the generator is one shared state; results depend on thread timing.
class ErosionThread : public DeviceThreadHelper {
public:
    ErosionThread(Erosion2* device, ErosionContext& context, const Droplet::ErosionSettings& settings,
                  const Droplet::Grid& grid)
        : DeviceThreadHelper(device, true), context(context), settings(settings), grid(grid),
          random(settings.seed) {
        // Bands report per iteration themselves.
        progressOff = true;
    }

    int Setup() override {
        const Droplet::ErosionSettings& s = settings;
        const int32_t rows = s.y1 - s.y0;
        bandCount = Erosion2::BandCount(PoolWorkers(), rows);
        const int32_t b = rows / bandCount;
        for (int32_t k = 0; k < bandCount; ++k) {
            auto* band = new ErosionBand;
            band->index = k;
            band->firstRow = s.y0 + k * b;
            band->endRow = k == bandCount - 1 ? s.y1 : s.y0 + (k + 1) * b;
            band->iterations = s.iterations;
            band->droplets = Droplet::BandShare(s.dropletsPerIteration, rows, band->firstRow - s.y0, band->endRow - s.y0);
            QueueItem(band);
        }
        return DeviceThreadHelper::Setup();
    }

    void ReleaseItem(DeviceThreadItem* item) override { delete static_cast<ErosionBand*>(item); }

    bool DoItem(DeviceThreadItem* item, void*) override {
        const ErosionBand& band = *static_cast<ErosionBand*>(item);
        uint64_t local = 0, traced = 0;
        bool goOn = true;
        Droplet::SharedRandomCursor draws(random);
        for (uint32_t i = 0; i < band.iterations && goOn; ++i) {
            local += Droplet::RunDropletsWith<Droplet::SharedCells>(context.filter, grid, settings, draws, band.droplets,
                                                                    band.firstRow, band.endRow);
            traced += band.droplets;
            goOn = Progress();
        }
        steps.fetch_add(local, std::memory_order_relaxed);
        droplets.fetch_add(traced, std::memory_order_relaxed);
        return goOn;
    }

    void CommitItem(DeviceThreadItem*, void*) override {}

    // Finished band iterations over all of them; the functor hears each new whole percent.
    bool Progress() override {
        const uint64_t total = static_cast<uint64_t>(settings.iterations) * static_cast<uint64_t>(bandCount);
        const uint64_t counter = finishedIterations.fetch_add(1, std::memory_order_acq_rel) + 1;
        const uint64_t before = (counter - 1) * 100 / total;
        const uint64_t now = counter * 100 / total;
        bool answer = !cancelled.load(std::memory_order_acquire);
        if (answer && before != now && context.progress) answer = (*context.progress)(static_cast<int>(now));
        if (!answer) cancelled.store(true, std::memory_order_release);
        return answer;
    }

    uint64_t Steps() const { return steps.load(std::memory_order_relaxed); }
    uint64_t Droplets() const { return droplets.load(std::memory_order_relaxed); }

private:
    ErosionContext& context;
    const Droplet::ErosionSettings& settings;
    Droplet::Grid grid;
    Droplet::SharedRandom random;
    int32_t bandCount = 1;
    std::atomic<uint64_t> finishedIterations{0};
    std::atomic<uint64_t> steps{0};
    std::atomic<uint64_t> droplets{0};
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

int32_t Erosion2::BandCount(int workers, int32_t rows) {
    // A band without rows would start all its droplets on one row: fewer bands instead.
    int32_t n = workers < 1 ? 1 : workers;
    if (rows < n) n = rows;
    return n < 1 ? 1 : n;
}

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
        ErosionThread bands(this, context, s, grid);
        const bool complete = bands.Run();
        context.steps += bands.Steps();
        context.droplets += bands.Droplets();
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
        if (Droplet::WantsLargePages(cells)) {
            // The input's pages are already touched: a fresh copy can still get large pages.
            HFieldRef work = HField::Create();
            work->SetAreaFrom(*field);
            Droplet::AdviseLargePages(work->cells, cells);
            std::memcpy(work->cells, field->cells, cells * sizeof(float));
            std::memcpy(work->tag, field->tag, sizeof work->tag);
            work->displayHint = field->displayHint;
            field = std::move(work);
        }
        PinnedPacketRef fieldPin(field);
        auto makeMap = [&field, cells]() {
            HFieldRef map = HField::Create();
            map->SetAreaFrom(*field);
            Droplet::AdviseLargePages(map->cells, cells);
            map->Clear();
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
                flow->Clear();
                wear->Clear();
                deposition->Clear();
            } else {
                for (HField* map : {flow.Get(), wear.Get(), deposition.Get()})
                    for (size_t i = 0; i < cells; ++i) map->cells[i] *= 0.5f;
            }
            levels->finalRun = 1;
            solver.ReleaseLevels();
        }

        RunErosion(run, 100, true);

        Droplet::ScaleFlowMap(flow->cells, cells);
        Droplet::ScaleWearMap(wear->cells, cells);
        Droplet::ScaleWearMap(deposition->cells, cells);

        if (!context.ProgressRaw(this, 100, 0)) return false;

        field->Clamp01();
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
