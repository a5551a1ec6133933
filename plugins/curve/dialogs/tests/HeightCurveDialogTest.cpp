// The curve dialog as the device opens it (EditParameters through the hook the plug-in
// registers), driven by its control ids and by mouse events.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Parameter.h"
#include "core/tests/ScratchFolder.h"
#include "gui/ExternalOpener.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "plugins/curve/devices/HeightCurve.h"
#include "plugins/curve/dialogs/HeightCurveDialog.h"
#include "plugins/curve/dialogs/VantrelDialogs.h"

using namespace Tellurix;

namespace {

namespace fs = std::filesystem;

// EditParameters blocks until the dialog closes, so the steps are queued beforehand and run inside
// the dialog's own event loop. Call this first, and let the steps end with OK (1) or Cancel (2),
// or the test never returns. The function is copied into the timer; locals it captures by
// reference must live until EditParameters returns.
void DriveCurveDialog(std::function<void(CHeightDialog*)> drive) {
    QTimer::singleShot(0, [drive] {
        auto* dialog = dynamic_cast<CHeightDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        drive(dialog);
    });
}

template <class W>
W* CurveControl(QWidget* dialog, int id) {
    W* w = dialog->findChild<W*>(QStringLiteral("id%1").arg(id));
    // Records a failure but still returns null, so callers that go on to use the control have to
    // check it, as ClickCurveControl does.
    EXPECT_NE(w, nullptr) << id;
    return w;
}

void ClickCurveControl(QWidget* dialog, int id) {
    if (auto* b = CurveControl<QAbstractButton>(dialog, id)) b->click();
}

struct CurveDialogServices {
    CurveDialogServices() { SetGlobalAccess(&host); }
    ~CurveDialogServices() { SetGlobalAccess(nullptr); }
    HostGlobalAccess host;
};

class HeightCurveDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because RegisterVantrelDialogs leaves the hook unset when there is no
        // QApplication.
        widgettest::TestApplication();
        SetDocument(&doc);
        SetExternalOpener(&opener);
        services.host.appImpl.SetLogStream(std::tmpfile());
        fs::create_directories(scratch.Dir() / "help");
        // Gives the help test a page to find under the device's tag; its content does not matter.
        std::ofstream(scratch.Dir() / "help" / "CURV.html") << "<html></html>";
        ASSERT_TRUE(services.host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, scratch.Dir().string() + "/"));
        RegisterVantrelDialogs();
        ASSERT_EQ(HeightCurve::GetDialogHook(), &CHeightDialog::RunHook);
        device = std::make_unique<HeightCurve>();
    }
    void TearDown() override {
        device.reset();
        // The hook is static and would otherwise carry over into later tests in the same process.
        HeightCurve::SetDialogHook(nullptr);
        SetExternalOpener(nullptr);
        SetDocument(nullptr);
    }
    int Changes() {
        int n = 0;
        // rfind with position 0 matches only at the start of the string, so this counts the calls
        // that begin with the name.
        for (const std::string& call : doc.Calls()) n += call.rfind("OnDeviceChanged", 0) == 0;
        return n;
    }
    Parameter* Param(const char* name) { return device->Parameters().Find(name); }

    // Declared first and so destroyed last: global access stays registered while the other members
    // go away.
    CurveDialogServices services;
    RecordingDocument doc;
    widgettest::RecordingOpener opener;
    coretest::ScratchFolder scratch{"tx_curvedialog"};
    std::unique_ptr<HeightCurve> device;
};

} // namespace

TEST_F(HeightCurveDialogTest, OpenAndCancelWithoutEditsLeavesTheDeviceAsItWas) {
    HeightCurve::Table t{};
    // A sawtooth from 0.2 to 0.299 that repeats every 100 entries. It is far from the straight
    // line, so the blend written on opening alters the table (entry 0 goes from 0.2 to 0.12) and a
    // missing restore would show.
    for (size_t i = 0; i < t.size(); ++i) t[i] = 0.2f + 0.001f * static_cast<float>(i % 100);
    device->SetTable(t);
    Param("Curve Power")->value.f = 0.6f;
    Param("Auto Smooth")->value.b = 0;
    DriveCurveDialog([](CHeightDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Height Curve Transform");
        EXPECT_EQ(d->objectName(), "id9");
        EXPECT_EQ(CurveControl<QSlider>(d, 1005)->value(), 60);
        EXPECT_EQ(CurveControl<QSlider>(d, 1005)->maximum(), 100);
        EXPECT_EQ(CurveControl<QLineEdit>(d, 1006)->text(), "60 %");
        EXPECT_TRUE(CurveControl<QLineEdit>(d, 1006)->isReadOnly());
        EXPECT_EQ(CurveControl<QWidget>(d, 1007)->size(), QSize(512, 512));
        EXPECT_TRUE(CurveControl<QAbstractButton>(d, 1010)->isChecked());
        EXPECT_FALSE(CurveControl<QAbstractButton>(d, 1011)->isEnabled());
        EXPECT_FALSE(CurveControl<QCheckBox>(d, 1012)->isChecked());
        // The lookup alone is the check, as CurveControl fails the test for an id that is not
        // there.
        for (int id : {1009, 1001, 1002, 1003, 1004, 1000, 1008, 1, 2, 3}) CurveControl<QAbstractButton>(d, id);
        EXPECT_EQ(CurveControl<QAbstractButton>(d, 1009)->text(), "Linear");
        ClickCurveControl(d, 2);
    });
    EXPECT_FALSE(device->EditParameters());
    // Exact comparison is right here: the saved copy is put back, nothing is recalculated.
    EXPECT_EQ(device->GetTable(), t);
    EXPECT_EQ(Param("Curve Power")->value.f, 0.6f);
    EXPECT_EQ(Param("Auto Smooth")->value.b, 0);
    // Opening writes the preview without reporting it, and with no edit the cancel stays silent
    // too.
    EXPECT_EQ(Changes(), 0);
}

