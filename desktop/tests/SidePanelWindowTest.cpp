// The side panel in the main window over an example world: its controls, the three tree
// modes, a selection made through the document and through the tree, the extent spin, the
// water edit, the preview's status text and the sizing rule.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "desktop/MultiViewSplitter.h"
#include "desktop/QtUIServices.h"
#include "app/doc/DocumentEdit.h"
#include "views/dialogs/ColorSelect.h"
#include "desktop/panel/LeftSideNew.h"
#include "desktop/panel/PanelPreviewArea.h"
#include "desktop/tests/MainFrameFixture.h"
#include "app/doc/DocumentEdit.h"
#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"
#include "core/world/RenderExtent.h"

namespace Tellurix {
namespace {

// Checks that the side panel and the document stay in step in both directions, using an example
// world in the main window. Tests either change the document and read the panel, or click the
// panel's controls and read the document. Controls are found by id, and the tree is turned into
// one line of text so that its order, groups and children can be compared at once. Changes written
// straight into the world's fields reach the panel only after a view hint or a tree rebuild. Two
// longer tests compare the updated tree with the world itself or with a fresh rebuild, after adds,
// deletes, undo and redo.
class SidePanelWindowTest : public desktoptest::MainFrameFixture<QtUIServices> {
protected:
    // A fixed size set before the window appears gives the panel the same layout on each run.
    void BeforeShow() override { frame->resize(900, 700); }

