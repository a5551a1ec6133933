/*
 * Remaps the cells of a height field through a lookup table and reads, writes, copies and edits
 * that table. The device's lock guards the table and parameters: Activate copies what it needs
 * under it and then maps the cells without holding it. Load builds a complete table locally before
 * SetTable publishes it. EditParameters hands the device to a process-wide dialog hook and
 * restores its own snapshot when the hook does not answer 1.
 */
#include "plugins/curve/devices/HeightCurve.h"

#include <atomic>
#include <utility>

#include "core/GlobalAccess.h"
#include "core/device/DeviceFrame.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

namespace Vantrel {

void DestroyDevice(Device* device) { delete device; }

void NotifyDeviceChanged(Device& device) {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->app) ga->app->OnDeviceChanged(&device);
}

} // namespace Vantrel

namespace CurveKernels {

void MapCells(const float* table, float s, float* cells, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        float h = cells[i];
        // MapHeight already copes with NaN, but the blend below also uses h itself and would stay
        // NaN without this. With s = 0.5, a height of 0.4 mapped to 0.8 becomes 0.6.
        if (h != h) h = 1.0f;
        cells[i] = MapHeight(table, h) * s + (1.0f - s) * h;
    }
}

} // namespace CurveKernels

namespace {

// One hook for all HeightCurve objects; while it is null, EditParameters returns false without
// touching the device.
std::atomic<HeightCurve::DialogHook> gDialogHook{nullptr};

// A loaded entry: 0..1, NaN becoming 1.
float LoadedEntry(float v) {
    if (v != v) return 1.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

HeightCurve::HeightCurve() : table(DefaultTable()) {
    SetIdentity(kTag, &Tellurix::NewDeviceOrNull<HeightCurve>, &Vantrel::DestroyDevice);
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    // Activate and the dialog's model look both parameters up by these exact names, so a renamed
    // parameter must be renamed there too.
    AddParameter(Parameter::Float("Curve Power", 1.0f, 0.0f, 1.0f), 0);
    AddParameter(Parameter::Boolean("Auto Smooth", true), 1);
}

HeightCurve::Table HeightCurve::DefaultTable() {
    Table t;
    for (int i = 0; i < kEntries; ++i) t[static_cast<size_t>(i)] = static_cast<float>(i) * kDefaultStep;
    return t;
}

HeightCurve::Table HeightCurve::GetTable() const {
    auto hold = Lock();
    return table;
}

void HeightCurve::SetTable(const Table& t) {
    auto hold = Lock();
    table = t;
}

void HeightCurve::SetDialogHook(DialogHook hook) { gDialogHook.store(hook); }

HeightCurve::DialogHook HeightCurve::GetDialogHook() { return gDialogHook.load(); }

bool HeightCurve::Load(Tellurix::BinaryReader& in) {
    if (!Tellurix::ReadDeviceTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    Table t;
    if (version == kRecordVersion) {
        // A short read returns before SetTable, so the current table stays in use.
        if (!in.ReadArray(t.data(), kEntries)) return false;
    } else {
        // Versions before 2: 256 entries, every second one of the table, the last step
        // running up to 1.
        std::array<float, kOldEntries + 1> v;
        if (!in.ReadArray(v.data(), kOldEntries)) return false;
        v[kOldEntries] = 1.0f;
        for (size_t j = 0; j < kOldEntries; ++j) {
            t[2 * j] = v[j];
            // Odd entries are the mean of their neighbours. For j = 255 the neighbour is the added
            // 1, so an old last entry of 0.9 gives t[510] = 0.9 and t[511] = 0.95.
            t[2 * j + 1] = (v[j] + v[j + 1]) * 0.5f;
        }
    }
    for (float& e : t) e = LoadedEntry(e);
    SetTable(t);
    return LoadBase(in);
}

bool HeightCurve::Save(Tellurix::BinaryWriter& out) {
    const Table t = GetTable();
    // The order must match Load: tag, version byte, entries, base record. The first write that
    // fails stops the rest.
    return Tellurix::WriteDeviceTag(*this, out) && out.Write<uint8_t>(kRecordVersion) &&
           out.WriteArray(t.data(), kEntries) && SaveBase(out);
}

void HeightCurve::CopyFrom(Device* other) {
    if (!other || other == this) return;
    Device::CopyFrom(other);
    // GetTable returns a copy and releases the source's lock before SetTable takes this one, so
    // the two locks are not held together here.
    if (auto* source = dynamic_cast<HeightCurve*>(other)) SetTable(source->GetTable());
}

bool HeightCurve::EditParameters() {
    DialogHook hook = GetDialogHook();
    if (!hook) return false;
    ParameterList savedParameters;
    Table savedTable;
    {
        auto hold = Lock();
        savedParameters = parameters;
        savedTable = table;
    }
    bool changed = false;
    if (hook(*this, &changed) == 1) {
        Changed();
        return true;
    }
    // The dialog wrote its preview into the table as soon as it opened.
    {
        auto hold = Lock();
        parameters = savedParameters;
        // Set again after the assignment, so the list names this device as owner whatever the
        // saved copy carries.
        parameters.owner = this;
        table = savedTable;
    }
    if (changed) Vantrel::NotifyDeviceChanged(*this);
    return false;
}

bool HeightCurve::Activate(BuildContext& context) {
    HFieldRef field = CastToHField(RetrieveInput(0, context));
    if (!field) return false;
    Table t;
    float s = 1.0f;
    {
        auto hold = Lock();
        t = table;
        s = GetFloatParameter("Curve Power");
    }
    // Above 1 the factor 1 - s in MapCells would turn negative and subtract the unchanged height.
    if (s > 1.0f) s = 1.0f;

    context.ProgressRaw(this, 0, 0);
    const uint64_t n = field->HasCells() ? field->CellCount() : 0;
    // A report after every `step` cells (every cell when there are fewer than 100).
    const uint64_t step = n / 100;
    // Never 0, which would stall the loop and divide by zero in the remainder. For 262144 cells
    // the step is 2621: 100 chunks cover 262100 cells and the last 44 are mapped after the loop.
    const uint64_t chunk = step ? step : 1;
    float* cells = field->cells;
    int counter = 0;
    for (uint64_t done = 0; done + chunk <= n; done += chunk) {
        CurveKernels::MapCells(t.data(), s, cells + done, static_cast<size_t>(chunk));
        context.ProgressRaw(this, ++counter, 0);
    }
    const uint64_t rest = n % chunk;
    if (rest) CurveKernels::MapCells(t.data(), s, cells + (n - rest), static_cast<size_t>(rest));
    // The cells were changed in place, so the same field goes out; after the move it must not be
    // used here.
    SetOutput(std::move(field), 0, context);
    return true;
}
