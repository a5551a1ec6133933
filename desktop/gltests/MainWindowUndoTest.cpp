// Undo in the main window as the program builds it, with the keys a user presses: a dialog's
// OK followed by a delete undoes one step per Ctrl+Z, and undoing a move keeps every built
// result and the side preview.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "desktop/MainFrame.h"
#include "desktop/MultiViewSplitter.h"
#include "desktop/QtUIServices.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "desktop/panel/LeftSideNew.h"
#include "desktop/panel/PanelPreviewArea.h"
#include "app/frame/CommandIds.h"
#include "buildengine/macro/MacroBoundary.h"
#include "buildengine/macro/MacroDev.h"
#include "core/device/Device.h"
#include "core/platform/MessageBoxCodes.h"
#include "editor/gui/WorkView.h"

namespace Tellurix {
namespace {

class MainWindowUndoTest : public MainWindowOnWorldTest {
protected:
    void SetUp() override {
        iniLines["Show_report_after"] = "0";
        iniLines["PostBuild_Action"] = "0";
        MainWindowStartTest::SetUp();
    }
    // The pixel of the editor at a device's centre.
    QPoint At(Device* d) {
        const IntRect box = DeviceWorld::DeviceBox(d);
        const auto at = view->Model().GraphToPixel({float(box.x + box.width / 2), float(box.y + box.height / 2)});
        return QPoint(int(at.x), int(at.y) + view->Model().tabHeight);
    }
    void FocusEditor() {
        QApplication::setActiveWindow(view->window());
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 2000));
    }
    void Click(Device* d) {
        FocusEditor();
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, At(d));
        ASSERT_EQ(doc->GetSelectedDevice(), d);
    }
    // Ctrl+Z or Ctrl+Y after the idle pass that enables them, as it runs between a user's keys.
    void UndoKey(Qt::Key key) {
        main->OnFrameworkIdle();
        FocusEditor();
        QTest::keyClick(view, key, Qt::ControlModifier);
    }
    float Bias(const char* name) { return Named(name)->GetFloatParameter("Bias"); }
    // A drag of the device's box 100 pixels down, as a user makes it.
    void DragDown(Device* d) {
        FocusEditor();
        const QPoint from = At(d);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step) {
            const QPointF to(from + QPoint(0, step * 10));
            QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &move);
        }
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 100));
    }
    LeftSideNew* Panel() const { return dynamic_cast<LeftSideNew*>(main->Splitter()->widget(0)); }
    // The pixel of the editor on a port of the device, where the pointer finds it.
    QPoint PortPixel(Device* d, int index, int kind) {
        const IntRect box = DeviceWorld::DeviceBox(d);
        for (int y = box.y; y < box.y + box.height; ++y)
            for (int x = box.x; x < box.x + box.width; ++x) {
                const auto at = view->Model().GraphToPixel({float(x), float(y)});
                const IntPoint p = view->Model().MapPointer(int(at.x), int(at.y));
                int k = -1;
                if (d->PortAtPoint(p, &k) == index && k == kind && d->GetWorld()->DeviceAt(p) == d)
                    return QPoint(int(at.x), int(at.y) + view->Model().tabHeight);
            }
        ADD_FAILURE() << "no pixel on port " << index << " of " << d->GetName();
        return At(d);
    }
    // Every device of the main world and of the macros' worlds.
    std::vector<Device*> EveryDevice() const {
        std::vector<Device*> all;
        std::vector<DeviceWorld*> worlds{&doc->WorldForTest()};
        for (size_t w = 0; w < worlds.size(); ++w)
            for (Device* d : worlds[w]->Devices()) {
                all.push_back(d);
                if (auto* macro = dynamic_cast<MacroDev*>(d)) worlds.push_back(&macro->innerWorld);
            }
        return all;
    }
    static bool Built(Device* d) { return d->GetWorld() && d->GetWorld()->IsBuilt(d, 0); }
    // Ctrl+B, as a user presses it: the whole world built.
    void BuildKey() {
        main->OnFrameworkIdle();
        FocusEditor();
        QTest::keyClick(main, Qt::Key_B, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return doc->IsBuildEngineFinished(); }, 20000));
        for (Device* d : EveryDevice()) ASSERT_TRUE(Built(d)) << d->GetName() << " built by Ctrl+B";
    }
    // The generic dialog of the device, opened by a double-click, with one value typed and OK.
    void TypeInDialog(Device* d, const char* parameter, const char* text) {
        bool worked = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            poll.stop();
            QLineEdit* box = RowControl<QLineEdit>(dialog, parameter, 2);
            worked = box != nullptr;
            if (box) {
                box->setFocus();
                box->selectAll();
                QTest::keyClicks(box, text);
                emit box->editingFinished();
                QTest::mouseClick(dialog->findChild<QPushButton*>("id1"), Qt::LeftButton);
            } else {
                dialog->reject();
            }
        });
        poll.start();
        FocusEditor();
        QtUIServices dialogs;
        SetUIServices(&dialogs);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, At(d));
        QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, At(d));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, At(d));
        SetUIServices(&ui);
        ASSERT_TRUE(worked) << "the " << parameter << " box of the dialog";
    }
};

