// The shape dialogs' state: the falloff slider's mapping, the property-mask enabling, the
// texts and their reference colour, what the edit boxes accept, and that only an active
// dialog applies; the shape list's rows; the breakup dialog's model over a layout in a world.
#include <cmath>

#include "app/doc/DocumentEdit.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutBreakupModel.h"
#include "layouteditor/model/ShapeDialogState.h"
#include "layouteditor/modeltests/LayoutModelTestSupport.h"

using namespace Tellurix;

namespace {

using State = ShapeDialogState;

// Stands in for the layout behind the dialog and keeps what it is told, so a test can count
// applies as well as read the values. Properties and curve arrive in one call, so entries with the
// same index in `applied` and `curves` belong together.
class RecordingTarget : public ShapeDialogTarget {
public:
    bool HasCurrentLayout() const override { return layout; }
    void ApplyProperties(const ShapeProperties& p, const LayoutCurve& c) override {
        applied.push_back(p);
        curves.push_back(c);
    }
    bool RenameFirstSelected(const std::string& name) override {
        names.push_back(name);
        return true;
    }
    void RefreshShapeList() override { ++refreshes; }
    // Set to false mid-test to take the current layout away from a dialog that stays active.
    bool layout = true;
    std::vector<ShapeProperties> applied;
    std::vector<LayoutCurve> curves;
    std::vector<std::string> names;
    int refreshes = 0;
};

// The slider positions and texts expected below derive from these values, so changing one means
// working those out again. Reference equals current, so every edit box starts out matching it.
ShapeDialogContent Content(uint32_t mask = SP_ALL, bool single = true) {
    ShapeDialogContent c;
    c.singleShape = single;
    c.name = "Box 1";
    c.current = {0.5f, 0.8f, 0.588f, 0.25f, 1, 0, 2, 0.5f};
    c.reference = c.current;
    c.propertyMask = mask;
    return c;
}

// The three checked points fit (2^(p/8 - 4) - 0.0625) / 15.9375 * 10: position 0 gives 2^-4 =
// 0.0625 and so 0, position 32 gives 2^0 = 1 and so about 0.588, position 64 gives 16 and so 10.
TEST(ShapeDialogFalloff, SliderMappingBothWays) {
    EXPECT_NEAR(State::FalloffFromPosition(32), (1.0f - 0.0625f) / 15.9375f * 10.0f, 1e-6f);
    EXPECT_NEAR(State::FalloffFromPosition(32), 0.588f, 0.001f);
    EXPECT_NEAR(State::FalloffFromPosition(0), 0.0f, 1e-6f);
    EXPECT_NEAR(State::FalloffFromPosition(64), 10.0f, 1e-5f);
    EXPECT_EQ(State::PositionFromFalloff(0.0f), 0);
    EXPECT_EQ(State::PositionFromFalloff(10.0f), 64);
    // The way back ends in a whole slider position, so one step of rounding is allowed.
    for (int p = 0; p <= 64; p += 8) EXPECT_NEAR(State::PositionFromFalloff(State::FalloffFromPosition(p)), p, 1) << p;
    EXPECT_EQ(State::PositionFromFalloff(-5.0f), 0) << "a negative falloff has no logarithm";
    // NaN fails every ordered comparison, so a plain test for a negative value would not catch it.
    EXPECT_EQ(State::PositionFromFalloff(std::nanf("")), 0);
}

TEST(ShapeDialogState, MaskDisablesItsControls) {
    struct Case {
        uint32_t mask;
        std::vector<int> off;
        std::vector<int> on;
    };
    // Each row lists control ids that must be off and some that must stay on. Losing a single
    // falloff type bit turns off just that type's button among the ids checked, while losing
    // SP_FALLOFF_TYPE also takes the falloff, fade and curve controls with it.
    const Case cases[] = {
        {SP_ALL, {}, {1024, 1022, 1030, 1031, 1025, 1023, 1018, 1019, 1032, 1020, 1021, 1012, 1016, 1017, 1028, 1026}},
        // A line network or river: falloff type 1 (bit 4) missing.
        {123, {1020}, {1021, 1025, 1012, 1017, 1024}},
        {SP_ALL & ~SP_STRENGTH, {1024, 1022}, {1030}},
        {SP_ALL & ~SP_OPACITY, {1030, 1031}, {1024}},
        {SP_ALL & ~SP_BREAKUP, {1026, 1027}, {1028}},
        {SP_ALL & ~SP_OP, {1018, 1019, 1032}, {1020}},
        {SP_ALL & ~2u, {1021}, {1020, 1025}},
        {SP_ALL & ~SP_FALLOFF_TYPE, {1025, 1023, 1028, 1029, 1012, 1013, 1014, 1015, 1016, 1017, 1020, 1021}, {1026}},
    };
    for (const Case& c : cases) {
        // A new state for each mask, so no control keeps its enabling from the row before.
        State s;
        s.Fill(Content(c.mask), false);
        for (int id : c.off) EXPECT_FALSE(s.IsEnabled(id)) << c.mask << " " << id;
        for (int id : c.on) EXPECT_TRUE(s.IsEnabled(id)) << c.mask << " " << id;
        EXPECT_TRUE(s.IsActive());
    }
}

TEST(ShapeDialogState, FillShowsValuesAndEmptyShowsDashes) {
    State s;
    EXPECT_FALSE(s.IsActive());
    EXPECT_EQ(s.Text(State::kName), "--");
    EXPECT_FALSE(s.IsEnabled(State::kStrengthSlider));

    s.Fill(Content(), false);
    EXPECT_EQ(s.Text(State::kName), "Box 1");
    EXPECT_TRUE(s.IsEnabled(State::kName));
    // Strength and opacity use 50 steps for 1.0: 0.5 gives 25 and 0.8 gives 40.
    EXPECT_EQ(s.SliderPosition(State::kStrengthSlider), 25);
    EXPECT_EQ(s.SliderPosition(State::kOpacitySlider), 40);
    EXPECT_EQ(s.Text(State::kOpacityEdit), "80%");
    EXPECT_EQ(s.SliderPosition(State::kFalloffSlider), 32);
    // Breakup uses 16 steps for 1.0, so 0.25 is position 4, but its text counts 1.0 as 200% and
    // shows 50%. Fade shows a plain percentage, so its 0.5 also reads 50%.
    EXPECT_EQ(s.SliderPosition(State::kBreakupSlider), 4);
    EXPECT_EQ(s.Text(State::kBreakupEdit), "50%");
    EXPECT_EQ(s.Text(State::kFadeEdit), "50%");
    EXPECT_TRUE(s.IsChecked(State::kOpSubtract));
    EXPECT_FALSE(s.IsChecked(State::kOpMaximum));
    EXPECT_TRUE(s.IsChecked(State::kFalloffType0));
    EXPECT_TRUE(s.IsChecked(1014));
    for (int id : {1022, 1023, 1027, 1029, 1031}) EXPECT_TRUE(s.MatchesReference(id)) << id;

    // Two shapes: the first one's values, the name box "--" and disabled.
    s.Fill(Content(SP_ALL, false), false);
    EXPECT_EQ(s.Text(State::kName), "--");
    EXPECT_FALSE(s.IsEnabled(State::kName));
    EXPECT_EQ(s.Text(State::kOpacityEdit), "80%");

    // Emptying also ends the active state, which is what stops later control events from applying.
    s.FillEmpty();
    for (int id : {1033, 1022, 1031, 1027, 1029, 1023}) EXPECT_EQ(s.Text(id), "--") << id;
    EXPECT_FALSE(s.IsActive());
}

// One dialog is carried through the whole sequence, so the expected apply counts and values build
// on the steps before them.
TEST(ShapeDialogState, EditsSlidersAndButtonsApplyWhileActive) {
    RecordingTarget target;
    State s;
    s.SetTarget(&target);
    // Nothing applies while empty.
    s.OnSlider(State::kStrengthSlider, 10);
    EXPECT_TRUE(target.applied.empty());

    s.Fill(Content(), false);
    // 250% would be 250 / 200 = 1.25. The value is limited to 1.0, and text and slider are then
    // rewritten from it as 200% and 16. It no longer equals the reference of 0.25, and the whole
    // edit makes one apply.
    s.OnEditLeft(State::kBreakupEdit, "250");
    EXPECT_EQ(s.Current().breakup, 1.0f);
    EXPECT_EQ(s.Text(State::kBreakupEdit), "200%");
    EXPECT_EQ(s.SliderPosition(State::kBreakupSlider), 16);
    EXPECT_FALSE(s.MatchesReference(State::kBreakupEdit));
    ASSERT_EQ(target.applied.size(), 1u);
    EXPECT_EQ(target.applied[0].breakup, 1.0f);

    s.OnEditLeft(State::kBreakupEdit, "many");
    EXPECT_EQ(target.applied.size(), 1u) << "a text that is no integer changes nothing";

    // Unlike breakup, a typed opacity may go past the slider's range: the value stays 1.5 and only
    // the slider stops at its maximum.
    s.OnEditLeft(State::kOpacityEdit, "150");
    EXPECT_FLOAT_EQ(s.Current().opacity, 1.5f);
    EXPECT_EQ(s.SliderPosition(State::kOpacitySlider), State::kOpacityMax);
    EXPECT_EQ(s.Text(State::kOpacityEdit), "150%");
    EXPECT_EQ(target.applied.size(), 2u);
    s.OnEditLeft(State::kOpacityEdit, "x");
    EXPECT_EQ(s.Text(State::kOpacityEdit), "150%") << "rewritten from the value";
    EXPECT_EQ(target.applied.size(), 2u);
    s.OnEditLeft(State::kOpacityEdit, "99999999999999999999");   // beyond any integer: refused
    EXPECT_EQ(s.Text(State::kOpacityEdit), "150%");
    s.OnEditLeft(State::kOpacityEdit, "80%");   // as the box shows it
    EXPECT_FLOAT_EQ(s.Current().opacity, 0.8f);
    s.OnEditLeft(State::kOpacityEdit, "80 apples");
    EXPECT_FLOAT_EQ(s.Current().opacity, 0.8f);

    s.OnSlider(State::kFalloffSlider, 64);
    EXPECT_NEAR(s.Current().falloff, 10.0f, 1e-5f);
    // 8 of 16 steps is 0.5, the value it already had. The falloff was just moved away from its
    // reference, so matching is judged for each control on its own.
    s.OnSlider(State::kFadeSlider, 8);
    EXPECT_EQ(s.Current().fade, 0.5f);
    EXPECT_TRUE(s.MatchesReference(State::kFadeEdit)) << "moved back onto the reference";
    s.OnButton(State::kOpReplace);
    EXPECT_EQ(s.Current().op, 3);
    s.OnButton(State::kFalloffType1);
    EXPECT_EQ(s.Current().falloff_type, 1);
    s.OnButton(State::kCurveCustom);
    EXPECT_EQ(s.Current().falloff_curve, 4);
    // Counted here because the buttons above have applied too; only the difference made by
    // kCompact matters.
    const size_t before = target.applied.size();
    s.OnButton(State::kCompact);
    EXPECT_EQ(target.applied.size(), before) << "not a property button";

    LayoutCurve edited;
    edited.points.resize(3);
    edited.type = CURVE_CATMULL_ROM;
    // Leaves the custom curve first, so the 4 checked below can only come from the curve edit
    // selecting it again. The edited points reach the target through the curve argument of the
    // apply.
    s.OnButton(State::kCurve0);
    s.OnCurveEdited(edited);
    EXPECT_EQ(s.Current().falloff_curve, 4);
    EXPECT_EQ(target.curves.back().points.size(), 3u);
    EXPECT_EQ(target.curves.back().type, CURVE_CATMULL_ROM);

    // Without a current layout nothing is applied.
    target.layout = false;
    const size_t count = target.applied.size();
    s.OnSlider(State::kStrengthSlider, 5);
    EXPECT_EQ(target.applied.size(), count);
}

// A name goes to the target by its own route, one rename followed by one refresh of the shape
// list, and only when the dialog was filled for a single shape.
TEST(ShapeDialogState, NameCompactAndClose) {
    RecordingTarget target;
    State s;
    s.SetTarget(&target);
    s.Fill(Content(SP_ALL, false), false);
    s.OnEditLeft(State::kName, "Road");
    EXPECT_TRUE(target.names.empty()) << "only with a single shape";
    s.Fill(Content(), false);
    s.OnEditLeft(State::kName, "Road");
    EXPECT_EQ(target.names, std::vector<std::string>{"Road"});
    EXPECT_EQ(target.refreshes, 1);
    EXPECT_TRUE(target.applied.empty()) << "a rename applies no properties";

    // The result is the height the dialog should take: the compact one after the first toggle, the
    // full 500 after the second.
    EXPECT_EQ(s.ToggleCompact(500), State::kCompactHeight);
    EXPECT_FALSE(s.IsChecked(State::kCompact));
    EXPECT_EQ(s.ToggleCompact(500), 500);
    s.shown = true;
    s.Close();
    EXPECT_FALSE(s.IsActive());
    EXPECT_FALSE(s.shown);
}

TEST(ShapeNames, FitKeepsWholeCharacters) {
    EXPECT_EQ(LayoutShapeEditor::FitShapeName("Road"), "Road");
    EXPECT_EQ(LayoutShapeEditor::FitShapeName(std::string(40, 'a')).size(), 31u);
    // 30 bytes, then a two-byte character that does not fit whole.
    std::string name(30, 'a');
    // The first 30 bytes plus these two make 32, one over the limit of 31. Cutting at 31 would
    // leave half a UTF-8 character, so the name ends at 30, and the z is dropped too although one
    // byte is free. The z also ends the hex escape; a letter from a to f would be read as part of
    // it.
    name += "\xC3\xA9z";
    EXPECT_EQ(LayoutShapeEditor::FitShapeName(name), std::string(30, 'a'));
}

// Puts a layout into the document's world and gives the view raw pointers to both, so a slider
// step can be followed from the model through the view to the layout's build state.
class BreakupModelTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        layout = new LayoutGenerator;
        doc->WorldForTest().AddDevice(layout);
        view.doc = doc.get();
        view.layout = layout;
    }
    // Gives direct access to the stored float, past the model and the view, so writing here marks
    // nothing as changed. The name must exist, since the result of Find is not checked. Roughness
    // is an integer and is read through `value.i` instead.
    float& Param(const char* name) { return layout->parameters.Find(name)->value.f; }
    int32_t BuiltState() { return doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).GetState(); }

    // Marks the layout changed through an edit of its own, as the layout view does through
    // the dialog's.
    struct View : LayoutResyncView {
        void ArmDeferredResync() override { ++armed; }
        void TargetEdited() override {
            ++changes;
            // The edit object is a temporary, so it is gone before this callback returns.
            DocumentEdit(*doc).DeviceChanged(layout);
        }
        void RequestUpdate() override { ++updates; }
        CTellurixDoc* doc = nullptr;
        const Device* layout = nullptr;
        int armed = 0, changes = 0, updates = 0;
    } view;
    LayoutGenerator* layout = nullptr;
};

