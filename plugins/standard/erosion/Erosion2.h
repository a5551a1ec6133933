#pragma once
// "Erosion" ("ERD2"): rain droplets run downhill over a heightfield, wearing material away
// and laying it down (DropletModel.h), optionally after a pyramid of coarser copies has been
// eroded and recombined (Multiscale.h). Outputs the eroded heightfield and the flow, wear and
// deposition maps.
#include <cstdint>
#include <memory>

#include "core/device/RoleBases.h"
#include "core/packet/PacketRef.h"
#include "plugins/standard/erosion/DropletModel.h"
#include "plugins/standard/erosion/Multiscale.h"

class BuildContext;
class HField;
class Erosion2;

// Receives a pass-local percent (0 .. 100); false asks the run to stop. Called from any
// worker of a threaded pass.
class ErosionProgressFunctor {
public:
    ErosionProgressFunctor(Device* device, BuildContext* context) : device(device), context(context) {}
    virtual ~ErosionProgressFunctor() = default;
    virtual bool operator()(int percent) = 0;

protected:
    bool Report(int percent);
    Device* device;
    BuildContext* context;
};

class ErosionRegularProgressFunctor : public ErosionProgressFunctor {
public:
    using ErosionProgressFunctor::ErosionProgressFunctor;
    bool operator()(int percent) override { return Report(percent); }
};

// The multiscale levels report below 25 percent, level d within 25 / 2^d .. 25 / 2^(d-1),
// and the final full-resolution run 25 to 100.
class ErosionMultiScaleProgressFunctor : public ErosionProgressFunctor {
public:
    using ErosionProgressFunctor::ErosionProgressFunctor;
    bool operator()(int percent) override { return Report(Percent(percent)); }
    int Percent(int p) const;

    int finalRun = 1;
    int level = 0;
    int levelCount = 0;
};

// One run's (or one pyramid level's) fields. The fields are not owned; the caller keeps them
// resident for the run.
struct ErosionContext {
    BuildContext* buildContext = nullptr;
    ErosionProgressFunctor* progress = nullptr;
    HField* heightfield = nullptr;
    HField* flow = nullptr;
    HField* wear = nullptr;
    HField* deposition = nullptr;
    uint8_t slopeScaling = 1;       // the minimum slope scales with the cell size
    Droplet::FilterKind filter = Droplet::FilterKind::None;
    uint64_t steps = 0;             // droplet steps taken so far (diagnostics, benchmarks)
    uint64_t droplets = 0;          // droplets traced so far
    bool stopped = false;           // a pass was told to stop: later passes and levels are skipped

    Droplet::Grid GridOf() const;
};

// The multiscale stage's function object: erodes each pyramid level.
class ErosionActFunc : public MSSFunctionObject {
public:
    ErosionActFunc(Erosion2* device, BuildContext* context, ErosionContext* run, ErosionMultiScaleProgressFunctor* functor)
        : device(device), context(context), run(run), functor(functor) {}
    bool operator()(int level, const std::vector<HField*>& fields, float flag) override;

    // The level's amount: trunc(flag x 100), or with "Scale Independence" off
    // 100 - (level + 1) x trunc((bias - 0.5) x -200), at least 0.
    static int LevelAmount(int level, float flag, bool scaleIndependence, float bias);

private:
    Erosion2* device;
    BuildContext* context;
    ErosionContext* run;
    ErosionMultiScaleProgressFunctor* functor;
};

class Erosion2 : public NaturalFilter {
public:
    static constexpr const char* kTag = "ERD2";
    static constexpr uint8_t kRecordVersion = 2;

    Erosion2();

    // The "ERD2" record: tag, version byte (2), base record. Version 1 had no
    // "Scale Independence": it loads cleared.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    int GetColor() const override { return 0x456F9C; }
    const char* GetDescription() const override;
    const char* GetTypeName() const override { return "Erosion"; }
    const char* GetOutputName(int i) const override;
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;
    bool RandomizeSeed(int seed) override;
    bool HasMaskInput() const override { return true; }

    // One run: a standard pass of amount a, or for "Method" 1 a pass of (1 - bias) a, river
    // carving and a pass of bias a. False when the progress asked to stop.
    bool RunErosion(ErosionContext& context, int amount, bool threaded);
    // One pass of amount a, serial or in checkerboard tiles on the pool. False when stopped.
    bool RunPasses(ErosionContext& context, int amount, bool threaded);
    void CarveRivers(ErosionContext& context);

    // The pass settings from the parameters of this build.
    Droplet::ErosionSettings PassSettings(const ErosionContext& context, int amount);
};
