#pragma once
// The curve editor without its window: the settings its caller gives, the 576 x 384 plot
// bitmap, the mouse in vertex and draw mode over plot pixels, Clear, the axis and point label
// texts, and the curve presets ("LCRV" files without a device) through the preset list model.
// The curve is edited in place: callers copy it back only when the dialog ends with OK.
// Qt-free; GUI thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/preset/PresetListModel.h"
#include "layout/shapes/LayoutCurve.h"

namespace Tellurix {

// The curve presets: ".pre" files of tag "LCRV" in the presets folder, written in the form for
// presets without a device (the curve's parameter list). Loads and deletes are the file
// store's; listing opens the library without a device.
class CurvePresetStore : public PresetFileStore {
public:
    static constexpr const char* kTag = "LCRV";
    explicit CurvePresetStore(const LayoutCurve& curve) : curve(curve) {}
    bool NeedsDevice() const override { return false; }
    bool List(Device* device, std::vector<std::string>& names) override;
    bool Save(Device* device, const std::string& name, std::string& error) override;

private:
    const LayoutCurve& curve;
};

class CurveEditorModel {
public:
    static constexpr int kWidth = 576;
    static constexpr int kHeight = 384;
    static constexpr float kHoverRadius = 0.015f;
    static constexpr int kDeleteMargin = 4;   // pixels around the plot
    static constexpr uint32_t kBackground = 0xAFAFAF;
    static constexpr uint32_t kGridMajor = 0x909090;
    static constexpr uint32_t kGridMinor = 0xA0A0A0;
    static constexpr uint32_t kMark = 0xFFFFFF;
    static constexpr uint32_t kCurveColour = 0x1166FF;
    static constexpr uint32_t kStrokeColour = 0x00000F;
    static constexpr const char* kPresetCaption = "Curve Presets... %d available";

    enum Mode : int { kVertexMode = 0, kDrawMode = 1 };

    CurveEditorModel();
    CurveEditorModel(const CurveEditorModel&) = delete;
    CurveEditorModel& operator=(const CurveEditorModel&) = delete;

    // ---- the caller's settings (before Open) ----
    LayoutCurve curve;
    bool presetsEnabled = true;
    bool fixedEndPoints = true;
    bool unitLabels = false;
    float xScale = 1.0f;
    bool profileShown = false;
    std::array<float, kWidth> profile{};

    // The dialog opening: the edit mode from the preset setting, the preset list filled.
    void Open();

    // ---- plot ----
    // The 576 x 384 pixels (0x00RRGGBB), row 0 at the bottom, rendered again.
    const std::vector<uint32_t>& RenderBitmap();
    const std::vector<uint32_t>& Pixels() const { return pixels; }
    static uint32_t& At(std::vector<uint32_t>& buffer, int row, int column) {
        return buffer[static_cast<size_t>(row) * kWidth + static_cast<size_t>(column)];
    }
    // A curve point's pixel in the plot, y down from the plot's top.
    static int PointPixelX(float x) { return static_cast<int>(static_cast<float>(kWidth) * x); }
    static int PointPixelY(float y) { return kHeight - static_cast<int>(static_cast<float>(kHeight) * y); }
    // The colour of point i's square (0x00RRGGBB): dragged, hovered, set, other.
    uint32_t PointColour(int i) const;
    // The axis texts: the vertical one for v = 0, 32, ..., 384, the horizontal one for
    // u = 0, 64, ..., 576.
    std::string VerticalLabel(int v) const;
    std::string HorizontalLabel(int u) const;
    // The dragged point's label, or "" while nothing is dragged.
    std::string PointLabel() const;

    // ---- mouse, in plot pixels (0, 0 the plot's top-left corner) ----
    // Each answers whether the plot must be drawn again.
    bool LeftDown(int px, int py);
    bool MouseMove(int px, int py);
    bool LeftUp(int px, int py);
    bool RightUp(int px, int py);
    bool Pressed() const { return pressed; }

    // ---- buttons ----
    void SetMode(int m) { mode = m; }
    int Mode() const { return mode; }
    void OnClear();

    // ---- presets ----
    // The list again (empty and disabled without presets).
    void FillPresetList();
    const PresetListModel& Presets() const { return presets; }
    bool PresetControlsEnabled() const { return presetsEnabled && presets.IsEnabled(); }
    std::string PresetCaption() const;
    // A row chosen in the list: the curve replaced from the preset. -1 does nothing.
    bool OnPresetSelected(int row);
    PresetListModel::Outcome OnSavePreset(const std::string& name);
    PresetListModel::Outcome OnDeletePreset(int row);

    // ---- state ----
    int Dragged() const { return dragged; }
    int Hovered() const { return hovered; }
    bool Stroking() const { return stroking; }
    const std::array<float, kWidth>& Stroke() const { return stroke; }

private:
    int FirstMovable() const { return fixedEndPoints ? 1 : 0; }
    int LastMovable() const { return static_cast<int>(curve.points.size()) - (fixedEndPoints ? 2 : 1); }
    static bool InsidePlot(int px, int py, int margin) {
        return px >= -margin && px < kWidth + margin && py >= -margin && py < kHeight + margin;
    }
    static float PlotX(int px) { return static_cast<float>(px) / static_cast<float>(kWidth); }
    static float PlotY(int py) { return 1.0f - static_cast<float>(py) / static_cast<float>(kHeight); }
    // The hover test at the clamped point; true when the hovered point changed.
    bool HoverTest(float x, float y);
    void ResetStroke() { stroke.fill(-1.0f); }
    void DeletePoint(int i);

    int mode = kVertexMode;
    int dragged = -1;
    int hovered = -1;
    bool stroking = false;
    bool pressed = false;   // a left press inside the plot, until its release
    int lastColumn = 0;
    float lastValue = 0.0f;
    std::array<float, kWidth> stroke{};
    std::array<float, kWidth> samples{};
    std::vector<uint32_t> pixels;

    CurvePresetStore store;
    PresetListModel presets;
};

} // namespace Tellurix