    LeftSideNew* Panel() { return frame->findChild<LeftSideNew*>("LeftSidePanel"); }
    template <class W = QWidget>
    W* SideControl(int id) { return Panel()->findChild<W*>(QString("id%1").arg(id)); }
    // Answers the first device of that name, or null. Undo can replace device objects, so tests
    // look devices up again by name.
    Device* DeviceNamed(const char* name) {
        for (Device* d : doc->WorldForTest().Devices())
            if (std::string(d->GetName()) == name) return d;
        return nullptr;
    }
    void OpenHills() {
        ASSERT_TRUE(doc->OpenDocument(apptest::BinFolder() + "Examples/Perlin Hills.trd"));
        // Lets queued updates run, so the panel shows the new world before anything is checked.
        QApplication::processEvents();
    }
    void ClickSideButton(int id) {
        // QAbstractButton covers push buttons, tool buttons and check boxes alike, so one helper
        // clicks them all.
        auto* b = SideControl<QAbstractButton>(id);
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // "name" for devices, "[group]{child,child}" for groups (bold items), roots joined by spaces.
    static std::string SideTreeItemText(QTreeWidgetItem* item) {
        std::string out = item->text(0).toStdString();
        // A bold font is what tells a group from a device here; a device ends the recursion.
        if (!item->font(0).bold()) return out;
        out = "[" + out + "]{";
        // For a group "Left" over two devices this builds "[Left]{Soften,Hills}", with a comma
        // before each child but the first.
        for (int i = 0; i < item->childCount(); ++i) out += (i ? "," : "") + SideTreeItemText(item->child(i));
        return out + "}";
    }
    std::string SideTreeOutline() {
        QTreeWidget* tree = SideControl<QTreeWidget>(1057);
        std::string out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) out += (i ? " " : "") + SideTreeItemText(tree->topLevelItem(i));
        return out;
    }
    QTreeWidgetItem* SideTreeItemOf(Device* device) {
        QTreeWidget* tree = SideControl<QTreeWidget>(1057);
        // Skips bold items, so a group with the same name as the device is not taken for it.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == device->GetName() && !(*it)->font(0).bold()) return *it;
        return nullptr;
    }
};

TEST_F(SidePanelWindowTest, ShowsTheWorldInTheThreeTreeModes) {
    LeftSideNew* panel = Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(frame->Splitter()->SidePanel(), panel);
    for (int id : {1021, 1034, 1028, 1100, 1058, 1059, 1060, 1016, 1025, 1029, 1062, 1038, 1070, 1022, 1079, 1080, 1081,
                   1082, 1063, 1064, 1019, 1020, 1078, 1057})
        EXPECT_NE(SideControl(id), nullptr) << id;
    // The preview has a fixed size, whatever the size of the window.
    EXPECT_EQ(SideControl(1028)->size(), QSize(164, 164));
    EXPECT_EQ(SideControl<QPushButton>(1016)->text(), "3D");
    EXPECT_EQ(SideControl<QSlider>(1070)->maximum(), 50);

    OpenHills();
    EXPECT_EQ(SideTreeOutline(), "Soften Hills Height PNG Mesh OBJ Light Map Light Map PNG");
    // With a single extent the edit shows the bare name; a position such as "(1/3)" appears only
    // with several.
    EXPECT_EQ(SideControl<QLineEdit>(1021)->text().toStdString(), doc->WorldForTest().fields.extents[0].name);
    EXPECT_FALSE(SideControl(1034)->isEnabled()) << "one extent: no spin";

    // Two overlapping groups: Soften lies in both.
    doc->WorldForTest().fields.groups.push_back(DeviceGroup{-10, -10, 200, 30, "Left", ""});
    // The numbers are two corners: Left spans x from -10 to 200 and Middle from 155 to 380, so
    // they share 155 to 200, where Soften lies.
    doc->WorldForTest().fields.groups.push_back(DeviceGroup{155, -10, 380, 30, "Middle", ""});
    // The groups were added to the fields directly, so the views have to be told.
    doc->UpdateAllViews(nullptr, ViewHint::GroupsChanged);
    // Ids 1080, 1081 and 1082 select tree modes 0, 1 and 2.
    ClickSideButton(1081);
    EXPECT_EQ(doc->TreeMode(), 1);
    // This mode lists a device under every group it lies in, so Soften appears twice; devices
    // outside the groups follow at the top level.
    EXPECT_EQ(SideTreeOutline(), "[Left]{Soften,Hills} [Middle]{Soften,Mesh OBJ} Height PNG Light Map Light Map PNG");
    EXPECT_TRUE(SideControl<QTreeWidget>(1057)->topLevelItem(0)->isExpanded());
    desktoptest::SaveShot(panel, "side-panel-groups.png");

    ClickSideButton(1082);
    EXPECT_EQ(doc->TreeMode(), 2);
    const std::string tree = SideTreeOutline();
    // Here Soften appears only once, under Left and after Hills. Just the start of the outline is
    // compared.
    EXPECT_EQ(tree.rfind("[Left]{Hills,Soften} [Middle]{Mesh OBJ} ", 0), 0u) << tree;
    // Groups stay collapsed, but the one holding the selected device opens to show it.
    ASSERT_NE(doc->GetSelectedDevice(), nullptr);
    EXPECT_STREQ(doc->GetSelectedDevice()->GetName(), "Soften");   // the example's result, first
    EXPECT_TRUE(SideControl<QTreeWidget>(1057)->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(SideControl<QTreeWidget>(1057)->topLevelItem(1)->isExpanded());
    EXPECT_TRUE(SideControl<QAbstractButton>(1082)->isChecked());

    ClickSideButton(1080);
    EXPECT_EQ(doc->TreeMode(), 0);
    EXPECT_EQ(SideTreeOutline(), "Soften Hills Height PNG Mesh OBJ Light Map Light Map PNG");

    // A world that sets the tree mode shows its button pressed.
    doc->SetTreeMode(1);
    // The mode was set on the document and not by a button, so this hint is what makes the panel
    // press the right one.
    doc->UpdateAllViews(nullptr, ViewHint::WorldLoaded);
    EXPECT_TRUE(SideControl<QAbstractButton>(1081)->isChecked());
    EXPECT_FALSE(SideControl<QAbstractButton>(1080)->isChecked());
}

// A long list kept in step with the world while devices come and go anywhere in it, in the
// flat list and beside a group.
TEST_F(SidePanelWindowTest, TreeFollowsALongListThroughAddsDeletesAndUndo) {
    OpenHills();
    // Builds the expected flat outline from the world's own device order, with spaces between the
    // names.
    auto names = [&](std::span<Device* const> list) {
        std::string out;
        for (const Device* d : list) out += (out.empty() ? "" : " ") + std::string(d->GetName());
        return out;
    };
    // The devices stand 100 apart in a row at y 2000, and the group further down is laid over six
    // of them by position.
    for (int i = 0; i < 120; ++i) {
        Device* d = GetGlobalAccess()->devices->CreateDevice("IVRT");
        ASSERT_NE(d, nullptr);
        d->SetName(("D" + std::to_string(i)).c_str());
        ASSERT_TRUE(doc->AddDevice(&doc->WorldForTest(), d, {i * 100, 2000}));
    }
    EXPECT_EQ(SideTreeOutline(), names(doc->WorldForTest().Devices()));

    // The first, two side by side, one in the middle and the last go in one edit.
    std::vector<Device*> doomed;
    // The pointers are collected before the first removal, since each removal shifts the later
    // indexes. Index 0 is the first, 7 and 8 are neighbours, 60 lies in the middle and size - 1 is
    // the last.
    for (size_t i : {size_t(0), size_t(7), size_t(8), size_t(60), doc->WorldForTest().Devices().size() - 1})
        doomed.push_back(doc->WorldForTest().Devices()[i]);
    {
        // The edit lasts until the end of this block, so the five removals form one step and a
        // single undo brings all of them back.
        DocumentEdit edit(*doc);
        // One of the doomed devices may be selected, so the selection is cleared before any is
        // deleted.
        doc->SetSelectedDevice(nullptr);
        for (Device* d : doomed) {
            d->DisconnectAll();   // as a delete does: no wire left pointing at a freed port
            // Taken out of the world first and deleted after, so the world does not hold a deleted
            // device.
            doc->WorldForTest().RemoveDevice(d);
            d->DeleteSelf();
        }
        edit.Hint(ViewHint::DevicesAdded);
    }
    // 6 devices of the example and 120 added make 126; less the five removed leaves 121.
    EXPECT_EQ(doc->WorldForTest().Devices().size(), 121u);
    EXPECT_EQ(SideTreeOutline(), names(doc->WorldForTest().Devices()));
    doc->OnUndo();
    EXPECT_EQ(doc->WorldForTest().Devices().size(), 126u);
    EXPECT_EQ(SideTreeOutline(), names(doc->WorldForTest().Devices()));

    // A group over D10 to D15: they move under it, the rest keep their order.
    doc->WorldForTest().fields.groups.push_back(DeviceGroup{950, 1980, 1550, 2020, "Row", ""});
    ClickSideButton(1081);
    std::vector<Device*> inside, outside;
    // D10 stands at x 1000 and D15 at 1500, within the group's 950 to 1550. The list is read again
    // because the undo may have made new device objects.
    for (Device* d : doc->WorldForTest().Devices()) {
        const int x = d->GetPosition().x, y = d->GetPosition().y;
        (y == 2000 && x >= 1000 && x <= 1500 ? inside : outside).push_back(d);
    }
    auto grouped = [&] {
        std::string in = names(inside);
        // Children are joined by commas in the outline. Replacing every space is fine here because
        // the grouped names contain none.
        std::replace(in.begin(), in.end(), ' ', ',');
        return "[Row]{" + in + "} " + names(outside);
    };
    EXPECT_EQ(SideTreeOutline(), grouped());
    {
        DocumentEdit edit(*doc);
        Device* d = outside[outside.size() / 2];
        doc->WorldForTest().RemoveDevice(d);
        d->DeleteSelf();
        // The expected list loses the same device, so `outside` holds no pointer to the deleted
        // one when grouped() reads the names.
        outside.erase(outside.begin() + std::ptrdiff_t(outside.size() / 2));
        edit.Hint(ViewHint::DevicesAdded);
    }
    EXPECT_EQ(SideTreeOutline(), grouped());
}

// After each kind of edit and its undo, in each tree mode, the tree shows what the mode's
// button (a rebuild from the world) shows: rows, names, images, bold groups and open groups.
TEST_F(SidePanelWindowTest, TreeAfterEditsAndUndoShowsWhatARebuildShows) {
    OpenHills();
    doc->SetSelectedDevice(nullptr);   // a selected item opens its group: none here
    // Writes one line per row: a space for each level of depth, the name, then " bold" and " open"
    // where they apply, and a hash of the icon. Two trees that look alike give equal texts.
    auto shown = [&] {
        std::string out;
        for (QTreeWidgetItemIterator it(SideControl<QTreeWidget>(1057)); *it; ++it) {
            int depth = 0;
            for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
            // Hashing the pixels makes a changed picture visible even when the name stays the
            // same.
            const QImage icon = (*it)->icon(0).pixmap(16, 16).toImage();
            out += std::string(size_t(depth), ' ') + (*it)->text(0).toStdString() + ((*it)->font(0).bold() ? " bold" : "") +
                   ((*it)->isExpanded() ? " open" : "") + " " +
                   std::to_string(qHashBits(icon.constBits(), size_t(icon.sizeInBytes()))) + "\n";
        }
        return out;
    };
    // Each edit is made twice per mode, so the counter gives every added device a name of its own.
    int step = 0;
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("tree mode " + std::to_string(mode));
        // Also shows that the undo steps of the mode before restored both names.
        ASSERT_NE(DeviceNamed("Hills"), nullptr);
        ASSERT_NE(DeviceNamed("Soften"), nullptr);
        ClickSideButton(1080 + mode);
        // Each change finds its devices by name when it is called, because the undo between two
        // calls may replace the objects.
        const std::vector<std::pair<const char*, std::function<void()>>> edits = {
            {"add", [&] {
                 Device* d = GetGlobalAccess()->devices->CreateDevice("IVRT");
                 d->SetName(("Added " + std::to_string(++step)).c_str());
                 DocumentEdit edit(*doc);
                 doc->AddDevice(&edit.World(), d, {160, 0});
             }},
            {"rename", [&] {
                 Device* d = DeviceNamed("Hills");
                 // Opened before the rename, so that the undo has the old name to return to.
                 DocumentEdit edit(*doc, d);
                 d->SetName("Hills renamed");
                 edit.Hint(ViewHint::DeviceRenamed);
             }},
            {"group", [&] {
                 DocumentEdit edit(*doc);
                 edit.World().fields.groups.push_back(DeviceGroup{-10, -10, 200, 30, "Left", ""});
                 edit.Hint(ViewHint::GroupsChanged);
             }},
            {"link cut", [&] {
                 Device* soften = DeviceNamed("Soften");
                 DocumentEdit edit(*doc);
                 edit.Graph();
                 // The device stays in the world; only its links go.
                 edit.World().DetachDevice(soften);
             }},
        };
        for (const auto& [name, change] : edits) {
            SCOPED_TRACE(name);
            change();
            // The tree is read after the edit, the undo and the redo, with no rebuild between
            // them, so these texts show the panel's step-by-step updates.
            const std::string afterEdit = shown();
            doc->OnUndo();
            const std::string afterUndo = shown();
            doc->OnRedo();
            const std::string afterRedo = shown();
            EXPECT_EQ(afterRedo, afterEdit);
            doc->OnUndo();
            // Stops here when the second undo gives a different tree, since afterUndo is the
            // measure for the rebuild that follows.
            ASSERT_EQ(shown(), afterUndo);
            // A rebuild from the world must give the same text; a difference means the stepwise
            // update had missed something.
            ClickSideButton(1080 + mode);   // the mode's button rebuilds the tree
            EXPECT_EQ(shown(), afterUndo) << "after the undo";
            // Makes the edit afresh and compares it with a rebuild too, so both directions are
            // covered.
            change();
            const std::string again = shown();
            ClickSideButton(1080 + mode);
            EXPECT_EQ(shown(), again) << "after the edit";
            // Puts the world back for the next edit; the rename, for one, needs a device called
            // "Hills" again.
            doc->OnUndo();
        }
    }
}

TEST_F(SidePanelWindowTest, FollowsAndMakesSelections) {
    OpenHills();
    Device* soften = DeviceNamed("Soften");
    ASSERT_NE(soften, nullptr);
    auto* tree = SideControl<QTreeWidget>(1057);

    doc->SetSelectedDevice(soften);
    QApplication::processEvents();
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), "Soften");
    // Soften has a device before it and one after it, so both of these buttons are enabled.
    EXPECT_TRUE(SideControl(1064)->isEnabled());
    EXPECT_TRUE(SideControl(1019)->isEnabled());
    EXPECT_EQ(Panel()->Preview().StatusText(), "No Output") << "nothing built yet";

