// The project settings pages' models on the document's main world: the extents page's
// rectangle rules, resolution and texts, its extent list; the scale page's elevations, units
// and folder; and Cancel of the sheet restoring what they changed.
#include <gtest/gtest.h>

#include <cstring>

#include "app/doc/ProjectPages.h"
#include "app/tests/AppTestSupport.h"
#include "core/Units.h"

using namespace Tellurix;

namespace {

// Starts each test from one extent, Main, 4 by 2 world units at resolution 1024, with default
// settings. A world unit is 8 km here: 2000 m comes out as 0.25 and 4000 m as 0.5.
class ProjectPagesTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        DeviceWorld& w = doc->WorldForTest();
        w.fields.extents.clear();
        w.AddExtent(RenderExtent("Main", 0, 0, 4, 2, 1024));
        w.fields.activeExtent = 0;
        w.fields.settings = WorldSettings{};
    }
    RenderExtent& Active() { return doc->WorldForTest().GetActiveExtent(); }
    std::vector<uint8_t> PagesRampBytes() {
        auto ramps = doc->GetColorRamps();
        const size_t size = size_t(ramps->Rows()) * ColorRampSet::kColumns * 4;
        return std::vector<uint8_t>(ramps->image.data, ramps->image.data + size);
    }
};

} // namespace

TEST_F(ProjectPagesTest, ExtentTextsAndResolution) {
    WorldExtentsPage page(*doc, doc->WorldForTest(), false);
    // The width takes the full resolution and the height follows the 4 by 2 shape, so 1024 gives
    // 512 rows. The detail is 32,000 m over 1024 pixels, or 31.25 m.
    EXPECT_EQ(page.ResolutionText(), "1024 x 512");
    EXPECT_EQ(page.DetailText(), "31.250 m/pixel");
    EXPECT_EQ(page.HeightfieldText(), "2 MB");   // 2,609,152 bytes
    EXPECT_FALSE(page.Custom());
    // The slider position is the power of two: 10 stands for 1024, 9 for 512 and 11 for 2048, each
    // with one more once the plus one is set.
    EXPECT_EQ(page.SliderPosition(), 10);
    EXPECT_FALSE(page.Changed());

    page.SetSliderPosition(9);
    page.SetPlusOne(true);
    EXPECT_EQ(page.Resolution(), 513);
    page.SetSliderPosition(11);
    EXPECT_EQ(page.Resolution(), 2049);   // the slider keeps the plus one
    EXPECT_TRUE(page.Changed());

    // The slider can show a power of two, or one more than it, within its range. 1000 is neither,
    // and 16 is a power of two but too small, while 32 and 513 fit.
    struct Case { int resolution; bool custom; } cases[] = {{1000, true}, {16, true}, {513, false}, {32, false}};
    for (const Case& c : cases) {
        Active().resolution = c.resolution;
        page.Reload();
        EXPECT_EQ(page.Custom(), c.custom) << c.resolution;
    }
    page.SetCustom(true);
    // A number outside the range is refused with the range, as a text that is no integer is;
    // the resolution stays as it was.
    const std::string range = "Tellurix|Please enter a resolution between 8 and 16385.";
    const std::string notInteger = "Tellurix|Please enter an integer.";
    // The rows depend on their order: a refused text expects the resolution of the last accepted
    // row, such as 777 after 100000 and 3. The number must fill the whole text, so 512abc is no
    // integer, while -5 is one and fails on the range.
    struct Typed { const char* text; int resolution; const char* box; } typed[] = {
        {"777", 777, nullptr},           {"100000", 777, "range"}, {"3", 777, "range"},   {"8", 8, nullptr},
        {"16385", 16385, nullptr},       {"16386", 16385, "range"}, {"abc", 16385, "int"}, {"512abc", 16385, "int"},
        {"-5", 16385, "range"}};
    for (const Typed& t : typed) {
        ui.boxTexts.clear();
        page.SetCustomText(t.text);
        EXPECT_EQ(page.Resolution(), t.resolution) << t.text;
        const std::vector<std::string> expected =
            !t.box ? std::vector<std::string>{} : std::vector<std::string>{std::string(t.box) == "range" ? range : notInteger};
        EXPECT_EQ(ui.boxTexts, expected) << t.text;
    }
    ui.boxTexts.clear();
    EXPECT_EQ(WorldExtentsPage::kMaximumCustom, 16385);

    // A small extent: the heightfield in kilobytes.
    Active().resolution = 64;
    page.Reload();
    // 64 by 32 samples at four bytes are 8,192 bytes; with a fixed 512,000 that makes 520,192,
    // exactly 508 kB. The same sum gives the 2,609,152 bytes of the 1024 by 512 extent.
    EXPECT_EQ(page.HeightfieldText(), "508 kB");
}

