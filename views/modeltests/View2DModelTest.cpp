// The 2D view's model: packets by type, the kept on-screen size, zoom, scrolling, paint
// rectangle, mouse rules and which hints convert.
#include <gtest/gtest.h>

#include "app/tests/AppTestSupport.h"
#include "core/packet/HField.h"
#include "core/packet/TextPacket.h"
#include "core/tests/FilledField.h"
#include "views/model/View2DModel.h"

using namespace Tellurix;

namespace {

// A device whose results are whatever the test puts in `results`, so no real build is needed;
// loading and saving report failure.
class View2DTestDevice : public Device {
public:
    // Create and Destroy pair new with delete. The devices in these tests are a fixture member and
    // a local variable, so Destroy must never be handed one of those.
    View2DTestDevice() { SetIdentity("TV2D", &Create, &Destroy); }
    static Device* Create() { return new View2DTestDevice(); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "2D view test"; }
    const char* GetTypeName() const override { return "2D view test"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
    // Result set 0 is the build result; every other number maps to the one preview slot, so the
    // index stays inside the array.
    PacketRef GetPreviewPacket(int resultSet) override { return results[resultSet == 0 ? 0 : 1]; }
    PacketRef results[2];
};

class View2DModelTest : public apptest::DocFixture {
protected:
    // There is no window here, so the created and visible flags are set by hand. The repaint
    // callback goes in last, which keeps anything set-up itself triggers out of `repaints`.
    void SetUp() override {
        DocFixture::SetUp();
        model = std::make_unique<View2DModel>(*doc);
        model->created = true;
        model->visible = true;
        model->SetClientSize(600, 400);
        model->repaint = [this](bool now) { repaints.push_back(now); };
    }
    // The model is built on the document, so it goes first. The document then lets go of the
    // device, which as a fixture member would otherwise keep its packets until after the base
    // class has torn down.
    void TearDown() override {
        model.reset();
        doc->SetSelectedDeviceForTest(nullptr);
        device.results[0] = device.results[1] = nullptr;   // while the packet core is there
        DocFixture::TearDown();
    }
    // The longer side in screen pixels, each side cut to a whole number: 1024 x 256 at zoom 0.5
    // gives 512 and 128, so 512.
    int ShownSize() const {
        return std::max(int(float(model->imageWidth) * model->zoom), int(float(model->imageHeight) * model->zoom));
    }
    std::unique_ptr<View2DModel> model;
    std::vector<bool> repaints;
    View2DTestDevice device;
};

// The zoom follows the image so that the longer side stays at 512: 1024 gives 0.5, 128 needs 4,
// 2048 needs 0.25.
TEST_F(View2DModelTest, TheOnScreenSizeIsKeptAcrossPackets) {
    ASSERT_TRUE(model->SetPacket(coretest::FilledField(1024, 256, 0.5f)));
    EXPECT_FLOAT_EQ(model->zoom, 0.5f);
    EXPECT_EQ(ShownSize(), 512);
    ASSERT_TRUE(model->SetPacket(coretest::FilledField(64, 128, 0.5f)));
    EXPECT_EQ(model->imageWidth, 64);
    EXPECT_EQ(ShownSize(), 512);
    // Cleared (world replaced): the size stays for the next image.
    model->OnUpdate(ViewHint::WorldLoaded, nullptr);
    EXPECT_FALSE(model->Image());
    // The dimensions outlive the image: together with the zoom they still say 512, which the next
    // packet is fitted to.
    EXPECT_EQ(model->imageHeight, 128);
    ASSERT_TRUE(model->SetPacket(coretest::FilledField(2048, 2048, 0.5f)));
    EXPECT_EQ(ShownSize(), 512);
}

TEST_F(View2DModelTest, ZoomIsClampedAndSnapsToOne) {
    ASSERT_TRUE(model->SetPacket(coretest::FilledField(100, 100, 0.5f)));
    model->zoom = 1.0f;
    // From 1, a single step has to jump right over the 0.9 .. 1.1 band. If it landed inside, the
    // snap would put the zoom back to 1 each time and neither limit could be reached.
    for (int i = 0; i < 40; ++i) model->Wheel(-1200);
    EXPECT_FLOAT_EQ(model->zoom, View2DModel::kMinZoom);
    for (int i = 0; i < 400; ++i) model->Wheel(1200);
    EXPECT_FLOAT_EQ(model->zoom, View2DModel::kMaxZoom);

    // Wheel and right drag each reach a zoom inside 0.9 .. 1.1: it becomes 1.
    model->zoom = 0.85f;
    model->Wheel(120);   // 0.85 × 1.12 = 0.952
    EXPECT_EQ(model->zoom, 1.0f);
    model->zoom = 1.2f;
    model->RightPress(10, 10);
    model->MouseMove(10, 12);   // 1.2 - 2 × 1.2 × 0.05 = 1.08
    EXPECT_EQ(model->zoom, 1.0f);
    EXPECT_FALSE(model->RightRelease());   // a drag only zooms
    // Zero and negative input must still come out as a usable positive zoom; only the lower bound
    // is checked here.
    for (float z : {0.0f, -3.0f, 1e9f, 0.9999f}) EXPECT_GE(View2DModel::SnapZoom(z), 0.01f) << z;
}

// RightRelease returns true only if the mouse did not move since the press. One pixel is enough to
// make it a drag, and either way the zooming state has ended afterwards.
TEST_F(View2DModelTest, RightClickWithoutMovementSwitchesBack) {
    model->RightPress(5, 5);
    EXPECT_TRUE(model->RightRelease());
    model->RightPress(5, 5);
    model->MouseMove(5, 5 + 1);
    EXPECT_FALSE(model->RightRelease());
    EXPECT_FALSE(model->zooming);
}

TEST_F(View2DModelTest, ScrollRangesCoverTheUnzoomedImage) {
    for (float zoom : {0.25f, 1.0f, 4.0f}) {
        model->zoom = zoom;
        ASSERT_TRUE(model->SetPacket(coretest::FilledField(1024, 1024, 0.5f)));
        model->SetClientSize(600, 600);
        // 1024 - 600 - 1 = 423, whatever the zoom: the range counts image pixels, not screen
        // pixels.
        EXPECT_EQ(model->maxX, 423) << zoom;
        EXPECT_EQ(model->maxY, 423) << zoom;
        model->OnScroll(false, View2DModel::Scroll::PageForward);
        model->OnScroll(false, View2DModel::Scroll::LineForward);
        // A page is 10 and a line is 1, counted from offset 0: 10 + 1 = 11. The first argument
        // picks the axis, false for horizontal.
        EXPECT_EQ(model->offsetX, 11);
        // Thumb carries an absolute position. It goes straight to the limit, so the line step
        // after it must not move further, and a page back gives 423 - 10 = 413.
        model->OnScroll(true, View2DModel::Scroll::Thumb, 423);
        model->OnScroll(true, View2DModel::Scroll::LineForward);
        EXPECT_EQ(model->offsetY, 423);
        model->OnScroll(true, View2DModel::Scroll::PageBack);
        EXPECT_EQ(model->offsetY, 413);
        model->SetClientSize(600, 600);   // a new size resets the offsets
        EXPECT_EQ(model->offsetX, 0);
    }
}

TEST_F(View2DModelTest, PaintCentresAndClampsPanning) {
    ASSERT_TRUE(model->SetPacket(coretest::FilledField(512, 512, 0.5f)));   // zoom 1 on the first image
    model->SetClientSize(600, 400);
    auto g = model->Paint();
    // The width fits and is centred: (600 - 512) / 2 = 44, and 44 + 512 = 556. The height does not
    // fit, so the whole 400 is filled from 400 source rows.
    EXPECT_EQ(g.x0, 44);
    EXPECT_EQ(g.x1, 556);
    EXPECT_EQ(g.y0, 0);
    EXPECT_EQ(g.y1, 400);
    EXPECT_EQ(g.overflow, 1);
    EXPECT_EQ(g.srcWidth, 512);
    EXPECT_EQ(g.srcHeight, 400);
    // Panning down by far more than the image: clamped at paint to 512 - 400.
    model->LeftPress(0, 0);
    model->MouseMove(-30, 1000);
    EXPECT_EQ(model->offsetX, 30);
    model->LeftRelease();
    g = model->Paint();
    // offsetX is still 30, but the full width is visible, so there is nothing to pan and the
    // source starts at column 0.
    EXPECT_EQ(g.srcX, 0);
    EXPECT_EQ(g.srcY, 112);
}

TEST_F(View2DModelTest, PacketTypesAndTheMaskPreference) {
    HFieldRef mask = coretest::FilledField(4, 4, 0.5f);
    mask->displayHint = 1;
    doc->SetDisplayMode(1);   // shaded relief: 174 on a flat field
    doc->SetMaskDisplay(1);
    ASSERT_TRUE(model->SetPacket(mask));
    // 0.5 × 255 is cut to 127, and the factor 0x010101 repeats it in the three colour bytes. The
    // mask is drawn as plain grey although shaded relief is on.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(model->Image()->data)[0], 127u * 0x010101u);
    doc->SetMaskDisplay(0);
    // The same packet is set again because the preference is read during conversion; with it off,
    // the mask is shaded like any other field.
    ASSERT_TRUE(model->SetPacket(mask));
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(model->Image()->data)[0], 174u * 0x010101u);

