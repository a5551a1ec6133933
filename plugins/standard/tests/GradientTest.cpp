// The colour gradient: keys and their errors, interpolation (hard steps, inactive keys, the
// ends, NaN), the prepared lookup against the key walk, and the "grad" record including
// damaged and hostile ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "plugins/standard/filters/Gradient.h"

namespace {

using Color = rgb96_data_element;

// Edits small gradients through add, move, remove and setActive and checks the colours that
// evaluate returns, then holds GradientLookup to the same results. Ids come from nextId, starting
// at 1, and the tests keep them because positions in keys shift as the keys are ordered by
// location. For the stored form, Write and Read pass a gradient through a string in memory, while
// Record builds the same bytes by hand, so that names, counts and keys a gradient would not write
// itself can be fed to Read.
constexpr Color kBlack{0, 0, 0}, kWhite{1, 1, 1}, kRed{1, 0, 0}, kBlue{0, 0, 1};

// For results that must be a key's colour itself, bit for bit; blended colours go through
// ExpectNear, which allows for rounding.
bool Same(const Color& a, const Color& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectNear(const Color& a, const Color& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.r, b.r, tol);
    EXPECT_NEAR(a.g, b.g, tol);
    EXPECT_NEAR(a.b, b.b, tol);
}

// Returns the exception text, or a fixed phrase when nothing was thrown, so a missing throw shows
// up as a readable string mismatch. Exceptions of other types pass through and fail the test.
std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const Tellurix::TXException& e) {
        return e.what();
    }
    return "no exception";
}

std::string Write(const ColorGradient& g) {
    std::ostringstream out;
    Tellurix::BinaryWriter w(out);
    // EXPECT rather than ASSERT, since the fatal form works only in functions that return void.
    EXPECT_TRUE(g.Write(w));
    return out.str();
}

bool Read(ColorGradient& g, const std::string& bytes, std::string* error = nullptr) {
    Tellurix::MemoryInputStream in(bytes.data(), bytes.size());
    Tellurix::BinaryReader r(in);
    const bool ok = g.Read(r);
    // Stored after success as well as failure, so a caller can look at it either way.
    if (error) *error = r.Error();
    return ok;
}

// Appends the raw bytes of v in the host's byte order. T sets the width of the field, which is why
// the length and count calls name it explicitly.
template <class T>
void Put(std::string& s, T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    s.append(b, sizeof(T));
}

// A "grad" record by hand: keys as (id, location, active, colour).
struct StoredKey {
    uint32_t id;
    float location;
    uint8_t active;
    Color c;
};
// INT32_MIN marks "not given", which leaves other negative lengths such as -4 free to be written
// as false ones.
constexpr int32_t kNameSize = INT32_MIN;   // the name's own length
// nameLength and count replace only the stored numbers; the name and the keys that follow stay as
// passed. That is how a record can announce more than it holds. UINT32_MAX means "use the real key
// count", so it cannot itself be written as a false count.
std::string Record(const std::string& name, uint32_t next, const std::vector<StoredKey>& keys,
                   int32_t nameLength = kNameSize, uint32_t count = UINT32_MAX) {
    std::string s = "grad";
    Put<int32_t>(s, nameLength != kNameSize ? nameLength : static_cast<int32_t>(name.size()));
    s += name;
    Put<uint32_t>(s, next);
    Put<uint32_t>(s, count != UINT32_MAX ? count : static_cast<uint32_t>(keys.size()));
    // Fields go out one by one because a stored key has no gaps: 4 + 4 + 1 + 12 = 21 bytes,
    // whereas the struct is normally padded after active.
    for (const StoredKey& k : keys) {
        Put(s, k.id);
        Put(s, k.location);
        Put(s, k.active);
        Put(s, k.c.r), Put(s, k.c.g), Put(s, k.c.b);
    }
    return s;
}

TEST(Gradient, KeysAddMoveRemoveAndTheirErrors) {
    ColorGradient g;
    EXPECT_EQ(g.nextId, 1);
    const int64_t a = g.add(0.5f, kRed);
    const int64_t b = g.add(0.2f, kBlue);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    ASSERT_EQ(g.keys.size(), 2u);
    EXPECT_EQ(g.keys[0].id, b);   // ordered by location
    // An existing location answers its key and keeps its colour.
    EXPECT_EQ(g.add(0.5f, kWhite), a);
    EXPECT_TRUE(Same(g.get(a), kRed));
    // The repeated add used up no id.
    EXPECT_EQ(g.nextId, 3);

    // Moving from 0.2 to 0.9 passes the key at 0.5, so the order changes while the id stays with
    // its key.
    g.move(b, 0.9f);
    EXPECT_EQ(g.keys[1].id, b);
    EXPECT_FLOAT_EQ(g.getLocation(b), 0.9f);
    g.remove(a);
    ASSERT_EQ(g.keys.size(), 1u);

    EXPECT_EQ(Message([&] { g.move(99, 0); }), "Gradient<T>::move key not found");
    EXPECT_EQ(Message([&] { g.remove(99); }), "Gradient<T>::remove key not found");
    EXPECT_EQ(Message([&] { g.get(99); }), "Gradient<T>::get provided with bad key.");
    EXPECT_EQ(Message([&] { g.getLocation(99); }), "Gradient<T>::getLocation provided with bad key.");
    EXPECT_EQ(Message([&] { g.setActive(99, false); }), "Gradient<T>::remove key not found");
    // Clearing also restarts the ids, so an id kept from before may later name a different key.
    g.clear();
    EXPECT_TRUE(g.keys.empty());
    EXPECT_EQ(g.nextId, 1);
    EXPECT_EQ(Message([&] { g.evaluate(0.5f); }), "Empty Gradient<T>");
    EXPECT_EQ(Message([&] { g.get(1); }), "Gradient<T>::get provided with bad key.");
}

