// OK in a device's dialog, reached as a user reaches it (a double click on the device in the
// graph editor of the main window as the program builds it) over the built example "Eroded
// Valley": a dialog that changed nothing keeps every result and records nothing; one that
// changed a value unbuilds exactly that device and what it feeds, as one undo step. The graph
// and the side panel's device list show the same built state either way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "desktop/MainFrame.h"
#include "desktop/MultiViewSplitter.h"
#include "desktop/QtUIServices.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "desktop/panel/LeftSideNew.h"
#include "desktop/panel/PanelArtwork.h"
#include "app/frame/CommandIds.h"
#include "app/panel/DeviceTree.h"
#include "core/device/Device.h"
#include "core/tests/ChangedParameters.h"
#include "editor/gui/WorkView.h"

namespace Tellurix {
namespace {

class MainWindowDialogOkTest : public MainWindowOnWorldTest {
protected:
    void SetUp() override {
        MainWindowStartTest::SetUp();
        if (IsSkipped()) return;
        StartOnExample("Eroded Valley");
        if (IsSkipped() || HasFatalFailure()) return;
        doc->BuildWorld(nullptr, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc->GetBuildEngine()->IsFinished() && !Built().empty(); }, 60000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc->GetBuildEngine()->IsFinished(); }, 60000));
        main->OnFrameworkIdle();
        QTest::qWait(50);
        // The program's dialogs, not the fixture's scripted answers.
        SetUIServices(&dialogs);
    }

    std::set<std::string> Built() const {
        std::set<std::string> names;
        for (Device* d : doc->WorldForTest().Devices())
            if (doc->WorldForTest().IsBuilt(d, 0)) names.insert(d->GetName());
        return names;
    }


    // Runs `open`, which shows a modal dialog, and `inDialog` on that dialog.
    void RunDialog(const std::function<void()>& open, const std::function<void(QDialog&)>& inDialog) {
        bool shown = false;
        QTimer::singleShot(300, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            shown = true;
            inDialog(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        open();
        EXPECT_TRUE(shown);
        main->OnFrameworkIdle();
    }

    // Double-clicks the device (with `modifiers`), runs `inDialog` on the dialog it opens.
    void OpenByDoubleClick(const std::string& name, const std::function<void(QDialog&)>& inDialog,
                           Qt::KeyboardModifiers modifiers = {}) {
        Device* d = Named(name);
        ASSERT_TRUE(d) << name;
        RunDialog(
            [&] {
                // As the system reports a double click: press, release, the double click, release.
                QTest::mouseClick(view, Qt::LeftButton, modifiers, PixelOf(d));
                QTest::mouseDClick(view, Qt::LeftButton, modifiers, PixelOf(d));
                QTest::mouseRelease(view, Qt::LeftButton, modifiers, PixelOf(d));
            },
            inDialog);
    }

    static void PressReturn(QDialog& dialog) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && dialog.isAncestorOf(focus) ? focus : &dialog, Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible()) << "Return closes the dialog with OK";
    }

    // Each device item of the side panel shows the image its built state calls for.
    void ExpectPanelAgrees() {
        auto* side = dynamic_cast<LeftSideNew*>(main->Splitter()->widget(0));
        ASSERT_TRUE(side);
        const std::vector<QPixmap> images = DeviceTreeImageList();
        int checked = 0;
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
            const std::string text = item->text(0).toStdString();
            Device* d = Named(text);
            if (!d || item->childCount() > 0) return;
            const QPixmap& want = images[size_t(DeviceTreeImages(doc->WorldForTest(), d).first)];
            EXPECT_EQ(item->icon(0).pixmap(want.size()).toImage(), want.toImage()) << text;
            ++checked;
        };
        walk(side->Tree().invisibleRootItem());
        EXPECT_GE(checked, int(doc->WorldForTest().Devices().size()) / 2);
    }

    bool TitleMarked() const { return main->isWindowModified(); }

    QtUIServices dialogs;
};

