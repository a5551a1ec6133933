/*
 * Evaluates a curve over ordered points and moves it between memory, a binary record and a preset
 * parameter list. Evaluate finds the segment holding x, blends it linearly or with one of the
 * three cubic bases and clamps the result to 0..1; FillTable samples it at even steps. Load builds
 * a complete point list before replacing the old one, while FromParameters clears the points
 * first. The preset form depends on position as well as names, since the points follow three
 * leading parameters.
 */
#include "layout/shapes/LayoutCurve.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/device/ParameterList.h"
#include "core/io/BinaryStream.h"
#include "core/platform/Numbers.h"

// The weights add up to 1, but the curve passes near the points and not through them: at t = 0 it
// is (p0 + 4 p1 + p2) / 6, so the values 0, 0, 1, 1 give 1/6.
float CurveBasisBSpline(float p0, float p1, float p2, float p3, float t)
{
    const float t2 = t * t, t3 = t2 * t, u = 1.0f - t;
    return (u * u * u / 6.0f) * p0 + (t3 / 2.0f - t2 + 2.0f / 3.0f) * p1 +
           (-t3 / 2.0f + t2 / 2.0f + t / 2.0f + 1.0f / 6.0f) * p2 + (t3 / 6.0f) * p3;
}

// Passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the slopes. It can overshoot in
// between, which the final clamp in Evaluate cuts off.
float CurveBasisCatmullRom(float p0, float p1, float p2, float p3, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    return (-t3 / 2.0f + t2 - t / 2.0f) * p0 + (3.0f * t3 / 2.0f - 5.0f * t2 / 2.0f + 1.0f) * p1 +
           (-3.0f * t3 / 2.0f + 2.0f * t2 + t / 2.0f) * p2 + (t3 / 2.0f - t2 / 2.0f) * p3;
}

float CurveBasisBezier(float p0, float p1, float p2, float p3, float t)
{
    const float u = 1.0f - t;
    return u * u * u * p0 + 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t * p3;
}

namespace {

float Clamp01(float y)
{
    if (std::isnan(y) || !(y < 1.0f))
        return 1.0f;
    // Negated so that -0 comes back as +0 too.
    if (!(y > 0.0f))
        return 0.0f;
    return y;
}

CurvePoint SetPoint(float x, float y)
{
    CurvePoint p;
    p.x = x;
    p.y = y;
    p.set = 1;
    return p;
}

} // namespace

LayoutCurve::LayoutCurve() : points{SetPoint(0.0f, 0.0f), SetPoint(1.0f, 1.0f)} {}

float LayoutCurve::Evaluate(float x) const
{
    const int n = static_cast<int>(points.size());
    // Without points there is nothing to interpolate: the identity, clamped.
    if (n == 0)
        return Clamp01(x);
    // The last point is the default, for x at or beyond its position. Otherwise the segment starts
    // just before the first point with a larger x: for points at 0, 0.5 and 1, x = 0.75 gives k =
    // 1 and t = 0.5. Where several points share the position x, the last of them starts the
    // segment.
    int k = n - 1;
    for (int j = 0; j < n; ++j) {
        if (points[static_cast<size_t>(j)].x > x) {
            k = j > 0 ? j - 1 : 0;
            break;
        }
    }
    const int k1 = std::min(k + 1, n - 1);
    const CurvePoint& a = points[static_cast<size_t>(k)];
    const CurvePoint& b = points[static_cast<size_t>(k1)];
    const float span = b.x - a.x;
    // At the last point a and b are the same one, and the test avoids 0 / 0; linear interpolation
    // then holds its y.
    const float t = span > 0.0f ? (x - a.x) / span : 0.0f;
    float y;
    if (type >= CURVE_BSPLINE && type <= CURVE_BEZIER) {
        // At either end the missing neighbour is replaced by the end point itself.
        const float p0 = points[static_cast<size_t>(std::max(k - 1, 0))].y;
        const float p3 = points[static_cast<size_t>(std::min(k + 2, n - 1))].y;
        if (type == CURVE_BSPLINE)
            y = CurveBasisBSpline(p0, a.y, b.y, p3, t);
        else if (type == CURVE_CATMULL_ROM)
            y = CurveBasisCatmullRom(p0, a.y, b.y, p3, t);
        else
            y = CurveBasisBezier(p0, a.y, b.y, p3, t);
    } else {
        y = a.y + t * (b.y - a.y);
    }
    return Clamp01(y);
}

void LayoutCurve::FillTable(float* table) const
{
    for (int i = 0; i < kTableSize; ++i)
        table[i] = Evaluate(static_cast<float>(i) * kTableStep);
}

