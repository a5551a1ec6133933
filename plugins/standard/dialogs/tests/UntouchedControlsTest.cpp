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

#include <functional>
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

// One step of the slider, towards the end it is not at.
void Step(QSlider* slider) {
    slider->setFocus();
    const bool up = slider->value() < slider->maximum();
    QTest::keyClick(slider, slider->orientation() == Qt::Horizontal ? (up ? Qt::Key_Right : Qt::Key_Left)
                                                                    : (up ? Qt::Key_Up : Qt::Key_Down));
}

TEST_F(UntouchedControlsTest, OneSliderStepThenOkChangesThatSlidersParameterOnly) {
    struct Case {
        const char* what;
        std::function<Device*()> make;   // with values off the sliders' steps
        int slider;
        const char* parameter;
    };
    const std::vector<Case> cases = {
        {"fluvial erosion", [this] { return Add<Erosion2>(); }, 1029, "Hardness"},
        {"fluvial erosion, channel depth",
         [this] {
             auto* d = Add<Erosion2>();
             d->GetIntParameter("Method") = 1;
             d->GetIntParameter("Amount") = 105;
             return d;
         },
         1025, "River Depth"},
        {"legacy erosion",
         [this] {
             auto* d = Add<Erosion>();
             d->GetFloatParameter("Hardness") = 0.33f;
             d->GetFloatParameter("River Strength") = 0.123f;
             d->GetFloatParameter("River Carve") = 0.3f;
             return d;
         },
         1023, "Amount"},
        {"simple transform",
         [this] {
             auto* d = Add<MathTransform>();
             d->GetFloatParameter("Glaciate") = 0.35f;
             d->GetFloatParameter("Smooth") = 0.42f;
             return d;
         },
         1098, "Canyonize"},
        {"clamp",
         [this] {
             auto* d = Add<Clamp>();
             d->GetFloatParameter("Range1") = 0.237f;
             d->GetFloatParameter("Range2") = 0.871f;
             return d;
         },
         1026, "Range2"},
        {"perlin noise",
         [this] {
             auto* d = Add<BasicPerlin>();
             d->GetFloatParameter("Scale") = 300.0f;
             d->GetFloatParameter("Persistence") = 0.47f;
             d->GetFloatParameter("Distortion Amount") = 0.33f;
             return d;
         },
         1015, "Persistence"},
        {"slope selector",
         [this] {
             auto* d = Add<SlopeSelect>();
             d->GetFloatParameter("Minimum") = 0.237f;
             d->GetFloatParameter("Maximum") = 0.871f;
             d->GetFloatParameter("Falloff") = 0.1234f;
             return d;
         },
         1025, "Falloff"},
        {"height selector",
         [this] {
             auto* d = Add<HeightSelect>();
             d->GetFloatParameter("Minimum") = 0.237f;
             d->GetFloatParameter("Maximum") = 0.871f;
             d->GetFloatParameter("Falloff") = 0.1234f;
             return d;
         },
         1024, "Maximum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device* device = c.make();
        const ParameterList before = device->GetParameterList();
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shown = true;
            // Passing through a box (focus in, focus out) is no edit.
            for (QLineEdit* box : dialog->findChildren<QLineEdit*>())
                if (box->isEnabled() && !box->isReadOnly()) emit box->editingFinished();
            EXPECT_TRUE(Testing::ChangedParameters(before, device->GetParameterList()).empty());
            auto* slider = dialog->findChild<QSlider*>(QStringLiteral("id%1").arg(c.slider));
            ASSERT_NE(slider, nullptr);
            ASSERT_TRUE(slider->isEnabled());
            Step(slider);
            dialog->accept();
        });
        EXPECT_TRUE(device->EditParameters());
        EXPECT_TRUE(shown);
        EXPECT_EQ(Testing::ChangedParameters(before, device->GetParameterList()), std::vector<std::string>{c.parameter});
    }
}

} // namespace
