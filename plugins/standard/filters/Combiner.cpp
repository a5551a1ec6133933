/*
 * Blends two heightfields cell by cell, writing the result over the first. Activate fetches both
 * inputs, copies method and strength under editLock and hands the cells to CombineCells; the
 * changed first field becomes output 0. Load accepts three record layouts and turns the percentage
 * strengths of the older two into fractions. Load and Save hold the same lock that the dialog is
 * given.
 */
#include "plugins/standard/filters/Combiner.h"

#include <cmath>

#include "core/packet/CellMath.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace Corvex {

namespace {

using Tellurix::Clamp01;

template <class F>
void Each(float* a, const float* b, size_t n, F f) {
    for (size_t i = 0; i < n; ++i) a[i] = Clamp01(f(a[i], b[i]));
}

} // namespace

bool CombineCells(float* a, const float* b, size_t n, int method, float s) {
    switch (method) {
    // With s = 0.25, x = 0.8 and y = 0.4 this gives 0.1 + 0.6 = 0.7; s = 0 leaves A and s = 1
    // gives B.
    case 0: Each(a, b, n, [s](float x, float y) { return s * y + (1.0f - s) * x; }); break;
    case 1: Each(a, b, n, [s](float x, float y) { return (1.0f - s) * x - s * y; }); break;
    case 2: Each(a, b, n, [](float x, float y) { return x * y; }); break;
    // The exponent runs from 1 to 4 for s and y in 0..1, so A sinks where B is high and stays as
    // it is where B is 0.
    case 3: Each(a, b, n, [s](float x, float y) { return std::pow(x, 3.0f * s * y + 1.0f); }); break;
    // An exponent of 0, from s and y both 0, gives 1 whatever x is.
    case 4: Each(a, b, n, [s](float x, float y) { return std::pow(x, s + y); }); break;
    case 5: Each(a, b, n, [s](float x, float y) { return std::atan2(x, y) * s + (x + y) * (1.0f - s); }); break;
    case 6:
    case 7: {
        const bool union_ = method == 6;
        Each(a, b, n, [s, union_](float x, float y) {
            const float hi = y > x ? y : x;
            const float lo = y > x ? x : y;
            // k weights the preferred height and falls as the two differ. For 0.8 and 0.4 with s =
            // 0.5, k is 0.8: method 6 gives 0.64 + 0.08 = 0.72, method 7 gives 0.32 + 0.16 = 0.48.
            // At s = 1 they are the plain maximum and minimum.
            const float k = 1.0f - (hi - lo) * (1.0f - s);
            return union_ ? k * hi + (1.0f - k) * lo : k * lo + (1.0f - k) * hi;
        });
        break;
    }
    default: return false;
    }
    return true;
}

} // namespace Corvex

Combiner::Combiner() {
    SetIdentity(kTag, &Corvex::CreateDevice<Combiner>, &Corvex::DestroyDevice);
    SetupPorts(2, 1, PACKET_HEIGHTFIELD);
    AddParameter(Parameter::Integer("Method", 0, 0, 7));
    AddParameter(Parameter::Float("Strength", 0.5f, 0.0f, 1.0f));
}

bool Combiner::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    auto hold = editLock.Lock();
    if (version == 3) return LoadBase(in);
    if (version == 2) {
        // Version 2 stored the strength as an integer percentage. The list record is merged
        // into the declared float by value bits, so a marker shows whether the record had it.
        constexpr uint64_t kUnset = 0x7FC0DEADBEEF0001ull;
        ParameterValue previous = ParameterValue::Float(0.5f);
        if (Parameter* p = parameters.Find("Strength")) previous = p->value, p->value.raw = kUnset;
        const bool ok = LoadBase(in);
        if (Parameter* p = parameters.Find("Strength")) {
            if (p->value.raw == kUnset) {
                p->value = previous;   // not in the record: nothing more happens
            } else {
                // The value's bits are read as the stored integer, so 40 becomes 0.4. Type and
                // limits are set again too, since Activate reads the strength as a float.
                const int32_t percent = p->value.i;
                p->type = PT_FLOAT;
                p->minimum = ParameterValue::Float(0.0f);
                p->maximum = ParameterValue::Float(1.0f);
                p->value = ParameterValue::Float(static_cast<float>(percent) / 100.0f);
            }
        }
        return ok;
    }
    // No version byte: the strength percentage and the method.
    int32_t percent = 0, method = 0;
    // The byte tried as a version is the first byte of the percentage here, so the reader steps
    // back over it before reading the int32.
    if (!in.StepBack(1) || !in.Read(percent) || !in.Read(method)) return false;
    // Stored as read, without a range check; Activate refuses a method outside 0..7.
    if (Parameter* p = parameters.Find("Method")) p->value.i = method;
    if (Parameter* p = parameters.Find("Strength")) p->value.f = static_cast<float>(percent) / 100.0f;
    return LoadBase(in);
}

bool Combiner::Save(Tellurix::BinaryWriter& out) {
    auto hold = editLock.Lock();
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && SaveBase(out);
}

bool Combiner::EditParameters() { return Corvex::EditWithDialog(*this, &editLock); }

bool Combiner::Activate(BuildContext& context) {
    HFieldRef a = CastToHField(RetrieveInput(0, context));
    HFieldRef b = CastToHField(RetrieveInput(1, context));
    if (!a || !b) return false;
    float strength = 0.0f;
    int method = 0;
    {
        auto hold = editLock.Lock();
        strength = GetFloatParameter("Strength");
        method = GetIntParameter("Method");
    }
    // Tested before the grids are compared, so a bad method fails even where A would pass
    // unchanged, and the result of CombineCells needs no check.
    if (method < 0 || method > 7) return false;
    // Fields of different grids cannot be combined cell by cell: A passes unchanged.
    if (a->Width() == b->Width() && a->Height() == b->Height() && a->HasCells() && b->HasCells())
        Corvex::CombineCells(a->cells, b->cells, static_cast<size_t>(a->CellCount()), method, strength);
    a->SetTag(GetName());
    SetOutput(std::move(a), 0, context);
    return true;
}
