// The group dialog through the editing flow: Cancel keeps the group, OK copies all five
// values back and tells the views.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <gtest/gtest.h>

#include <memory>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "editor/gui/GroupEditDialog.h"
#include "editor/tests/EditorDocFixture.h"

using namespace Tellurix;

namespace {

// Built on the first call and never deleted, so both tests share one QApplication. The arguments
// are static because Qt keeps references to argc and argv for as long as the application lives.
QApplication& GroupEditApplication() {
    static int argc = 1;
    static char name[] = "txeditor_gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Stands in for the modal colour picker: it notes what it was opened with and accepts at once with
// a fixed colour.
class GroupEditFakeChooser : public ColourChooser {
public:
    bool ChooseColour(int32_t& colour, const std::vector<uint32_t>& custom) override {
        opened = colour;
        customCount = custom.size();
        colour = 0x68B12C;   // 0x00BBGGRR: red 44, green 177, blue 104
        return true;
    }
    // -1 is no 24-bit colour, so a chooser that was never opened can't pass for one opened on
    // black.
    int32_t opened = -1;
    size_t customCount = 0;
};

class GroupEditHints : public DocumentObserver {
public:
    // Other hints are dropped, so an empty list means no group change was announced, not that the
    // document was silent.
    void OnUpdate(DocumentObserver* sender, ViewHint hint, const HintObject*) override {
        if (hint == ViewHint::GroupsChanged) senders.push_back(sender);
    }
    std::vector<DocumentObserver*> senders;
};

class GroupEditDialogTest : public editortest::WorkViewFixture {
protected:
    void SetUp() override {
        WorkViewFixture::SetUp();
        // The base SetUp creates doc, so the observer can be added only after it.
        doc->AddObserver(&hints);
        DeviceGroup g;
        g.x0 = 0, g.y0 = 0, g.x1 = 100, g.y1 = 80;
        g.name = "Old";
        g.description = "old text";
        // Three different bytes, so a missed red and blue swap shows up in the tests.
        g.colour = 0x102030;
        g.opacity = 127;
        doc->WorldForTest().fields.groups.push_back(g);
    }
    void TearDown() override {
        // Must come before the base TearDown, which destroys doc.
        doc->RemoveObserver(&hints);
        WorkViewFixture::TearDown();
    }
    // Runs the dialog, changes every value, then presses the button `buttonId`.
    bool RunEdit(const char* buttonId) {
        return EditGroup(*view, *doc, 0, [&](GroupEditState& state) {
            CGroupEdit dialog;
            dialog.chooser = &chooser;
            dialog.state = state;
            // Queued before exec() blocks and run by the dialog's own event loop. With the dialog
            // as context, the call is dropped if the dialog dies first.
            QTimer::singleShot(0, &dialog, [&] {
                EXPECT_EQ(dialog.findChild<QLineEdit*>("id1021")->text(), "Old");
                dialog.findChild<QLineEdit*>("id1021")->setText("New");
                dialog.findChild<QPlainTextEdit*>("id1022")->setPlainText("line one\nline two");
                dialog.findChild<QCheckBox*>("id1063")->click();
                QTest::mouseClick(dialog.findChild<QWidget*>("id1057"), Qt::LeftButton);
                // A negative step raises the opacity: 127 becomes 159.
                dialog.StepOpacity(-1);
                // Grabbed before the button closes the dialog, so the picture shows the edited
                // values.
                grabbed = dialog.grab();
                dialog.findChild<QPushButton*>(buttonId)->click();
            });
            const bool ok = dialog.exec() == QDialog::Accepted;
            // Edits reach the caller's state only on OK; after Cancel it stays as it was passed
            // in.
            if (ok) state = dialog.state;
            return ok;
        });
    }

    // Declared ahead of grabbed, since a QPixmap needs the application to exist first.
    QApplication& app = GroupEditApplication();
    GroupEditHints hints;
    GroupEditFakeChooser chooser;
    QPixmap grabbed;
};

TEST_F(GroupEditDialogTest, CancelAfterColourChangeKeepsTheGroup) {
    EXPECT_FALSE(RunEdit("id2"));
    EXPECT_EQ(chooser.opened, 0x302010);   // the current colour, red and blue swapped
    EXPECT_EQ(chooser.customCount, 16u);
    const DeviceGroup& g = doc->WorldForTest().fields.groups[0];
    EXPECT_EQ(g.name, "Old");
    EXPECT_EQ(g.description, "old text");
    EXPECT_EQ(g.colour, 0x102030);
    EXPECT_EQ(g.opacity, 127);
    EXPECT_FALSE(g.floating);
    EXPECT_TRUE(hints.senders.empty());
}

TEST_F(GroupEditDialogTest, OkCopiesAllFiveAndSendsHint13) {
    EXPECT_TRUE(RunEdit("id1"));
    const DeviceGroup& g = doc->WorldForTest().fields.groups[0];
    EXPECT_EQ(g.name, "New");
    EXPECT_EQ(g.description, "line one\nline two");
    // The chooser's 0x68B12C with its outer bytes swapped: the group stores red in the high byte.
    EXPECT_EQ(g.colour, 0x2CB168);
    EXPECT_EQ(g.opacity, 159);
    EXPECT_TRUE(g.floating);
    // An assertion that stops the test, because the next line indexes the first sender.
    ASSERT_EQ(hints.senders.size(), 1u);
    EXPECT_EQ(hints.senders[0], view.get());
    QDir().mkpath("tests/screenshots");
    ASSERT_FALSE(grabbed.isNull());
    EXPECT_TRUE(grabbed.save("tests/screenshots/GroupEditDialog.png"));
}

} // namespace
