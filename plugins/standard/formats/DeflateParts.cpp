#include "plugins/standard/formats/DeflateParts.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <utility>
#include <vector>

namespace DeflateParts {

namespace {

// Bits of a stream, least significant first, with at least 56 of them at hand after Refill;
// bits past the end read as zeros and are counted, so that a walk that overran is caught.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : begin(data), next(data), end(data + size) {}

    // False once bits past the end were read (the walk must then stop soon).
    bool Refill() {
        if (end - next >= 8) {
            // The bytes loaded beyond the 56 counted are the stream's own: loaded again, they
            // land on the same bits.
            uint64_t word;
            std::memcpy(&word, next, 8);
            bits |= Little(word) << count;
            next += (63 - count) >> 3;
            count |= 56;
            return true;
        }
        while (count <= 56) {
            if (next < end) bits |= uint64_t(*next++) << count;
            else pastEnd += 8;
            count += 8;
        }
        return pastEnd == 0;
    }

    uint64_t Peek() const { return bits; }
    void Drop(unsigned n) {
        bits >>= n;
        count -= n;
    }
    uint32_t Take(unsigned n) {   // n ≤ 32, after a refill
        const uint32_t v = static_cast<uint32_t>(bits & ((uint64_t(1) << n) - 1));
        Drop(n);
        return v;
    }

    // Bits read so far.
    uint64_t Position() const { return uint64_t(next - begin) * 8 + pastEnd - count; }
    bool Overran() const { return Position() > uint64_t(end - begin) * 8; }

    // Goes on at byte `offset` (within the stream).
    void Seek(size_t offset) {
        next = begin + offset;
        bits = 0;
        count = 0;
        pastEnd = 0;
    }

private:
    static uint64_t Little(uint64_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return __builtin_bswap64(w);
#else
        return w;
#endif
    }

    const uint8_t* begin;
    const uint8_t* next;
    const uint8_t* end;
    uint64_t bits = 0;
    unsigned count = 0;
    uint64_t pastEnd = 0;
};

constexpr int kMaxCodeBits = 15;
constexpr int kTableBits = 11;

// A table entry: the bits a symbol takes (its code and the extra bits after it) in bits 0-7,
// its kind in bits 8-15, the symbol from bit 16.
enum Kind : uint32_t { kLiteral = 0, kLength = 1, kEndOfBlock = 2, kInvalid = 3, kLong = 4 };
constexpr uint32_t Entry(uint32_t bits, Kind kind, uint32_t symbol) { return bits | (uint32_t(kind) << 8) | (symbol << 16); }
constexpr unsigned EntryBits(uint32_t e) { return e & 0xFF; }
constexpr uint32_t EntryKind(uint32_t e) { return (e >> 8) & 0xFF; }
constexpr uint32_t EntrySymbol(uint32_t e) { return e >> 16; }

// What a literal/length symbol is and how many extra bits follow it.
uint32_t LitLenKind(uint32_t s) { return s < 256 ? kLiteral : s == 256 ? kEndOfBlock : s <= 285 ? kLength : kInvalid; }
unsigned LitLenExtra(uint32_t s) { return s < 265 || s >= 285 ? 0 : (s - 261) / 4; }
uint32_t DistanceKind(uint32_t s) { return s < 30 ? kLiteral : kInvalid; }
unsigned DistanceExtra(uint32_t s) { return s < 4 || s >= 30 ? 0 : s / 2 - 1; }

// A canonical Huffman code: a table over the first kTableBits bits, and for longer codes the
// counts and symbols that decode them a bit at a time.
class HuffmanCode {
public:
    // False when the lengths over-subscribe the code. Codes left unused (an incomplete code)
    // decode as invalid.
    bool Build(const uint8_t* lengths, int symbols, uint32_t (*kind)(uint32_t), unsigned (*extra)(uint32_t)) {
        std::memset(counts, 0, sizeof counts);
        for (int s = 0; s < symbols; ++s) ++counts[lengths[s]];
        counts[0] = 0;
        int left = 1;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            left = (left << 1) - counts[len];
            if (left < 0) return false;
        }
        uint16_t offsets[kMaxCodeBits + 2];
        offsets[1] = 0;
        for (int len = 1; len <= kMaxCodeBits; ++len) offsets[len + 1] = uint16_t(offsets[len] + counts[len]);
        for (int s = 0; s < symbols; ++s)
            if (lengths[s]) sorted[offsets[lengths[s]]++] = uint16_t(s);