    TextPacketRef text = TextPacket::Create();
    ASSERT_TRUE(text);
    text->SetText("line 1\nline 2");
    // False means that no image was made, not that the packet was refused: its text is taken over
    // and the old image dropped.
    EXPECT_FALSE(model->SetPacket(text));
    EXPECT_TRUE(model->textMode);
    EXPECT_EQ(model->text, "line 1\nline 2");
    EXPECT_FALSE(model->Image());
    ASSERT_TRUE(model->SetPacket(mask));
    EXPECT_FALSE(model->textMode);
}

// While hidden, the three hints only leave the view out of date. OnShow then makes up for all of
// them with a single conversion, and falls back to the preview because result set 0 is empty.
TEST_F(View2DModelTest, HiddenViewsConvertNothingUntilShown) {
    device.results[1] = coretest::FilledField(8, 8, 0.5f);   // only a preview result
    doc->SetSelectedDeviceForTest(&device);
    model->visible = false;
    HintObject selected{&device};
    model->OnUpdate(ViewHint::SelectionChanged, &selected);
    model->OnUpdate(ViewHint::BuildDone, nullptr);
    model->OnUpdate(ViewHint::ColorTableChanged, nullptr);
    EXPECT_EQ(model->conversions, 0);
    EXPECT_FALSE(model->upToDate);
    model->OnShow();
    EXPECT_EQ(model->conversions, 1);
    EXPECT_TRUE(model->upToDate);
    ASSERT_TRUE(model->Image());
    EXPECT_EQ(model->Image()->width, 8);
}

TEST_F(View2DModelTest, LightAndColourHintsRedrawTheSamePacket) {
    device.results[0] = coretest::FilledField(8, 8, 0.5f);
    device.results[1] = coretest::FilledField(2, 2, 0.5f);   // the build result comes first
    doc->SetSelectedDeviceForTest(&device);
    model->OnUpdate(ViewHint::BuildDone, nullptr);
    ASSERT_TRUE(model->Image());
    EXPECT_EQ(model->Image()->width, 8);
    EXPECT_EQ(repaints, std::vector<bool>{true});
    const uint64_t firstImage = model->ImageGeneration();
    doc->SetDisplayMode(1);
    model->OnUpdate(ViewHint::LightChanged, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(model->Image()->data)[0], 174u * 0x010101u);
    // A new image of the same size, maybe at the old one's address, is still a new image.
    EXPECT_NE(model->ImageGeneration(), firstImage);
    // Cleared by hand to show that a colour hint redraws the packet already held without declaring
    // the view current, since it has not fetched a newer one.
    model->upToDate = false;
    model->OnUpdate(ViewHint::ColorTableChanged, nullptr);
    EXPECT_FALSE(model->upToDate);   // left as it was
    EXPECT_EQ(model->conversions, 3);
    EXPECT_EQ(repaints, (std::vector<bool>{true, false, false}));
    // An edit of the graph alone converts nothing, so the count stays at the three from build,
    // light and colours.
    model->OnUpdate(ViewHint::GraphEdited, nullptr);
    EXPECT_EQ(model->conversions, 3);
}

} // namespace

