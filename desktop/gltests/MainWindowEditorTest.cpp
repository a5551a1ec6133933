// The graph editor in the main window as the program builds it (QtAppWindow, CMainFrame, the
// work-view frame and its editor) over "Perlin Hills": the editor's keys, the stored view on
// every way of opening, world tabs, Tab, the hover halo, the status bar's help text, resizing,
// secondary windows, the open from the command line, and undo keeping the editor's view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <memory>

#include "desktop/MainFrame.h"
#include "desktop/QtUIServices.h"
#include "desktop/MultiViewSplitter.h"
#include "desktop/ViewWindow.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "desktop/panel/LeftSideNew.h"
#include "desktop/panel/PanelPreviewArea.h"
#include "desktop/partsbar/WorkViewClient.h"
#include "desktop/partsbar/WorkViewFrame.h"
#include "app/frame/CommandIds.h"
#include "app/params/GenericDialogModel.h"
#include "buildengine/macro/MacroDev.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "editor/WorkViewDrawing.h"
#include "editor/gui/WorkView.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "views/gl/ViewGL.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

bool Has(const std::vector<std::string>& texts, const std::string& prefix) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
}

// The main window on "Perlin Hills", with the editor's helpers.
class MainWindowEditorTest : public HillsMainWindowTest {
protected:
    // The first device of the main world with an input and an output.
    Device* Filter(int skip = 0) {
        for (Device* d : doc->WorldForTest().Devices())
            if (!d->IsPermanent() && d->InputCount() > 0 && d->OutputCount() > 0 && skip-- == 0) return d;
        return nullptr;
    }
    void Select(Device* d) {
        view->Model().SelectOnly(d);
        ASSERT_EQ(doc->GetSelectedDevice(), d);
    }
    // The key pressed in the active window with the focus on `to`, as a user does: the window's
    // shortcuts see it first.
    void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QApplication::setActiveWindow(to->window());
        to->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return to->hasFocus(); }, 2000));
        QTest::keyClick(to, key, mods);
    }
    // Ctrl+Z or Ctrl+Y after the idle pass that enables Undo and Redo, as it runs between a
    // user's keys.
    void UndoKey(Qt::Key key) {
        main->OnFrameworkIdle();
        Key(view, key, Qt::ControlModifier);
    }
    LeftSideNew* Panel() const { return dynamic_cast<LeftSideNew*>(main->Splitter()->widget(0)); }
};

TEST_F(MainWindowEditorTest, TheEditorsKeysReachItInTheMainWindowFromTheTreeAndInASecondaryWindow) {
    Device* d = Filter();
    ASSERT_TRUE(d);
    Select(d);
    Key(view, Qt::Key_B);
    EXPECT_TRUE(d->IsBypassed());
    Key(view, Qt::Key_D);
    EXPECT_FALSE(d->IsEnabled());
    Key(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->Model().selection.size(), doc->WorldForTest().Devices().size());

    // Ctrl+M with nothing selected: the idle pass leaves its key on; the command refuses.
    view->Model().selection.clear();
    main->OnFrameworkIdle();
    EXPECT_TRUE(main->ActionFor(Cmd::EditorMakeMacro)->isEnabled());
    ui.boxTexts.clear();
    Key(view, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(Has(ui.boxTexts, "Error|You must first select a group of devices")) << ui.boxTexts.size();

    // Delete asks, Yes deletes.
    Select(d);
    ui.boxTexts.clear();
    ui.boxAnswers.push_back(TX_IDYES);
    const size_t before = doc->WorldForTest().Devices().size();
    Key(view, Qt::Key_Delete);
    EXPECT_TRUE(Has(ui.boxTexts, "Deletion Warning|Are you sure you want to delete this device?"));
    EXPECT_EQ(doc->WorldForTest().Devices().size(), before - 1);
    EXPECT_EQ(std::count(doc->WorldForTest().Devices().begin(), doc->WorldForTest().Devices().end(), d), 0);

    // With the focus on the side panel's tree the keys still go to the editor.
    Device* e = Filter();
    ASSERT_TRUE(e);
    Select(e);
    Key(&Panel()->Tree(), Qt::Key_B);
    EXPECT_TRUE(e->IsBypassed());

    // The editor borrowed by a secondary window takes its keys there; the main pane shows
    // the first free kind's view.
    CViewWindow* second = main->OpenViewWindow();
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->ShowKind(1));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    EXPECT_EQ(view->window(), second);
    EXPECT_EQ(main->ViewKinds().CurrentKind(), 2);
    QWidget* pane = main->GetViewWindow(2);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->isVisible());
    Select(e);
    Key(view, Qt::Key_D);
    EXPECT_FALSE(e->IsEnabled());
    Key(view, Qt::Key_B);
    EXPECT_FALSE(e->IsBypassed());
}

