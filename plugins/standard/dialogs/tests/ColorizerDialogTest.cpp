// The Colorizer's dialog run through the device's EditParameters, driven by control ids: its
// opening, the method's enabling, the key operations, the HSL picker, the location edit, the
// colour table and image rows with their change reports, and what Cancel leaves behind.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "core/image/Bitmap.h"
#include "core/packet/BMPacket.h"
#include "core/tests/ScratchFolder.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "plugins/standard/devices/BitmapOutput.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/dialogs/ColorizerDialog.h"
#include "plugins/standard/dialogs/CorvexDialogs.h"
#include "plugins/standard/dialogs/GradientEditor.h"
#include "plugins/standard/filters/Colorizer.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace Tellurix;
using namespace NoiseTest;

namespace {

namespace fs = std::filesystem;
using Color = rgb96_data_element;

// Compares channel by channel, so a failure shows which one is off. The default tolerance suits
// colours kept as floats; colours that went through an 8-bit file need a wider one.
void ExpectColor(const Color& c, float r, float g, float b, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(c.r, r, tol) << what;
    EXPECT_NEAR(c.g, g, tol) << what;
    EXPECT_NEAR(c.b, b, tol) << what;
}

// Colour table rows: row r, pixel i is (10 r + i, 100 + i, 200 - r) out of 255.
Color TablePixel(int row, int i) {
    // Row 2, pixel 3 is (23, 103, 198) out of 255. With five pixels to a row the red ranges of the
    // rows do not meet (0 to 4, 10 to 14, 20 to 24), so a colour from the wrong row cannot pass.
    return {static_cast<float>(10 * row + i) / 255.0f, static_cast<float>(100 + i) / 255.0f,
            static_cast<float>(200 - row) / 255.0f};
}
// Image rows counted from the top of the file: row r, cell i is (r, i, 7) out of 255.
Color ImagePixel(int row, int i) {
    // Red carries the row and green the cell, so a flipped or shifted read shows up in its own
    // channel.
    return {static_cast<float>(row) / 255.0f, static_cast<float>(i) / 255.0f, 7.0f / 255.0f};
}

// Prepares a scratch program folder with a colour table, its names and an image, and one Colorizer
// fed by a small source. A test first queues its steps with Drive and then calls EditParameters,
// which runs the dialog and returns only after the steps have closed it. Dialog and test work on
// the same device, so the steps can check its state while the dialog is still open.
class ColorizerDialogTest : public WorldFixture {
protected:
    static constexpr int kTableWidth = 5;
    static constexpr int kImageWidth = 4;
    static constexpr int kImageHeight = 3;