TEST_F(BreakupModelTest, OpensTruncatedAndWritesTheLayoutChanged) {
    Param("Shape Breakup") = 0.99f;
    Param("Shape Frequency") = 0.5f;
    layout->parameters.Find("Shape Roughness")->value.i = 4;
    LayoutBreakupModel m(layout, &view);
    // Breakup and frequency use 24 steps for 1.0 and drop the fraction: 0.99 * 24 = 23.76 opens at
    // 23. The text still shows 0.99, so it comes from the parameter and not from the slider.
    EXPECT_EQ(m.SliderPosition(LayoutBreakupModel::kBreakupSlider), 23);
    EXPECT_EQ(m.SliderPosition(LayoutBreakupModel::kFrequencySlider), 12);
    EXPECT_EQ(m.SliderPosition(LayoutBreakupModel::kRoughnessSlider), 4);
    EXPECT_EQ(m.Text(LayoutBreakupModel::kBreakupText), "0.99");
    EXPECT_EQ(m.Text(LayoutBreakupModel::kRoughnessText), "4");
    EXPECT_EQ(m.Text(LayoutBreakupModel::kFrequencyText), doc->FormatDistance(0.5f, 0));

    // Set to built by hand, so that the check after the slider step shows the step itself reset
    // it.
    doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).SetState(RESULT_BUILT);
    ASSERT_TRUE(m.OnSlider(LayoutBreakupModel::kBreakupSlider, 12));
    EXPECT_EQ(Param("Shape Breakup"), 0.5f);
    EXPECT_EQ(m.Text(LayoutBreakupModel::kBreakupText), "0.50");
    EXPECT_NE(BuiltState(), RESULT_BUILT) << "a normal build renders the layout again";
    EXPECT_EQ(view.armed, 1);
    EXPECT_EQ(view.changes, 1);
    EXPECT_EQ(view.updates, 1);
    // Roughness maps one to one but stops at 6, so position 9 is stored as 6.
    m.OnSlider(LayoutBreakupModel::kRoughnessSlider, 9);
    EXPECT_EQ(layout->parameters.Find("Shape Roughness")->value.i, 6);
    m.OnSlider(LayoutBreakupModel::kFrequencySlider, 6);
    EXPECT_EQ(Param("Shape Frequency"), 0.25f);
    // Cleared so that only the next step counts. It goes from 6 to 7, a real change of value, and
    // must still send no hint.
    views.hints.clear();
    m.OnSlider(LayoutBreakupModel::kFrequencySlider, 7);
    EXPECT_TRUE(views.hints.empty()) << "no preview restart on a slider step";
}

