#pragma once
// The mappings between the filter devices' parameters and their dialogs' controls, kept out
// of the dialogs so that tests drive them without a window.
#include <string>
#include <vector>

#include "core/device/ShownValue.h"

class BandSelector;
class Clamp;
class Combiner;
class MathTransform;
class ParamBank;

namespace Corvex {

// Simple Transform: six strength sliders 0..10 and the intensity slider 1..5.
struct TransformDialogModel {
    static constexpr int kSliderCount = 6;
    // In slider order: "Canyonize", "Glaciate", "Cubic Midlands", "Midland Plateau", "Smooth",
    // "Smooth HV".
    static const char* const kNames[kSliderCount];
    static int Position(float value);
    static float Value(int position) { return static_cast<float>(position) / 10.0f; }
    // "x%d intensity".
    static std::string IntensityText(int intensity);

    // The slider positions of the device's parameters (positions[6] the intensity).
    void Read(MathTransform& device, int positions[kSliderCount + 1]);
    // Stores every slider under the device's edit lock; a slider where Read put it keeps its
    // parameter's value.
    void Write(MathTransform& device, const int positions[kSliderCount + 1]) const;

    Tellurix::ShownValue<float> shown[kSliderCount];
};

// Clamp: the two bounds as whole percentages from <= to; a slider's position is 100 minus
// its percentage, so higher values sit higher. The products are single precision.
struct ClampDialogModel {
    // The type the bound texts are written with (FormatElevation): the unit settings decide,
    // as they decide how ParseElevation reads a typed text back, so that a bound shown and read
    // again is the same bound whatever the settings.
    static constexpr int kElevationTextType = 0;
    int from = 0;
    int to = 100;

    // min(100, trunc((v + 0.005) x 100)), 0 for anything below 0 or NaN.
    static int Percent(float v);
    // trunc(v x 100) within 0..100: the percentage of a found extent.
    static int ExtentPercent(float v);
    static int SliderPosition(int percent) { return 100 - percent; }

    // From the stored bounds, as the dialog opens.
    void Open(float range1, float range2);
    // The bounds as they are stored now (after a typed value or found extents), for BoundAt.
    void Show(float range1, float range2);
    // The bound at a percentage of the sliders: a stored bound whose percentage it is keeps
    // its value, any other percentage is percent / 100.
    float BoundAt(int percent) const;
    // Both sliders moved or scrolled: the percentages, swapped when to < from.
    void FromSliders(int fromPosition, int toPosition);
    // A typed bound (clamped to 0..1 and answered) for From (`first`) or To; the percentages
    // swap when to < from, the typed value is the caller's to store as it stands.
    float Typed(bool first, float v);
    // The extents taken as bounds.
    void FromExtents(float lowest, float highest);

    // The rows top..bottom of a band between two percentages in a strip of `height` rows
    // starting at `top`: T + (100 - high) x H / 100 to T + (100 - low) x H / 100.
    static void BandRows(int top, int height, int lowPercent, int highPercent, int& first, int& last);

private:
    Tellurix::ShownValue<float> shown[2];
};

// The height and slope selectors: vertical sliders 0..96 from the top (value 1 - p / 96),
// the falloff slider 0..128.
struct SelectorDialogModel {
    static constexpr int kSteps = 96;
    static constexpr int kFalloffSteps = 128;

    static float Value(int position) { return 1.0f - static_cast<float>(position) / kSteps; }
    // trunc((1 - v) x 96) within 0..96.
    static int Position(float value);
    static float Falloff(int position);
    static int FalloffPosition(float falloff);

    // The two slider positions: `upper` is slider 1024's (the higher value), `lower` 1026's.
    int upper = 0;
    int lower = kSteps;

    // From "Minimum" and "Maximum": the smaller position goes to the upper slider.
    void Open(float minimum, float maximum);
    // The stored bounds and falloff as the sliders show them (Open shows the bounds): a
    // slider at the position a stored value put it at answers that value, bit for bit.
    void Show(float minimum, float maximum);
    void ShowFalloff(float falloff) { shownFalloff.Show(falloff, FalloffPosition(falloff)); }
    float BoundAt(int position) const;
    float FalloffAt(int position) const { return shownFalloff.At(position, Falloff); }
    // The height dialog's slider move: `movedUpper` says which slider moved to `position`;
    // with `linked` both take it. Answers which bounds the move sets.
    struct Move {
        bool setMinimum = false;
        bool setMaximum = false;
    };
    Move Drag(bool movedUpper, int position, bool linked);
    // The ordered selection: lo the smaller position (the upper slider on a tie).
    int Lo() const { return upper <= lower ? upper : lower; }
    int Hi() const { return upper <= lower ? lower : upper; }
    float Minimum() const { return BoundAt(Hi()); }
    float Maximum() const { return BoundAt(Lo()); }