    // This button goes to the device that feeds the selected one, here from Soften to Hills.
    ClickSideButton(1064);
    EXPECT_STREQ(doc->GetSelectedDevice()->GetName(), "Hills");
    EXPECT_FALSE(SideControl(1064)->isEnabled()) << "Hills has no input";
    EXPECT_EQ(tree->currentItem()->text(0), "Hills");
    // This one follows the links to their end and takes the first at each device, passing Soften
    // on the way to Height PNG.
    ClickSideButton(1020);
    EXPECT_STREQ(doc->GetSelectedDevice()->GetName(), "Height PNG") << "the first links to their end";

    // A click on a tree item selects its device.
    QTreeWidgetItem* light = SideTreeItemOf(DeviceNamed("Light Map"));
    ASSERT_NE(light, nullptr);
    // The tree receives its mouse events on the viewport, and visualItemRect() answers in the
    // viewport's coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(light).center());
    EXPECT_EQ(doc->GetSelectedDevice(), DeviceNamed("Light Map"));

    // Lock: the check box follows the document.
    ClickSideButton(1063);
    // A locked preview stays with one device; a second click on the same box releases it.
    EXPECT_EQ(doc->GetPreviewLockedDevice(), DeviceNamed("Light Map"));
    EXPECT_TRUE(SideControl<QCheckBox>(1063)->isChecked());
    ClickSideButton(1063);
    EXPECT_EQ(doc->GetPreviewLockedDevice(), nullptr);
    EXPECT_FALSE(SideControl<QCheckBox>(1063)->isChecked());
    desktoptest::SaveShot(frame, "side-panel-main-window.png");
}

