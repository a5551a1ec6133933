/*
 * Holds the drawn curve apart from the device's table, so that the strength can change again and
 * again without wearing the drawing down. Open has to run first, since it fills the working curve
 * from the device. Edits then change the working curve or the slider, and Commit derives the
 * device's table from both. A stroke runs through Press, Move and Release, which share the
 * previous point and the touched column range. Accept finally replaces the blended table with the
 * working curve.
 */
#include "plugins/curve/devices/HeightCurveModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/device/Parameter.h"

namespace {

constexpr int kLast = HeightCurveModel::kSize - 1;

int Limit(int v) { return v < 0 ? 0 : (v > kLast ? kLast : v); }

// The image row of a curve value (level 0 at the bottom); values outside 0..1 (and NaN)
// stay on the canvas.
int RowOf(float v) {
    const float r = v * static_cast<float>(HeightCurveModel::kSize);
    // Written as a negated comparison so that NaN lands here too and never reaches the cast. A
    // value of 0.5 gives row 256; 1.0 gives 512, which the next line limits to 511.
    if (!(r >= 0.0f)) return 0;
    return r >= static_cast<float>(kLast) ? kLast : static_cast<int>(r);
}

float Straight(int i) { return static_cast<float>(i) / 511.0f; }

Parameter* Named(HeightCurve& device, const char* name) { return device.Parameters().Find(name); }

} // namespace

HeightCurveModel::HeightCurveModel(HeightCurve& d) : device(d), image(static_cast<size_t>(kSize) * kSize, kWhite) {}

std::string HeightCurveModel::StrengthText(int position) {
    char text[16];
    std::snprintf(text, sizeof text, "%d %%", position);
    return text;
}

void HeightCurveModel::Open() {
    float p = 1.0f;
    {
        auto hold = device.Lock();
        // The copy must come before the loop, which overwrites the table with a blend computed
        // from it.
        working = device.LockedTable();
        if (const Parameter* power = Named(device, "Curve Power")) p = power->value.f;
        HeightCurve::Table& table = device.LockedTable();
        for (int i = 0; i < kSize; ++i)
            table[static_cast<size_t>(i)] = Straight(i) * (1.0f - p) + p * working[static_cast<size_t>(i)];
    }
    const float scaled = p * 100.0f;
    // The cast drops the fraction, so 0.755 shows as 75. Open does not write the slider back, so
    // the stored strength keeps its exact value until the first Commit. NaN gives 0.
    slider = scaled >= 100.0f ? 100 : (scaled > 0.0f ? static_cast<int>(scaled) : 0);
    Draw();
    stroke = false;
    mode = Drawn;
}

void HeightCurveModel::WritePower() {
    // Held by the caller: "Curve Power" and the table change together for a build.
    if (Parameter* power = Named(device, "Curve Power")) power->value.f = static_cast<float>(slider) / 100.0f;
}

// While the dialog is open the table holds the curve already blended by the strength, and a
// preview build blends by the strength again, so previews show the strength applied twice;
// after OK the table is the drawn curve and builds apply the strength once.
void HeightCurveModel::Commit() {
    {
        auto hold = device.Lock();
        WritePower();
        const Parameter* power = Named(device, "Curve Power");
        const float p = power ? power->value.f : 1.0f;
        HeightCurve::Table& table = device.LockedTable();
        // Strength weighs the drawn value against the straight line. At entry 511, with p = 0.25
        // and a drawn value of 0.2, the table gets 0.75 + 0.05 = 0.8.
        for (int i = 0; i < kSize; ++i)
            table[static_cast<size_t>(i)] = Straight(i) * (1.0f - p) + p * working[static_cast<size_t>(i)];
    }
    Draw();
    // Called after the block above has released its lock, because the application may react by
    // building the device.
    Vantrel::NotifyDeviceChanged(device);
    changed = true;
}

void HeightCurveModel::SetSlider(int position) {
    slider = position < 0 ? 0 : (position > 100 ? 100 : position);
    Commit();
}