    // The folders have to exist before they are handed to the application object, and the table
    // files have to be written before a dialog opens, as the dialog fills its list from them.
    void SetUp() override {
        widgettest::TestApplication();
        WorldFixture::SetUp();
        RegisterCorvexDialogs();
        fs::create_directories(root / "resources");
        fs::create_directories(root / "presets");
        ASSERT_TRUE(host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, root.string() + "/"));
        ASSERT_TRUE(host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, (root / "presets").string() + "/"));
        Bitmap table;
        table.Create(kTableWidth, 3);
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < kTableWidth; ++i) {
                // Four bytes a pixel, the rows one after the other without padding.
                uint8_t* p = table.data + (size_t(r) * kTableWidth + size_t(i)) * 4;
                const Color c = TablePixel(r, i);
                // The bytes lie in the order blue, green, red. Adding 0.5 rounds to the nearest
                // value; without it a product such as 102.99999 would be cut to 102 and the later
                // comparison would fail.
                p[0] = uint8_t(c.b * 255.0f + 0.5f), p[1] = uint8_t(c.g * 255.0f + 0.5f), p[2] = uint8_t(c.r * 255.0f + 0.5f);
            }
        ASSERT_TRUE(table.SaveTGA((root / "resources/colors.tga").string()));
        // Mixes both kinds of line end, written in binary so that they stay as they are. There are
        // four names for three table rows, so Delta must not appear in the list.
        std::ofstream((root / "resources/colors.txt").string(), std::ios::binary) << "Alpha\r\nBeta\nGamma\nDelta\n";
        // The image: packet row h - 1 - r is file row r.
        WorldArea a = Area(kImageWidth, kImageHeight);
        BMPacketRef bmp = BMPacket::CreateWithArea(a);
        // The packet's rows run the other way from the file's: file row 0 is stored in packet row
        // 2.
        for (int r = 0; r < kImageHeight; ++r)
            for (int i = 0; i < kImageWidth; ++i) bmp->At(i, kImageHeight - 1 - r) = ImagePixel(r, i);
        imagePath = (root / "rows.png").string();
        std::string why;
        ASSERT_TRUE(WriteRGBBitmapPNG(imagePath, bmp.Get(), nullptr, 8, &why)) << why;

        colorizer = Add<Colorizer>();
        // Four cells of 0, 0.3, 0.6 and 0.9 give the Colorizer an input, so that it can be built.
        Link(Source(FieldOf(Area(4, 1), [](int i, int) { return 0.3f * i; })), colorizer, 0);
    }
    void TearDown() override { WorldFixture::TearDown(); }

    // Runs `drive` on the dialog once it is shown, then ends it with OK or Cancel.
    static void Drive(std::function<void(ColorizeDlg2*)> drive, bool ok) {
        // The function is captured by value because it runs after Drive has returned. The tests'
        // own lambdas may capture by reference, as EditParameters runs them while the test's
        // locals are alive.
        widgettest::DriveModalDialog([drive, ok](QDialog* d) {
            auto* dialog = dynamic_cast<ColorizeDlg2*>(d);
            EXPECT_NE(dialog, nullptr) << "not the Colorizer's dialog";
            // A dialog of another type skips the steps but is still closed below; otherwise
            // EditParameters would not return. For the same reason an ASSERT inside the steps
            // leaves only the steps, and the dialog is ended all the same.
            if (dialog) drive(dialog);
            if (ok) d->accept();
            else d->reject();
        });
    }
    template <class W>
    static W* Control(QWidget* dialog, int id) {
        return widgettest::DialogControl<W>(dialog, id);
    }
    static QString Text(QWidget* d, int id) { return Control<QLineEdit>(d, id)->text(); }
    // Qt emits activated only when the user picks an entry, not on setCurrentIndex, so the signal
    // is sent by hand to act like a real choice.
    static void Pick(QWidget* d, int id, int index) {
        auto* list = Control<QComboBox>(d, id);
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    // Goes through press, move and release, so that the slider sends sliderPressed, sliderMoved
    // and sliderReleased as in a mouse drag. A plain setValue would leave these signals out.
    static void TrackRow(QWidget* d, int row) {
        auto* slider = Control<QSlider>(d, 1024);
        slider->setSliderDown(true);
        slider->setSliderPosition(row);
        slider->setSliderDown(false);
    }
    // Counts the change reports since the last ClearCalls. rfind with position 0 can match only at
    // the start of the string, so this is a test for the prefix.
    int Reports() {
        const auto calls = doc.Calls();
        return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                              [](const std::string& c) { return c.rfind("OnDeviceChanged", 0) == 0; }));
    }
    // Makes sure that output 0 holds a fresh result, so that a later IsBuilt tells whether the
    // dialog made it stale.
    void Build() {
        ASSERT_TRUE(BuildWorld(Area(4, 1), false));
        ASSERT_TRUE(world().IsBuilt(colorizer, 0));
    }
    // Returns a copy taken under the device's lock, so the caller can look at the keys without
    // holding it. The mutex is recursive, so a caller that already holds it may call this too.
    std::vector<GradientKey<Color>> Keys() {
        std::lock_guard<std::recursive_mutex> g(colorizer->Lock());
        return colorizer->gradient.keys;
    }
    // Writes the gradient directly instead of through the dialog, to set the starting keys.
    void SetKeys(const std::vector<std::pair<float, Color>>& keys) {
        std::lock_guard<std::recursive_mutex> g(colorizer->Lock());
        colorizer->gradient.clear();
        for (const auto& [at, c] : keys) colorizer->gradient.add(at, c);
    }

    coretest::ScratchFolder scratch{"tx_colorizerdialog"};
    // Initialised from scratch, so it has to stay declared after it.
    const fs::path root = scratch.Dir();
    std::string imagePath;
    Colorizer* colorizer = nullptr;
};