TEST_F(ProjectPagesTest, RectangleRulesWithAndWithoutNonSquare) {
    using E = WorldExtentsPage;
    // Each row edits one field of the rectangle 0, 0, 4, 2. When it must be square, a width of 3
    // sets the height to 3 too; x0 = 1 keeps the height of 2 and moves x1 to 3; y1 = 5 keeps the
    // width of 4 and moves y0 to 1. A typed width stops at 0.0125, but an x1 below x0 ends only
    // 0.000125 above it.
    struct Case {
        const char* what;
        bool nonSquare;
        E::Edit edit;
        const char* text;
        float x0, y0, x1, y1;
    } cases[] = {
        {"square width", false, E::Width, "3", 0, 0, 3, 3},
        {"free width", true, E::Width, "3", 0, 0, 3, 2},
        {"tiny width", true, E::Width, "0.001", 0, 0, 0.0125f, 2},
        {"x1 below x0", true, E::X1, "-1", 0, 0, 0.000125f, 2},
        {"square x0", false, E::X0, "1", 1, 0, 3, 2},
        {"square y1", false, E::Y1, "5", 0, 1, 4, 5},
        {"metres", true, E::Height, "4000m", 0, 0, 4, 0.5f},
    };
    for (const Case& c : cases) {
        // Rectangle and rule are set before the page is made, so no row sees the edit of the row
        // before.
        Active() = RenderExtent("Main", 0, 0, 4, 2, 1024);
        doc->WorldForTest().fields.settings.allowNonSquare = c.nonSquare;
        WorldExtentsPage page(*doc, doc->WorldForTest(), false);
        views.hints.clear();
        page.SetEditText(c.edit, c.text);
        EXPECT_FLOAT_EQ(Active().x0, c.x0) << c.what;
        EXPECT_FLOAT_EQ(Active().y0, c.y0) << c.what;
        EXPECT_FLOAT_EQ(Active().x1, c.x1) << c.what;
        EXPECT_FLOAT_EQ(Active().y1, c.y1) << c.what;
        EXPECT_TRUE(page.Changed());
        EXPECT_EQ(views.Codes().front(), int(ViewHint::WorldSettingsChanged)) << c.what;
    }
    // Texts that are no distance change nothing and are told.
    for (const char* text : {"5 makes", "abc", "1,5", "2 kmm"}) {
        Active() = RenderExtent("Main", 0, 0, 4, 2, 1024);
        WorldExtentsPage page(*doc, doc->WorldForTest(), false);
        ui.boxTexts.clear();
        page.SetEditText(E::X0, text);
        EXPECT_FLOAT_EQ(Active().x0, 0.0f) << text;
        EXPECT_FLOAT_EQ(Active().x1, 4.0f) << text;
        EXPECT_FALSE(page.Changed()) << text;
        EXPECT_EQ(ui.boxTexts, (std::vector<std::string>{std::string("Tellurix|") + Units::kDistanceRefused})) << text;
    }
    // A locked extent keeps its coordinates.
    Active() = RenderExtent("Main", 0, 0, 4, 2, 1024);
    WorldExtentsPage page(*doc, doc->WorldForTest(), false);
    page.ToggleLock(0);
    EXPECT_TRUE(page.Locked());
    page.SetEditText(WorldExtentsPage::Width, "1");
    EXPECT_FLOAT_EQ(Active().x1, 4.0f);
}