void HeightCurveModel::SetCanvasOrigin(int left, int top) {
    canvasLeft = left;
    canvasTop = top;
}

void HeightCurveModel::Press(int x, int y) {
    pressed = true;
    stroke = false;
    // An empty range, low above high, so the first move sets both ends through min and max.
    lowTouched = kSize;
    highTouched = 0;
    prevX = x;
    prevY = y;
}

void HeightCurveModel::Move(int x, int y, bool leftHeld) {
    if (!leftHeld || !pressed) {
        // Ending the stroke here means that a later Release does not smooth.
        stroke = false;
        return;
    }
    if (mode != Drawn) return;
    const int left = canvasLeft, top = canvasTop, right = canvasLeft + kSize, bottom = canvasTop + kSize;
    // Levels count up from the bottom edge while y counts down: with top = 10 the bottom is 522,
    // so y = 122 is level 400. Limit turns 512, at the top edge, into 511 and keeps the columns
    // valid as indexes for WriteStretch.
    const int d = Limit(prevX - left), e = Limit(bottom - prevY);
    const int c = Limit(x - left), g = Limit(bottom - y);
    highTouched = std::max(highTouched, std::max(c, d));
    lowTouched = std::min(lowTouched, std::min(c, d));
    if (!stroke) {
        // The stretch still starts at the pressed point (d, e above).
        prevX = x;
        prevY = y;
    }
    // The margin is half open: with left = 10, x from 4 to 527 still draws.
    if (x < left - kMargin || x >= right + kMargin || y < top - kMargin || y >= bottom + kMargin) return;
    // Inside the margin: the next stretch starts from the canvas's edge.
    const int nextX = std::clamp(x, left, right), nextY = std::clamp(y, top, bottom);
    WriteStretch(d, e, c, g);
    Commit();
    prevX = nextX;
    prevY = nextY;
    stroke = true;
}

void HeightCurveModel::WriteStretch(int fromColumn, int fromLevel, int toColumn, int toLevel) {
    // Equal columns would make the span 0 and the division below invalid, so the newest level
    // simply wins.
    if (fromColumn == toColumn) {
        working[static_cast<size_t>(toColumn)] = static_cast<float>(toLevel) / 512.0f;
        return;
    }
    const bool forward = fromColumn < toColumn;
    const int l = forward ? fromColumn : toColumn, lLevel = forward ? fromLevel : toLevel;
    const int r = forward ? toColumn : fromColumn, rLevel = forward ? toLevel : fromLevel;
    const float span = static_cast<float>(r - l);
    const float a = static_cast<float>(lLevel) / 512.0f, b = static_cast<float>(rLevel) / 512.0f;
    // Both ends are written. From column 100 at level 400 to column 110 at level 385, column 105
    // gets 392.5 / 512. Swapping the ends above makes a stroke to the left give the same line.
    for (int m = 0; m <= r - l; ++m) {
        const float f = static_cast<float>(m) / span;
        working[static_cast<size_t>(l + m)] = a * (1.0f - f) + b * f;
    }
}

void HeightCurveModel::Release() {
    pressed = false;
    if (stroke && AutoSmooth()) {
        // Widened by one column on the left; the upper bound is exclusive, so a stroke over
        // 100..300 smooths entries 99..300.
        Smooth(lowTouched - 1, highTouched + 1);
        Commit();
    }
    stroke = false;
}

void HeightCurveModel::Smooth(int from, int to) {
    const int lo = from <= 0 ? 1 : from;
    // Together with lo this keeps k - 1 and k + 1 inside the table, and it holds the two end
    // entries fixed.
    const int hi = to > kLast ? kLast : to;
    if (lo >= hi) return;
    for (int pass = 0; pass < 3; ++pass) {
        // Each pass reads from a copy, otherwise an entry would mix in its left neighbour's new
        // value. A lone 1 among zeros becomes 0.25, 0.5, 0.25 after one pass.
        const Curve c = working;
        for (int i = lo; i < hi; ++i) {
            const size_t k = static_cast<size_t>(i);
            working[k] = 0.25f * c[k - 1] + 0.5f * c[k] + 0.25f * c[k + 1];
        }
    }
}