TEST_F(HeightCurveDialogTest, LinearThenOkStoresTheLineAtFullStrength) {
    // Starts away from full strength, so the jump to 100 must come from the preset.
    Param("Curve Power")->value.f = 0.3f;
    DriveCurveDialog([](CHeightDialog* d) {
        ClickCurveControl(d, 1009);
        EXPECT_EQ(CurveControl<QSlider>(d, 1005)->value(), 100);
        EXPECT_EQ(CurveControl<QLineEdit>(d, 1006)->text(), "100 %");
        ClickCurveControl(d, 1);
    });
    EXPECT_TRUE(device->EditParameters());
    const HeightCurve::Table t = device->GetTable();
    // Exact, because the preset multiplies by 1/512, a power of two. It also shows that OK stores
    // the drawn line, which ends at 511/512.
    for (int i = 0; i < 512; ++i) ASSERT_EQ(t[static_cast<size_t>(i)], static_cast<float>(i) / 512.0f) << i;
    EXPECT_EQ(Param("Curve Power")->value.f, 1.0f);
    EXPECT_GE(Changes(), 1);
}

TEST_F(HeightCurveDialogTest, AMouseStrokeChangesTheCurveAndCancelPutsItBack) {
    const HeightCurve::Table before = device->GetTable();
    Param("Curve Power")->value.f = 0.8f;
    HeightCurveModel::Curve drawn{};
    int changesWhileOpen = 0;
    DriveCurveDialog([&](CHeightDialog* d) {
        QWidget* canvas = CurveControl<QWidget>(d, 1007);
        const QPoint origin = canvas->mapTo(d, QPoint(0, 0));
        // Inverse of the model's mapping: level 400 lies 112 pixels below the canvas's top edge.
        auto at = [&](int column, int level) { return origin + QPoint(column, 512 - level); };
        QTest::mousePress(d, Qt::LeftButton, {}, at(100, 400));
        // Each step goes 10 columns right and 15 levels down, ending at column 300 and level 100.
        // Every move inside the canvas commits once, which gives the 20 or more reports expected
        // below.
        for (int k = 1; k <= 20; ++k) QTest::mouseMove(d, at(100 + 10 * k, 400 - 15 * k));
        QTest::mouseRelease(d, Qt::LeftButton, {}, at(300, 100));
        // Copied now, because the dialog and its model are gone once EditParameters returns.
        drawn = d->Model().Working();
        changesWhileOpen = Changes();
        widgettest::SaveShot(d, "height-curve-dialog.png");
        ClickCurveControl(d, 2);
    });
    EXPECT_FALSE(device->EditParameters());
    // The stroke ran down from level 400 at column 100 to level 100 at column 300 (its ends
    // smoothed into the curve around it on release).
    EXPECT_NEAR(drawn[150], 325.0f / 512.0f, 0.01f);
    EXPECT_NEAR(drawn[200], 250.0f / 512.0f, 0.01f);
    EXPECT_NEAR(drawn[250], 175.0f / 512.0f, 0.01f);
    // Smoothing reaches only entries 99..300, so column 50 must match exactly.
    EXPECT_EQ(drawn[50], before[50]);
    EXPECT_GE(changesWhileOpen, 20);
    // Cancel: the table and the strength are back, and the change is reported once more.
    EXPECT_EQ(device->GetTable(), before);
    EXPECT_EQ(Param("Curve Power")->value.f, 0.8f);
    EXPECT_EQ(Changes(), changesWhileOpen + 1);
}

TEST_F(HeightCurveDialogTest, HelpOpensTheCurvePage) {
    DriveCurveDialog([](CHeightDialog* d) {
        ClickCurveControl(d, 3);
        // Cancel still works after Help, which shows that Help did not close the dialog.
        ClickCurveControl(d, 2);
    });
    EXPECT_FALSE(device->EditParameters());
    ASSERT_EQ(opener.opened.size(), 1u);
    // Only the file name is compared, since the folder is a scratch one.
    EXPECT_EQ(fs::path(opener.opened[0]).filename(), "CURV.html");
}