TEST_F(ProjectPagesTest, ExtentListNewDeleteAndRename) {
    Active().tiledData.tilesX = 6;
    WorldExtentsPage page(*doc, doc->WorldForTest(), false);
    EXPECT_EQ(page.NewExtentName(), "New Viewport 2");
    page.AddExtent("North");
    page.AddExtent("South");
    ASSERT_EQ(doc->WorldForTest().ExtentCount(), 3);
    EXPECT_EQ(page.ActiveIndex(), 2);
    EXPECT_EQ(doc->WorldForTest().fields.extents[2].tiledData.tilesX, 6);   // copied, not the defaults
    EXPECT_EQ(page.Names(), (std::vector<std::string>{"Main", "North", "South"}));

    // A name keeps at most 31 characters; the rest is cut without a message box.
    page.RenameActive(std::string(40, 'x'));
    EXPECT_EQ(page.Names()[2], std::string(31, 'x'));

    // Deleting the active extent at the end makes the one before it active. Extent 0 is refused
    // even though another extent remains.
    EXPECT_TRUE(page.DeleteExtent(2));
    EXPECT_EQ(page.ActiveIndex(), 1);
    EXPECT_FALSE(page.DeleteExtent(0));
    EXPECT_EQ(ui.boxTexts, (std::vector<std::string>{std::string(WorldExtentsPage::kDeleteRefusedTitle) + "|" +
                                                     WorldExtentsPage::kDeleteRefused}));
    EXPECT_EQ(doc->WorldForTest().ExtentCount(), 2);
    // A positive step goes towards the front of the list, from 1 to 0. At 0 it stays there and
    // does not wrap round to the end.
    page.Step(1);
    EXPECT_EQ(page.ActiveIndex(), 0);
    page.Step(1);
    EXPECT_EQ(page.ActiveIndex(), 0);
}

TEST_F(ProjectPagesTest, TilesPageTextsAndCounts) {
    WorldTilesPage page(*doc, doc->WorldForTest());
    page.SetCountPosition(4);
    page.SetResolutionPosition(9);
    // 512 comes from slider position 9, and the 4 by 2 extent halves it for the rows. Four tiles
    // each way make 2048 by 1024 cells, 8 MB at four bytes each, and 32,000 m over 2048 pixels are
    // 15.625 m.
    EXPECT_EQ(page.TileCellsText(), "512 x 256");
    EXPECT_EQ(page.FinalText(), "2048 x 1024, 8MB");
    EXPECT_EQ(page.DetailText(), "15.625 meters/pixel");
    EXPECT_EQ(page.CountText(), "4 x 4");
    EXPECT_EQ(page.Data().selection.CountX(), 4);

    // The blend is not linear in the slider position: 3 of 5 gives 25%, not 60%.
    struct Blend { int position; const char* text; } blends[] = {{5, "100%"}, {0, "0%"}, {3, "25%"}};
    for (const Blend& b : blends) {
        page.SetBlendPosition(b.position);
        EXPECT_EQ(page.BlendText(), b.text) << b.position;
    }

    page.SetCustomCount(true);
    // One typed number sets both directions and resizes the selection grid with them. The refused
    // rows expect the 7 of the first row, so the order of the rows matters.
    struct Typed { const char* text; int count; } counts[] = {{"7", 7}, {"0", 7}, {"200000", 7}, {"x", 7}, {"4096", 4096}};
    for (const Typed& t : counts) {
        page.SetCustomCountText(t.text);
        EXPECT_EQ(page.Data().tilesX, t.count) << t.text;
        EXPECT_EQ(page.Data().tilesY, t.count) << t.text;
        EXPECT_EQ(page.Data().selection.CountX(), t.count) << t.text;
    }
    // Out of range or no integer: refused and told, with the range.
    EXPECT_EQ(ui.boxTexts, (std::vector<std::string>{"Tellurix|Please enter a tile count between 1 and 4096.",
                                                     "Tellurix|Please enter a tile count between 1 and 4096.",
                                                     "Tellurix|Please enter an integer."}));
    ui.boxTexts.clear();
    // Unlike the custom count, the custom resolution warns as soon as it is switched on.
    page.SetCustomResolution(true);
    EXPECT_EQ(ui.boxTexts, (std::vector<std::string>{std::string(WorldTilesPage::kResolutionWarningTitle) + "|" +
                                                     WorldTilesPage::kResolutionWarning}));
    ui.boxTexts.clear();
    page.SetCustomResolutionText("1000");
    EXPECT_EQ(page.Data().tileResolution, 1000);
    page.SetCustomResolutionText("100000");
    page.SetCustomResolutionText("3");
    EXPECT_EQ(page.Data().tileResolution, 1000);
    EXPECT_EQ(ui.boxTexts, (std::vector<std::string>(2, "Tellurix|Please enter a tile resolution between 8 and 16385.")));
    EXPECT_TRUE(page.Changed());
}

