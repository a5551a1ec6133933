// Distance and elevation texts in world units, kilometres and metres.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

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

TEST(UnitsText, TypedTextsReadWholeOrAreRefused) {
    const UnitSettings world;
    const UnitSettings km = Kilometres();
    struct Case { const char* text; int mode; float expected; };
    const Case accepted[] = {
        {"1.5 km", 0, 1.5f / 8.0f}, {"200 m", 0, 0.025f},  {"0.25 w", 1, 0.25f},  {"3W", 2, 3.0f},
        {"1e3 m", 0, 0.125f},       {"  -2.5K ", 0, -2.5f / 8.0f}, {"4k", 0, 0.5f}, {"8 Km", 0, 1.0f},
        {"8KM", 0, 1.0f},           {"+.5", 0, 0.5f},      {"1.5e1", 2, 15.0f / 8000.0f},
    };
    for (const Case& c : accepted) {
        float v = -99.0f;
        EXPECT_TRUE(Units::ReadDistance(c.text, c.mode, world, v)) << c.text;
        EXPECT_FLOAT_EQ(v, c.expected) << c.text;
    }
    // No number, junk before or after it, a second unit, a comma decimal, a number beyond
    // float range, and the forms strtod takes but a user does not type.
    const char* refused[] = {
        "",      "   ",   "abc",     "km",     "12 abc", "5 makes", "1,5",   "1.5 km m", "3 mk",
        "1e400", "-1e39", "inf",     "nan",    "0x10",   "1e",      "5 M",   "w 3",      "3 k m",
        "2..5",  "1 2",   "- 1",     "+",      ".",      "4 kms",
    };
    for (const char* text : refused) {
        float v = -99.0f;
        EXPECT_FALSE(Units::ReadDistance(text, 0, km, v)) << text;
        EXPECT_FALSE(Units::ReadElevation(text, RealHeights(0.0f, 0.25f), v)) << text;
        EXPECT_EQ(v, -99.0f) << text;
    }
    float v = -99.0f;
    EXPECT_FALSE(Units::ReadDistance(nullptr, 0, km, v));
    EXPECT_FALSE(Units::ReadElevation("2 W", RealHeights(0.0f, 0.25f), v));   // 'W' is no height unit
    // Refused texts read as 0 through the readings that cannot refuse.
    EXPECT_EQ(Units::ParseDistance("12 abc", 0, km), 0.0f);
    EXPECT_EQ(Units::ParseElevation("0.5 abc", km), 0.0f);
}

// Every text the boxes show reads back to the value shown.
TEST(UnitsText, ShownTextsReadBack) {
    const UnitSettings world;
    const UnitSettings km = Kilometres();
    const UnitSettings real = RealHeights(0.05f, 0.25f);
    for (float d : {0.0f, 0.1f, 0.125f, -0.2f, 0.2f, 3.75f, 1e-4f, 125.0f}) {
        for (int type : {0, 1, 2}) {
            for (const UnitSettings* s : {&world, &km}) {
                const std::string text = Units::FormatDistance(d, type, *s);
                float v = -99.0f;
                ASSERT_TRUE(Units::ReadDistance(text.c_str(), -1, *s, v)) << text;
                EXPECT_NEAR(v, d, 1e-5f * std::max(1.0f, std::fabs(d))) << text;
            }
        }
    }
    for (float h : {0.0f, 0.25f, 0.5f, 0.999f, 1.0f}) {
        for (int type : {0, 1, 3}) {
            for (const UnitSettings* s : {&world, &km, &real}) {
                const std::string text = Units::FormatElevation(h, type, *s);
                // Type 1 shows metres whatever the world; they read back where the world is in real units.
                if (type == 1 && s != &real) continue;
                float v = -99.0f;
                ASSERT_TRUE(Units::ReadElevation(text.c_str(), *s, v)) << text;
                EXPECT_NEAR(v, h, 1e-4f) << text;
            }
        }
    }
    float v = -99.0f;
    EXPECT_TRUE(Units::ReadInUnit("12.50m", "m", v));
    EXPECT_FLOAT_EQ(v, 12.5f);
    EXPECT_TRUE(Units::ReadInUnit(" -3 ", "m", v));
    EXPECT_FLOAT_EQ(v, -3.0f);
    for (const char* text : {"12.5 km", "m", "12,5m", "1e99m", "abc"}) EXPECT_FALSE(Units::ReadInUnit(text, "m", v)) << text;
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