        for (uint32_t& e : table) e = Entry(1, kInvalid, 0);
        uint32_t code = 0;
        int index = 0;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            for (int k = 0; k < counts[len]; ++k, ++code, ++index) {
                const uint32_t s = sorted[index];
                uint32_t reversed = 0;
                for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
                if (len <= kTableBits) {
                    const uint32_t e = Entry(uint32_t(len) + extra(s), Kind(kind(s)), s);
                    for (uint32_t i = reversed; i < (1u << kTableBits); i += 1u << len) table[i] = e;
                } else {
                    table[reversed & ((1u << kTableBits) - 1)] = Entry(0, kLong, 0);
                }
            }
            code <<= 1;
        }
        this->kind = kind;
        this->extra = extra;
        return true;
    }

    // The entry of the symbol at the front of `bits` (at least kMaxCodeBits of them).
    uint32_t Decode(uint64_t bits) const {
        const uint32_t e = table[bits & ((1u << kTableBits) - 1)];
        return EntryKind(e) == kLong ? DecodeLong(bits) : e;
    }

private:
    uint32_t DecodeLong(uint64_t bits) const {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            code |= int(bits & 1);
            bits >>= 1;
            const int n = counts[len];
            if (code - first < n) {
                const uint32_t s = sorted[index + code - first];
                return Entry(uint32_t(len) + extra(s), Kind(kind(s)), s);
            }
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        return Entry(1, kInvalid, 0);
    }

    uint32_t table[1u << kTableBits];
    uint16_t counts[kMaxCodeBits + 1];
    uint16_t sorted[288];
    uint32_t (*kind)(uint32_t) = nullptr;
    unsigned (*extra)(uint32_t) = nullptr;
};

uint32_t CodeLengthKind(uint32_t) { return kLiteral; }
unsigned NoExtra(uint32_t) { return 0; }

struct Codes {
    HuffmanCode litLen, distance;
};

const Codes& FixedCodes() {
    static const Codes fixed = [] {
        Codes c;
        uint8_t lengths[288];
        for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        c.litLen.Build(lengths, 288, LitLenKind, LitLenExtra);
        for (int s = 0; s < 30; ++s) lengths[s] = 5;
        c.distance.Build(lengths, 30, DistanceKind, DistanceExtra);
        return c;
    }();
    return fixed;
}

// Reads a dynamic block's code descriptions into `codes`.
bool ReadDynamicCodes(BitReader& in, Codes& codes) {
    in.Refill();
    const int litLens = int(in.Take(5)) + 257, distances = int(in.Take(5)) + 1, lengthCodes = int(in.Take(4)) + 4;
    if (litLens > 286 || distances > 30) return false;
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t lengths[286 + 30] = {};
    for (int i = 0; i < lengthCodes; ++i) {
        in.Refill();
        lengths[kOrder[i]] = uint8_t(in.Take(3));
    }
    HuffmanCode lengthCode;
    if (!lengthCode.Build(lengths, 19, CodeLengthKind, NoExtra)) return false;

    const int total = litLens + distances;
    std::memset(lengths, 0, sizeof lengths);
    for (int i = 0; i < total;) {
        in.Refill();
        const uint32_t e = lengthCode.Decode(in.Peek());
        if (EntryKind(e) == kInvalid) return false;
        in.Drop(EntryBits(e));
        const uint32_t s = EntrySymbol(e);
        if (s < 16) {
            lengths[i++] = uint8_t(s);
            continue;
        }
        uint8_t value = 0;
        int repeat;
        if (s == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + int(in.Take(2));
        } else {
            repeat = s == 17 ? 3 + int(in.Take(3)) : 11 + int(in.Take(7));
        }
        if (i + repeat > total) return false;
        while (repeat--) lengths[i++] = value;
    }
    if (in.Overran() || lengths[256] == 0) return false;
    return codes.litLen.Build(lengths, litLens, LitLenKind, LitLenExtra) &&
           codes.distance.Build(lengths + litLens, distances, DistanceKind, DistanceExtra);
}