// No key is selected at first, so the number fields start at zero. Changing the channel mode must
// rename the three labels and convert the values shown.
TEST_F(ColorizerDialogTest, ANewColorizerOpensInHslWithoutAKeyAndRgbRelabels) {
    Build();
    bool shown = false;
    Drive([&](ColorizeDlg2* d) {
        shown = true;
        EXPECT_EQ(d->windowTitle(), "Colorize");
        // Mode 1 is HSL and belongs to button 1013; mode 0 is RGB and belongs to button 1012.
        EXPECT_EQ(d->ChannelMode(), 1);
        EXPECT_TRUE(Control<QAbstractButton>(d, 1013)->isChecked());
        const char* const hsl[] = {"Hue", "Saturation", "Luminosity"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Control<QLabel>(d, 1106 + i)->text(), hsl[i]);
            EXPECT_EQ(Text(d, 1103 + i), "0.000");
        }
        // -1 stands for no selection.
        EXPECT_EQ(d->Editor()->Model().selectedKey, -1);
        EXPECT_EQ(Text(d, 1022), "No file loaded");
        EXPECT_EQ(Control<QComboBox>(d, 1033)->currentIndex(), 0);
        // The names of the tables that the image has rows for, the stored row selected.
        auto* tables = Control<QComboBox>(d, 1034);
        ASSERT_EQ(tables->count(), 3);
        EXPECT_EQ(tables->itemText(0), "Alpha");
        EXPECT_EQ(tables->itemText(2), "Gamma");
        EXPECT_EQ(tables->currentIndex(), 0);
        EXPECT_NE(d->findChild<QWidget*>("id1235"), nullptr);   // the preset control
        for (int id : {1098, 1099, 1100, 1101}) EXPECT_NE(d->findChild<CGradient*>(QString("id%1").arg(id)), nullptr);
        EXPECT_TRUE(d->Editor()->isEnabled());
        // The table list is off because the method is 0; it comes on with method 2.
        EXPECT_FALSE(Control<QWidget>(d, 1034)->isEnabled());
        // The hue bar runs through the seven hue keys of saturation 0, value 0: black.
        EXPECT_EQ(d->ChannelGradient(0).keys.size(), 7u);
        // The key is selected on the editor itself, and ShowSelectedKey then brings the number
        // fields in line with it. A new Colorizer's last key is white, which reads 1.000 in all
        // three channels once RGB is on.
        d->Editor()->SelectKey(Keys().back().id);
        d->ShowSelectedKey();
        widgettest::SaveShot(d, "colorize-dialog-hsl.png");
        Control<QAbstractButton>(d, 1012)->click();
        EXPECT_EQ(d->ChannelMode(), 0);
        const char* const rgb[] = {"Red", "Green", "Blue"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Control<QLabel>(d, 1106 + i)->text(), rgb[i]);
            EXPECT_EQ(Text(d, 1103 + i), "1.000");   // the white key
        }
        widgettest::SaveShot(d, "colorize-dialog-rgb.png");
    }, false);
    // Drive has only queued the steps; they run inside this call. False is the answer to Cancel.
    EXPECT_FALSE(colorizer->EditParameters());
    // Without this flag the test would pass with no check made if the steps never ran.
    EXPECT_TRUE(shown);
    // Opening and Cancel: nothing reported, nothing stale.
    EXPECT_EQ(Reports(), 0);
    EXPECT_TRUE(world().IsBuilt(colorizer, 0));
}

