// Quorvane64's dialogs and its tiled input's layout client, reached through the device as the
// program reaches them.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTreeWidget>

#include "desktop/tests/DeviceDialogFixture.h"
#include "core/device/LayoutUIClient.h"

namespace Tellurix {
namespace {

using desktoptest::ClickDeviceDialogControl;
using desktoptest::DeviceDialogControl;
using desktoptest::DriveDeviceDialog;

// The fixture adds nothing of its own: Place, doc and opener are inherited, and the subclass only
// gives these tests their suite name.
class TiledDeviceDialogsTest : public desktoptest::DeviceDialogFixture {};

TEST_F(TiledDeviceDialogsTest, TiledInputDialogAndLayoutClient) {
    Device* input = Place("TFLI", {0, 0});
    ASSERT_NE(input, nullptr);
    // The script is handed over before EditParameters opens the dialog, because that call returns
    // only once the dialog has ended.
    DriveDeviceDialog([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Tiled File Input");
        EXPECT_EQ(DeviceDialogControl<QLabel>(d, 1012)->text(), "No Tileset Loaded");
        ClickDeviceDialogControl(d, 1001);
        EXPECT_EQ(DeviceDialogControl<QLineEdit>(d, 1040)->text(), "Could not detect tileset!");
        ClickDeviceDialogControl(d, 3);
        ClickDeviceDialogControl(d, 1);
    });
    EXPECT_TRUE(input->EditParameters());
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(std::filesystem::path(opener.opened[0]).filename(), "TFLI.html");
    EXPECT_TRUE(std::filesystem::exists(opener.opened[0])) << "the page is copied beside the program";

    LayoutUIClient* client = input->GetLayoutUIClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetClientType(), LayoutUIClient::kTypeDevice);
    EXPECT_EQ(client->GetHandleCount(), 5);
    // Handle 3 is within the five counted above. The move is absolute, so x reads back as exactly
    // 4.0.
    EXPECT_TRUE(client->MoveHandle(3, LayoutUIClient::kEventMoveTo, 4.0f, 2.0f, 0));
    EXPECT_EQ(client->GetHandle(3).x, 4.0f);
    EXPECT_FALSE(client->Draw(LayoutDrawState{})) << "no tileset detected";
}

TEST_F(TiledDeviceDialogsTest, CoverageDialogEditsStayAndMarkTheDeviceChangedAfterCancel) {
    Device* gen = Place("BPRL", {0, 0});
    Device* maker = Place("PR_C", {200, 0});
    ASSERT_TRUE(gen && maker);
    ASSERT_TRUE(doc->WorldForTest().Connect(gen->outputs[0], maker->inputs[0], false));
    doc->BuildWorld(nullptr, false);
    // The build has to be in place here, or the IsBuilt check that ends the test would pass
    // without proving anything.
    ASSERT_TRUE(doc->WorldForTest().IsBuilt(maker, 0));
    // Cancel without an edit leaves the build alone.
    DriveDeviceDialog([](QDialog* d) { ClickDeviceDialogControl(d, 2); });
    EXPECT_FALSE(maker->EditParameters());
    EXPECT_TRUE(doc->WorldForTest().IsBuilt(maker, 0));
    DriveDeviceDialog([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Surface Coverage Setup");
        auto* tree = DeviceDialogControl<QTreeWidget>(d, 1001);
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        EXPECT_EQ(tree->topLevelItem(0)->text(0), "(Base Coverage)");
        // A QSlider signals valueChanged only when the value differs, so 4 must lie in its range
        // and not be the opening value.
        DeviceDialogControl<QSlider>(d, 1005)->setValue(4);
        ClickDeviceDialogControl(d, 2);
    });
    // Cancel returns false even though the edit was kept, so the return value alone does not tell
    // a caller whether the device changed.
    EXPECT_FALSE(maker->EditParameters());
    EXPECT_FALSE(doc->WorldForTest().IsBuilt(maker, 0)) << "the edit stays after Cancel: the device changed";
}

} // namespace
} // namespace Tellurix
