// Distance and elevation texts in world units, kilometres and metres.
#include <gtest/gtest.h>

#include "core/Units.h"
#include "core/world/WorldSettings.h"

using namespace Tellurix;

namespace {
UnitSettings Kilometres() {
    UnitSettings s;
    s.unitSystem = 1;
    return s;
}
UnitSettings RealHeights(float base, float range) {
    UnitSettings s = Kilometres();
    s.realElevation = true;
    s.elevationBase = base;
    s.elevationRange = range;
    return s;
}
} // namespace

TEST(UnitsText, LeadingNumberIsDecimalOnly) {
    struct Case { const char* text; float value; size_t used; };
    const Case cases[] = {
        {"3km", 3.0f, 1},     {"  5", 5.0f, 3},    {"-.5m", -0.5f, 3},  {"1.5e", 1.5f, 3},
        {"2e3", 2000.0f, 3},  {"0x10", 0.0f, 1},   {"inf", 0.0f, 0},    {"nan", 0.0f, 0},
        {"km 3", 0.0f, 0},    {".", 0.0f, 0},      {"+", 0.0f, 0},      {"", 0.0f, 0},
        {"1e999", 0.0f, 0},   {"-1e39", 0.0f, 0},  {"12,5", 12.0f, 2},
    };
    for (const Case& c : cases) {
        size_t used = 99;
        EXPECT_FLOAT_EQ(Units::LeadingNumber(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    EXPECT_FLOAT_EQ(Units::LeadingNumber(nullptr), 0.0f);
}

TEST(UnitsText, DistanceLetterDecidesBeforeMode) {
    UnitSettings world;
    UnitSettings km = Kilometres();
    struct Case { const char* text; int mode; const UnitSettings* s; float expected; };
    const Case cases[] = {
        {"3km", 0, &world, 3.0f / 8.0f},       // the 'k' decides, the 'm' is never looked at
        {"500", 2, &world, 500.0f / 8000.0f},  {"500", 0, &world, 500.0f},
        {"500", 1, &world, 500.0f / 8.0f},     {"500", 7, &world, 500.0f / 8.0f},
        {"500", -1, &km, 500.0f / 8.0f},       {"500", -1, &world, 500.0f},
        {"2 W", 2, &km, 2.0f},                 {"4m", 0, &world, 4.0f / 8000.0f},
        {"4M", 0, &world, 4.0f},               // only a lower-case 'm' means metres
        {"", 1, &km, 0.0f},                    {nullptr, 1, &km, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Units::ParseDistance(c.text, c.mode, *c.s), c.expected)
            << (c.text ? c.text : "(null)") << " mode " << c.mode;
}

TEST(UnitsText, ElevationInRealUnits) {
    UnitSettings real = RealHeights(0.0f, 0.25f);   // 2 km of height
    struct Case { const char* text; const UnitSettings s; float expected; };
    const Case cases[] = {
        {"0.5", real, 0.5f},                 // inside 0..1: already normalised
        {"5", real, 5.0f / 8000.0f / 0.25f}, // outside 0..1: metres
        {"1 km", real, 0.5f},                {"0.5m", real, 0.5f / 8000.0f / 0.25f},
        {"2w", real, 1.0f},                  {"-100", real, 0.0f},   // below the base
        {"5 W", real, 5.0f / 8000.0f / 0.25f},   // the upper-case 'W' is not looked for
        {"300", RealHeights(0.05f, 0.25f), 0.0f},   // 300 m lies below a base of 400 m
        {"600 m", RealHeights(0.05f, 0.25f), (600.0f / 8000.0f - 0.05f) / 0.25f},
        {"500", UnitSettings{}, 1.0f},       // no conversion without real units: clamped
        {"0.25", UnitSettings{}, 0.25f},
        {"500", RealHeights(0.0f, 0.0f), 1.0f},   // a zero scale clamps instead of dividing
        {"0 m", RealHeights(0.0f, 0.0f), 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Units::ParseElevation(c.text, c.s), c.expected) << c.text;
    UnitSettings flagOnly;
    flagOnly.realElevation = true;   // real elevations need unit system 1 too
    EXPECT_FLOAT_EQ(Units::ParseElevation("0.4km", flagOnly), 0.4f);
}

TEST(UnitsText, Formatting) {
    EXPECT_EQ(Units::FormatWorldUnits(0.1f, 0), "800 m");
    EXPECT_EQ(Units::FormatWorldUnits(0.2f, 0), "1.6 km");
    EXPECT_EQ(Units::FormatWorldUnits(-0.2f, 0), "-1.6 km");
    EXPECT_EQ(Units::FormatWorldUnits(0.2f, 1), "1600 m");
    EXPECT_EQ(Units::FormatWorldUnits(0.1f, 2), "0.8 km");
    EXPECT_EQ(Units::FormatPlainFloat(0.25f), "0.250000");

    UnitSettings world;
    UnitSettings km = Kilometres();
    UnitSettings real = RealHeights(0.05f, 0.25f);
    EXPECT_EQ(Units::FormatDistance(0.2f, 0, world), "0.200000");
    EXPECT_EQ(Units::FormatDistance(0.2f, 0, km), "1.6 km");
    EXPECT_EQ(Units::FormatElevation(0.5f, 0, real), "1400 m");    // 0.25 * 0.5 + 0.05 world units
    EXPECT_EQ(Units::FormatElevation(0.5f, 3, real), "0.500000");
    EXPECT_EQ(Units::FormatElevation(0.5f, 1, world), "4000 m");
    EXPECT_EQ(Units::FormatElevation(0.5f, 0, km), "0.500000");
}

TEST(UnitsText, SettingsComeFromTheWorld) {
    WorldSettings w;
    w.unitSystem = 1;
    w.realElevationUnits = 1;
    w.elevationBase = 0.125f;
    w.elevationRange = 0.5f;
    UnitSettings s = Units::FromWorld(w);
    EXPECT_EQ(s.unitSystem, 1);
    EXPECT_TRUE(s.realElevation);
    EXPECT_FLOAT_EQ(s.elevationBase, 0.125f);
    EXPECT_FLOAT_EQ(s.elevationRange, 0.5f);
    // A height text in metres comes back as the same text.
    float h = Units::ParseElevation("3000 m", s);
    EXPECT_EQ(Units::FormatElevation(h, 0, s), "3000 m");
}