// Looks at the controls after each choice of method: 1 switches off everything but the method
// list, and 2 brings back the table and image controls while the gradient editor stays off.
TEST_F(ColorizerDialogTest, MethodOneLeavesOnlyTheMethodListEnabledAndReports) {
    Drive([&](ColorizeDlg2* d) {
        Pick(d, 1033, 1);
        EXPECT_EQ(colorizer->GetIntParameter("Method"), 1);
        for (int id : {1098, 1099, 1100, 1101, 1103, 1104, 1105, 1012, 1013, 1025, 1026, 1027, 1035, 1028, 1034,
                       1024, 1016, 1021, 1022})
            EXPECT_FALSE(Control<QWidget>(d, id)->isEnabled()) << id;
        EXPECT_TRUE(Control<QWidget>(d, 1033)->isEnabled());
        // One choice gives exactly one report, although many controls change their state with it.
        EXPECT_EQ(Reports(), 1);
        widgettest::SaveShot(d, "colorize-dialog-method1.png");
        Pick(d, 1033, 2);
        for (int id : {1034, 1024, 1016, 1021, 1022}) EXPECT_TRUE(Control<QWidget>(d, id)->isEnabled()) << id;
        EXPECT_FALSE(d->Editor()->isEnabled());
    }, true);
    EXPECT_TRUE(colorizer->EditParameters());
    // The second choice is the one that OK keeps.
    EXPECT_EQ(colorizer->GetIntParameter("Method"), 2);
}

TEST_F(ColorizerDialogTest, SpaceEvenlyAndReverse) {
    const Color red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1};
    const struct {
        std::vector<std::pair<float, Color>> keys;
        int button;
        std::vector<float> locations;
        std::vector<Color> colors;
    } cases[] = {
        {{{0.1f, red}, {0.3f, green}, {0.35f, blue}}, 1026, {0.0f, 0.5f, 1.0f}, {red, green, blue}},
        {{{0.6f, red}}, 1026, {0.0f}, {red}},
        {{{0.2f, red}, {0.9f, blue}}, 1027, {0.1f, 0.8f}, {blue, red}},
    };
    for (const auto& c : cases) {
        SetKeys(c.keys);
        // Cleared for each case, so that the count below covers only this dialog run.
        doc.ClearCalls();
        Drive([&](ColorizeDlg2* d) { Control<QAbstractButton>(d, c.button)->click(); }, true);
        EXPECT_TRUE(colorizer->EditParameters());
        const auto keys = Keys();
        // Has to stop the test on a wrong count, as the loop indexes both lists by the same i.
        ASSERT_EQ(keys.size(), c.locations.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_FLOAT_EQ(keys[i].location, c.locations[i]) << c.button << " " << i;
            ExpectColor(keys[i].value, c.colors[i].r, c.colors[i].g, c.colors[i].b, "colour");
        }
        EXPECT_EQ(Reports(), 1) << c.button;
    }
    // "Clear All..." asks nothing and reports nothing.
    doc.ClearCalls();
    Drive([&](ColorizeDlg2* d) { Control<QAbstractButton>(d, 1025)->click(); }, false);
    EXPECT_FALSE(colorizer->EditParameters());
    // The dialog ended with Cancel and the keys are gone all the same: Cancel does not bring the
    // gradient back.
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(Reports(), 0);
}

// Steps through the keys with the tool buttons and types into the channel fields. Red is hue 0,
// saturation 1, value 1, which the three bar markers have to show.
TEST_F(ColorizerDialogTest, PureRedInHslAndATypedSaturation) {
    SetKeys({{0.0f, {0, 0, 0}}, {0.5f, {1, 0, 0}}, {1.0f, {1, 1, 1}}});
    Drive([&](ColorizeDlg2* d) {
        // Control 1035 holds two tool buttons: the first steps back and the second steps forward.
        auto* right = Control<QWidget>(d, 1035)->findChildren<QToolButton*>().at(1);
        right->click();   // no selection: the first key
        right->click();   // the next: red
        ASSERT_EQ(d->Editor()->Model().selectedKey, Keys()[1].id);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(d->Bar(i)->Model().markerLocation, i == 0 ? 0.0f : 1.0f) << i;
        EXPECT_EQ(Text(d, 1103), "0.000");
        EXPECT_EQ(Text(d, 1104), "1.000");
        auto* saturation = Control<QLineEdit>(d, 1104);
        // With hue 0 and value 1 the two lower channels become 1 x (1 - 0.5) = 0.5, hence the (1,
        // 0.5, 0.5) expected after OK.
        widgettest::TypeInto(saturation, "0.5");
        // Text that is no number changes nothing; a number is clamped.
        auto* value = Control<QLineEdit>(d, 1105);
        widgettest::TypeInto(value, "bright");
        // Leaving the red key and coming back must not carry the rejected text over to either key.
        Control<QWidget>(d, 1035)->findChildren<QToolButton*>().at(0)->click();   // back to the first key
        EXPECT_EQ(d->Editor()->Model().selectedKey, Keys()[0].id);
        right->click();
        widgettest::TypeInto(value, "7");
        // 7 is clamped to 1, which red had already, so only the typed saturation changes the final
        // colour.
        EXPECT_FLOAT_EQ(d->Bar(2)->Model().markerLocation, 1.0f);
    }, true);
    EXPECT_TRUE(colorizer->EditParameters());
    ExpectColor(Keys()[1].value, 1.0f, 0.5f, 0.5f, "typed saturation");
}

