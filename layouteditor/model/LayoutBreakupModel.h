#pragma once
// The shape breakup dialog without its window: the three breakup parameters of the layout the
// shape editor edits ("Shape Breakup", "Shape Frequency", "Shape Roughness"), their slider
// positions and texts. A slider step writes the parameter under the layout's lock, has the
// layout marked changed (so that a normal build renders it again), arms the view's deferred
// terrain resync and asks for the view to be drawn again; the previews are not restarted on
// every step. Qt-free.
#include <string>

class LayoutGenerator;

namespace Tellurix {

// What a slider step asks of the layout view.
class LayoutResyncView {
public:
    // The deferred-resync flag with the current tick as its stamp (the view re-syncs its tiles
    // once 500 ms have passed).
    virtual void ArmDeferredResync() = 0;
    // The layout's values changed: the dialog's open edit marks it and what it feeds not built.
    virtual void TargetEdited() = 0;
    // The view is drawn again from the event loop.
    virtual void RequestUpdate() = 0;
protected:
    virtual ~LayoutResyncView() = default;
};

class LayoutBreakupModel {
public:
    enum : int {
        kBreakupSlider = 1075, kFrequencySlider = 1076, kRoughnessSlider = 1078,
        kBreakupText = 1041, kFrequencyText = 1043, kRoughnessText = 1044,
    };
    static constexpr int kBreakupMax = 24, kFrequencyMax = 24, kRoughnessMin = 1, kRoughnessMax = 6;

    // The target is the editor's current layout (null: none); the view may be null.
    LayoutBreakupModel(LayoutGenerator* target, LayoutResyncView* view);

    static int SliderMinimum(int id) { return id == kRoughnessSlider ? kRoughnessMin : 0; }
    static int SliderMaximum(int id);
    int SliderPosition(int id) const;
    std::string Text(int id) const;
    // A slider step; false without a target (nothing changes then).
    bool OnSlider(int id, int position);
    LayoutGenerator* Target() const { return target; }

private:
    void ReadTarget();

    LayoutGenerator* target;
    LayoutResyncView* view;
    float breakup = 0.0f, frequency = 0.0f;
    int roughness = 1;
    int positions[3] = {0, 0, 1};
};

} // namespace Tellurix