TEST_F(MainWindowUndoTest, IslandADialogsOkThenADeleteAreUndoneOneCtrlZEach) {
    StartOnExample("Island");
    if (IsSkipped()) return;
    Device* beaches = Named("Beaches");
    ASSERT_TRUE(beaches);
    const float before = Bias("Beaches");
    ASSERT_NEAR(before, 0.4f, 1e-6f);

    // Bias 0.3 in the dialog a double-click opens, then OK.
    ASSERT_NO_FATAL_FAILURE(TypeInDialog(beaches, "Bias", "0.3"));
    ASSERT_NEAR(Bias("Beaches"), 0.3f, 1e-4f);

    // Then "Normal Map BMP" selected and deleted.
    Device* normals = Named("Normal Map BMP");
    ASSERT_TRUE(normals);
    const size_t count = doc->WorldForTest().Devices().size();
    Click(normals);
    ui.boxAnswers.push_back(TX_IDYES);
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(doc->WorldForTest().Devices().size(), count - 1);

    // The first Ctrl+Z brings the device back and leaves the dialog's edit; the second undoes it.
    UndoKey(Qt::Key_Z);
    ASSERT_EQ(doc->WorldForTest().Devices().size(), count);
    ASSERT_TRUE(Named("Normal Map BMP"));
    EXPECT_NEAR(Bias("Beaches"), 0.3f, 1e-4f);
    UndoKey(Qt::Key_Z);
    EXPECT_NEAR(Bias("Beaches"), before, 1e-6f);
    EXPECT_EQ(doc->WorldForTest().Devices().size(), count);
    EXPECT_FALSE(doc->IsModified()) << "back at the world as opened";
    main->OnFrameworkIdle();
    EXPECT_FALSE(main->isWindowModified());

    // Redo to the end.
    UndoKey(Qt::Key_Y);
    EXPECT_NEAR(Bias("Beaches"), 0.3f, 1e-4f);
    UndoKey(Qt::Key_Y);
    EXPECT_FALSE(Named("Normal Map BMP"));
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(MainWindowUndoTest, PerlinHillsUndoingAMoveKeepsEveryResultAndTheSidePreview) {
    StartOnExample("Perlin Hills");
    if (IsSkipped()) return;
    Device* light = Named("Light Map PNG");
    ASSERT_TRUE(light);
    Click(light);
    QTest::keyClick(main, Qt::Key_B, Qt::ControlModifier);
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    std::vector<Device*> built;
    for (Device* d : doc->WorldForTest().Devices())
        if (doc->WorldForTest().IsBuilt(d, 0)) built.push_back(d);
    ASSERT_EQ(built.size(), doc->WorldForTest().Devices().size()) << "Ctrl+B built the world";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Panel()->Preview().StatusText() == ""; }, 20000))
        << Panel()->Preview().StatusText();

    const IntPoint was = light->GetPosition();
    DragDown(light);
    ASSERT_NE(light->GetPosition().y, was.y) << "the drag moved the box";
    EXPECT_EQ(doc->UndoStepCount(), 1u);

    UndoKey(Qt::Key_Z);
    EXPECT_EQ(light->GetPosition().y, was.y);
    EXPECT_EQ(doc->GetSelectedDevice(), light) << "the selection stays";
    for (Device* d : built) EXPECT_TRUE(doc->WorldForTest().IsBuilt(d, 0)) << d->GetName() << " keeps its result";
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
    EXPECT_EQ(Panel()->Preview().StatusText(), "") << "the side preview still shows the device";
    EXPECT_TRUE(Panel()->Preview().HasBitmap() || Panel()->Preview().MeshId() != 0);
    EXPECT_FALSE(doc->IsModified());
}