// Every kind of dialog the graph editor opens, closed with Return having changed nothing: the
// erosion's own dialog, the clamp's, the noise's, a selector's, the generic dialog (the thermal
// weathering) and the rename dialog with the name as it was.
TEST_F(MainWindowDialogOkTest, ReturnInADialogThatChangedNothingKeepsEveryResult) {
    const std::set<std::string> built = Built();
    ASSERT_TRUE(built.count("Rivers") && built.count("Full Range") && built.count("Mountains")) << built.size();
    ASSERT_FALSE(doc->IsModified());
    ExpectPanelAgrees();

    struct Case {
        const char* device;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case c : {Case{"Scree", {}}, Case{"Rivers", {}}, Case{"Full Range", {}}, Case{"Mountains", {}},
                         Case{"Peaks", {}}, Case{"Rivers", Qt::ControlModifier}}) {
        SCOPED_TRACE(std::string(c.device) + (c.modifiers ? " renamed" : ""));
        OpenByDoubleClick(c.device, PressReturn, c.modifiers);
        EXPECT_EQ(Built(), built);
        EXPECT_FALSE(doc->IsModified());
        EXPECT_FALSE(TitleMarked());
        EXPECT_FALSE(main->ActionFor(Cmd::Undo)->isEnabled());
        ExpectPanelAgrees();
    }

    // The side panel's Edit button on the erosion's row opens the same dialog.
    auto* side = dynamic_cast<LeftSideNew*>(main->Splitter()->widget(0));
    ASSERT_TRUE(side);
    const QList<QTreeWidgetItem*> rows = side->Tree().findItems("Rivers", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(rows.size(), 1);
    side->Tree().setCurrentItem(rows.front());
    auto* edit = side->findChild<QPushButton*>("id1078");
    ASSERT_TRUE(edit);
    RunDialog([&] { QTest::mouseClick(edit, Qt::LeftButton); }, PressReturn);
    EXPECT_EQ(Built(), built);
    EXPECT_FALSE(doc->IsModified());
    ExpectPanelAgrees();
}

// One slider step in the erosion's dialog, then Return: the erosion and what it feeds go to
// not built, the noise above it keeps its result, the world is marked and one Ctrl+Z takes the
// world back to the state it was opened in.
TEST_F(MainWindowDialogOkTest, ReturnAfterOneSliderStepUnbuildsTheDeviceAndItsDownstreamAsOneStep) {
    const std::set<std::string> built = Built();
    Device* rivers = Named("Rivers");
    ASSERT_TRUE(rivers);
    const std::vector<uint8_t> record = CTellurixDoc::SaveDeviceRecord(rivers);
    const ParameterList stored = rivers->GetParameterList();
    OpenByDoubleClick("Rivers", [](QDialog& dialog) {
        auto* hardness = dialog.findChild<QSlider*>("id1029");
        ASSERT_TRUE(hardness);
        hardness->setFocus();
        QTest::keyClick(hardness, hardness->value() > 0 ? Qt::Key_Left : Qt::Key_Right);
        PressReturn(dialog);
    });
    std::set<std::string> expected = built;
    for (const char* gone : {"Rivers", "Scree", "Full Range", "Height PNG", "Mesh OBJ", "Peaks", "Cliffs", "Rock Mask",
                             "Rock Mask PNG", "Alpine Colours", "Colour PNG"})
        expected.erase(gone);
    // Only the slider moved wrote its parameter; the others between their steps stay exact.
    EXPECT_EQ(Testing::ChangedParameters(stored, rivers->GetParameterList()), std::vector<std::string>{"Hardness"});
    EXPECT_EQ(Built(), expected);
    EXPECT_TRUE(Built().count("Mountains"));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(TitleMarked());
    EXPECT_TRUE(main->ActionFor(Cmd::Undo)->isEnabled());
    ExpectPanelAgrees();

    QApplication::setActiveWindow(view->window());
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 2000));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    main->OnFrameworkIdle();
    EXPECT_EQ(CTellurixDoc::SaveDeviceRecord(Named("Rivers")), record);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(main->ActionFor(Cmd::Undo)->isEnabled()) << "the dialog's edit was one step";
    ExpectPanelAgrees();
}

} // namespace
} // namespace Tellurix