namespace {

// Answers the save dialog with a queued path (Cancel when none is left).
class View2DSaveUI : public ScriptedUI {
public:
    // The request is recorded before the answer is chosen, so cancelled dialogs are in `asked`
    // too. On Cancel `chosen` is left untouched.
    bool ChooseSaveFile(const char* ext, const char* name, const char* filter, bool overwrite,
                        std::string& chosen) override {
        asked.push_back(std::string(ext) + "|" + name + "|" + filter + "|" + (overwrite ? "1" : "0"));
        if (paths.empty()) return false;
        chosen = paths.front();
        paths.pop_front();
        return true;
    }
    std::deque<std::string> paths;
    std::vector<std::string> asked;
};

TEST_F(View2DModelTest, SavingTheViewAsABitmap) {
    View2DSaveUI save;
    SetUIServices(&save);
    // Without an image the message box comes up and the file dialog is never opened.
    EXPECT_FALSE(model->SaveViewAsBitmap());
    EXPECT_EQ(save.boxTexts, std::vector<std::string>{"Error in view export|You must build the world before exporting any images."});
    EXPECT_TRUE(save.asked.empty());

    ASSERT_TRUE(model->SetPacket(coretest::FilledField(3, 1, 1.0f)));
    EXPECT_FALSE(model->SaveViewAsBitmap());   // cancelled
    // The filter itself ends in two bars; the third is the separator put before the overwrite
    // flag.
    EXPECT_EQ(save.asked.back(), ".bmp|Terrain View.bmp|Windows Bitmap(*.bmp)|*.bmp|||1");

    const std::string good = scratch.path + "view.bmp";
    const std::string bad = scratch.path + "view.bmp/below.bmp";   // below a regular file
    save.paths = {good, bad};
    EXPECT_TRUE(model->SaveViewAsBitmap());
    // 54 bytes of headers, then 12 for the single row of three pixels, as bitmap rows fill whole
    // groups of four bytes.
    EXPECT_EQ(apptest::ReadBytes(good).size(), 54u + 12u);
    EXPECT_FALSE(model->SaveViewAsBitmap());
    // One box from the missing image and one from the failed write; cancelling added none.
    ASSERT_EQ(save.boxTexts.size(), 2u);
    // rfind from position 0 is a prefix test, so the message may go on after the path.
    EXPECT_EQ(save.boxTexts[1].rfind("Error in view export|Could not save the view image to " + bad, 0), 0u);
    // `save` is a local, so the fixture's own UI is put back before it goes out of scope.
    SetUIServices(&ui);
}

} // namespace