// A box moved inside a macro's tab: Ctrl+Z puts it back with the tab still open and shown,
// and Ctrl+Y, pressed from the top-level tab, shows the macro's tab again.
TEST_F(MainWindowUndoTest, AMoveInAMacroTabUndoneKeepsTheTabOpenAndShown) {
    StartOnExample("Perlin Hills");
    if (IsSkipped()) return;
    auto* macro = new MacroDev();
    doc->AddDevice(&doc->WorldForTest(), macro, {0, 400});
    doc->OpenWorld(&macro->innerWorld);
    main->OnFrameworkIdle();
    ASSERT_EQ(view->Model().ActiveWorld(), &macro->innerWorld);
    Device* inputs = macro->innerWorld.Devices().front();
    const int32_t id = inputs->GetId();
    const IntPoint was = inputs->GetPosition();
    DragDown(inputs);
    ASSERT_NE(inputs->GetPosition().y, was.y) << "the drag moved the box";

    UndoKey(Qt::Key_Z);
    EXPECT_EQ(macro->innerWorld.FindDeviceById(id), inputs) << "the same device, moved back";
    EXPECT_EQ(inputs->GetPosition().y, was.y);
    EXPECT_EQ(doc->WorldStack().size(), 2u) << "the macro's tab stays open";
    EXPECT_EQ(view->Model().ActiveWorld(), &macro->innerWorld) << "and shown";

    doc->SelectWorld(0);
    UndoKey(Qt::Key_Y);
    inputs = macro->innerWorld.FindDeviceById(id);
    ASSERT_TRUE(inputs);
    EXPECT_NE(inputs->GetPosition().y, was.y);
    EXPECT_EQ(view->Model().ActiveWorld(), &macro->innerWorld) << "the step shows where it was made";
    desktoptest::SaveShot(main, "undo-in-a-macro-tab-main-window.png");
}

