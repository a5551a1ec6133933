// The 2D view over a built Perlin Noise heightfield: drawn bottom-up into the centre, its
// BMP read back by ImageMagick the same way up, and the text box for text packets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <cstdio>
#include <sstream>

#include "app/tests/AppTestSupport.h"
#include "core/packet/HField.h"
#include "core/packet/TextPacket.h"
#include "core/tests/FilledField.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "viewengine/display/ViewImageWriter.h"
#include "views/view2d/View2D.h"

using namespace Tellurix;

namespace {

// Hands back only what the command printed, so a command that fails shows up as text that does not
// match the expected one.
std::string View2DCommandOutput(const std::string& command) {
    std::string out;
    apptest::RunCommand(command, out);
    return out;
}

// A device whose build result is a text packet.
class View2DTextDevice : public Device {
public:
    View2DTextDevice() { SetIdentity("TV2T", &Create, &Destroy); }
    static Device* Create() { return new View2DTextDevice(); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "text"; }
    const char* GetTypeName() const override { return "text"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
    // Only result set 0 has a packet; another index gives an empty reference.
    PacketRef GetPreviewPacket(int resultSet) override { return resultSet == 0 ? result : PacketRef(); }
    // Set by the test, which can swap the packet to change what the device offers without
    // selecting another device.
    PacketRef result;
};

class View2DTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        widgettest::TestApplication();
        DocFixture::SetUp();
        // With the preview engine synchronous, the tests can look at the packet and the image
        // straight after the build, without waiting for it.
        doc->GetPreviewEngine()->asynchronous = false;
    }
    // Adds a noise device to the world, selects it and builds it. The resolution goes into the
    // active extent before the build, as it decides the size of the heightfield: 129 gives an
    // image 129 pixels wide.
    Device* BuildPerlin(int resolution) {
        Device* perlin = Make("BPRL");
        // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function that returns
        // void.
        EXPECT_TRUE(perlin);
        doc->AddDevice(&doc->WorldForTest(), perlin, IntPoint{0, 0});
        DeviceWorld& w = doc->WorldForTest();
        w.fields.extents[size_t(w.fields.activeExtent)].resolution = resolution;
        doc->SetSelectedDeviceForTest(perlin);
        doc->BuildWorld(perlin, true);
        return perlin;
    }
};

TEST_F(View2DTest, ShowsABuiltHeightfieldBottomUp) {
    Device* perlin = BuildPerlin(129);
    ASSERT_TRUE(View2DModel::PacketOfDevice(perlin));
    doc->SetDisplayMode(0);
    doc->SetColorRows(1, 0);   // a coloured table
    View2D view(*doc);
    view.resize(700, 600);
    view.show();
    // Lets the pending show and paint events run, so that the image and the zoom exist before they
    // are checked.
    QApplication::processEvents();
    const Bitmap* image = view.model.Image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 129);
    EXPECT_TRUE(view.model.upToDate);
    // The first image: its longer side 512 screen pixels.
    EXPECT_EQ(int(float(image->width) * view.model.zoom), 512);

    const QImage shot = view.viewport()->grab().toImage();
    const std::string screens = std::string(TX_BIN_DIR "/../screens/");
    std::filesystem::create_directories(screens);
    EXPECT_TRUE(shot.save(QString::fromStdString(screens + "View2D-perlin.png")));
    // Grey outside the picture, the picture's bottom-left screen pixel is image row 0, column 0.
    const View2DModel::PaintGeometry g = view.model.Paint();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(224, 224, 224));
    // Pixels are read as 32-bit values in rows without padding, bottom row first. The top-left
    // pixel is therefore at (height - 1) * width, here 128 * 129 = 16512.
    const auto* px = reinterpret_cast<const uint32_t*>(image->data);
    // y1 lies one past the bottom row, hence y1 - 1. The mask drops the alpha byte that QImage
    // returns; the image's own pixels are compared unmasked, so their top byte has to be zero.
    EXPECT_EQ(shot.pixel(g.x0, g.y1 - 1) & 0xFFFFFF, px[0]);
    EXPECT_EQ(shot.pixel(g.x0, g.y0) & 0xFFFFFF, px[size_t(image->height - 1) * size_t(image->width)]);
    EXPECT_FALSE(view.findChild<QPlainTextEdit*>("id34099")->isVisible());

    // The saved BMP, read by ImageMagick: its size, and the top-left pixel of the picture.
    const std::string bmp = scratch.path + "view.bmp";
    ASSERT_TRUE(WriteViewImageBMP(*image, bmp, 24));
    // ImageMagick's %z is the depth of one channel, so a 24-bit file reports 8.
    EXPECT_EQ(View2DCommandOutput("identify -format '%w %h %z' '" + bmp + "'"), "129 129 8");
    // The txt: output starts with a header line; tail keeps the line for the single cropped pixel.
    const std::string pixel = View2DCommandOutput("convert '" + bmp + "' -crop 1x1+0+0 txt:- | tail -n 1");
    const uint32_t topLeft = px[size_t(image->height - 1) * size_t(image->width)];
    // Room for '#', six hex digits and the terminating zero.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06X", topLeft & 0xFFFFFF);
    EXPECT_NE(pixel.find(hex), std::string::npos) << pixel << " " << hex;
}

// A 1025-pixel image is larger than the window, so the bars have a range. One page step and one
// single step together must move the model's offset and the bar's value alike to 11.
TEST_F(View2DTest, ScrollBarsFollowTheModel) {
    BuildPerlin(1025);
    View2D view(*doc);
    view.resize(400, 300);
    view.show();
    QApplication::processEvents();
    ASSERT_TRUE(view.model.Image());
    QScrollBar* h = view.horizontalScrollBar();
    // The range is counted in image pixels: with a viewport 400 wide the maximum would be 1025 -
    // 400 - 1 = 624.
    EXPECT_EQ(h->maximum(), 1025 - view.viewport()->width() - 1);
    h->triggerAction(QAbstractSlider::SliderPageStepAdd);
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view.model.offsetX, 11);
    EXPECT_EQ(h->value(), 11);
}

TEST_F(View2DTest, TextPacketsShowInTheTextBox) {
    // The device lives on the stack and is never added to the world; the document only gets a
    // pointer to it through the selection.
    View2DTextDevice device;
    TextPacketRef text = TextPacket::Create();
    text->SetText("Area: 4 km\nCells: 16");
    device.result = text;
    doc->SetSelectedDeviceForTest(&device);
    View2D view(*doc);
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    auto* box = view.findChild<QPlainTextEdit*>("id34099");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->toPlainText(), "Area: 4 km\nCells: 16");
    // Text and picture exclude each other: while the box is shown the model has no image.
    EXPECT_FALSE(view.model.Image());
    // A heightfield next: the box goes.
    device.result = coretest::FilledField(4, 4, 0.5f);
    HintObject selected{&device};
    // The selected device is still the same object and only its packet changed, so the view is
    // told by hand to look at it again.
    view.OnUpdate(nullptr, ViewHint::SelectionChanged, &selected);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(view.model.Image());
    // The document outlives this local device, so the selection must be cleared before the device
    // goes out of scope.
    doc->SetSelectedDeviceForTest(nullptr);
}

} // namespace