// The fixture's own layout is in the world but not given to the model, so its breakup must keep
// the 1.0 it was created with.
TEST_F(BreakupModelTest, WithoutALayoutNothingChanges) {
    LayoutBreakupModel m(nullptr, &view);
    const std::string text = m.Text(LayoutBreakupModel::kBreakupText);
    EXPECT_FALSE(m.OnSlider(LayoutBreakupModel::kBreakupSlider, 20));
    EXPECT_EQ(m.Text(LayoutBreakupModel::kBreakupText), text);
    EXPECT_EQ(view.armed, 0);
    EXPECT_EQ(Param("Shape Breakup"), 1.0f);
}

TEST_F(BreakupModelTest, ShapeListRowsInLayoutOrder) {
    EXPECT_TRUE(ShapeListEntries(nullptr).empty());
    LayoutShape* a = layout->CreateShape(kShapeBox);
    LayoutShape* b = layout->CreateShape(kShapeCircle);
    layout->AddShape(a);
    layout->AddShape(b);
    const std::vector<ShapeListEntry> rows = ShapeListEntries(layout);
    // Stops the test here if a row is missing, before the rows are indexed. Rows follow the order
    // of the AddShape calls and point to the layout's own shapes, not to copies.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].shape, a);
    EXPECT_EQ(rows[1].shape, b);
    EXPECT_EQ(rows[0].name, std::string(a->name));
}

} // namespace
