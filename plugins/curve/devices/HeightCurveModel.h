#pragma once
// The state behind the "Height Curve Transform" dialog: the working curve as drawn (at full
// strength), the strength slider, the freehand stroke, smoothing, presets and baking, and the
// 512 x 512 canvas image. Every edit ends in Commit, which writes "Curve Power" and the
// preview blend of the working curve into the device (under the device's lock), redraws the
// canvas and tells the application. The window only forwards events and shows the image.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/curve/devices/HeightCurve.h"

class HeightCurveModel {
public:
    static constexpr int kSize = HeightCurve::kEntries;   // curve entries and canvas pixels
    static constexpr int kMargin = 6;                     // pixels around the canvas that still draw
    static constexpr uint32_t kWhite = 0xFFFFFFFFu;       // canvas colours, 0xAARRGGBB
    static constexpr uint32_t kBlue = 0xFF0000FFu;
    static constexpr uint32_t kBlack = 0xFF000000u;

    enum Preset { Linear, Glaciation, Canyonization, CubicMidlands, MidlandPlateau };
    enum Mode { Drawn = 0, CubicSpline = 1 };
    using Curve = HeightCurve::Table;

    explicit HeightCurveModel(HeightCurve& device);

    // Takes the device's table as the working curve and "Curve Power" (the stored value) as
    // the slider, writes the preview blend and draws; "Drawn" mode, no stroke.
    void Open();
    // Strength from the slider into "Curve Power", preview blend into the device's table,
    // redraw, the device reported changed, the changed flag set.
    void Commit();

    // The slider moved (0..100): commit.
    void SetSlider(int position);
    int Slider() const { return slider; }
    // "Curve Power" as the read-only box shows it ("%d %%").
    static std::string StrengthText(int position);

    // The canvas's top-left corner in the coordinates of the mouse events (the dialog's).
    void SetCanvasOrigin(int left, int top);
    // Left button down, a move (with whether the left button is held), left button up.
    void Press(int x, int y);
    void Move(int x, int y, bool leftHeld);
    void Release();

    // Three passes of a 1-2-1 filter over entries max(from, 1) .. min(to, 511) - 1 of the
    // working curve; entries 0 and 511 never change. No commit.
    void Smooth(int from, int to);
    // "Smooth Curve": entries 1..510, then commit.
    void SmoothCurve();
    // A preset shape at full strength (slider 100), then commit.
    void ApplyPreset(Preset preset);
    static Curve PresetCurve(Preset preset);
    // The slider's strength baked into the working curve, slider 100, commit.
    void Bake();
    // The check box: "Auto Smooth" of the device, directly (no commit).
    void SetAutoSmooth(bool on);
    bool AutoSmooth() const;
    void SetMode(Mode m) { mode = m; }
    Mode GetMode() const { return mode; }
    // OK: the working curve becomes the device's table.
    void Accept();

    bool Changed() const { return changed; }
    const Curve& Working() const { return working; }
    // The touched range of the current stroke (512 and 0 before it draws).
    int StrokeLow() const { return lowTouched; }
    int StrokeHigh() const { return highTouched; }
    // The canvas: kSize x kSize pixels, the top row first (the top row is level 511).
    const std::vector<uint32_t>& Image() const { return image; }
    uint32_t PixelAt(int column, int level) const {
        return image[static_cast<size_t>(kSize - 1 - level) * kSize + static_cast<size_t>(column)];
    }
    void Draw();

private:
    void WriteStretch(int fromColumn, int fromLevel, int toColumn, int toLevel);
    void WritePower();

    HeightCurve& device;
    Curve working{};
    int slider = 100;
    bool changed = false;
    Mode mode = Drawn;
    bool pressed = false;
    bool stroke = false;
    int prevX = 0, prevY = 0;
    int lowTouched = kSize, highTouched = 0;
    int canvasLeft = 0, canvasTop = 0;
    std::vector<uint32_t> image;
};