TEST_F(View2DModelTest, AfterAnUndoTheSelectionIsShownOrTheTextSaysNoneIsSelected) {
    device.results[0] = coretest::FilledField(32, 32, 0.5f);
    doc->SetSelectedDeviceForTest(&device);
    model->OnUpdate(ViewHint::BuildDone, nullptr);
    ASSERT_TRUE(model->Image());

    // The undone device was the one shown; nothing is selected after the undo.
    doc->SetSelectedDeviceForTest(nullptr);
    model->OnUpdate(ViewHint::UndoApplied, nullptr);
    EXPECT_FALSE(model->Image());
    EXPECT_STREQ(model->StatusText(), View2DModel::kNoDeviceText);

    // A selected device without a packet is not built: the text names the build button's colour.
    View2DTestDevice unbuilt;
    doc->SetSelectedDeviceForTest(&unbuilt);
    model->OnUpdate(ViewHint::UndoApplied, nullptr);
    EXPECT_FALSE(model->Image());
    EXPECT_NE(std::string(model->StatusText()).find("build (orange) button"), std::string::npos);
    // Selecting the built device again brings its image back, and the document no longer points at
    // the local `unbuilt` when the test ends.
    doc->SetSelectedDeviceForTest(&device);
    model->OnUpdate(ViewHint::UndoApplied, nullptr);
    EXPECT_TRUE(model->Image());
    EXPECT_EQ(repaints.back(), true);
}