// Follows the change reports through one dialog: a typed location moves the key without one, while
// each choice of method or table row adds one.
TEST_F(ColorizerDialogTest, TypedLocationMovesTheKeyWithoutAReportRowsAndMethodReport) {
    SetKeys({{0.0f, {0, 0, 0}}, {0.5f, {1, 0, 0}}, {1.0f, {1, 1, 1}}});
    Drive([&](ColorizeDlg2* d) {
        d->Editor()->SelectKey(Keys()[1].id);
        d->ShowSelectedKey();
        auto* location = Control<QLineEdit>(d, 1028);
        // setText emits textChanged but not textEdited, and the key moves on it at once, without
        // Enter or a change of focus.
        location->setText("0.25");
        EXPECT_FLOAT_EQ(Keys()[1].location, 0.25f);
        location->setText("x");   // not a number: the key stays
        EXPECT_FLOAT_EQ(Keys()[1].location, 0.25f);
        EXPECT_EQ(Reports(), 0);

        // Method 2 comes first because the table list is disabled under method 0.
        Pick(d, 1033, 2);
        EXPECT_EQ(Reports(), 1);
        Pick(d, 1034, 2);
        EXPECT_EQ(Reports(), 2);
        {
            std::lock_guard<std::recursive_mutex> g(colorizer->Lock());
            EXPECT_EQ(colorizer->colorTableIndex, 2);
            // One colour for each pixel of the table row, so the size is the table's width.
            ASSERT_EQ(colorizer->importedColors.size(), size_t(kTableWidth));
            for (int i = 0; i < kTableWidth; ++i) {
                const Color t = TablePixel(2, i);
                ExpectColor(colorizer->importedColors[size_t(i)], t.r, t.g, t.b, "table row");
            }
        }
        // The image: its stored row (0) is taken, then the slider's rows; its height is no row.
        d->LoadImportFile(imagePath);
        EXPECT_EQ(Text(d, 1022).toStdString(), imagePath);
        // The maximum is the height, 3, while the last row is 2. The slider can therefore stand
        // one past the image.
        EXPECT_EQ(Control<QSlider>(d, 1024)->maximum(), kImageHeight);
        TrackRow(d, 1);
        EXPECT_EQ(Text(d, 1021), "1");
        // Loading the file and moving to row 1 together add a single report to the two before.
        EXPECT_EQ(Reports(), 3);
        TrackRow(d, kImageHeight);
        std::lock_guard<std::recursive_mutex> g(colorizer->Lock());
        EXPECT_EQ(colorizer->importFile, imagePath);
        // Still row 1: the move to position 3 found no row there and left the device alone.
        EXPECT_EQ(colorizer->importRow, 1);
        ASSERT_EQ(colorizer->importedColors.size(), size_t(kImageWidth));
        for (int i = 0; i < kImageWidth; ++i) {
            // The PNG holds 8 bits a sample, so a channel may be off by one step of 1/255, with a
            // little room for float rounding.
            const Color p = ImagePixel(1, i);
            // Through 8-bit samples.
            ExpectColor(colorizer->importedColors[size_t(i)], p.r, p.g, p.b, "image row", 1.01f / 255.0f);
        }
    }, true);
    EXPECT_TRUE(colorizer->EditParameters());
    // Taking colours from the image does not reset the stored table row; the device remembers both
    // choices.
    EXPECT_EQ(colorizer->colorTableIndex, 2);

    // An unreadable file: "No file loaded", the colours kept.
    Drive([&](ColorizeDlg2* d) {
        d->LoadImportFile((root / "missing.png").string());
        EXPECT_EQ(Text(d, 1022), "No file loaded");
        EXPECT_EQ(Text(d, 1021), "");
    }, false);
    // The steps above run in here. The lock is taken only after the call has returned.
    colorizer->EditParameters();
    std::lock_guard<std::recursive_mutex> g(colorizer->Lock());
    // Four colours are the image row's; the table's rows would give five.
    EXPECT_EQ(colorizer->importedColors.size(), size_t(kImageWidth));
}

