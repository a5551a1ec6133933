#pragma once
// A function from [0, 1] to [0, 1] given by ordered points and an interpolation type: the custom
// falloff profile of every layout shape, the lofting curve of line networks and the curve the
// curve editor edits. Record "CDAT"; preset form through a ParameterList.
#include <cstdint>
#include <vector>

class ParameterList;
namespace Tellurix {
class BinaryReader;
class BinaryWriter;
}

struct CurvePoint {
    float x = 0.0f;
    float y = 0.0f;
    int32_t set = 0;             // placed or valued by the user or its source
    uint8_t reserved[8] = {};    // always 0
};
static_assert(sizeof(CurvePoint) == 20, "a curve point is 20 bytes in the record");

enum CurveInterpolation : int32_t {
    CURVE_LINEAR = 0,
    CURVE_BSPLINE = 1,
    CURVE_CATMULL_ROM = 2,
    CURVE_BEZIER = 3,
};

// The blends of the cubic types at t.
float CurveBasisBSpline(float p0, float p1, float p2, float p3, float t);
float CurveBasisCatmullRom(float p0, float p1, float p2, float p3, float t);
float CurveBasisBezier(float p0, float p1, float p2, float p3, float t);

class LayoutCurve {
public:
    static constexpr int kTableSize = 576;
    static constexpr float kTableStep = 0.0017391305f;   // 1/575 in single precision
    static constexpr uint8_t kRecordVersion = 3;

    // (0, 0) and (1, 1), both set, linear.
    LayoutCurve();

    // The curve at x, in [0, 1], single precision. A curve without points answers x clamped to
    // 0..1 (NaN gives 1); interpolation types other than 0-3 interpolate linearly.
    float Evaluate(float x) const;
    // table[i] = Evaluate(i x kTableStep) for i = 0..575.
    void FillTable(float* table) const;

    // "CDAT", version 3 written, versions 1 to 3 read (above 3 as 3). A wrong tag, a count
    // that does not fit the remaining bytes or an early end answers false and leaves the curve
    // as it was.
    bool Load(Tellurix::BinaryReader& in);
    bool Save(Tellurix::BinaryWriter& out) const;

    // The preset form: "Interpolation Type", "Curve Fade", "Num Points", then one float
    // parameter per point named after its x ("%f", C locale) holding its y.
    void ToParameters(ParameterList& list) const;
    void FromParameters(const ParameterList& list);

    std::vector<CurvePoint> points;
    int32_t type = CURVE_LINEAR;
    float fade = 1.0f;   // carried only; evaluation does not read it
};