void HeightCurveModel::SmoothCurve() {
    Smooth(1, kSize);
    Commit();
}

HeightCurveModel::Curve HeightCurveModel::PresetCurve(Preset preset) {
    Curve w{};
    for (int i = 0; i < kSize; ++i) {
        const float x = static_cast<float>(i) * HeightCurve::kDefaultStep;
        float v = 0.0f;
        switch (preset) {
        case Linear: v = static_cast<float>(i) * 0.001953125f; break;
        case Glaciation: v = std::pow(x, 3.0f); break;
        case Canyonization: v = std::sin(x * 3.14159f * 0.5f); break;
        // The base is negative below the middle, which pow accepts because the exponent is a whole
        // number. At x = 0.25 this gives 0.4375, while MidlandPlateau gives 0.0625.
        case CubicMidlands: v = std::pow((x - 0.5f) * 2.0f, 3.0f) * 0.5f + 0.5f; break;
        case MidlandPlateau:
            v = x <= 0.5f ? std::pow(x * 2.0f, 3.0f) * 0.5f : std::pow((x - 0.5f) * 2.0f, 3.0f) * 0.5f + 0.5f;
            break;
        }
        w[static_cast<size_t>(i)] = v;
    }
    return w;
}

void HeightCurveModel::ApplyPreset(Preset preset) {
    working = PresetCurve(preset);
    // Set before Commit, which copies the slider into "Curve Power".
    slider = 100;
    Commit();
}

void HeightCurveModel::Bake() {
    const float b = static_cast<float>(slider) / 100.0f;
    for (int i = 0; i < kSize; ++i) {
        const size_t k = static_cast<size_t>(i);
        // At 40 % a drawn 1.0 over a straight 0.5 becomes 0.7. With the slider then at 100, Commit
        // writes that same 0.7 to the table, so the strength is not applied to it again.
        working[k] = Straight(i) * (1.0f - b) + b * working[k];
    }
    slider = 100;
    Commit();
}

void HeightCurveModel::SetAutoSmooth(bool on) {
    auto hold = device.Lock();
    // Does not set the changed flag: a cancel after only this edit restores the parameter without
    // telling the application.
    if (Parameter* p = Named(device, "Auto Smooth")) p->value.b = on ? 1 : 0;
}

bool HeightCurveModel::AutoSmooth() const {
    auto hold = device.Lock();
    const Parameter* p = device.Parameters().Find("Auto Smooth");
    return p && p->value.b != 0;
}

void HeightCurveModel::Accept() {
    auto hold = device.Lock();
    // Replaces the preview blend. "Curve Power" needs no write here, because the last Commit
    // stored it, or nothing was edited.
    device.LockedTable() = working;
}

void HeightCurveModel::Draw() {
    const Curve table = device.GetTable();
    std::fill(image.begin(), image.end(), kWhite);
    auto set = [this](int column, int row, uint32_t colour) {
        image[static_cast<size_t>(kLast - row) * kSize + static_cast<size_t>(column)] = colour;
    };
    for (int i = 0; i < kSize; ++i) {
        for (int which = 0; which < 2; ++which) {
            const Curve& curve = which == 0 ? table : working;
            const uint32_t colour = which == 0 ? kBlue : kBlack;
            const int row = RowOf(curve[static_cast<size_t>(i)]);
            if (i == 0) {
                set(0, row, colour);
                continue;
            }
            const int before = RowOf(curve[static_cast<size_t>(i - 1)]);
            // Fills the column from the previous row to this one, so steep parts stay connected.
            // The working curve comes second and covers the table's blue where they meet.
            for (int r = std::min(before, row); r <= std::max(before, row); ++r) set(i, r, colour);
        }
    }
}