// Two runs that both end with Cancel. In the first nothing is touched, so colours, rows and built
// results must stay as they were. In the second a key is dragged, and the edit stays and makes the
// results stale.
TEST_F(ColorizerDialogTest, OpeningAndCancelLeaveTheDeviceAsItWasAKeyMovedMarksItChanged) {
    // The colours last came from a table row, the stored file still reads.
    {
        std::lock_guard<std::recursive_mutex> g(colorizer->Lock());
        colorizer->importFile = imagePath;
        colorizer->importRow = 2;
        colorizer->colorTableIndex = 1;
        // Two colours match neither the table's five nor the image's four, so a dialog that read
        // either source again on opening would show up in the size.
        colorizer->importedColors = {TablePixel(1, 0), TablePixel(1, 1)};
    }
    colorizer->GetIntParameter("Method") = 2;
    // Built after the fields are set, so that the check after Cancel sees only what the dialog
    // did.
    Build();
    Drive([&](ColorizeDlg2* d) {
        EXPECT_EQ(Text(d, 1022).toStdString(), imagePath);
        EXPECT_EQ(Control<QSlider>(d, 1024)->value(), 2);
        EXPECT_EQ(Text(d, 1021), "2");
        EXPECT_EQ(Control<QComboBox>(d, 1034)->currentIndex(), 1);
    }, false);
    EXPECT_FALSE(colorizer->EditParameters());
    {
        std::lock_guard<std::recursive_mutex> g(colorizer->Lock());
        ASSERT_EQ(colorizer->importedColors.size(), 2u);
        const Color t = TablePixel(1, 1);
        ExpectColor(colorizer->importedColors[1], t.r, t.g, t.b, "kept");
        EXPECT_EQ(colorizer->importRow, 2);
        EXPECT_EQ(colorizer->colorTableIndex, 1);
    }
    EXPECT_TRUE(world().IsBuilt(colorizer, 0));

    // A key dragged with the mouse, then Cancel: the edit stays and the results are stale.
    colorizer->GetIntParameter("Method") = 0;
    Build();
    const float before = Keys()[0].location;
    Drive([&](ColorizeDlg2* d) {
        CGradient* editor = d->Editor();
        // A reference to the live model, so outside is read as it stands after each mouse event.
        const auto& m = editor->Model();
        // The middle of the strip at the pixel column of location 0, where the first key lies.
        const QPoint key(m.MarkerLine(0.0f), editor->height() / 2);
        QTest::mousePress(editor, Qt::LeftButton, {}, key);
        QTest::mouseMove(editor, key + QPoint(10, 0));
        QTest::mouseMove(editor, key + QPoint(40, 0));
        EXPECT_GT(Keys()[0].location, 0.0f);
        // Dragged far below the control: outside, the strip skips it.
        QTest::mouseMove(editor, QPoint(key.x() + 40, editor->height() + 50));
        EXPECT_TRUE(m.outside);
        widgettest::SaveShot(d, "colorize-dialog-key-outside.png");
        // The key comes back inside before the button is released, so it stays in the gradient and
        // is active again.
        QTest::mouseMove(editor, key + QPoint(40, 0));
        QTest::mouseRelease(editor, Qt::LeftButton, {}, key + QPoint(40, 0));
        EXPECT_FALSE(m.outside);
    }, false);
    EXPECT_FALSE(colorizer->EditParameters());
    EXPECT_GT(Keys()[0].location, before);
    EXPECT_TRUE(Keys()[0].active);
    // The dialog answered Cancel, but the moved key has changed the output, so the old result may
    // not count as built.
    EXPECT_FALSE(world().IsBuilt(colorizer, 0));
}

} // namespace