// The names of the devices linked to the device's inputs, in port order ("" for a free port).
std::vector<std::string> InputSources(Device* d) {
    std::vector<std::string> names;
    for (Port* in : d->inputs) {
        Port* from = in->GetConnectedPort();
        names.push_back(from && from->owner ? from->owner->GetName() : "");
    }
    return names;
}

TEST_F(MainWindowEditorTest, CtrlZBringsADeletedDeviceBackWithItsLinksAndCtrlYDeletesItAgain) {
    Device* d = Filter();
    ASSERT_TRUE(d);
    const std::string name = d->GetName();
    const std::vector<std::string> sources = InputSources(d);
    ASSERT_TRUE(std::any_of(sources.begin(), sources.end(), [](const std::string& s) { return !s.empty(); }));
    const size_t count = doc->WorldForTest().Devices().size();
    main->OnFrameworkIdle();
    EXPECT_FALSE(main->ActionFor(Cmd::Undo)->isEnabled());   // a world just opened

    // Where the user panned and zoomed to stays through Undo and Redo.
    WorkViewModel& model = view->Model();
    model.SetZoom(0.75f);
    model.SetOrigin({-123, 45});
    auto keptView = [&] {
        EXPECT_EQ(model.GetZoom(), 0.75f);
        EXPECT_EQ(model.GetOrigin().x, -123);
        EXPECT_EQ(model.GetOrigin().y, 45);
    };

    Select(d);
    ui.boxAnswers.push_back(TX_IDYES);
    Key(view, Qt::Key_Delete);
    ASSERT_EQ(doc->WorldForTest().Devices().size(), count - 1);
    main->OnFrameworkIdle();
    EXPECT_TRUE(main->ActionFor(Cmd::Undo)->isEnabled());
    EXPECT_FALSE(main->ActionFor(Cmd::Redo)->isEnabled());

    Key(view, Qt::Key_Z, Qt::ControlModifier);
    keptView();
    ASSERT_EQ(doc->WorldForTest().Devices().size(), count);
    Device* back = Named(name);
    ASSERT_TRUE(back);
    EXPECT_EQ(InputSources(back), sources);
    EXPECT_EQ(view->Model().selection, std::vector<Device*>{back}) << "selected as it was when deleted";
    EXPECT_EQ(doc->GetSelectedDevice(), back);
    EXPECT_FALSE(doc->IsModified()) << "the world is as opened again";
    main->OnFrameworkIdle();
    EXPECT_TRUE(main->ActionFor(Cmd::Redo)->isEnabled());

    Key(view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(doc->WorldForTest().Devices().size(), count - 1);
    EXPECT_FALSE(Named(name));
    keptView();
}

// A link between two devices and the number of points of its route (-1: no route).
struct MenuLink {
    bool linked = false;
    int routePoints = -1;
    bool operator==(const MenuLink&) const = default;
};
std::ostream& operator<<(std::ostream& out, const MenuLink& l) {
    return out << (l.linked ? "linked" : "unlinked") << ", route points " << l.routePoints;
}

// Every entry of the wire's menu and of a route point's menu is one edit: the title marks
// it, one Ctrl+Z gives back the link and its route as they were, and Ctrl+Y does it again.
TEST_F(MainWindowEditorTest, EachWireAndRoutePointMenuEntryIsOneUndoStep) {
    Device* target = Filter();
    ASSERT_TRUE(target && target->inputs[0]->GetConnectedPort());
    const std::string sourceName = target->inputs[0]->GetConnectedPort()->GetOwner()->GetName();
    const std::string targetName = target->GetName();
    WorkViewModel& model = view->Model();
    // The link as it stands now (the devices may be read back anew by an undo).
    auto now = [&] {
        MenuLink link;
        Device* from = Named(sourceName);
        Device* to = Named(targetName);
        if (!from || !to) return link;
        link.linked = from->outputs[0]->Feeds(to->inputs[0]);
        if (const WireRoute* r = doc->World().FindRoute(from->outputs[0], to->inputs[0])) link.routePoints = int(r->points.size());
        return link;
    };
    auto pixel = [&](float x, float y) {
        const FloatPoint at = model.GraphToPixel({x, y});
        return QPoint(int(at.x), int(at.y) + model.tabHeight);
    };
    auto rightClick = [&](QPoint at) {
        QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, at);
    };
    struct Case {
        const char* what;
        bool onWire;    // else on the route point
        int entry;
        MenuLink after;
    };
    for (const Case& c : {Case{"Clear route points", true, 1, {true, -1}}, Case{"Delete wire!", true, 2, {false, -1}},
                          Case{"Remove route point", false, 1, {true, -1}}, Case{"Disconnect wires", false, 2, {false, -1}}}) {
        SCOPED_TRACE(c.what);
        // A route point well below both boxes, as a fixture the world was opened with.
        Device* from = Named(sourceName);
        Device* to = Named(targetName);
        ASSERT_TRUE(from && to);
        const IntPoint point{(from->GetPosition().x + to->GetPosition().x) / 2,
                             std::max(from->GetPosition().y, to->GetPosition().y) + 400};
        DeviceWorld& world = doc->WorldForTest();
        world.InsertRoutePoint(from->outputs[0], to->inputs[0], world.AddRoutePoint(point), -1);
        doc->MarkSaved();
        model.Refresh(true);
        const MenuLink before = now();
        ASSERT_EQ(before, (MenuLink{true, 1}));

        // The wire's menu from a point of its leg towards the target, its route point's from the
        // point, the view scrolled to put it in the middle.
        IntPoint aim = point;
        if (c.onWire) {
            const WireShape* wire = model.wires.Find(from->outputs[0], to->inputs[0]);
            ASSERT_TRUE(wire);
            const auto leg = std::find_if(wire->points.begin(), wire->points.end(),
                                          [&](const RouteNode& n) { return n.Point() == point; });
            ASSERT_TRUE(leg != wire->points.end() && leg + 1 != wire->points.end());
            aim = {(leg->x + (leg + 1)->x) / 2, (leg->y + (leg + 1)->y) / 2};
        }
        model.SetZoom(1.0f);
        model.SetOrigin(aim);
        const QPoint at = pixel(float(aim.x), float(aim.y));
        QString shown;
        widgettest::ChoosePopupEntry(c.entry, [&](QMenu* menu) { shown = menu->actions().first()->text(); });
        QApplication::setActiveWindow(main);
        view->setFocus();
        QTest::mouseMove(view, at + QPoint(40, 40));   // the pointer comes from elsewhere each time
        QTest::mouseMove(view, at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.onWire ? model.hoveredWire && model.HoveredRoutePoint() < 0
                                                          : model.HoveredRoutePoint() >= 0; }, 2000));
        rightClick(at);
        EXPECT_EQ(shown.toStdString(), c.onWire ? "Wire Menu" : "Route Point Menu");
        EXPECT_EQ(now(), c.after);
        EXPECT_EQ(doc->UndoStepCount(), 1u) << "one step (an undone one before it is dropped)";
        main->OnFrameworkIdle();
        EXPECT_TRUE(main->isWindowModified()) << "the title marks the change";

        UndoKey(Qt::Key_Z);
        EXPECT_EQ(now(), before);
        EXPECT_FALSE(doc->IsModified());
        UndoKey(Qt::Key_Y);
        EXPECT_EQ(now(), c.after);
        EXPECT_TRUE(doc->IsModified());
        // Back to the world as opened, the link whole and unrouted, for the next entry.
        UndoKey(Qt::Key_Z);
        DeviceWorld& back = doc->WorldForTest();
        if (const WireRoute* r = back.FindRoute(Named(sourceName)->outputs[0], Named(targetName)->inputs[0]))
            back.RemoveRoute(r->portA, r->portB);
    }
}

