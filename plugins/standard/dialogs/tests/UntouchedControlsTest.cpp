// The device dialogs that show values on coarse sliders and in rounded value boxes, driven as
// a user drives them: every edit box passed through without typing, one slider one step,
// OK. Exactly that slider's parameter changes; every other value stays bit for bit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <utility>
#include <string>
#include <vector>

#include "core/tests/ChangedParameters.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "plugins/standard/dialogs/CorvexDialogs.h"
#include "plugins/standard/erosion/Erosion2.h"
#include "plugins/standard/erosion/LegacyErosion.h"
#include "plugins/standard/filters/Clamp.h"
#include "plugins/standard/filters/HeightSelect.h"
#include "plugins/standard/filters/MathTransform.h"
#include "plugins/standard/filters/SlopeSelect.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace Tellurix;

namespace {

class UntouchedControlsTest : public NoiseTest::WorldFixture {
protected:
    void SetUp() override {
        widgettest::TestApplication();
        WorldFixture::SetUp();
        RegisterCorvexDialogs();
    }
};

template <class T>
Device* Make(NoiseTest::WorldFixture& world) {
    return world.Add<T>();
}

// One step of the slider, towards the end it is not at.
void Step(QSlider* slider) {
    slider->setFocus();
    const bool up = slider->value() < slider->maximum();
    QTest::keyClick(slider, slider->orientation() == Qt::Horizontal ? (up ? Qt::Key_Right : Qt::Key_Left)
                                                                    : (up ? Qt::Key_Up : Qt::Key_Down));
}

TEST_F(UntouchedControlsTest, OneSliderStepThenOkChangesThatSlidersParameterOnly) {
    using Values = std::vector<std::pair<const char*, float>>;
    struct Case {
        const char* what;
        Device* (*make)(NoiseTest::WorldFixture&);
        Values floats;   // set off the sliders' steps
        int slider;
        const char* parameter;
    };
    const Values bounds = {{"Minimum", 0.237f}, {"Maximum", 0.871f}, {"Falloff", 0.1234f}};
    const std::vector<Case> cases = {
        {"fluvial erosion", &Make<Erosion2>, {}, 1029, "Hardness"},
        {"fluvial erosion, channel depth", &Make<Erosion2>, {}, 1025, "River Depth"},
        {"legacy erosion", &Make<Erosion>, {{"Hardness", 0.33f}, {"River Strength", 0.123f}, {"River Carve", 0.3f}},
         1023, "Amount"},
        {"simple transform", &Make<MathTransform>, {{"Glaciate", 0.35f}, {"Smooth", 0.42f}}, 1098, "Canyonize"},
        {"clamp", &Make<Clamp>, {{"Range1", 0.237f}, {"Range2", 0.871f}}, 1026, "Range2"},
        {"perlin noise", &Make<BasicPerlin>,
         {{"Scale", 300.0f}, {"Persistence", 0.47f}, {"Distortion Amount", 0.33f}}, 1015, "Persistence"},
        {"slope selector", &Make<SlopeSelect>, bounds, 1025, "Falloff"},
        {"height selector", &Make<HeightSelect>, bounds, 1024, "Maximum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device* device = c.make(*this);
        for (const auto& [name, value] : c.floats) device->GetFloatParameter(name) = value;
        // The channel sliders are enabled for the channeled method only.
        if (c.slider == 1025 && c.parameter == std::string("River Depth")) device->GetIntParameter("Method") = 1;
        const ParameterList before = device->Parameters();
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shown = true;
            // Passing through a box (focus in, focus out) is no edit.
            for (QLineEdit* box : dialog->findChildren<QLineEdit*>())
                if (box->isEnabled() && !box->isReadOnly()) emit box->editingFinished();
            EXPECT_TRUE(Testing::ChangedParameters(before, device->Parameters()).empty());
            auto* slider = dialog->findChild<QSlider*>(QStringLiteral("id%1").arg(c.slider));
            ASSERT_NE(slider, nullptr);
            ASSERT_TRUE(slider->isEnabled());
            Step(slider);
            dialog->accept();
        });
        EXPECT_TRUE(device->EditParameters());
        EXPECT_TRUE(shown);
        EXPECT_EQ(Testing::ChangedParameters(before, device->Parameters()), std::vector<std::string>{c.parameter});
    }
}

} // namespace