TEST(Gradient, EvaluatesBetweenKeysWithEndsAndHardSteps) {
    ColorGradient one;
    one.add(0.3f, kRed);
    for (float x : {-1.0f, 0.0f, 0.3f, 0.7f, 2.0f}) EXPECT_TRUE(Same(one.evaluate(x), kRed)) << x;

    // Black 0, red 0.5, blue 0.5 after red, white 1.
    ColorGradient g;
    g.add(0.0f, kBlack);
    g.add(0.5f, kRed);
    const int64_t blue = g.add(0.6f, kBlue);
    g.add(1.0f, kWhite);
    // Adding blue at 0.5 directly would only return red's id, so it goes in at 0.6 and is then
    // moved onto red's location.
    g.move(blue, 0.5f);
    ASSERT_EQ(g.keys[2].id, blue);   // stable: blue stays after red
    // Exactly on a hard step the later key wins; just below it the blend still heads for red,
    // 0.4999 / 0.5 = 0.9998.
    EXPECT_TRUE(Same(g.evaluate(0.5f), kBlue));
    ExpectNear(g.evaluate(0.4999f), {0.9998f, 0, 0}, 1e-3f);
    // Halfway from blue at 0.5 to white at 1: red and green reach 0.5 and blue stays at 1.
    ExpectNear(g.evaluate(0.75f), {0.5f, 0.5f, 1.0f});
    ExpectNear(g.evaluate(0.25f), {0.5f, 0, 0});
    EXPECT_TRUE(Same(g.evaluate(-0.5f), kBlack));
    EXPECT_TRUE(Same(g.evaluate(1.5f), kWhite));
    // NaN gives the last key's colour, the same as a position beyond the end.
    EXPECT_TRUE(Same(g.evaluate(std::numeric_limits<float>::quiet_NaN()), kWhite));
}

TEST(Gradient, InactiveKeysAreSkippedInsideButCountAtTheEnds) {
    ColorGradient g;
    const int64_t first = g.add(0.0f, kBlack);
    const int64_t mid = g.add(0.5f, kRed);
    const int64_t last = g.add(1.0f, kWhite);
    g.setActive(mid, false);
    // With red skipped, the blend runs straight from black to white, so the middle is grey.
    ExpectNear(g.evaluate(0.5f), {0.5f, 0.5f, 0.5f});
    // An inactive first key still starts the chain; an inactive last key still ends it.
    g.setActive(mid, true);
    g.setActive(first, false);
    ExpectNear(g.evaluate(0.25f), {0.5f, 0, 0});
    EXPECT_TRUE(Same(g.evaluate(-1.0f), kBlack));
    g.setActive(last, false);
    // The inactive white key is no blend target, so red holds flat after 0.5; a position past the
    // end still takes white.
    EXPECT_TRUE(Same(g.evaluate(0.75f), kRed));
    EXPECT_TRUE(Same(g.evaluate(2.0f), kWhite));
    g.setActive(mid, false);
    EXPECT_TRUE(Same(g.evaluate(0.5f), kBlack));   // no active key: the first one
}

TEST(Gradient, LookupGivesTheWalksBitsOnRandomGradients) {
    // The fixed seed lets a failing trial number come up again in the next run of the same build.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial) {
        ColorGradient g;
        const int n = 1 + trial % 9;
        for (int k = 0; k < n; ++k) {
            // Coarse locations make equal ones (hard steps) common.
            const int64_t id = g.add(u(rng), {u(rng), u(rng), u(rng)});
            // Rounding to quarters leaves five places, 0 to 1, so trials with seven keys must put
            // some of them together. The other trials keep their unrounded locations.
            if (trial % 3 == 0) g.move(id, std::round(u(rng) * 4.0f) / 4.0f);
            if (u(rng) < 0.3f) g.setActive(id, false);
        }
        // Built only after the last edit, since it is prepared from the keys as they stand.
        const GradientLookup<Color> lookup(g);
        for (int s = 0; s <= 400; ++s) {
            // 401 positions from -0.1 to 1.1 in steps of 0.003 cover the inside and both ends.
            const float x = -0.1f + 1.2f * static_cast<float>(s) / 400.0f;
            ASSERT_TRUE(Same(lookup(x), g.evaluate(x))) << "trial " << trial << " x " << x;
        }
        // The even steps can miss a key's exact location, which is where a hard step switches
        // colour.
        for (const auto& key : g.keys) ASSERT_TRUE(Same(lookup(key.location), g.evaluate(key.location)));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        ASSERT_TRUE(Same(lookup(nan), g.evaluate(nan)));
    }
}