// "Soften", a Blur, opened by a double-click on its box in the editor; `work` runs on its
// generic dialog once it shows (the dialog is modal) and ends it.
void MainWindowEditorTest_DoubleClick(CWorkView* view, Device* d, UIServices* scripted, std::function<void(QDialog*)> work,
                                      bool& worked) {
    worked = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        worked = dialog->objectName() == "id104";
        if (worked) work(dialog);
        else dialog->reject();
    });
    poll.start();
    const IntRect box = DeviceWorld::DeviceBox(d);
    const auto at = view->Model().GraphToPixel({float(box.x + box.width / 2), float(box.y + box.height / 2)});
    const QPoint click(int(at.x), int(at.y) + view->Model().tabHeight);
    QApplication::setActiveWindow(view->window());
    view->setFocus();
    if (!QTest::qWaitFor([&] { return view->hasFocus(); }, 2000)) ADD_FAILURE() << "the editor has no focus";
    // The program's dialogs, not the fixture's scripted answers.
    QtUIServices dialogs;
    SetUIServices(&dialogs);
    // As the system reports a double-click: press, release, the double-click, release.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, click);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, click);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, click);
    SetUIServices(scripted);
    if (!worked) ADD_FAILURE() << "no generic dialog from a double-click at " << click.x() << "," << click.y();
}