TEST_F(SidePanelWindowTest, StepsTheExtentsAndEditsTheWater) {
    OpenHills();
    DeviceWorld& w = doc->WorldForTest();
    w.fields.extents.clear();
    for (const char* n : {"North", "Middle", "South"}) w.fields.extents.emplace_back(n, 0.f, 0.f, 1.f, 1.f, 64);
    w.fields.activeExtent = 0;
    // The extents were replaced directly in the fields, so the panel learns of them through this
    // hint.
    doc->UpdateAllViews(nullptr, ViewHint::ExtentChanged);
    auto* name = SideControl<QLineEdit>(1021);
    EXPECT_EQ(name->text(), "North (1/3)");
    ASSERT_TRUE(SideControl(1034)->isEnabled());
    auto* down = SideControl(1034)->findChild<QToolButton*>("down");
    auto* up = SideControl(1034)->findChild<QToolButton*>("up");
    // Stepping down from the first of three extents wraps to the last, index 2, and stepping up
    // from there wraps back to 0.
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(w.fields.activeExtent, 2);
    EXPECT_EQ(name->text(), "South (3/3)");
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(w.fields.activeExtent, 0);
    EXPECT_EQ(name->text(), "North (1/3)");

    // Typing sets the level but not the slider; leaving the edit rewrites the text.
    auto* slider = SideControl<QSlider>(1070);
    auto* edit = SideControl<QLineEdit>(1022);
    // The slider runs to 50, so position 10 is a level of 10 / 50 = 0.2.
    slider->setValue(10);
    EXPECT_FLOAT_EQ(w.fields.waterLevel, 0.2f);
    // In metres in a world of world units too: range 1 world unit of 8 km.
    EXPECT_EQ(edit->text().toStdString(), "1600 m");
    const std::string typed = "4000 m";
    edit->setFocus();
    // Selecting everything first makes the typed text replace the old one.
    edit->selectAll();
    // The extra space at the end has no effect on the value but shows whether the text is
    // rewritten later.
    QTest::keyClicks(edit, QString::fromStdString(typed) + " ");
    // 4000 m of 8,000 m is 0.5, with a small tolerance for the conversion from text.
    EXPECT_NEAR(w.fields.waterLevel, 0.5f, 1e-3f);
    // The level now matches position 25, but typing must leave the slider at 10.
    EXPECT_EQ(slider->value(), 10);
    // Moving the focus to the tree is what ends the edit and has its text written again.
    SideControl(1057)->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(edit->text().toStdString(), typed) << "rewritten without the trailing space";
    EXPECT_EQ(slider->value(), 10);

    ClickSideButton(1038);
    EXPECT_TRUE(w.fields.showWater);
    EXPECT_TRUE(SideControl<QCheckBox>(1038)->isChecked());
    desktoptest::SaveShot(Panel(), "side-panel.png");
}

