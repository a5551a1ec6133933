/*
 * Edits a curve in place from mouse input given in plot pixels and draws it into a pixel buffer. A
 * left press picks or inserts a point or starts a freehand stroke, moves carry it on, and the
 * release writes the stroke into the points or removes a point dropped outside the plot. The
 * dragged and hovered points are kept as indices into the curve's points, so code that removes or
 * replaces points has to reset them. Presets save the same live curve and load over it. Mouse y
 * runs down from the top, while curve values and bitmap rows run up from the bottom.
 */
#include "layouteditor/model/CurveEditorModel.h"

#include <algorithm>
#include <cmath>

#include "core/device/ParameterList.h"
#include "core/platform/Numbers.h"
#include "layouteditor/model/LayoutUnitText.h"

namespace Tellurix {

// ---- the curve presets ------------------------------------------------------------------------

bool CurvePresetStore::List(Device*, std::vector<std::string>& names) { return ListFolder(nullptr, kTag, names); }

// The store refers to the editor's own curve, so a preset holds the edits as they stand at this
// moment, before the dialog has ended with OK.
bool CurvePresetStore::Save(Device*, const std::string& name, std::string& error) {
    ParameterList form;
    curve.ToParameters(form);
    return SaveInFolder(name, form, error);
}

// ---- the editor -------------------------------------------------------------------------------

CurveEditorModel::CurveEditorModel()
    : pixels(static_cast<size_t>(kWidth) * kHeight, kBackground), store(curve), presets(&store, false) {
    // The array starts as zeros, which LeftUp would take for a drawn height of 0; -1 marks a
    // column the stroke has not touched.
    ResetStroke();
}

// The caller's settings must be in place first, since presetsEnabled picks both the start mode and
// whether the list is filled. The curve itself is left alone.
void CurveEditorModel::Open() {
    mode = presetsEnabled ? kVertexMode : kDrawMode;
    dragged = hovered = -1;
    stroking = pressed = false;
    ResetStroke();
    FillPresetList();
}

// Paints in layers, each over the one before: background, grid, diagonal marks, profile, curve,
// stroke. The result refers to the member buffer, so the next call overwrites it.
const std::vector<uint32_t>& CurveEditorModel::RenderBitmap() {
    curve.FillTable(samples.data());
    std::fill(pixels.begin(), pixels.end(), kBackground);
    for (int row = 0; row < kHeight; row += 16) {
        const uint32_t c = row % 32 == 0 ? kGridMajor : kGridMinor;
        for (int col = 0; col < kWidth; ++col) At(pixels, row, col) = c;
    }
    for (int col = 0; col < kWidth; col += 16) {
        const uint32_t c = col % 32 == 0 ? kGridMajor : kGridMinor;
        for (int row = 0; row < kHeight; ++row) At(pixels, row, col) = c;
    }
    // White dots along the diagonal from bottom left to top right, one every 18 columns and 12
    // rows: 16 steps of 36 by 24 span 576 by 384.
    for (int k = 0; k < 16; ++k) {
        At(pixels, 24 * k, 36 * k) = kMark;
        At(pixels, 24 * k + 12, 36 * k + 18) = kMark;
    }
    if (profileShown) {
        for (int c = 0; c < kWidth - 1; ++c) {
            const float p = profile[static_cast<size_t>(c)];
            // The finite test comes first because clamp lets NaN through and casting that to int
            // is undefined. The limit 383 is the top row.
            const float scaled = std::isfinite(p) ? std::clamp(static_cast<float>(kHeight) * p, 0.0f, 383.0f) : 0.0f;
            const int h = static_cast<int>(scaled);
            for (int row = 0; row <= h; ++row) {
                uint32_t& px = At(pixels, row, c);
                // Tints the pixel by about half its grey value, so the grid stays visible through
                // the profile. The background grey 175 gives green 159 and red and blue 111.
                const uint32_t g = (((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF)) / 3;
                const uint32_t green = ((g + 2191) >> 1) & 0xFF;
                const uint32_t redBlue = ((g + 559) >> 1) & 0xFF;
                px = (redBlue << 16) | (green << 8) | redBlue;
            }
        }
    }
    // Fills the rows between neighbouring samples so that steep parts show no gaps. It stops one
    // column early because it reads sample i + 1. A sample of 1.0 gives row 384, which is cut to
    // 383.
    for (int i = 0; i < kWidth - 1; ++i) {
        const int a = std::min(static_cast<int>(static_cast<float>(kHeight) * samples[static_cast<size_t>(i)]), kHeight - 1);
        const int b = std::min(static_cast<int>(static_cast<float>(kHeight) * samples[static_cast<size_t>(i) + 1]), kHeight - 1);
        for (int row = std::max(0, std::min(a, b)); row <= std::max(a, b); ++row) At(pixels, row, i) = kCurveColour;
    }
    for (int i = 0; i < kWidth - 1; ++i) {
        const float s = stroke[static_cast<size_t>(i)];
        if (s > 0.0f) At(pixels, std::min(static_cast<int>(static_cast<float>(kHeight) * s), kHeight - 1), i) = kStrokeColour;
    }
    return pixels;
}

// Dragged is tested before hovered because a pressed point is both. The index must be a real one:
// -1 would match the idle value of dragged.
uint32_t CurveEditorModel::PointColour(int i) const {
    if (i == dragged) return 0xEEEE00;   // (238, 238, 0)
    if (i == hovered) return 0xCC3333;   // (204, 51, 51)
    if (i >= 0 && static_cast<size_t>(i) < curve.points.size() && curve.points[static_cast<size_t>(i)].set) return 0;
    return 0x7F7F7F;
}

std::string CurveEditorModel::VerticalLabel(int v) const {
    const float value = static_cast<float>(v) / static_cast<float>(kHeight);
    return unitLabels ? AppElevationText(value, 0) : Numbers::Format("%1.2f", value);
}

// Only the horizontal value is multiplied by xScale, and only for unit labels: u = 144 gives 0.25,
// or a distance of 50 with xScale 200.
std::string CurveEditorModel::HorizontalLabel(int u) const {
    const float value = static_cast<float>(u) / static_cast<float>(kWidth);
    return unitLabels ? AppDistanceText(value * xScale, 0) : Numbers::Format("%1.2f", value);
}

std::string CurveEditorModel::PointLabel() const {
    if (dragged < 0 || static_cast<size_t>(dragged) >= curve.points.size()) return {};
    const CurvePoint& p = curve.points[static_cast<size_t>(dragged)];
    if (unitLabels) return "(" + AppDistanceText(p.x * xScale, 0) + "," + AppElevationText(p.y, 0) + ")";
    return Numbers::Format("(%1.2f, %1.2f)", p.x, p.y);
}

// The radius is in curve units, so the reach is about 8.6 pixels sideways and 5.8 up or down.
// Where points overlap, the highest index wins, not the nearest point. Fixed end points are never
// found.
bool CurveEditorModel::HoverTest(float x, float y) {
    int found = -1;
    for (int i = FirstMovable(); i <= LastMovable(); ++i) {
        const CurvePoint& p = curve.points[static_cast<size_t>(i)];
        if (std::fabs(x - p.x) < kHoverRadius && std::fabs(y - p.y) < kHoverRadius) found = i;
    }
    if (found == hovered) return false;
    hovered = found;
    return true;
}

bool CurveEditorModel::LeftDown(int px, int py) {
    if (!InsidePlot(px, py, 0)) return false;
    pressed = true;
    const float x = PlotX(px), y = PlotY(py);
    // The press counts where it is, also when no move came before it.
    if (dragged < 0 && !stroking) HoverTest(std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f));
    if (mode == kVertexMode) {
        if (hovered >= 0) {
            dragged = hovered;
        } else if (curve.points.size() >= 2) {
            // Inserts before the first point further right, which keeps the points sorted by x:
            // with points at 0, 0.5 and 1, a press at column 144 (x = 0.25) becomes index 1.
            // Without the break, the shifted point would match again and the loop would keep
            // inserting.
            for (size_t j = 1; j < curve.points.size(); ++j) {
                if (curve.points[j].x > x) {
                    CurvePoint p;
                    p.x = x;
                    p.y = y;
                    p.set = 1;
                    curve.points.insert(curve.points.begin() + static_cast<std::ptrdiff_t>(j), p);
                    dragged = hovered = static_cast<int>(j);
                    break;
                }
            }
        }
    } else if (hovered >= 0) {
        dragged = hovered;
    } else {
        // Only the start is remembered here; columns are filled by MouseMove, so a click without a
        // move changes no point.
        ResetStroke();
        lastColumn = px;
        lastValue = y;
        stroking = true;
    }
    return true;
}

bool CurveEditorModel::MouseMove(int px, int py) {
    const float x = std::clamp(PlotX(px), 0.0f, 1.0f);
    const float y = std::clamp(PlotY(py), 0.0f, 1.0f);
    if (mode == kDrawMode && stroking) {
        const int c = std::clamp(static_cast<int>(static_cast<float>(kWidth) * x), 0, kWidth - 1);
        // Mouse moves can skip columns, so the gap is filled linearly: from column 100 at 0.2 to
        // column 104 at 0.6 writes 0.2, 0.3, 0.4, 0.5, 0.6. For a move to the left the two values
        // swap, so vlo belongs to the left column.
        const int lo = std::min(lastColumn, c), hi = std::max(lastColumn, c);
        const float vlo = lastColumn <= c ? lastValue : y;
        const float vhi = lastColumn <= c ? y : lastValue;
        for (int col = std::max(lo, 0); col <= std::min(hi, kWidth - 1); ++col) {
            const float t = hi > lo ? static_cast<float>(col - lo) / static_cast<float>(hi - lo) : 1.0f;
            stroke[static_cast<size_t>(col)] = vlo + t * (vhi - vlo);
        }
        lastColumn = c;
        lastValue = y;
        return true;
    }
    // Returning before the hover test keeps hovered on the dragged point, which LeftUp relies on
    // to remove it when it is dropped outside.
    if (dragged >= 0 && static_cast<size_t>(dragged) < curve.points.size()) {
        CurvePoint& p = curve.points[static_cast<size_t>(dragged)];
        if (mode == kDrawMode) {
            p.y = y;
            p.set = 1;
        } else {
            const size_t d = static_cast<size_t>(dragged);
            const float lo = d > 0 ? curve.points[d - 1].x : 0.0f;
            const float hi = d + 1 < curve.points.size() ? curve.points[d + 1].x : 1.0f;
            // Staying between its neighbours keeps the points sorted and the dragged index valid.
            // The inner max is there because clamp requires its upper bound not to be below the
            // lower one.
            p.x = std::clamp(x, lo, std::max(lo, hi));
            p.y = y;
        }
        return true;
    }
    return HoverTest(x, y);
}

bool CurveEditorModel::LeftUp(int px, int py) {
    // Only the release of a press in the plot: a click elsewhere in the dialog must not delete
    // the point last hovered.
    if (!pressed) return false;
    pressed = false;
    dragged = -1;
    if (stroking) {
        // Each movable point takes the stroke's height at its own column, x = 0.25 reading column
        // 144. Points whose column was not crossed keep their value.
        for (int i = FirstMovable(); i <= LastMovable(); ++i) {
            CurvePoint& p = curve.points[static_cast<size_t>(i)];
            const int col = std::clamp(static_cast<int>(static_cast<float>(kWidth) * p.x), 0, kWidth - 1);
            const float s = stroke[static_cast<size_t>(col)];
            if (s >= 0.0f) {
                p.y = s;
                p.set = 1;
            }
        }
        ResetStroke();
        stroking = false;
    }
    // The margin forgives a slight overshoot: column 579 still counts as inside, 580 does not. A
    // stroke begins with nothing hovered, so ending it outside removes nothing.
    if (!InsidePlot(px, py, kDeleteMargin) && hovered >= 0) {
        if (mode == kDrawMode) {
            curve.points[static_cast<size_t>(hovered)].set = 0;
        } else {
            DeletePoint(hovered);
            hovered = -1;
        }
    }
    return true;
}

bool CurveEditorModel::RightUp(int px, int py) {
    if (!InsidePlot(px, py, 0)) return false;
    const float x = PlotX(px);
    // Leaves out the plot's left and right edges; columns 6 to 570 pass.
    if (!(x > 0.01f && x < 0.99f)) return false;
    dragged = -1;
    if (mode == kDrawMode) {
        if (hovered >= 0) curve.points[static_cast<size_t>(hovered)].set = 0;
        return false;
    }
    if (hovered >= 0) DeletePoint(hovered);
    hovered = -1;
    return true;
}

// Fixed end points are refused: of four points only 1 and 2 can go. Later points move down one
// index, so callers clear hovered afterwards.
void CurveEditorModel::DeletePoint(int i) {
    if (i < FirstMovable() || i > LastMovable()) return;
    curve.points.erase(curve.points.begin() + i);
}

// With presets the whole curve returns to its default. Without them the points and their x
// positions stay, and only the heights go to 1 and the set marks are cleared.
void CurveEditorModel::OnClear() {
    if (presetsEnabled) {
        curve = LayoutCurve();
    } else {
        for (CurvePoint& p : curve.points) {
            p.y = 1.0f;
            p.set = 0;
        }
    }
    dragged = hovered = -1;
}

// ---- presets ----------------------------------------------------------------------------------

void CurveEditorModel::FillPresetList() {
    if (presetsEnabled) presets.Fill();
}

std::string CurveEditorModel::PresetCaption() const { return Numbers::Format(kPresetCaption, presets.SavedCount()); }

// For an outcome other than Done the curve stays as it was. A loaded curve may have a different
// number of points, so the old indices are dropped.
bool CurveEditorModel::OnPresetSelected(int row) {
    if (!presetsEnabled || presets.Select(row) != PresetListModel::Outcome::Done) return false;
    curve.FromParameters(presets.Scratch());
    dragged = hovered = -1;
    return true;
}

PresetListModel::Outcome CurveEditorModel::OnSavePreset(const std::string& name) {
    if (!presetsEnabled) return PresetListModel::Outcome::Nothing;
    return presets.Save(name);
}

PresetListModel::Outcome CurveEditorModel::OnDeletePreset(int row) {
    if (!presetsEnabled) return PresetListModel::Outcome::Nothing;
    return presets.Delete(row);
}

} // namespace Tellurix