struct BlurValues {
    int type, radius;
    float direction;
    bool operator==(const BlurValues&) const = default;
};
BlurValues BlurOf(Device* d) {
    return {d->GetIntParameter("Blur type"), d->GetIntParameter("Blur radius"), d->GetFloatParameter("Direction")};
}
std::ostream& operator<<(std::ostream& o, const BlurValues& v) {
    return o << v.type << "/" << v.radius << "/" << v.direction;
}

TEST_F(MainWindowEditorTest, AParameterChangedInTheGenericDialogIsUndoneAndRedoneByKey) {
    Device* soften = Named("Soften");
    ASSERT_TRUE(soften);
    ASSERT_STREQ(soften->GetTag(), "BLUR");
    const BlurValues old = BlurOf(soften);
    ASSERT_EQ(old.type, 1);   // Gaussian: the motion blur's direction is off
    const size_t items = doc->UndoStepCount();
    bool worked = false;
    // Motion Blur turns the direction's float slider on; one key step moves it one notch.
    MainWindowEditorTest_DoubleClick(view, soften, &ui, [](QDialog* d) {
        auto* type = RowControl<QComboBox>(d, "Blur type", 1);
        auto* direction = RowControl<QSlider>(d, "Direction", 1);
        auto* radius = RowControl<QSlider>(d, "Blur radius", 1);
        ASSERT_TRUE(type && direction && radius);
        EXPECT_FALSE(direction->isEnabled());
        QTest::keyClick(type, Qt::Key_Down);
        EXPECT_TRUE(direction->isEnabled());
        QTest::keyClick(direction, Qt::Key_Right);
        QTest::keyClick(radius, Qt::Key_Right);
        desktoptest::SaveShot(d, "undo-generic-dialog.png");
        QTest::mouseClick(d->findChild<QPushButton*>("id1"), Qt::LeftButton);
    }, worked);
    ASSERT_TRUE(worked);
    soften = Named("Soften");
    const BlurValues edited = BlurOf(soften);
    EXPECT_EQ(edited, (BlurValues{2, old.radius + 1, GenericDialogModel::SliderToFloat(1, 0.0f, 180.0f, false)}));
    EXPECT_GT(edited.direction, 0.0f);
    EXPECT_EQ(doc->UndoStepCount(), items + 1);   // one item for the dialog's OK
    main->OnFrameworkIdle();
    EXPECT_TRUE(main->ActionFor(Cmd::Undo)->isEnabled());

    UndoKey(Qt::Key_Z);
    ASSERT_TRUE(Named("Soften"));
    EXPECT_EQ(BlurOf(Named("Soften")), old);
    UndoKey(Qt::Key_Y);
    EXPECT_EQ(BlurOf(Named("Soften")), edited);

    // OK on an untouched dialog is no edit: Ctrl+Z still goes back to the old values.
    MainWindowEditorTest_DoubleClick(view, Named("Soften"), &ui, [](QDialog* d) {
        QTest::mouseClick(d->findChild<QPushButton*>("id1"), Qt::LeftButton);
    }, worked);
    ASSERT_TRUE(worked);
    EXPECT_EQ(doc->UndoStepCount(), items + 1);
    UndoKey(Qt::Key_Z);
    EXPECT_EQ(BlurOf(Named("Soften")), old);
}