TEST_F(SidePanelWindowTest, PreviewButtonsReachTheDocumentAndTheFrame) {
    OpenHills();
    apptest::RecordingObserver seen;
    doc->AddObserver(&seen);
    ClickSideButton(1058);
    EXPECT_EQ(doc->DisplayMode(), 1);
    // Exactly one notice has arrived since the observer was added.
    EXPECT_EQ(seen.Codes(), std::vector<int>{42});
    EXPECT_TRUE(SideControl<QAbstractButton>(1058)->isChecked());

    ClickSideButton(1016);
    // The preference is flipped along with the caption, which names the view now shown.
    EXPECT_FALSE(doc->prefs.leftbar3d);
    EXPECT_EQ(SideControl<QPushButton>(1016)->text(), "2D");

    // Reset: the camera back, the light overhead for both previews; Fit sets the distance.
    const float aside[3] = {0.6f, 0.0f, 0.8f};
    {
        DocumentEdit edit(*doc);
        // 0.36 + 0.64 = 1, so this is a light of unit length that clearly differs from the
        // overhead one, and a reset that did nothing would be noticed.
        std::copy(std::begin(aside), std::end(aside), edit.World().fields.lightDirection.begin());
        edit.Hint(ViewHint::LightChanged);
    }
    // Fit runs before Reset, so that Reset has a changed distance to put right.
    ClickSideButton(1029);
    EXPECT_NE(Panel()->Preview().Model().distance, 2.0f) << "fitted";
    ClickSideButton(1025);
    const PanelPreviewModel& camera = Panel()->Preview().Model();
    EXPECT_EQ(camera.yaw, 0.0f);
    EXPECT_EQ(camera.pitch, 45.0f);
    EXPECT_EQ(camera.distance, 1.5f);
    // The light must be (0, 0, 1) in three places: the view engine, the world's fields and the
    // panel's own 3D preview.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(doc->ViewEngine().Light()[size_t(i)], i == 2 ? 1.0f : 0.0f);
        EXPECT_EQ(doc->WorldForTest().fields.lightDirection[i], i == 2 ? 1.0f : 0.0f);
        EXPECT_EQ(camera.GLLight(*doc)[size_t(i)], i == 2 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(Panel()->Preview().StatusText(), "No Output") << "status only without a context";

    // The colour-table button opens the chooser, here cancelled.
    bool chooserShown = false;
    // Queued before the click, since the chooser is modal and the click does not return until it
    // closes.
    QTimer::singleShot(0, [&] {
        if (auto* chooser = dynamic_cast<ColorSelect*>(QApplication::activeModalWidget())) {
            chooserShown = true;
            chooser->reject();
        }
    });
    ClickSideButton(1060);
    EXPECT_TRUE(chooserShown);
    EXPECT_EQ(seen.Codes().back(), 43);

    // Shows another kind of view first, so that the button has one to return to.
    ASSERT_TRUE(frame->SwitchView(4));
    ClickSideButton(1062);
    EXPECT_EQ(frame->ViewKinds().CurrentKind(), 1) << "back to the view shown before";
    // The observer lives on this function's stack and must be unregistered before it goes.
    doc->RemoveObserver(&seen);
}

TEST_F(SidePanelWindowTest, TreeAndNavigatorFollowTheBottom) {
    LeftSideNew* panel = Panel();
    // One larger and one smaller height than the fixture's 700 show that the lower edges move both
    // ways.
    for (int h : {760, 600}) {
        frame->resize(900, h);
        QApplication::processEvents();
        ASSERT_GT(panel->height(), 420);
        // QRect::bottom() is one less than the true lower edge, hence the + 1. The tree ends 8
        // pixels above the panel's bottom and the navigator 6.
        EXPECT_EQ(SideControl(1057)->geometry().bottom() + 1, panel->height() - 8) << h;
        EXPECT_EQ(SideControl(1079)->geometry().bottom() + 1, panel->height() - 6) << h;
        // Only the height follows the window; the left edge and the width stay the same.
        EXPECT_EQ(SideControl(1057)->x(), 6);
        EXPECT_EQ(SideControl(1057)->width(), 166);
    }
}

} // namespace
} // namespace Tellurix