bool LayoutCurve::Load(Tellurix::BinaryReader& in)
{
    if (!in.ExpectTag("CDAT"))
        return in.Fail("not a curve record");
    uint8_t version = 0;
    int32_t newType = 0;
    float newFade = fade;
    int32_t count = 0;
    if (!in.Read(version) || !in.Read(newType))
        return false;
    if (version >= 2 && !in.Read(newFade))   // version 1 keeps the fade
        return false;
    if (!in.Read(count))
        return false;
    const uint64_t pointSize = version >= 3 ? 20 : 12;   // version 3 and later: 20-byte points
    // Checked before the vector is sized: a negative count would turn into a huge size, and one
    // beyond the remaining bytes would allocate for points that cannot be read.
    if (count < 0 || !in.Fits(static_cast<uint64_t>(count), pointSize))
        return in.Fail("curve point count does not fit the record");
    std::vector<CurvePoint> read(static_cast<size_t>(count));
    for (CurvePoint& p : read) {
        if (!in.Read(p.x) || !in.Read(p.y) || !in.Read(p.set))
            return false;
        if (version >= 3 && !in.Skip(8))   // the reserved bytes, kept zero
            return false;
    }
    points = std::move(read);
    type = newType;
    fade = newFade;
    return true;
}

bool LayoutCurve::Save(Tellurix::BinaryWriter& out) const
{
    out.WriteTag("CDAT");
    out.Write(kRecordVersion);
    out.Write(type);
    out.Write(fade);
    out.Write(static_cast<int32_t>(points.size()));
    // Load skips eight bytes after each version 3 point, so they have to be written.
    static const uint8_t zeros[8] = {};
    for (const CurvePoint& p : points) {
        out.Write(p.x);
        out.Write(p.y);
        out.Write(p.set);
        out.WriteBytes(zeros, sizeof zeros);
    }
    return out.Ok();
}

void LayoutCurve::ToParameters(ParameterList& list) const
{
    list.parameters.clear();
    list.rules.clear();
    list.groups.clear();
    const int32_t n = static_cast<int32_t>(points.size());
    list.parameters.push_back(Parameter("Interpolation Type", PT_INTEGER, ParameterValue::Int(type),
                                        ParameterValue::Int(0), ParameterValue::Int(6)));
    list.parameters.push_back(Parameter("Curve Fade", PT_FLOAT, ParameterValue::Float(fade),
                                        ParameterValue::Float(0.0f), ParameterValue::Float(1.0f)));
    // These three parameters must stay in front, because FromParameters takes the points from
    // index 3 on.
    list.parameters.push_back(Parameter("Num Points", PT_INTEGER, ParameterValue::Int(n), ParameterValue::Int(0),
                                        ParameterValue::Int(n)));
    for (const CurvePoint& p : points) {
        const std::string name = Tellurix::Numbers::Format("%f", static_cast<double>(p.x));
        const ParameterValue y = ParameterValue::Float(p.y);
        list.parameters.push_back(Parameter(name.c_str(), PT_FLOAT, y, y, y));   // the name is cut to 31
    }
}

void LayoutCurve::FromParameters(const ParameterList& list)
{
    // Cleared before the lookups, so a list without "Num Points" leaves a curve without points,
    // which Evaluate answers as the identity. Type and fade keep their values when their
    // parameters are absent.
    points.clear();
    if (const int i = list.IndexOf("Interpolation Type"); i >= 0)
        type = list.GetParameter(i)->value.i;
    if (const int i = list.IndexOf("Curve Fade"); i >= 0)
        fade = list.GetParameter(i)->value.f;
    const int countAt = list.IndexOf("Num Points");
    if (countAt < 0)
        return;
    const int32_t n = list.GetParameter(countAt)->value.i;
    // Bounded by the stated count and by the list's length, so an overstated count reads nothing
    // past the end.
    for (int32_t i = 0; i < n && 3 + i < list.Count(); ++i) {
        const Parameter* p = list.GetParameter(3 + i);
        const float y = p->type == PT_INTEGER ? static_cast<float>(p->value.i) : p->value.f;
        // The point's position is its parameter's name, read whole: a name that is no finite
        // number within float range places no point.
        double x = 0.0;
        if (Tellurix::Numbers::ReadNumber(p->name, -Tellurix::Numbers::kFloatRange, Tellurix::Numbers::kFloatRange, x) !=
                Tellurix::Numbers::WholeRead::Ok ||
            !std::isfinite(y))
            continue;
        points.push_back(SetPoint(static_cast<float>(x), y));
    }
}