TEST_F(ProjectPagesTest, TilesPageNamingAndSelection) {
    WorldTilesPage page(*doc, doc->WorldForTest());
    page.SetCountPosition(4);
    EXPECT_EQ(page.ExampleName(), "file_x03_y03.bmp");
    page.SetOption(TiledCommonData::kOptionZeroPad, false);
    EXPECT_EQ(page.ExampleName(), "file_x3_y3.bmp");
    EXPECT_EQ(page.ExampleName("_%r_%e_%q%"), "file_256_0_%.bmp");
    page.SetNamingText("a/b.c");
    EXPECT_STREQ(page.Data().namingPattern, "abc");
    page.SetNamingText(std::string(40, 'n'));
    EXPECT_EQ(std::strlen(page.Data().namingPattern), 31u);

    // All tiles: no corners, the corner edits ignored.
    EXPECT_TRUE(page.AllTiles());
    EXPECT_EQ(page.LowerLeftText(), "(all)");
    EXPECT_EQ(page.UpperRightText(), "(all)");
    page.SetLowerLeftText("1,1");
    EXPECT_EQ(page.Data().selection.CountSelected(), 0);

    page.SetAllTiles(false);
    // The flag picks the direction: false is x, true is y.
    page.SetFirstNumberText(false, "10");
    page.SetFirstNumberText(true, "nope");   // ignored
    EXPECT_EQ(page.Data().startNumberX, 10);
    EXPECT_EQ(page.Data().startNumberY, 0);
    EXPECT_EQ(page.LowerLeftText(), "10, 0");   // nothing selected: the whole grid
    // The corners are given in tile numbers that start at the first number, so four columns from
    // 10 end at 13. A lower left of 11,2 then leaves columns 11 to 13 and rows 2 to 3.
    EXPECT_EQ(page.UpperRightText(), "13, 3");
    page.SetLowerLeftText("11,2");
    EXPECT_EQ(page.Data().selection.CountSelected(), 3 * 2);   // up to the grid's upper right
    EXPECT_EQ(page.LowerLeftText(), "11, 2");
    page.SetUpperRightText("12,2");
    EXPECT_EQ(page.Data().selection.CountSelected(), 2);
    EXPECT_EQ(page.UpperRightText(), "12, 2");
    page.SetUpperRightText("1 2");   // not two numbers: unchanged
    EXPECT_EQ(page.Data().selection.CountSelected(), 2);
}

TEST_F(ProjectPagesTest, ScalePageElevationsUnitsAndFolder) {
    WorldScalePage page(*doc, doc->WorldForTest(), "/worlds/");
    EXPECT_EQ(page.MaximumText(), "1.000000");   // world units: six decimals
    EXPECT_EQ(page.BaseText(), "0.000000");
    // The slider has 75 steps to a world unit, with fractions cut off: 1.0 is at 75, 0.25 at 18
    // (from 18.75), and position 150 gives 2.0.
    EXPECT_EQ(page.SliderPosition(), 75);

    page.SetUnit(1);
    page.SetMaximumText("2000");   // metres in a kilometre world
    EXPECT_FLOAT_EQ(doc->WorldForTest().fields.settings.elevationRange, 0.25f);
    EXPECT_EQ(page.MaximumText(), "2000 m");
    EXPECT_EQ(page.SliderPosition(), 18);
    page.SetMaximumText("1.5k");
    EXPECT_FLOAT_EQ(doc->WorldForTest().fields.settings.elevationRange, 0.1875f);
    page.SetMaximumText("1.5 kilometres");   // refused: the span stays
    EXPECT_FLOAT_EQ(doc->WorldForTest().fields.settings.elevationRange, 0.1875f);
    page.SetMaximumText("-900k");   // clamped to -50 world units: the span keeps its minimum
    EXPECT_FLOAT_EQ(doc->WorldForTest().fields.settings.elevationRange, WorldScalePage::kMinimumSpan);

    page.SetUnit(0);
    page.SetSliderPosition(150);
    EXPECT_FLOAT_EQ(doc->WorldForTest().fields.settings.elevationRange, 2.0f);
    page.SetMaximumText("1");
    // elevationRange is the span above the base, not the maximum, so raising the base to 0.1 under
    // a maximum of 1 leaves 0.9.
    page.SetBaseText("0.1");   // the maximum stays at 1
    EXPECT_FLOAT_EQ(doc->WorldForTest().fields.settings.elevationRange, 0.9f);
    EXPECT_FLOAT_EQ(doc->WorldForTest().fields.settings.elevationBase, 0.1f);

    // While the world file's folder is in use, its path is shown in brackets and cannot be edited.
    // Choosing a folder ends that and adds the closing slash.
    EXPECT_EQ(page.FolderEditText(), "(/worlds/)");
    EXPECT_FALSE(page.FolderEditEnabled());
    page.ChooseFolder("/data/textures");
    EXPECT_FALSE(page.UseWorldFileFolder());
    EXPECT_EQ(page.FolderText(), "/data/textures/");
    EXPECT_EQ(page.FolderEditText(), "/data/textures/");
    EXPECT_TRUE(page.Changed());
}