// Skips a Huffman-coded block's symbols up to its end-of-block code.
bool SkipSymbols(BitReader& reader, const Codes& codes) {
    // A local reader stays in registers (the table loads might otherwise alias its fields).
    BitReader in = reader;
    struct Back {
        BitReader &to, &from;
        ~Back() { to = from; }
    } back{reader, in};
    for (;;) {
        // Bits read past the end are zeros: a walk that runs on there stops here.
        if (!in.Refill() && in.Overran()) return false;
        // A length and its distance take at most 48 bits, within one refill.
        const uint32_t e = codes.litLen.Decode(in.Peek());
        const uint32_t kind = EntryKind(e);
        in.Drop(EntryBits(e));
        if (kind > kLength) return kind == kEndOfBlock && !in.Overran();
        // Literals and lengths mix unpredictably: a distance is decoded after either, and
        // its bits dropped only after a length, with no branch between the two.
        const uint32_t d = codes.distance.Decode(in.Peek());
        const uint32_t afterLength = 0u - kind;   // all ones after a length, else 0
        if (afterLength & (EntryKind(d) != kLiteral)) return false;
        in.Drop(EntryBits(d) & afterLength);
    }
}

} // namespace

bool FindFinalBlock(const uint8_t* data, size_t size, uint64_t& finalBlockBit, uint64_t& endBit) {
    if (size == 0) return false;
    BitReader in(data, size);
    Codes dynamic;
    for (;;) {
        const uint64_t start = in.Position();
        in.Refill();
        const bool final = in.Take(1) != 0;
        const uint32_t type = in.Take(2);
        if (type == 0) {
            in.Drop(unsigned(in.Position() % 8 ? 8 - in.Position() % 8 : 0));
            in.Refill();
            const uint32_t length = in.Take(16), complement = in.Take(16);
            if (length != (~complement & 0xFFFFu) || in.Overran()) return false;
            const uint64_t after = in.Position() / 8 + length;
            if (after > size) return false;
            in.Seek(static_cast<size_t>(after));
        } else if (type == 1) {
            if (!SkipSymbols(in, FixedCodes())) return false;
        } else if (type == 2) {
            if (!ReadDynamicCodes(in, dynamic) || !SkipSymbols(in, dynamic)) return false;
        } else {
            return false;
        }
        if (final) {
            finalBlockBit = start;
            endBit = in.Position();
            // The stream is exactly this long: its last byte holds its last bits.
            return endBit <= uint64_t(size) * 8 && endBit > uint64_t(size - 1) * 8;
        }
        if (in.Overran()) return false;
    }
}

size_t EndOnByteBoundary(uint8_t* data, size_t size, size_t capacity) {
    uint64_t finalBlock = 0, end = 0;
    if (!FindFinalBlock(data, size, finalBlock, end)) return 0;
    // The empty stored block: three header bits, zeros up to the byte boundary, then its
    // length 0 and the length's complement.
    const size_t headerEnd = static_cast<size_t>((end + 3 + 7) / 8);
    const size_t newSize = headerEnd + 4;
    if (newSize > capacity) return 0;
    data[finalBlock / 8] &= uint8_t(~(1u << (finalBlock % 8)));
    if (end % 8) data[end / 8] &= uint8_t((1u << (end % 8)) - 1);
    for (size_t i = static_cast<size_t>((end + 7) / 8); i < headerEnd; ++i) data[i] = 0;
    static const uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(data + headerEnd, kEmptyStored, 4);
    return newSize;
}

namespace {

// Huffman code lengths for `counts` (zero counts get no code), at most `limit` bits: when the
// tree is too deep, the counts are halved (kept nonzero) and the tree built again.
void CodeLengths(const uint64_t* counts, int symbols, int limit, uint8_t* lengths) {
    std::vector<uint64_t> weights(counts, counts + symbols);
    for (;;) {
        // Nodes: the symbols, then the inner nodes; ties go to the lower index.
        using Node = std::pair<uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
        std::vector<int> parent(static_cast<size_t>(2 * symbols), -1);
        for (int s = 0; s < symbols; ++s)
            if (weights[s]) queue.push({weights[s], s});
        int next = symbols;
        while (queue.size() > 1) {
            const Node a = queue.top();
            queue.pop();
            const Node b = queue.top();
            queue.pop();
            parent[a.second] = parent[b.second] = next;
            queue.push({a.first + b.first, next++});
        }
        int deepest = 0;
        for (int s = 0; s < symbols; ++s) {
            int depth = 0;
            if (weights[s])
                for (int n = s; parent[n] >= 0; n = parent[n]) ++depth;
            lengths[s] = uint8_t(depth);
            deepest = std::max(deepest, depth);
        }
        if (deepest == 0) {   // one symbol: a one-bit code
            for (int s = 0; s < symbols; ++s) lengths[s] = weights[s] ? 1 : 0;
            return;
        }
        if (deepest <= limit) return;
        for (uint64_t& w : weights)
            if (w) w = (w >> 1) | 1;
    }
}

// The canonical codes of `lengths`, bit-reversed for writing least significant bit first.
void CanonicalCodes(const uint8_t* lengths, int symbols, uint16_t* codes) {
    uint16_t counts[kMaxCodeBits + 1] = {}, next[kMaxCodeBits + 2] = {};
    for (int s = 0; s < symbols; ++s) ++counts[lengths[s]];
    counts[0] = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) next[len + 1] = uint16_t((next[len] + counts[len]) << 1);
    for (int s = 0; s < symbols; ++s) {
        const int len = lengths[s];
        uint32_t code = len ? next[len]++ : 0, reversed = 0;
        for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        codes[s] = uint16_t(reversed);
    }
}