// A preset chosen in the dialog is one edit when the dialog ends with OK, none on Cancel.
TEST_F(MainWindowEditorTest, APresetLoadedInTheGenericDialogIsOneUndoStepOnOkAndNoneOnCancel) {
    Device* soften = Named("Soften");
    ASSERT_TRUE(soften);
    const BlurValues old = BlurOf(soften);
    const size_t items = doc->UndoStepCount();
    bool worked = false;
    // Saved with a wider radius, then cancelled: the values and the history stay.
    MainWindowEditorTest_DoubleClick(view, soften, &ui, [](QDialog* d) {
        for (int i = 0; i < 3; ++i) QTest::keyClick(RowControl<QSlider>(d, "Blur radius", 1), Qt::Key_Right);
        auto* presets = d->findChild<QComboBox*>("id1014");
        ASSERT_TRUE(presets);
        presets->setEditText("Wide");
        QTest::mouseClick(d->findChild<QPushButton*>("id1012"), Qt::LeftButton);
        EXPECT_EQ(presets->count(), 2);
        QTest::mouseClick(d->findChild<QPushButton*>("id2"), Qt::LeftButton);
    }, worked);
    ASSERT_TRUE(worked);
    EXPECT_EQ(BlurOf(Named("Soften")), old);
    EXPECT_EQ(doc->UndoStepCount(), items);

    // Chosen, then cancelled: nothing. Chosen, then OK: one item, which Ctrl+Z undoes.
    for (bool ok : {false, true}) {
        const std::string wide = std::to_string(old.radius + 3);
        MainWindowEditorTest_DoubleClick(view, Named("Soften"), &ui, [ok, wide](QDialog* d) {
            auto* presets = d->findChild<QComboBox*>("id1014");
            ASSERT_TRUE(presets && presets->count() == 2);
            QTest::keyClick(presets, Qt::Key_Down);
            EXPECT_EQ(presets->currentText(), "Wide");
            EXPECT_EQ(RowControl<QLineEdit>(d, "Blur radius", 2)->text().toStdString(), wide);
            QTest::mouseClick(d->findChild<QPushButton*>(ok ? "id1" : "id2"), Qt::LeftButton);
        }, worked);
        ASSERT_TRUE(worked);
        EXPECT_EQ(doc->UndoStepCount(), items + (ok ? 1 : 0)) << ok;
    }
    EXPECT_EQ(Named("Soften")->GetIntParameter("Blur radius"), old.radius + 3);
    UndoKey(Qt::Key_Z);
    EXPECT_EQ(BlurOf(Named("Soften")), old);
    UndoKey(Qt::Key_Y);
    EXPECT_EQ(Named("Soften")->GetIntParameter("Blur radius"), old.radius + 3);
}