TEST_F(ProjectPagesTest, CancelRestoresScaleAndItsColourRamps) {
    // Over a raised base the ramps depend on the span too.
    doc->WorldForTest().fields.settings.elevationBase = 0.25f;
    // The ramps are built after the base is raised, so the bytes kept for comparison belong to the
    // state that Cancel has to bring back.
    doc->BuildColorRamps();
    const std::vector<uint8_t> before = PagesRampBytes();
    using Edit = std::function<void(WorldScalePage&)>;
    const Edit edits[] = {
        [](WorldScalePage& p) { p.SetSliderPosition(140); },
        [](WorldScalePage& p) { p.SetMaximumText("3"); },
        [](WorldScalePage& p) { p.SetBaseText("-0.5"); },
    };
    for (const Edit& edit : edits) {
        bool rampsMoved = false;
        // Takes the place of the sheet and runs inside OnProjectSettings on the document's live
        // world, so the edits take effect at once; returning false means Cancel.
        doc->dialogs.projectSettings = [&](CTellurixDoc& d, DeviceWorld& world, const std::string& folder,
                                           ProjectSettingsReports& pages) {
            WorldScalePage page(d, world, folder);
            edit(page);
            rampsMoved = PagesRampBytes() != before;
            // The report is made after the edit and while the page still exists. Without a
            // reported change, Cancel would restore nothing.
            pages[2] = ProjectSettingsReport::Of(page);
            return false;
        };
        doc->OnProjectSettings();
        // Shows that the callback ran and the edit reached the ramps; without this the comparison
        // at the end would also pass on bytes that never changed.
        EXPECT_TRUE(rampsMoved);
        EXPECT_FLOAT_EQ(doc->WorldForTest().fields.settings.elevationRange, 1.0f);
        EXPECT_FLOAT_EQ(doc->WorldForTest().fields.settings.elevationBase, 0.25f);
        EXPECT_TRUE(PagesRampBytes() == before);
    }
}

TEST_F(ProjectPagesTest, OkAppliesSaveMemoryAndTheFolder) {
    doc->dialogs.projectSettings = [&](CTellurixDoc& d, DeviceWorld& world, const std::string& folder,
                                           ProjectSettingsReports& pages) {
        WorldExtentsPage extents(d, world, world.fields.saveMemory != 0);
        // Save memory and the folder travel in separate reports, slots 0 and 2, and are committed
        // once the sheet returns true.
        extents.SetSaveMemory(true);
        WorldScalePage scale(d, world, folder);
        scale.ChooseFolder("/data");
        pages[0] = ProjectSettingsReport::Of(extents);
        pages[2] = ProjectSettingsReport::Of(scale);
        return true;
    };
    doc->OnProjectSettings();
    EXPECT_EQ(doc->WorldForTest().fields.saveMemory, 1);
    EXPECT_FALSE(doc->WorldForTest().fields.useWorldFileFolder);
    EXPECT_EQ(doc->WorldForTest().fields.pathFolder, "/data/");
}
