// Whole-buffer deflate streams turned into parts of one stream: zlib inflates the joined parts
// to the joined inputs, whatever blocks the compressor chose (stored, fixed, dynamic, codes
// longer than the walker's table), and streams that are not exactly one valid stream are
// refused untouched. Blocks of literals join as parts too, and as the final one.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/standard/formats/DeflateParts.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& in, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, in.size()) + DeflateParts::kTailBytes);
    const size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    out.resize(n);
    return out;
}

// The raw stream inflated; empty unless it ends exactly at its last byte.
Bytes Inflate(const Bytes& stream, size_t expected) {
    Bytes out(expected + 1);
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    const bool whole = r == Z_STREAM_END && z.avail_in == 0;
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return whole ? out : Bytes();
}

uint32_t Next(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return state >> 8;
}

Bytes Noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& v : b) v = uint8_t(Next(seed));
    return b;
}

// Few symbols, far apart in frequency: Huffman codes up to the longest allowed.
Bytes Skewed(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& v : b) {
        const uint32_t r = Next(seed) | 0x800000u;
        v = uint8_t(__builtin_ctz(r) * 11);
    }
    return b;
}

// Smooth samples with a little noise, as filtered height rows look.
Bytes Smooth(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i / 64 + (i % 2 ? Next(seed) % 5 : i / 4096));
    return b;
}

TEST(DeflateParts, JoinedPartsInflateToTheJoinedInputs) {
    struct Input {
        const char* name;
        Bytes bytes;
    };
    const Input inputs[] = {
        {"empty", {}},
        {"tiny", {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}},
        {"noise", Noise(300000, 1)},            // stored blocks
        {"skewed", Skewed(500000, 2)},          // long codes
        {"smooth", Smooth(1 << 20, 3)},         // several dynamic blocks
        {"zeros", Bytes(200000, 0)},            // long matches
        {"one byte", {7}},
    };
    for (int level : {0, 1, 6, 12}) {
        // Every input as a middle part, between two others, so that a wrong tail on any of
        // them shows in what follows.
        for (const Input& middle : inputs) {
            SCOPED_TRACE(std::string(middle.name) + " at level " + std::to_string(level));
            const Input* parts[] = {&inputs[1], &middle, &inputs[4]};
            Bytes joined, expected;
            for (int p = 0; p < 3; ++p) {
                Bytes s = Compress(parts[p]->bytes, level);
                ASSERT_FALSE(s.empty());
                if (p < 2) {
                    const size_t before = s.size();
                    s.resize(before + DeflateParts::kTailBytes);
                    const size_t n = DeflateParts::EndOnByteBoundary(s.data(), before, s.size());
                    ASSERT_GT(n, before);
                    s.resize(n);
                    EXPECT_EQ(Bytes(s.end() - 4, s.end()), (Bytes{0, 0, 0xFF, 0xFF}));
                }
                joined.insert(joined.end(), s.begin(), s.end());
                expected.insert(expected.end(), parts[p]->bytes.begin(), parts[p]->bytes.end());
            }
            EXPECT_TRUE(Inflate(joined, expected.size()) == expected);
        }
    }
}

Bytes LiteralBlock(const Bytes& in, bool final) {
    Bytes out(in.size() * 2 + 300);
    out.resize(DeflateParts::WriteLiteralBlock(in.data(), in.size(), final, out.data(), out.size()));
    return out;
}

TEST(DeflateParts, LiteralBlocksJoinAsPartsAndAsTheLast) {
    struct Input {
        const char* name;
        Bytes bytes;
    };
    const Input inputs[] = {
        {"one byte", {7}},
        {"one value", Bytes(5000, 9)},
        {"noise", Noise(100000, 5)},
        {"skewed", Skewed(200000, 6)},   // a tree deeper than 15 bits, flattened
        {"smooth", Smooth(300000, 7)},
    };
    const Bytes before = Compress(Smooth(50000, 8), 6);
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        // A stream part, then the literal block as a middle part, then as the last.
        Bytes joined = before;
        joined.resize(before.size() + DeflateParts::kTailBytes);
        joined.resize(DeflateParts::EndOnByteBoundary(joined.data(), before.size(), joined.size()));
        ASSERT_FALSE(joined.empty());
        const Bytes middle = LiteralBlock(in.bytes, false), last = LiteralBlock(in.bytes, true);
        ASSERT_FALSE(middle.empty());
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(Bytes(middle.end() - 4, middle.end()), (Bytes{0, 0, 0xFF, 0xFF}));
        joined.insert(joined.end(), middle.begin(), middle.end());
        joined.insert(joined.end(), last.begin(), last.end());
        Bytes expected = Smooth(50000, 8);
        expected.insert(expected.end(), in.bytes.begin(), in.bytes.end());
        expected.insert(expected.end(), in.bytes.begin(), in.bytes.end());
        EXPECT_TRUE(Inflate(joined, expected.size()) == expected);
        // The walker reads the block as the final one it is.
        uint64_t finalBit = 0, end = 0;
        EXPECT_TRUE(DeflateParts::FindFinalBlock(last.data(), last.size(), finalBit, end));
        EXPECT_EQ(finalBit, 0u);
    }
    // No room: nothing written past the capacity, and 0.
    const Bytes noise = Noise(1000, 9);
    Bytes small(600, 0xCD);
    EXPECT_EQ(DeflateParts::WriteLiteralBlock(noise.data(), noise.size(), true, small.data(), 500), 0u);
    EXPECT_TRUE(std::all_of(small.begin() + 500, small.end(), [](uint8_t v) { return v == 0xCD; }));
}

TEST(DeflateParts, RefusesWhatIsNotExactlyOneStream) {
    const Bytes good = Compress(Smooth(100000, 4), 6);
    Bytes stored = Compress(Bytes{1, 2, 3}, 0);
    stored[3] ^= 0x01;   // the length's complement no longer matches
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"nothing", {}},
        {"cut short", Bytes(good.begin(), good.end() - 1)},
        {"half", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"a byte after its end", [&] { Bytes b = good; b.push_back(0); return b; }()},
        {"block type 3", {0x07, 0x00}},
        {"stored length mismatch", stored},
        {"no final block", [] { Bytes b = Compress(Bytes(1000, 9), 6); b[0] &= 0xFE; return b; }()},
        {"zeros", Bytes(64, 0)},
        {"ones", Bytes(64, 0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = c.bytes;
        const size_t size = b.size();
        b.resize(size + DeflateParts::kTailBytes, 0xAB);
        const Bytes before = b;
        EXPECT_EQ(DeflateParts::EndOnByteBoundary(b.data(), size, b.size()), 0u);
        EXPECT_TRUE(b == before);
    }
    // A valid stream without room for its tail.
    Bytes b = good;
    EXPECT_EQ(DeflateParts::EndOnByteBoundary(b.data(), b.size(), b.size()), 0u);
    EXPECT_TRUE(b == good);
}

} // namespace