TEST_F(MainWindowEditorTest, EveryOpenShowsTheStoredViewAndSavingKeepsTheEditorsView) {
    WorkViewModel& model = view->Model();
    ASSERT_TRUE(doc->GetStoredView().stored);
    // The command line gave the editor the world's stored view; File > Open the same.
    EXPECT_EQ(model.pan, doc->GetStoredView().origin);
    EXPECT_FLOAT_EQ(model.zoom, doc->GetStoredView().zoom);
    const IntPoint storedPan = model.pan;
    const float storedZoom = model.zoom;
    ASSERT_TRUE(doc->OpenWorldFile(scratch.path + "hills.trd"));
    EXPECT_EQ(model.pan, storedPan);
    EXPECT_FLOAT_EQ(model.zoom, storedZoom);

    // The editor's pan and zoom are saved and come back.
    model.pan = {123, -45};
    model.zoom = 2.5f;
    const std::string copy = scratch.path + "copy.trd";
    ASSERT_TRUE(doc->SaveDocument(copy));
    model.pan = {0, 0};
    model.zoom = 1.0f;
    ASSERT_TRUE(doc->OpenWorldFile(copy));
    EXPECT_EQ(model.pan, (IntPoint{123, -45}));
    EXPECT_FLOAT_EQ(model.zoom, 2.5f);

    // An import selects the devices it added.
    const size_t before = doc->WorldForTest().Devices().size();
    ASSERT_TRUE(doc->ImportDevices(copy));
    const size_t added = doc->WorldForTest().Devices().size() - before;
    ASSERT_GT(added, 0u);
    EXPECT_EQ(model.selection, std::vector<Device*>(doc->WorldForTest().Devices().end() - long(added), doc->WorldForTest().Devices().end()));

    // A modified world is marked in the title the platform's way.
    main->OnFrameworkIdle();
    EXPECT_TRUE(main->isWindowModified());
    EXPECT_TRUE(main->windowTitle().contains("[*]")) << main->windowTitle().toStdString();
}

TEST_F(MainWindowEditorTest, AWorldFromTheCommandLineIsOpenedAsAnyOpen) {
    // Its previews build: the side panel shows the selected device's output.
    LeftSideNew* panel = Panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(doc->GetSelectedDevice());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->Preview().StatusText() != "No Output"; }, 20000))
        << panel->Preview().StatusText();
    // The help text of the editor is on the status bar from the first show.
    EXPECT_EQ(main->StatusPane(Cmd::StatusTextPane)->text().toStdString(), WorkViewModel::kDefaultHelp);
    // Without -log or -console the core's log lines go nowhere.
    EXPECT_TRUE(app.Host().appImpl.LogDiscarded());
}