TEST(Gradient, RecordRoundTripAndLayout) {
    ColorGradient g;
    g.add(0.0f, kBlack);
    const int64_t r = g.add(0.25f, kRed);
    g.add(1.0f, {0.1f, 0.2f, 0.3f});
    g.setActive(r, false);
    const std::string bytes = Write(g);
    // Tag, name length, 25 name bytes without a terminator, next id, key count, then three keys of
    // 21 bytes: 104 in all.
    ASSERT_EQ(bytes.size(), 4u + 4 + 25 + 4 + 4 + 3 * 21);
    EXPECT_EQ(bytes.substr(0, 4), "grad");
    EXPECT_EQ(bytes.substr(8, 25), "struct rgb96_data_element");
    int32_t n = 0;
    std::memcpy(&n, bytes.data() + 4, 4);
    EXPECT_EQ(n, 25);

    ColorGradient back;
    ASSERT_TRUE(Read(back, bytes));
    ASSERT_EQ(back.keys.size(), 3u);
    EXPECT_EQ(back.nextId, 4);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.keys[i].id, g.keys[i].id);
        EXPECT_EQ(back.keys[i].location, g.keys[i].location);
        EXPECT_EQ(back.keys[i].active, g.keys[i].active);
        EXPECT_TRUE(Same(back.keys[i].value, g.keys[i].value));
    }
}

TEST(Gradient, ReadAcceptsForeignNamesWithTheRightPrefixOnly) {
    ColorGradient g;
    EXPECT_TRUE(Read(g, Record("struct something_else", 2, {{1, 0.5f, 1, kRed}})));
    EXPECT_EQ(g.keys.size(), 1u);
    ColorGradient h;
    // All three refused records go into the same gradient, so its empty key list at the end shows
    // that none of them left anything behind. "str" is shorter than the prefix, and the last
    // record differs from a valid one only in the case of its tag.
    EXPECT_FALSE(Read(h, Record("class rgb96", 2, {{1, 0.5f, 1, kRed}})));
    EXPECT_FALSE(Read(h, Record("str", 2, {})));
    EXPECT_FALSE(Read(h, "GRAD" + Record("struct rgb96_data_element", 1, {}).substr(4)));
    EXPECT_TRUE(h.keys.empty());
}

TEST(Gradient, ReadSortsAndDeduplicatesAndRaisesTheNextId) {
    ColorGradient g;
    // Id 5 appears twice, and the first in stored order wins although the second has the lower
    // location. Sorting then gives ids 3, 4, 5 at 0.1, 0.5, 0.9.
    ASSERT_TRUE(Read(g, Record("struct rgb96_data_element", 2,
                               {{5, 0.9f, 1, kWhite}, {3, 0.1f, 1, kBlack}, {5, 0.4f, 1, kRed}, {4, 0.5f, 1, kBlue}})));
    ASSERT_EQ(g.keys.size(), 3u);   // the second id 5 is dropped
    EXPECT_EQ(g.keys[0].id, 3);
    EXPECT_EQ(g.keys[1].id, 4);
    EXPECT_EQ(g.keys[2].id, 5);
    EXPECT_TRUE(Same(g.keys[2].value, kWhite));
    EXPECT_EQ(g.nextId, 6);         // stored 2 would hand out an id in use
    // One above the largest id read, 5 + 1.
    EXPECT_EQ(g.add(0.7f, kRed), 6);
}

TEST(Gradient, DamagedRecordsFailAndLeaveTheGradient) {
    const std::string name = "struct rgb96_data_element";
    const std::string good = Record(name, 3, {{1, 0.0f, 1, kBlack}, {2, 1.0f, 1, kWhite}});
    // The first case cuts into the last key's colour, the second ends after 12 of the 25 name
    // bytes. The false key count of 0x10000000 would need over 5 GB at 21 bytes a key, while one
    // key follows.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated in a key", good.substr(0, good.size() - 5)},
        {"truncated in the name", good.substr(0, 20)},
        {"negative name length", Record(name, 3, {}, -4)},
        {"huge name length", Record(name, 3, {}, 0x7FFFFFFF)},
        {"key count beyond the record", Record(name, 3, {{1, 0.0f, 1, kBlack}}, kNameSize, 0x10000000u)},
        {"NaN location", Record(name, 3, {{1, std::numeric_limits<float>::quiet_NaN(), 1, kBlack}})},
    };
    for (const Case& c : cases) {
        ColorGradient g;
        // Starting with one key makes any partial change visible: its colour, the key count and
        // nextId 2 must all survive the failed read.
        g.add(0.5f, kRed);
        std::string error;
        EXPECT_FALSE(Read(g, c.bytes, &error)) << c.what;
        ASSERT_EQ(g.keys.size(), 1u) << c.what;
        EXPECT_TRUE(Same(g.keys[0].value, kRed)) << c.what;
        EXPECT_EQ(g.nextId, 2) << c.what;
    }
}

} // namespace
