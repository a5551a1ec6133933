/*
 * Compares the random, number, path and unit helpers with literal results, mostly through direct
 * calls or small tables. The seeded number test instead builds 20000 texts and takes a regular
 * expression and the C library's strtod and strtold as judges. Two tests touch process-wide state,
 * the random seed and the locale. The first therefore seeds before it draws, and the second puts
 * the old locale back before its last checks.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <random>
#include <regex>

#include "core/Units.h"
#include "core/platform/ClassicRandom.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"

using namespace Tellurix;

// The sequence is the one the Microsoft C runtime's rand() yields after srand(1). Seeding with 1
// again restarts it, so the last draw is 41 once more.
TEST(ClassicRandom, MatchesTheClassicSequence) {
    ClassicSrand(1);
    EXPECT_EQ(ClassicRand(), 41);
    EXPECT_EQ(ClassicRand(), 18467);
    EXPECT_EQ(ClassicRand(), 6334);
    ClassicSrand(1);
    EXPECT_EQ(ClassicRand(), 41);
}

TEST(Numbers, IgnoreTheProcessLocale) {
    // A null locale only queries. The returned text may be overwritten by the next setlocale call,
    // so it is copied before the locale changes.
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    // Both locales use a decimal comma, so plain printf would give "1,50" and strtod would stop
    // after the 2. A system with neither installed skips these two checks.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
        EXPECT_EQ(Numbers::Format("%.2f", 1.5), "1.50");
        EXPECT_DOUBLE_EQ(Numbers::ParseDouble("2.25x"), 2.25);
    }
    std::setlocale(LC_ALL, saved.c_str());
    size_t end = 0;
    // end counts from the start of the text, blanks included: two spaces and the four characters
    // of -3.5 make 6.
    EXPECT_DOUBLE_EQ(Numbers::ParseDouble("  -3.5km", &end), -3.5);
    EXPECT_EQ(end, 6u);
    EXPECT_EQ(Numbers::ParseDouble("abc"), 0.0);
    EXPECT_EQ(Numbers::Format("%s", std::string(600, 'z').c_str()).size(), 600u);
}

TEST(Numbers, IntegersAndNumbersAreReadWhole) {
    using R = Numbers::WholeRead;
    struct Case {
        const char* text;
        R result;
        long long value;
    };
    // Wholeness is judged on the written value, not on a double. 1200e-2 is 12 and passes, while
    // 1.0000000000000000001 would round to 1 and 1e-400 to 0, yet both have a fraction and are
    // refused. A whole value beyond the limits gives Outside instead.
    const Case integers[] = {
        {"1000", R::Ok, 1000},          {" 1e3 ", R::Ok, 1000},        {"1.5e1", R::Ok, 15},
        {"8.9e2", R::Ok, 890},          {"4.0", R::Ok, 4},             {"-0", R::Ok, 0},
        {"+7", R::Ok, 7},               {"1200e-2", R::Ok, 12},        {"2.5", R::NotANumber, 0},
        {"1.0000000000000000001", R::NotANumber, 0},                  {"512abc", R::NotANumber, 0},
        {"", R::NotANumber, 0},         {"  ", R::NotANumber, 0},      {"nan", R::NotANumber, 0},
        {"inf", R::NotANumber, 0},      {"0x10", R::NotANumber, 0},    {"1e", R::NotANumber, 0},
        {"1 2", R::NotANumber, 0},      {".", R::NotANumber, 0},       {"1e400", R::Outside, 0},
        {"1e9", R::Outside, 0},         {"-1", R::Outside, 0},         {"1e-400", R::NotANumber, 0},
    };
    for (const Case& c : integers) {
        long long v = -99;
        EXPECT_EQ(Numbers::ReadInteger(c.text, 0LL, 100000LL, v), c.result) << c.text;
        if (c.result == R::Ok) { EXPECT_EQ(v, c.value) << c.text; }
    }
    double d = 0.0;
    EXPECT_EQ(Numbers::ReadNumber(" -2.5e-1\t", d), R::Ok);
    EXPECT_EQ(d, -0.25);
    EXPECT_EQ(Numbers::ReadNumber("1e400", d), R::Outside);
    for (const char* bad : {"nan", "-inf", "0.5x", "", "1,5"}) EXPECT_EQ(Numbers::ReadNumber(bad, d), R::NotANumber) << bad;
    EXPECT_EQ(Numbers::ReadNumber(nullptr, d), R::NotANumber);
}

TEST(Numbers, IntegersBeyondDoublePrecisionAreExact) {
    long long v = 0;
    // 2^53 is 9007199254740992, and a double cannot hold the next integer, so going through one
    // would return a value that is off by 1.
    EXPECT_EQ(Numbers::ReadInteger("9007199254740993", LLONG_MIN, LLONG_MAX, v), Numbers::WholeRead::Ok);
    EXPECT_EQ(v, 9007199254740993LL);
    EXPECT_EQ(Numbers::ReadInteger("-9223372036854775808", LLONG_MIN, LLONG_MAX, v), Numbers::WholeRead::Ok);
    EXPECT_EQ(v, LLONG_MIN);
    EXPECT_EQ(Numbers::ReadInteger("9223372036854775808", LLONG_MIN, LLONG_MAX, v), Numbers::WholeRead::Outside);
    // Zero stays zero whatever the exponent and so fits the range 0 to 0.
    EXPECT_EQ(Numbers::ReadInteger("0e99999", 0LL, 0LL, v), Numbers::WholeRead::Ok);
    EXPECT_EQ(Numbers::ReadInteger("1e99999", LLONG_MIN, LLONG_MAX, v), Numbers::WholeRead::Outside);
    double d = 0.0;
    EXPECT_EQ(Numbers::ReadNumber("1e308", -Numbers::kFloatRange, Numbers::kFloatRange, d), Numbers::WholeRead::Outside);
    EXPECT_EQ(Numbers::ReadNumber("-3e38", -Numbers::kFloatRange, Numbers::kFloatRange, d), Numbers::WholeRead::Ok);
    EXPECT_EQ(Numbers::IntegerRefusal(Numbers::WholeRead::Outside, 1, 100), "lies outside 1 to 100");
}

TEST(Numbers, SeededTextsAreReadWholeOrRefused) {
    // Random texts made of number parts and strays, checked against the grammar and the C
    // library's own conversion: a text is a number exactly when all of it is one decimal
    // number, and an integer exactly when that number's value is whole and in range.
    const std::regex decimal(R"(^[ \t]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?[ \t]*$)");
    // The 13 entries must match the pick(13) below. A stray does not always spoil the text: a dot
    // or a blank may land where the grammar allows it, so the regular expression decides.
    const char* const strays[] = {"x", "%", ",", "0x", "nan", "inf", "e", "-", ".", " ", "+", "1 2", "\t"};
    std::mt19937 random(20261218);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto digits = [&](int most) {
        std::string t;
        for (int i = pick(most + 1); i > 0; --i) t += static_cast<char>('0' + pick(10));
        return t;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        if (pick(4) == 0) text += ' ';
        if (pick(3) == 0) text += pick(2) ? "-" : "+";
        text += digits(6);
        if (pick(2)) text += "." + digits(5);
        if (pick(3) == 0) text += std::string(pick(2) ? "e" : "E") + (pick(2) ? "-" : "") + digits(2);
        if (pick(6) == 0) text.insert(static_cast<size_t>(pick(static_cast<int>(text.size()) + 1)), strays[pick(13)]);
        if (pick(4) == 0) text += '\t';

        const bool isNumber = std::regex_match(text, decimal);
        // A stray can push a short text past the range of double: "123456" with an e after the 2
        // becomes "12e3456", which strtod turns into infinity. It is still a number, so Outside is
        // expected.
        const bool beyondDouble = isNumber && !std::isfinite(std::strtod(text.c_str(), nullptr));
        double d = -1.0;
        const Numbers::WholeRead asNumber = Numbers::ReadNumber(text.c_str(), d);
        ASSERT_EQ(asNumber, !isNumber       ? Numbers::WholeRead::NotANumber
                            : beyondDouble ? Numbers::WholeRead::Outside
                                           : Numbers::WholeRead::Ok)
            << "\"" << text << "\"";
        long long v = -1;
        const Numbers::WholeRead asInteger = Numbers::ReadInteger(text.c_str(), -1000000LL, 1000000LL, v);
        if (!isNumber) {
            ASSERT_EQ(asInteger, Numbers::WholeRead::NotANumber) << "\"" << text << "\"";
            continue;
        }
        if (!beyondDouble) {
            ASSERT_EQ(d, std::strtod(text.c_str(), nullptr)) << text;
        }
        // An infinite long double equals its own trunc, so a huge number counts as whole and goes
        // on to the range check below.
        const long double exact = std::strtold(text.c_str(), nullptr);
        const bool whole = exact == std::trunc(exact);
        if (!whole) {
            ASSERT_EQ(asInteger, Numbers::WholeRead::NotANumber) << text;
        } else if (exact < -1000000.0L || exact > 1000000.0L) {
            ASSERT_EQ(asInteger, Numbers::WholeRead::Outside) << text;
        } else {
            ASSERT_EQ(asInteger, Numbers::WholeRead::Ok) << text;
            ASSERT_EQ(v, static_cast<long long>(exact)) << text;
        }
    }
}

TEST(Paths, SeparatorsAndExtensions) {
    EXPECT_EQ(Paths::Normalize("a\\b\\c.raw"), "a/b/c.raw");
    // The dot belongs to a folder, so the name has no extension. Of several dots in a name, the
    // last one counts.
    EXPECT_EQ(Paths::Extension("/x.y/name"), "");
    EXPECT_EQ(Paths::Extension("/x/name.hf2.gz"), ".gz");
    EXPECT_EQ(Paths::ReplaceExtension("/x/n.ter", ".png"), "/x/n.png");
    EXPECT_EQ(Paths::Join("/a", "b"), "/a/b");
    EXPECT_EQ(Paths::Join("/a/", "/abs"), "/abs");
    EXPECT_EQ(Paths::FileName("old\\dir\\f.ter"), "f.ter");
    EXPECT_EQ(Paths::Folder("/a/b/f"), "/a/b/");
    EXPECT_EQ(Paths::MakeRelative("/w/maps/h.ter", "/w"), "maps/h.ter");
    EXPECT_EQ(Paths::MakeRelative("/W/maps/h.ter", "/w/"), "/W/maps/h.ter");  // case-sensitive
    EXPECT_TRUE(Paths::IsAbsolute("/a"));
    EXPECT_FALSE(Paths::IsAbsolute("a/b"));
}

TEST(Units, DistanceParsing) {
    UnitSettings world;          // world units
    UnitSettings km;
    km.unitSystem = 1;
    struct Case { const char* text; int mode; const UnitSettings* s; float expected; };
    // One world unit is 8 km. A unit in the text beats the mode: "2w" stays 2 although mode 2
    // means metres. Without one, mode 0 reads world units, 1 kilometres (16 / 8 = 2), 2 metres,
    // and -1 follows the settings, which makes "4" either 0.5 or 4.
    const Case cases[] = {
        {"2w", 2, &km, 2.0f},         {"8 km", 0, &world, 1.0f},  {"8000m", 0, &world, 1.0f},
        {"4", -1, &km, 0.5f},         {"4", -1, &world, 4.0f},    {"4", 0, &km, 4.0f},
        {"8000", 2, &world, 1.0f},    {"16", 1, &world, 2.0f},    {"4K", 0, &world, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Units::ParseDistance(c.text, c.mode, *c.s), c.expected) << c.text << " " << c.mode;
}

TEST(Units, ElevationParsingAndFormatting) {
    UnitSettings real;
    real.unitSystem = 1;
    real.realElevation = true;
    real.elevationBase = 0.0f;
    real.elevationRange = 0.25f;  // 2 km
    // Elevations run from 0 to 1 over the range, here 2 km, so 1 km is 0.5 and 9 km is clamped to
    // 1. A bare 500 counts as metres, 500 / 2000 = 0.25, but 0.3 is taken as the elevation itself.
    EXPECT_FLOAT_EQ(Units::ParseElevation("1 km", real), 0.5f);
    EXPECT_FLOAT_EQ(Units::ParseElevation("500", real), 0.25f);
    EXPECT_FLOAT_EQ(Units::ParseElevation("0.3", real), 0.3f);
    EXPECT_FLOAT_EQ(Units::ParseElevation("9 km", real), 1.0f);
    EXPECT_FLOAT_EQ(Units::ParseElevation("0.5w", real), 0.5f);
    UnitSettings plain;
    EXPECT_FLOAT_EQ(Units::ParseElevation("500", plain), 1.0f);
    EXPECT_FLOAT_EQ(Units::ParseElevation("-2", plain), 0.0f);
    EXPECT_FLOAT_EQ(Units::ParseElevation("nan", plain), 0.0f);

    // 0.05 world units are 0.05 * 8 = 0.4 km. Unit 0 picks metres or kilometres by size, 1 forces
    // metres and 2 kilometres.
    EXPECT_EQ(Units::FormatWorldUnits(0.05f, 0), "400 m");
    EXPECT_EQ(Units::FormatWorldUnits(0.5f, 0), "4 km");
    EXPECT_EQ(Units::FormatWorldUnits(0.5f, 1), "4000 m");
    EXPECT_EQ(Units::FormatWorldUnits(0.05f, 2), "0.4 km");
    EXPECT_EQ(Units::FormatDistance(0.5f, 0, plain), "0.500000");
    EXPECT_EQ(Units::FormatElevation(0.5f, 0, real), "1000 m");
    EXPECT_EQ(Units::FormatElevation(0.5f, 3, real), "0.500000");
    EXPECT_EQ(Units::FormatElevation(0.5f, 1, plain), "4000 m");
}