TEST_F(MainWindowEditorTest, WorldTabsCloseOnARightClickAndTabCyclesThemOrTheViews) {
    auto* macro = new MacroDev();
    doc->WorldForTest().AddDevice(macro);
    doc->OpenWorld(macro->GetInnerWorld());
    ASSERT_EQ(doc->WorldStack().size(), 2u);
    QTabBar* tabs = view->TabBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->isVisible() && tabs->count() == 2; }, 2000));

    // Tab in the editor with two worlds open: the editor cycles them; the view stays.
    const int active = doc->ActiveWorldIndex();
    Key(view, Qt::Key_Tab);
    EXPECT_NE(doc->ActiveWorldIndex(), active);
    EXPECT_EQ(main->ViewKinds().CurrentKind(), 1);

    // A right click on the first tab keeps it; on the second it closes that world.
    QTest::mouseClick(tabs, Qt::RightButton, {}, tabs->tabRect(0).center());
    EXPECT_EQ(doc->WorldStack().size(), 2u);
    QTest::mouseClick(tabs, Qt::RightButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(doc->WorldStack().size(), 1u);

    // One world: Tab moves the focus on out of the editor, and back in with Shift+Tab; the
    // view stays. Ctrl+Tab switches the view.
    view->setFocus();
    Key(view, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    EXPECT_NE(next, view);
    ASSERT_TRUE(next);
    EXPECT_TRUE(main->isAncestorOf(next));
    EXPECT_EQ(main->ViewKinds().CurrentKind(), 1);
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(main->ViewKinds().CurrentKind(), 5);
}

TEST_F(MainWindowEditorTest, ReturnOpensTheSelectedDevicesDialogAndTheMenuKeysItsMenu) {
    Device* soften = Named("Soften");
    ASSERT_TRUE(soften);
    Select(soften);
    // Return: the generic dialog, through the program's dialogs.
    QString opened;
    widgettest::DriveModalWhenShown<QDialog>([&](QDialog* d) { opened = d->objectName(); });
    QtUIServices dialogs;
    SetUIServices(&dialogs);
    Key(view, Qt::Key_Return);
    SetUIServices(&ui);
    EXPECT_EQ(opened, "id104");
    // The Menu key and Shift+F10: the device's menu at its box, with the selection kept.
    for (const auto& [key, mods] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                    std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        QString first;
        QPoint shownAt;
        widgettest::DriveWhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                                   [&](QWidget* w) {
                                       auto* menu = static_cast<QMenu*>(w);
                                       if (!menu->actions().isEmpty()) first = menu->actions().first()->text();
                                       shownAt = menu->pos();
                                       menu->close();
                                   });
        Key(view, key, mods);
        EXPECT_FALSE(first.isEmpty()) << key;
        const IntRect box = DeviceWorld::DeviceBox(soften);
        const QPoint boxAt = view->mapToGlobal(QPoint(0, view->Model().tabHeight));
        const auto centre = view->Model().GraphToPixel({float(box.x + box.width / 2), float(box.y + box.height / 2)});
        EXPECT_LE((shownAt - (boxAt + QPoint(int(centre.x), int(centre.y)))).manhattanLength(), box.width + box.height) << key;
        EXPECT_EQ(doc->GetSelectedDevice(), soften);
    }
}

TEST_F(MainWindowEditorTest, TheHoverHaloGoesWhenThePointerLeaves) {
    Device* d = Filter();
    ASSERT_TRUE(d);
    WorkViewModel& model = view->Model();
    const FloatPoint at = model.GraphToPixel({float(d->GetPosition().x), float(d->GetPosition().y)});
    QTest::mouseMove(view, QPoint(int(at.x), int(at.y) + model.tabHeight));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.hoveredDevice == d; }, 2000));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_EQ(model.hoveredDevice, nullptr);
}