class BitWriter {
public:
    BitWriter(uint8_t* out, size_t capacity) : at(out), end(out + capacity) {}

    void Put(uint32_t value, unsigned n) {   // n ≤ 32
        bits |= uint64_t(value) << count;
        count += n;
        if (count >= 32) Spill();
    }
    // Pads to a byte boundary and writes out every bit; false when the room ran out.
    bool Finish() {
        while (count > 0 && ok) {
            if (at == end) ok = false;
            else *at++ = uint8_t(bits);
            bits >>= 8;
            count = count > 8 ? count - 8 : 0;
        }
        return ok;
    }
    uint8_t* Next() const { return at; }

private:
    void Spill() {
        if (end - at < 4) {
            ok = false;
            at = end;
        } else {
            const uint32_t low = static_cast<uint32_t>(bits);
            for (int i = 0; i < 4; ++i) at[i] = uint8_t(low >> (8 * i));
            at += 4;
        }
        bits >>= 32;
        count -= 32;
    }

    uint8_t* at;
    uint8_t* end;
    uint64_t bits = 0;
    unsigned count = 0;
    bool ok = true;
};

} // namespace

size_t WriteLiteralBlock(const uint8_t* data, size_t size, bool final, uint8_t* out, size_t capacity) {
    // Literals 0-255 and the end of block; one distance code, never used.
    constexpr int kLitLens = 257;
    uint64_t counts[kLitLens] = {};
    for (size_t i = 0; i < size; ++i) ++counts[data[i]];
    counts[256] = 1;
    uint8_t lengths[kLitLens + 1];
    CodeLengths(counts, kLitLens, kMaxCodeBits, lengths);
    lengths[kLitLens] = 1;
    uint16_t codes[kLitLens];
    CanonicalCodes(lengths, kLitLens, codes);

    // The code lengths go as code-length symbols 0-15, without runs.
    uint64_t lengthCounts[19] = {};
    for (int s = 0; s <= kLitLens; ++s) ++lengthCounts[lengths[s]];
    uint8_t lengthLengths[19];
    CodeLengths(lengthCounts, 19, 7, lengthLengths);
    uint16_t lengthCodes[19];
    CanonicalCodes(lengthLengths, 19, lengthCodes);
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int sent = 19;
    while (sent > 4 && lengthLengths[kOrder[sent - 1]] == 0) --sent;

    // The size is known before a bit is written: a block that cannot fit costs no pass.
    uint64_t bits = 3 + 14 + 3 * uint64_t(sent);
    for (int s = 0; s <= kLitLens; ++s) bits += lengthLengths[lengths[s]];
    for (int s = 0; s < kLitLens; ++s) bits += counts[s] * lengths[s];
    if ((bits + 7) / 8 + (final ? 0 : kTailBytes) > capacity) return 0;

    BitWriter w(out, capacity);
    w.Put(final ? 1 : 0, 1);
    w.Put(2, 2);                 // dynamic Huffman codes
    w.Put(kLitLens - 257, 5);
    w.Put(0, 5);                 // one distance code
    w.Put(uint32_t(sent - 4), 4);
    for (int i = 0; i < sent; ++i) w.Put(lengthLengths[kOrder[i]], 3);
    for (int s = 0; s <= kLitLens; ++s) w.Put(lengthCodes[lengths[s]], lengthLengths[lengths[s]]);
    for (size_t i = 0; i < size; ++i) w.Put(codes[data[i]], lengths[data[i]]);
    w.Put(codes[256], lengths[256]);
    if (!final) {
        w.Put(0, 3);             // an empty stored block ends the part on a byte boundary
        if (!w.Finish()) return 0;
        w.Put(0xFFFF0000u, 32);
    }
    if (!w.Finish()) return 0;
    return static_cast<size_t>(w.Next() - out);
}

} // namespace DeflateParts