    // The slope dialog's display of a normalised slope: "%1.2f (%02.0fdeg)", with the angle
    // under the world's height scale.
    static std::string SlopeText(float value, float heightScale);
    static double SlopeDegrees(float value, float heightScale);

private:
    Tellurix::ShownValue<float> shownBounds[2];
    Tellurix::ShownValue<float> shownFalloff;
};

// The obsolete Combiner: "Strength" on a slider 0..100, "Method" on eight radios.
struct CombinerDialogModel {
    static int Position(float strength);
    static float Strength(int position) { return static_cast<float>(position) / 100.0f; }
    // "%d%%".
    static std::string StrengthText(int position) { return std::to_string(position) + "%"; }
    // The slider is disabled while the port of "Strength" is connected.
    static bool StrengthEditable(const Combiner& device);
    // The slider position of the stored strength, as the dialog opens.
    int Open(float strength);
    // Stores the controls under the device's edit lock; the slider where Open put it keeps
    // the stored strength.
    void Write(Combiner& device, int method, int position) const;

    Tellurix::ShownValue<float> shown;
};

// The Bank Selector: the shown bank, its rows of name, slider 0..63 and value, the tab copy
// buffer and the typed selection. Every edit of the table is made under the device's edit lock.
class BankDialogModel {
public:
    static constexpr int kSliderMaximum = 63;
    static constexpr int kFirstRowId = 4127;

    // The controls of row j: name edit, slider, value display.
    static int NameId(int row) { return kFirstRowId + 3 * row; }
    static int SliderId(int row) { return kFirstRowId + 3 * row + 1; }
    static int ValueId(int row) { return kFirstRowId + 3 * row + 2; }

    // A row's three boxes in dialog units, from the tab control's lower left corner.
    struct Box {
        int x, y, width, height;
        bool operator==(const Box&) const = default;
    };
    enum class RowControl { Name, Slider, Value };
    static Box RowBox(int row, RowControl control);

    // trunc(v x 64) within 0..63 (1.0 shows at the right end), and back as position / 63.
    static int Position(float value);
    static float Value(int position) { return static_cast<float>(position) / kSliderMaximum; }
    // "%f".
    static std::string ValueText(float value);

    // Where a slider action leaves the thumb: a line step or a jump to an end goes one
    // position further than the control moved it (within the range); page steps and thumb
    // moves stay where the control put them.
    enum class SliderAction { LineTowardStart, LineTowardEnd, ToStart, ToEnd, Page, Thumb };
    static int ActionPosition(SliderAction action, int controlPosition);

    explicit BankDialogModel(ParamBank& device);

    // As the dialog opens: the copy buffer emptied, the shown bank the selection's (the first
    // bank when the selection names none).
    void Open();
    int Shown() const { return shown; }
    // Shows `bank` (ignored outside the table).
    void Show(int bank);
    // The selection's parameter port is connected: the typed selection is off.
    bool SelectionEditable() const;
    // The one-based selection text, "%d" of (selection + 1).
    std::string SelectionText() const;

    // The typed selection: the number read from `text` (empty text answers false and changes
    // nothing). Below 1 or above maximum + 1 the number is replaced and `replacement` holds the
    // text to put into the edit (which is then handled again); a valid number is stored as the
    // selection (n - 1) and its bank shown.
    bool TypeSelection(const std::string& text, std::string& replacement);

    // "Add a tab": false at the bank limit. The copy buffer is emptied either way.
    bool AddTab();
    // "Add a variable" (a first tab added when there is none): false at the variable limit.
    // The copy buffer is emptied either way.
    bool AddVariable();
    void CopyTab();
    // False (nothing pasted) with an empty buffer.
    bool PasteTab();
    bool HasCopy() const { return !copied.empty(); }

    int Banks() const;
    int Variables() const;
    // Row j in the shown bank.
    int RowPosition(int row) const;
    float RowValue(int row) const;
    std::string RowName(int row) const;
    // A slider at `position`: the shown bank's value becomes position / 63.
    void SetRowPosition(int row, int position);
    // A name edit's text, cut to 23 characters.
    void SetRowName(int row, const std::string& name);

private:
    ParamBank& device;
    int shown = 0;
    std::vector<float> copied;
};

} // namespace Corvex