TEST_F(MainWindowEditorTest, ALinkOfTheWrongKindSaysWhyAndEscapeDropsALinkOrABand) {
    WorkViewModel& model = view->Model();
    QLabel* status = main->StatusPane(Cmd::StatusTextPane);
    const auto portAt = [&](Device* d, int index, int kind) {
        const IntPoint g = d->GetPosition(), o = d->GetPortPosition(index, kind);
        const FloatPoint at = model.GraphToPixel({float(g.x + o.x), float(g.y + o.y)});
        return QPoint(int(at.x), int(at.y) + model.tabHeight);
    };
    const auto click = [&](QPoint at) {
        QTest::mouseMove(view, at + QPoint(1, 0));
        QTest::mouseMove(view, at);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    };
    Device* hills = Named("Hills");
    Device* image = Named("Light Map PNG");
    ASSERT_TRUE(hills && image);
    ASSERT_FALSE(WorkViewModel::MasksCompatible(hills->GetPort(0, PK_OUTPUT)->acceptedTypes,
                                                image->GetPort(0, PK_INPUT)->acceptedTypes));
    const std::vector<std::string> sources = InputSources(image);

    // A heightfield output clicked onto a bitmap input: the link stays drawn, the status bar
    // says why, and nothing is linked or recorded.
    QTest::mouseMove(view, portAt(hills, 0, PK_OUTPUT));
    click(portAt(hills, 0, PK_OUTPUT));
    ASSERT_EQ(model.GetDragMode(), DragMode::Linking);
    click(portAt(image, 0, PK_INPUT));
    EXPECT_EQ(model.GetDragMode(), DragMode::Linking);
    EXPECT_EQ(status->text().toStdString(), "The input \"" + std::string(image->GetInputName(0)) + "\" of " +
                                                WorkViewDrawing::NameLine(image) +
                                                " takes Bitmap data; the link carries Heightfield data.");
    EXPECT_EQ(InputSources(image), sources);
    EXPECT_FALSE(doc->IsModified());

    // Escape drops the link and its message.
    Key(view, Qt::Key_Escape);
    EXPECT_EQ(model.GetDragMode(), DragMode::Idle);
    EXPECT_EQ(status->text().toStdString(), WorkViewModel::kDefaultHelp);

    // Escape during a rubber band: the band goes, and the release that follows selects nothing.
    Select(Named("Soften"));
    const FloatPoint far = model.GraphToPixel({-400.0f, -300.0f});
    const QPoint from(int(far.x), int(far.y) + model.tabHeight);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, portAt(image, 0, PK_INPUT) + QPoint(40, 40));
    ASSERT_EQ(model.GetDragMode(), DragMode::RubberBand);
    ASSERT_FALSE(model.rubberBandSet.empty());
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(model.GetDragMode(), DragMode::Idle);
    EXPECT_TRUE(model.rubberBandSet.empty());
    QTest::mouseMove(view, portAt(image, 0, PK_INPUT) + QPoint(60, 60));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, portAt(image, 0, PK_INPUT) + QPoint(60, 60));
    EXPECT_EQ(model.GetDragMode(), DragMode::Idle);
    EXPECT_EQ(doc->GetSelectedDevice(), Named("Soften"));
    ASSERT_EQ(model.selection.size(), 1u);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(MainWindowEditorTest, LeavingTheMaximisedStateGivesASmallerWindowAndTheEditorDrawsAtItsSize) {
    const QRect area = main->screen()->availableGeometry();
    main->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->geometry().width() < area.width(); }, 3000))
        << main->geometry().width();
    EXPECT_LT(main->geometry().height(), area.height());
    EXPECT_GE(main->frameGeometry().top(), area.top());
    EXPECT_TRUE(area.contains(main->frameGeometry().topLeft()));
    // The editor's first frame after the resize is at its new size.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->PaintedArea() == QSize(view->width(), view->height()); }, 2000))
        << view->PaintedArea().width() << " x " << view->PaintedArea().height() << " for " << view->width();
    main->resize(700, 500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->PaintedArea() == QSize(view->width(), view->height()); }, 2000))
        << view->PaintedArea().width() << " for " << view->width();
}

// A view's context set-up that counts the shared-resource loads.
class ProbeGLView : public ViewGLWidget {
public:
    ProbeGLView() : ViewGLWidget(false) { resize(32, 32); }
    void PaintView() override {}
};

class MainWindowPreferencesTest : public MainWindowEditorTest {
protected:
    void SetUp() override {
        iniLines["Duplicate sharelist"] = "1";
        iniLines["Multiple Monitors Enabled"] = "1";
        MainWindowEditorTest::SetUp();
    }
};

TEST_F(MainWindowPreferencesTest, DuplicateSharelistAndRestoredSecondaryWindows) {
    // "Duplicate sharelist" reaches every view: a new one loads the resources again.
    EXPECT_TRUE(ViewDuplicateSharelist());
    const int loads = ViewResources().loads;
    ProbeGLView probe;
    probe.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
    probe.grabFramebuffer();
    EXPECT_EQ(ViewResources().loads, loads + 1);

    // The secondary window of the last run is back, on the screen, with a view in it.
    ASSERT_EQ(main->ViewWindows().size(), 1u);
    CViewWindow* second = main->ViewWindows().front();
    EXPECT_NE(second->HostedKind(), 0);
    EXPECT_NE(second->HostedKind(), main->ViewKinds().CurrentKind());
    const QRect area = second->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(second->geometry())) << second->geometry().x() << "," << second->geometry().y();
    SetViewDuplicateSharelist(false);
}

} // namespace
} // namespace Tellurix
