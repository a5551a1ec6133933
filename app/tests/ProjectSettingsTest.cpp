// The project settings sheet's session through the document: copies taken before the pages
// run, OK committing their reports, Cancel restoring the world only after a change.
#include <gtest/gtest.h>

#include "app/doc/ProjectSettings.h"
#include "app/tests/AppTestSupport.h"

using namespace Tellurix;

namespace {

// Two extents with the first active give Cancel something to put back: the second can be renamed,
// a third added and another made active. The copy in before is taken last, once all of that is set
// up.
class ProjectSettingsDocTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        DeviceWorld& w = doc->WorldForTest();
        w.fields.extents.clear();
        w.AddExtent(RenderExtent("Main", 0, 0, 4, 2, 1024));
        w.AddExtent(RenderExtent("Second", 1, 1, 2, 2, 256));
        w.fields.activeExtent = 0;
        w.fields.settings.elevationRange = 0.5f;
        before = w.fields.extents;
    }
    std::vector<RenderExtent> before;
};

} // namespace

TEST(ProjectSettingsFolder, BaseFolderOfTheDocumentPath) {
    // The folder is everything up to and including the last slash. A path with no slash, or an
    // empty one, falls back to the given folder.
    EXPECT_EQ(ProjectBaseFolder("/home/u/worlds/a.trd", "/docs/"), "/home/u/worlds/");
    EXPECT_EQ(ProjectBaseFolder("a.trd", "/docs/"), "/docs/");
    EXPECT_EQ(ProjectBaseFolder("", "/docs/"), "/docs/");
}

TEST_F(ProjectSettingsDocTest, CancelAfterAddingAnExtentRemovesItAndActivatesTheFirst) {
    std::string base;
    doc->SetDocumentPathForTest("/home/u/worlds/island.trd");
    // The callback edits the world directly and reports only pages[0].changed. That one flag makes
    // Cancel put back the extents, the active index and the settings together.
    doc->dialogs.projectSettings = [&](CTellurixDoc&, DeviceWorld& world, const std::string& folder,
                                       ProjectSettingsReports& pages) {
        base = folder;
        DeviceWorld& w = world;
        w.fields.extents[0].x1 = 9;
        w.fields.extents[1].SetName("Renamed");
        w.fields.settings.elevationRange = 2.0f;
        w.GetActiveExtent().tiledData.tilesX = 7;
        w.SetActiveExtent(w.AddExtent(w.GetActiveExtent()));
        pages[0].changed = true;
        return false;
    };
    // Clears the modified state first, so that IsModified afterwards tells about the sheet alone.
    doc->MarkSaved();
    doc->OnProjectSettings();
    EXPECT_EQ(base, "/home/u/worlds/");
    const DeviceWorld& w = doc->WorldForTest();
    EXPECT_EQ(w.fields.extents, before);
    EXPECT_EQ(w.fields.activeExtent, 0);
    EXPECT_FLOAT_EQ(w.fields.settings.elevationRange, 0.5f);
    EXPECT_FALSE(doc->IsModified());
    // This one hint is all that a restoring Cancel sends.
    EXPECT_EQ(views.Codes(), (std::vector<int>{int(ViewHint::PreviewsRestarted)}));
}

TEST_F(ProjectSettingsDocTest, CancelWithoutAChangeTouchesNothing) {
    // A restore would make extent 0 active, so an index that is still 1 shows that none took
    // place.
    doc->WorldForTest().fields.activeExtent = 1;
    doc->dialogs.projectSettings = [&](CTellurixDoc&, DeviceWorld& world, const std::string&, ProjectSettingsReports&) {
        world.fields.extents[1].x0 = 0.25f;   // an edit no page reported
        return false;
    };
    doc->OnProjectSettings();
    EXPECT_EQ(doc->WorldForTest().fields.activeExtent, 1);
    EXPECT_FLOAT_EQ(doc->WorldForTest().fields.extents[1].x0, 0.25f);
    EXPECT_TRUE(views.hints.empty());
    EXPECT_EQ(doc->UndoStepCount(), 1u) << "what the sheet left changed is an edit all the same";
}

TEST_F(ProjectSettingsDocTest, OkCommitsReportedValuesAndSendsHint11) {
    struct Case {
        bool firstChanged, thirdChanged, useWorldFolder;
        int32_t saveMemory;
        std::string pathFolder;
    } cases[] = {
        {true, true, false, 1, "/base/"},
        {true, true, true, 1, "/old/"},      // the world's folder in use: the text is not taken
        {false, false, false, 0, "/old/"},   // nothing reported: nothing taken
    };
    for (const Case& c : cases) {
        DeviceWorld& w = doc->WorldForTest();
        w.fields.saveMemory = 0;
        w.fields.useWorldFileFolder = true;
        w.fields.pathFolder = "/old/";
        views.hints.clear();
        // Read after the direct writes above and just before the sheet runs, because an edit
        // raises worldId by exactly one.
        const auto stamp = w.worldId;
        doc->dialogs.projectSettings = [&](CTellurixDoc&, DeviceWorld&, const std::string&, ProjectSettingsReports& pages) {
            // Save memory is taken from slot 0 and the folder choice from slot 2: the first row
            // ends with 1 although slot 2 says false, and with the folder flag off although slot 0
            // says true.
            pages[0] = {c.firstChanged, true, true, ""};
            pages[2] = {c.thirdChanged, false, c.useWorldFolder, "/base/"};
            return true;
        };
        doc->OnProjectSettings();
        EXPECT_EQ(w.fields.saveMemory, c.saveMemory);
        EXPECT_EQ(w.fields.useWorldFileFolder, c.thirdChanged ? c.useWorldFolder : true);
        EXPECT_EQ(w.fields.pathFolder, c.pathFolder);
        // An OK that changed nothing is no edit.
        const bool edited = c.firstChanged;
        EXPECT_EQ(w.worldId, stamp + (edited ? 1 : 0));
        EXPECT_EQ(doc->IsModified(), edited);
        if (!edited) continue;
        ASSERT_FALSE(views.hints.empty());
        EXPECT_EQ(views.Codes().front(), int(ViewHint::WorldSettingsChanged));
        // The next row checks IsModified too, so it has to start from a saved document.
        doc->MarkSaved();
    }
}