// "Macro Ridges" built, its macro's tab open: a drag, a dialog's edit and a link made in the
// tab, each undone with Ctrl+Z and redone with Ctrl+Y, one step at a time. What a step does not
// reach keeps its results, inside the macro and at the top level alike, and the tab stays shown.
TEST_F(MainWindowUndoTest, MacroRidgesEditsInTheMacroTabUndoneAndRedoneKeepTheirResults) {
    StartOnExample("Macro Ridges");
    if (IsSkipped()) return;
    auto* macro = dynamic_cast<MacroDev*>(Named("Smooth and Spread"));
    ASSERT_TRUE(macro);
    DeviceWorld& inner = macro->innerWorld;
    auto innerNamed = [&](const char* name) -> Device* {
        for (Device* d : inner.Devices())
            if (std::string(d->GetName()) == name) return d;
        return nullptr;
    };
    Device* smooth = innerNamed("Smooth");
    Device* spread = innerNamed("Spread");
    ASSERT_TRUE(smooth && spread && macro->GetInputsDevice());
    Device* height = Named("Height PNG");
    ASSERT_TRUE(height);
    // Built with the tab open, so that the inner devices keep their results.
    doc->OpenWorld(&inner);
    main->OnFrameworkIdle();
    ASSERT_EQ(view->Model().ActiveWorld(), &inner);
    BuildKey();

    // Names of the devices that are not built now.
    auto unbuilt = [&] {
        std::vector<std::string> names;
        for (Device* d : EveryDevice())
            if (!Built(d)) names.push_back(d->GetName());
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    // What a change at Smooth or at Spread's input reaches: it, what it feeds, the macro, the
    // output.
    auto sorted = [](Names names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::string out = macro->GetOutputsDevice()->GetName();
    const Names fromSmooth = sorted({height->GetName(), smooth->GetName(), macro->GetName(), out, spread->GetName()});
    const Names fromSpread = sorted({height->GetName(), macro->GetName(), out, spread->GetName()});

    const IntPoint was = spread->GetPosition();
    DragDown(spread);
    ASSERT_NE(spread->GetPosition().y, was.y);
    EXPECT_EQ(unbuilt(), Names{}) << "a drag drops nothing";
    TypeInDialog(smooth, "Blur radius", "5");
    ASSERT_EQ(smooth->GetIntParameter("Blur radius"), 5);
    EXPECT_EQ(unbuilt(), fromSmooth);
    BuildKey();
    // A link from the macro's input to Spread, in place of Smooth's.
    FocusEditor();
    for (const QPoint at : {PortPixel(macro->GetInputsDevice(), 0, PK_OUTPUT), PortPixel(spread, 0, PK_INPUT)}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    }
    ASSERT_EQ(spread->inputs[0]->GetConnectedDevice(), macro->GetInputsDevice()) << "the link was drawn";
    EXPECT_EQ(unbuilt(), fromSpread);
    EXPECT_EQ(doc->UndoStepCount(), 3u);
    BuildKey();

    // The link undone: the results it dropped come back, nothing else changes.
    UndoKey(Qt::Key_Z);
    EXPECT_EQ(spread->inputs[0]->GetConnectedDevice(), smooth);
    EXPECT_EQ(unbuilt(), Names{});
    EXPECT_EQ(view->Model().ActiveWorld(), &inner) << "the tab stays shown";
    // The dialog's edit undone: only Smooth and what it reaches build again.
    UndoKey(Qt::Key_Z);
    EXPECT_EQ(smooth->GetIntParameter("Blur radius"), 3);
    EXPECT_EQ(inner.FindDeviceById(smooth->GetId()), smooth) << "loaded in place";
    EXPECT_EQ(unbuilt(), fromSmooth);
    BuildKey();
    UndoKey(Qt::Key_Z);
    EXPECT_EQ(spread->GetPosition().y, was.y);
    EXPECT_EQ(unbuilt(), Names{}) << "undoing a drag drops nothing";
    EXPECT_FALSE(doc->IsModified());

    // Redone to the end, one step at a time.
    UndoKey(Qt::Key_Y);
    EXPECT_NE(spread->GetPosition().y, was.y);
    EXPECT_EQ(unbuilt(), Names{});
    UndoKey(Qt::Key_Y);
    EXPECT_EQ(smooth->GetIntParameter("Blur radius"), 5);
    EXPECT_EQ(unbuilt(), fromSmooth);
    BuildKey();
    UndoKey(Qt::Key_Y);
    EXPECT_EQ(spread->inputs[0]->GetConnectedDevice(), macro->GetInputsDevice());
    EXPECT_EQ(unbuilt(), fromSpread);
    EXPECT_EQ(view->Model().ActiveWorld(), &inner);
}

// The light belongs to the world: a drag in the side preview is one edit that marks the world,
// an unrelated edit and its undo leave the dragged light (in the world and in what the views
// draw with), and the drag's own undo gives the light back; Reset is one edit too.
TEST_F(MainWindowUndoTest, PerlinHillsALightDragIsOneEditThatOtherUndosLeave) {
    StartOnExample("Perlin Hills");
    if (IsSkipped()) return;
    auto lightNow = [&] {
        const float* l = doc->World().fields.lightDirection.data();
        return std::array<float, 3>{l[0], l[1], l[2]};
    };
    const std::array<float, 3> before = lightNow();
    ASSERT_EQ(doc->ViewEngine().Light(), before);
    ASSERT_FALSE(doc->IsModified());
    PanelPreviewArea& area = Panel()->Preview();
    ASSERT_TRUE(doc->prefs.leftbar3d);
    ASSERT_EQ(doc->prefs.leftviewPreference, 0) << "the middle button drags the light";
    const QPoint centre = area.rect().center();
    auto drag = [&](QPoint by) {
        QTest::mousePress(&area, Qt::MiddleButton, Qt::NoModifier, centre);
        for (int step = 1; step <= 5; ++step) {
            const QPoint at = centre + by * step / 5;
            QMouseEvent move(QEvent::MouseMove, QPointF(at), area.mapToGlobal(QPointF(at)), Qt::NoButton,
                             Qt::MiddleButton, Qt::NoModifier);
            QApplication::sendEvent(&area, &move);
        }
        QTest::mouseRelease(&area, Qt::MiddleButton, Qt::NoModifier, centre + by);
    };
    drag(QPoint(30, -20));
    const std::array<float, 3> dragged = lightNow();
    ASSERT_NE(dragged, before) << "the drag moved the light";
    EXPECT_EQ(doc->ViewEngine().Light(), dragged) << "the views draw with the world's light";
    EXPECT_EQ(doc->UndoStepCount(), 1u) << "the drag's moves are one step";
    main->OnFrameworkIdle();
    EXPECT_TRUE(main->isWindowModified());

    // An unrelated edit (the water check box), then its undo: the light stays as dragged.
    auto* water = Panel()->findChild<QAbstractButton*>("id1038");
    ASSERT_NE(water, nullptr);
    const bool waterWas = doc->World().fields.showWater;
    water->click();
    ASSERT_NE(doc->World().fields.showWater, waterWas);
    ASSERT_EQ(doc->UndoStepCount(), 2u);
    UndoKey(Qt::Key_Z);
    EXPECT_EQ(doc->World().fields.showWater, waterWas);
    EXPECT_EQ(lightNow(), dragged);
    EXPECT_EQ(doc->ViewEngine().Light(), dragged);
    main->OnFrameworkIdle();
    EXPECT_TRUE(main->isWindowModified()) << "the drag is still unsaved";

    UndoKey(Qt::Key_Z);
    EXPECT_EQ(lightNow(), before);
    EXPECT_EQ(doc->ViewEngine().Light(), before);
    EXPECT_FALSE(doc->IsModified());
    UndoKey(Qt::Key_Y);
    EXPECT_EQ(lightNow(), dragged);

    // A second drag is a step of its own, and so is Reset.
    drag(QPoint(-40, 10));
    const std::array<float, 3> second = lightNow();
    ASSERT_NE(second, dragged);
    EXPECT_EQ(doc->UndoStepCount(), 2u);
    auto* reset = Panel()->findChild<QAbstractButton*>("id1025");
    ASSERT_NE(reset, nullptr);
    reset->click();
    EXPECT_EQ(lightNow(), (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(doc->UndoStepCount(), 3u);
    UndoKey(Qt::Key_Z);
    EXPECT_EQ(lightNow(), second);
    UndoKey(Qt::Key_Z);
    EXPECT_EQ(lightNow(), dragged);
}

} // namespace
} // namespace Tellurix
