/*
 * Checks the arithmetic and texts behind the file input and output dialogs by calling plain
 * functions with literal arguments, without a world or a window. The output tests cover the order
 * of the format buttons, name limits and extensions. The input tests cover the mapping between
 * positions and sizes, clamping, enable rules and messages. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugins/standard/devices/FileDialogModels.h"
#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/devices/FileOutput.h"

namespace {

TEST(FileOutputDialogModel, RadioPositionsCoverEveryFormatOnce) {
    bool seen[FileOutput::kFormatCount] = {};
    for (int p = 0; p < FileOutput::kFormatCount; ++p) {
        int f = FileOutput::FormatAtRadioPosition(p);
        // These checks must stop the test on failure, because f indexes seen below. With
        // kFormatCount positions, no repeat and no value out of range, every format is reached.
        ASSERT_GE(f, 0);
        ASSERT_LT(f, FileOutput::kFormatCount);
        EXPECT_FALSE(seen[f]) << "format " << f << " at two positions";
        seen[f] = true;
        EXPECT_EQ(FileOutput::RadioPositionOf(f), p);
    }
    EXPECT_EQ(FileOutput::FormatAtRadioPosition(0), HOF_NULL);
    EXPECT_EQ(FileOutput::RadioPositionOf(99), -1);
}

TEST(FileOutputDialogModel, NameFieldLimitAndFormatExtension) {
    EXPECT_TRUE(FileOutputDialogModel::NameFits(std::string(2047, 'a')));
    EXPECT_FALSE(FileOutputDialogModel::NameFits(std::string(2048, 'a')));
    EXPECT_EQ(FileOutputDialogModel::NameForFormat("my.dir/out", HOF_PNG), "my.dir/out.png");
    // The dot in my.dir must not be taken for the start of an extension, and HOF_NULL leaves the
    // name as it is.
    EXPECT_EQ(FileOutputDialogModel::NameForFormat("my.dir/out.ter", HOF_BT), "my.dir/out.bt");
    EXPECT_EQ(FileOutputDialogModel::NameForFormat("my.dir/out.ter", HOF_NULL), "my.dir/out.ter");
    // Two different formats give version 2, while an unchanged format keeps the 7 passed in.
    EXPECT_EQ(FileOutputDialogModel::VersionAfterOk(HOF_PNG, HOF_BT, 7), 2);
    EXPECT_EQ(FileOutputDialogModel::VersionAfterOk(HOF_PNG, HOF_PNG, 7), 7);
}

TEST(FileInputDialogModel, QuickScalingPositionsAndSizes) {
    using namespace FileInputDialogModel;
    struct Case { int position; float size; };
    // Position 24 is size 1 and six steps double it: 30 gives 2^(6/6) = 2 and 18 gives 2^(-6/6) =
    // 0.5.
    for (Case c : {Case{24, 1.0f}, Case{30, 2.0f}, Case{18, 0.5f}}) {
        Size s = SizeFromQuickScaling(c.position, false, 200, 100);
        EXPECT_FLOAT_EQ(s.width, c.size) << c.position;
        EXPECT_FLOAT_EQ(s.height, c.size) << c.position;
        EXPECT_EQ(QuickScalingPosition(c.size), c.position);
    }
    Size aspect = SizeFromQuickScaling(30, true, 200, 100);
    EXPECT_FLOAT_EQ(aspect.width, 2.0f);
    EXPECT_FLOAT_EQ(aspect.height, 1.0f);
    // With the aspect kept, the typed side wins and the other follows the 200 by 100 file: width 4
    // gives height 4 * 100 / 200 = 2, replacing the 1 passed in.
    Size typed = SizeFromTypedWidth(4.0f, 1.0f, true, 200, 100);
    EXPECT_FLOAT_EQ(typed.width, 4.0f);
    EXPECT_FLOAT_EQ(typed.height, 2.0f);
    Size typedH = SizeFromTypedHeight(1.0f, 9.0f, true, 200, 100);
    EXPECT_FLOAT_EQ(typedH.width, 2.0f);
    EXPECT_EQ(BlendingPosition(0.25f), 4);
    EXPECT_FLOAT_EQ(TransitionAtPosition(4), 0.25f);
}

TEST(FileInputDialogModel, TypedSizesOutOfRangeAreClamped) {
    using namespace FileInputDialogModel;
    // NaN compares false with every number, so a clamp made of plain comparisons can let it
    // through; it must end at the minimum too.
    for (float typed : {0.0f, -1.0f, NAN}) {
        Size s = SizeFromTypedWidth(typed, 1.0f, false, 1, 1);
        EXPECT_FLOAT_EQ(s.width, 0.05f) << typed;
        int p = QuickScalingPosition(s.width);
        EXPECT_EQ(p, kQuickScalingMin) << typed;   // 24 + trunc(6 log2 0.05) is below the range
    }
    // The upper limit 64 is 2^6, so its position is 24 + 6 * 6 = 60.
    EXPECT_FLOAT_EQ(SizeFromTypedWidth(100.0f, 1.0f, false, 1, 1).width, 64.0f);
    EXPECT_EQ(QuickScalingPosition(64.0f), 60);
}

TEST(FileInputDialogModel, SpinEnableRulesAndTexts) {
    using namespace FileInputDialogModel;
    // One spin step is 1/8, and a positive count lowers the value.
    EXPECT_FLOAT_EQ(SpinCoordinate(1.0f, 1), 0.875f);
    EXPECT_FLOAT_EQ(SpinCoordinate(1.0f, -2), 1.25f);
    EXPECT_TRUE(SizeEnabled(FileInput::kFlagUseFileScale));
    EXPECT_TRUE(SizeEnabled(FileInput::kFlagHasElevation));
    EXPECT_FALSE(SizeEnabled(FileInput::kFlagUseFileScale | FileInput::kFlagHasElevation));
    EXPECT_STREQ(ScaleNotice(FileInput::kFlagHasElevation), "File contains scaling information");
    EXPECT_STREQ(ScaleNotice(0), "No scale data present in file!");
    EXPECT_EQ(FileDetails(true, 200, 100, true), "Original size: 200 by 100");
    EXPECT_EQ(FileDetails(false, 1, 1, true), "Error reading input file");
    EXPECT_EQ(FileDetails(false, 1, 1, false), "");
    EXPECT_EQ(FileDetails(false, 1, 1, true, "tiled TIFF images are not supported"),
              "Error reading input file: tiled TIFF images are not supported");
    EXPECT_EQ(ReadErrorText("dem.tif", "tiled TIFF images are not supported"),
              "Error while reading input file (dem.tif): tiled TIFF images are not supported");
    EXPECT_EQ(ReadErrorText("dem.tif"), "Error while reading input file (dem.tif)");
    EXPECT_TRUE(NameFits(std::string(255, 'a')));
    EXPECT_FALSE(NameFits(std::string(256, 'a')));
}

TEST(FileInputDialogModel, ElevationTextsByMode) {
    using namespace FileInputDialogModel;
    auto fmt = [](float v) { return "E" + std::to_string(static_cast<int>(v * 100)); };
    struct Case { int mode; uint32_t flags; const char* low; const char* high; bool enabled; };
    // User mode shows the 10 and 20 passed in and is the only editable one here. Full mode formats
    // 0 and 1. Natural mode shows 0.25 and 0.75, in metres with the elevation flag, else with the
    // formatter's text in brackets.
    const Case cases[] = {
        {FileInput::ElevationUser, 0, "10.00m", "20.00m", true},
        {FileInput::ElevationFull, 0, "E0", "E100", false},
        {FileInput::ElevationNatural, FileInput::kFlagHasElevation, "0.25m", "0.75m", false},
        {FileInput::ElevationNatural, 0, "0.25 (E25)", "0.75 (E75)", false},
    };
    for (const Case& c : cases) {
        ElevationTexts t = ElevationTextsFor(c.mode, c.flags, 10.0f, 20.0f, 0.25f, 0.75f, fmt);
        EXPECT_EQ(t.low, c.low) << c.mode;
        EXPECT_EQ(t.high, c.high) << c.mode;
        EXPECT_EQ(t.enabled, c.enabled) << c.mode;
    }
    float v = 5.0f;
    EXPECT_TRUE(ParseElevation("123.5", v));
    EXPECT_FLOAT_EQ(v, 123.5f);
    // A failed parse leaves v alone, so it still holds 123.5 from the call before.
    EXPECT_FALSE(ParseElevation("abc", v));
    EXPECT_FLOAT_EQ(v, 123.5f);
}

} // namespace
