/*
 * Classifies each cell of a terrain grid by scoring heightfield inputs against a tree of coverage
 * entries, then writes the resulting colours to a bitmap. Activate copies the tree, gathers the
 * input grids and, for each cell, either descends to one winning entry with FindCoverage or mixes
 * colours with BlendCoverage; both get their scores from Cells::Score. The live tree is reached
 * through base and guarded by lock, so CopyTree and ReplaceTree hand whole trees in and out. Save
 * flattens that tree into parent-before-child records, the order Load relies on to rebuild it.
 */
#include "plugins/tiled/devices/CoverageMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/TXException.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"

// ---- noise ----------------------------------------------------------------------------------

namespace {

// Quintic easing whose first and second derivatives are zero at 0 and 1, so neighbouring lattice
// cells join smoothly. Fade(0.5) is 0.125 * (0.5 * (3 - 15) + 10) = 0.5.
double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }
double Lerp(double t, double a, double b) { return a + t * (b - a); }

// The low four bits of the hash pick two of the three axes and a sign for each. For hash 5, u is x
// and v is z; bit 0 negates u and bit 1 is clear, giving -x + z.
double Grad(int hash, float x, float y, float z) {
    const int h = hash & 15;
    const float u = h < 8 ? x : y;
    const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return static_cast<double>((h & 1) ? -u : u) + static_cast<double>((h & 2) ? -v : v);
}

} // namespace

// Gradient noise: hashes the eight corners of the lattice cell around the point and blends their
// gradients by the eased fractions. At a point with three whole coordinates the fractions are all
// zero, so the result is 0.
float ImprovedNoise3D(const PerlinNoise& table, float x, float y, float z) {
    TX_NOISE_STRICT_FP
    const float x0 = std::floor(x), y0 = std::floor(y), z0 = std::floor(z);
    const int X = PerlinNoise::LatticeCell(x0), Y = PerlinNoise::LatticeCell(y0), Z = PerlinNoise::LatticeCell(z0);
    const float fx = x - x0, fy = y - y0, fz = z - z0;
    const double u = Fade(fx), v = Fade(fy), w = Fade(fz);
    const int32_t* p = table.perm;
    // A and B hash the X and X + 1 sides; the second letter selects Y or Y + 1, and the + 1 inside
    // the lookups below selects Z + 1. Nested sums index the table, so it must extend past a
    // single lattice period.
    const int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z;
    const int B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
    const double r =
        Lerp(w,
             Lerp(v, Lerp(u, Grad(p[AA], fx, fy, fz), Grad(p[BA], fx - 1, fy, fz)),
                  Lerp(u, Grad(p[AB], fx, fy - 1, fz), Grad(p[BB], fx - 1, fy - 1, fz))),
             Lerp(v, Lerp(u, Grad(p[AA + 1], fx, fy, fz - 1), Grad(p[BA + 1], fx - 1, fy, fz - 1)),
                  Lerp(u, Grad(p[AB + 1], fx, fy - 1, fz - 1), Grad(p[BB + 1], fx - 1, fy - 1, fz - 1))));
    return static_cast<float>(r);
}

// ---- entries --------------------------------------------------------------------------------

CoverageEntry::~CoverageEntry() {
    // Children are unlinked onto one work list and freed there, so a long chain never
    // recurses.
    CoverageEntry* pending = firstChild;
    firstChild = nullptr;
    while (pending) {
        CoverageEntry* e = pending;
        pending = e->nextSibling;
        // Splice e's children in front of the rest.
        if (CoverageEntry* c = e->firstChild) {
            CoverageEntry* last = c;
            while (last->nextSibling) last = last->nextSibling;
            last->nextSibling = pending;
            pending = c;
            e->firstChild = nullptr;
        }
        // Both links are cleared first, so the nested destructor finds no children and returns at
        // once. Only descendants are freed here; siblings of the entry being destroyed are left
        // alone.
        e->nextSibling = nullptr;
        delete e;
    }
}

// Clears the whole array, so Save writes no stale bytes after a short name. Longer text is cut to
// leave a final zero, and null gives an empty name. The text must not point into this entry's own
// name, which is wiped before the copy.
void CoverageEntry::SetName(const char* text) {
    std::memset(name, 0, sizeof name);
    if (text) std::memcpy(name, text, strnlen(text, sizeof name - 1));
}

// Appends at the tail, so children keep the order they were added in. That order matters: it
// settles ties in FindCoverage and the layering in BlendCoverage. The parent owns the new entry
// through its destructor.
CoverageEntry* CoverageEntry::AddChild() {
    auto* c = new CoverageEntry;
    c->parent = this;
    CoverageEntry** at = &firstChild;
    while (*at) at = &(*at)->nextSibling;
    *at = c;
    return c;
}

CoverageEntry* CoverageEntry::Duplicate() const {
    auto* copy = new CoverageEntry;
    // Owns the partial copy until the walk ends, so an allocation that throws midway frees what
    // was built.
    std::unique_ptr<CoverageEntry> owner(copy);
    // Walk both trees together, depth first, with an explicit stack of (source, copy).
    std::vector<std::pair<const CoverageEntry*, CoverageEntry*>> stack{{this, copy}};
    while (!stack.empty()) {
        // The pair is taken by value because pop_back and the later emplace_back would invalidate
        // a reference into the stack.
        auto [from, to] = stack.back();
        stack.pop_back();
        std::memcpy(to->name, from->name, sizeof to->name);
        to->inputIndex = from->inputIndex;
        to->childrenThreshold = from->childrenThreshold;
        to->strength = from->strength;
        to->breakup = from->breakup;
        to->color = from->color;
        // AddChild runs in source order, so siblings keep their order in the copy even though the
        // stack visits them last to first.
        for (const CoverageEntry* c = from->firstChild; c; c = c->nextSibling) stack.emplace_back(c, to->AddChild());
    }
    return owner.release();
}

size_t CoverageEntry::CountEntries() const {
    size_t n = 0;
    std::vector<const CoverageEntry*> stack{this};
    while (!stack.empty()) {
        const CoverageEntry* e = stack.back();
        stack.pop_back();
        ++n;
        for (const CoverageEntry* c = e->firstChild; c; c = c->nextSibling) stack.push_back(c);
    }
    return n;
}

// Counts levels below this entry: a lone entry gives 0, and an entry with a child and a grandchild
// gives 2.
int CoverageEntry::Depth() const {
    int deepest = 0;
    std::vector<std::pair<const CoverageEntry*, int>> stack{{this, 0}};
    while (!stack.empty()) {
        auto [e, d] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, d);
        for (const CoverageEntry* c = e->firstChild; c; c = c->nextSibling) stack.emplace_back(c, d + 1);
    }
    return deepest;
}

// ---- device ---------------------------------------------------------------------------------

namespace {

CoverageEntry* NewBase() {
    auto* b = new CoverageEntry;
    b->SetName("(Base Coverage)");
    return b;
}

std::string DefaultInputName(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "Input %d", i + 1);
    return text;
}

} // namespace

CoverageMaker::CoverageMaker() {
    SetIdentity(kTag, &Corvex::CreateDevice<CoverageMaker>, &Corvex::DestroyDevice);
    SetupPorts(4, 2, PACKET_HEIGHTFIELD);
    outputs[0]->acceptedTypes = PACKET_BITMAP;
    outputs[0]->SetName("Primary Output");
    outputs[1]->acceptedTypes = PACKET_TEXT;
    outputs[1]->SetName("Coverage List");
    outputs[1]->style = PORT_STYLE_HIGHLIGHT;
    SetInputCount(4);
    // Activate looks this parameter up by the same text, so the two strings must change together.
    AddParameter(Parameter::Choice("Output Type", 0, {"Coverage Type Metadata", "Coverage Texture"}));
    base = NewBase();
    noise.Init();
}

CoverageMaker::~CoverageMaker() { delete base; }

// Resets every input name to its default, including names of inputs that remain, so custom names
// have to be applied after this call.
void CoverageMaker::SetInputCount(int count) {
    count = std::clamp(count, 0, kMaxInputs);
    ResizePorts(count, 2, PACKET_HEIGHTFIELD);
    inputNames.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        inputNames[static_cast<size_t>(i)] = DefaultInputName(i);
        inputs[static_cast<size_t>(i)]->SetName(inputNames[static_cast<size_t>(i)].c_str());
        inputs[static_cast<size_t>(i)]->style = PORT_STYLE_HIGHLIGHT;
    }
}

// The pointer refers to storage inside inputNames and goes stale once that name or the list
// changes.
const char* CoverageMaker::GetInputName(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= inputNames.size()) return "Unknown Name";
    return inputNames[static_cast<size_t>(i)].c_str();
}

const char* CoverageMaker::GetOutputName(int i) const {
    if (i == 0) return "Primary Output";
    if (i == 1) return "Coverage List";
    return Converter::GetOutputName(i);
}

// Returns a separate tree that the caller owns, so it can be read without holding the lock.
CoverageEntry* CoverageMaker::CopyTree() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    return base->Duplicate();
}

// Takes ownership of root, which must not belong to the current tree because that tree is deleted.
// Null installs a fresh base, so base is never left null here. Pointers into the old tree are
// invalid afterwards.
void CoverageMaker::ReplaceTree(CoverageEntry* root) {
    if (!root) root = NewBase();
    CoverageEntry* old = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        old = base;
        base = root;
    }
    // Freed after the lock is released, so other threads do not wait while a large tree is torn
    // down.
    delete old;
}

// Checks the same limits as Load: the root has input -1, every other entry has an input from 0 to
// kMaxInputs - 1, and entry count and depth stay within their maximums. It stops at the first
// violation.
bool CoverageMaker::WithinBounds(const CoverageEntry& root) {
    if (root.inputIndex != -1) return false;
    size_t n = 0;
    std::vector<std::pair<const CoverageEntry*, int>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto [e, d] = stack.back();
        stack.pop_back();
        if (++n > kMaxEntries || d > kMaxDepth) return false;
        if (e != &root && (e->inputIndex < 0 || e->inputIndex >= kMaxInputs)) return false;
        for (const CoverageEntry* c = e->firstChild; c; c = c->nextSibling) stack.emplace_back(c, d + 1);
    }
    return true;
}

void CoverageMaker::CopyFrom(Device* other) {
    if (!other || other == this) return;
    Converter::CopyFrom(other);
    auto* source = dynamic_cast<CoverageMaker*>(other);
    // A source of another device type still passes on what the base class copies; only the ports,
    // names and tree are skipped.
    if (!source) return;
    ResizePorts(source->InputCount(), source->OutputCount(), PACKET_HEIGHTFIELD);
    inputNames = source->inputNames;
    inputNames.resize(static_cast<size_t>(InputCount()));
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputNames[i].empty()) inputNames[i] = DefaultInputName(static_cast<int>(i));
        inputs[i]->SetName(inputNames[i].c_str());
        inputs[i]->style = PORT_STYLE_HIGHLIGHT;
    }
    // CopyTree releases the source's lock before ReplaceTree takes this device's own, so two
    // devices copying from each other cannot deadlock on these locks.
    ReplaceTree(source->CopyTree());
}

bool CoverageMaker::EditParameters() {
    Corvex::DialogHook hook = Corvex::FindDialogHook(kTag);
    if (!hook) return Converter::EditParameters();
    bool changed = false;
    // The dialog edits the tree in place: its edits stay after Cancel too.
    const bool ok = hook(this, &changed) == 1;
    // Cancelling after an edit therefore still reports the change, although the method returns
    // false.
    if (ok || changed) Changed();
    return ok;
}

bool CoverageMaker::RandomizeSeed(int) {
    Changed();
    return true;
}

// ---- record ---------------------------------------------------------------------------------

namespace {

// One tree entry with its parent's position in the flat list. The entry pointer is borrowed, so
// the tree must stay unchanged while the list is in use.
struct FlatEntry {
    int32_t parent;
    const CoverageEntry* entry;
};

// The tree depth first, each entry with its parent's position (-1 for the root).
std::vector<FlatEntry> Flatten(const CoverageEntry& root) {
    std::vector<FlatEntry> flat;
    std::vector<std::pair<const CoverageEntry*, int32_t>> stack{{&root, -1}};
    while (!stack.empty()) {
        auto [e, parent] = stack.back();
        stack.pop_back();
        // The position is fixed before any child is pushed, so a parent always precedes its
        // children. A root with children A and B, where A has child C, comes out as root, A, C, B
        // with parents -1, 0, 1, 0.
        const auto at = static_cast<int32_t>(flat.size());
        flat.push_back({parent, e});
        // Pushed in reverse so that the first child comes out first.
        std::vector<const CoverageEntry*> children;
        for (const CoverageEntry* c = e->firstChild; c; c = c->nextSibling) children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, at);
    }
    return flat;
}

// Size of one stored entry: parent, name, input index, three floats and colour. It must follow any
// change to the fields that Save writes and Load reads.
constexpr uint64_t kEntryBytes = 4 + CoverageEntry::kNameSize + 4 + 4 * 3 + 4;

} // namespace

bool CoverageMaker::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0, count = 0;
    if (!in.Read(version) || !in.Read(count)) return false;
    std::vector<std::string> names(count);
    for (std::string& n : names) {
        char text[32];
        if (!in.ReadBytes(text, sizeof text)) return false;
        // Forces a terminator, so a stored name that fills all 32 bytes is read as 31 characters.
        text[31] = 0;
        n = text;
    }
    // The new tree is built aside and owned here, so a bad entry frees it and leaves the current
    // names and tree as they were.
    std::unique_ptr<CoverageEntry> tree;
    // Records with a version below 5 have no tree read from them, and the device keeps the tree it
    // already has.
    if (version >= 5) {
        int32_t entries = 0;
        if (!in.Read(entries)) return false;
        // The lower limit is tested first, so a negative count never reaches the unsigned casts;
        // zero is refused because a base entry is required.
        if (entries < 1 || static_cast<size_t>(entries) > kMaxEntries || !in.Fits(static_cast<uint64_t>(entries), kEntryBytes))
            return in.Fail("Coverage Maker record: bad coverage entry count");
        std::vector<CoverageEntry*> placed;
        std::vector<int> depth;
        placed.reserve(static_cast<size_t>(entries));
        for (int32_t i = 0; i < entries; ++i) {
            int32_t parent = 0;
            char name[CoverageEntry::kNameSize];
            int32_t input = 0, color = 0;
            float threshold = 0, strength = 0, breakup = 0;
            if (!in.Read(parent) || !in.ReadBytes(name, sizeof name) || !in.Read(input) || !in.Read(threshold) ||
                !in.Read(strength) || !in.Read(breakup) || !in.Read(color))
                return false;
            CoverageEntry* e = nullptr;
            if (i == 0) {
                if (parent != -1 || input != -1) return in.Fail("Coverage Maker record: the first entry is not the base");
                tree.reset(new CoverageEntry);
                e = tree.get();
                depth.push_back(0);
            } else {
                // A parent must be an earlier record, which guarantees that placed and depth
                // already hold it and that no cycle can form.
                if (parent < 0 || parent >= i) return in.Fail("Coverage Maker record: bad parent position");
                if (input < 0 || input >= kMaxInputs) return in.Fail("Coverage Maker record: bad input index");
                const int d = depth[static_cast<size_t>(parent)] + 1;
                if (d > kMaxDepth) return in.Fail("Coverage Maker record: hierarchy too deep");
                e = placed[static_cast<size_t>(parent)]->AddChild();
                depth.push_back(d);
            }
            name[CoverageEntry::kNameSize - 1] = 0;
            e->SetName(name);
            e->inputIndex = input;
            e->childrenThreshold = threshold;
            e->strength = strength;
            e->breakup = breakup;
            // Keeps the 24 bits that the channel shifts use: 0x12FF8040 becomes 0xFF8040, with red
            // 255, green 128 and blue 64.
            e->color = color & 0xFFFFFF;
            placed.push_back(e);
        }
    }
    // Must come before the loop below, since it sizes the lists and overwrites the names with
    // defaults.
    SetInputCount(count);
    for (size_t i = 0; i < names.size(); ++i) {
        inputNames[i] = names[i];
        inputs[i]->SetName(names[i].c_str());
    }
    if (tree) ReplaceTree(tree.release());
    return LoadBase(in);
}

bool CoverageMaker::Save(Tellurix::BinaryWriter& out) {
    const auto count = static_cast<uint8_t>(std::min<size_t>(inputNames.size(), kMaxInputs));
    if (!Corvex::WriteRecordTag(*this, out) || !out.Write<uint8_t>(kRecordVersion) || !out.Write<uint8_t>(count))
        return false;
    for (size_t i = 0; i < count; ++i) {
        // Starts zeroed and receives at most 31 characters, so each name is stored at a fixed
        // width with a terminator.
        char text[32] = {};
        std::memcpy(text, inputNames[i].data(), std::min(inputNames[i].size(), sizeof text - 1));
        if (!out.WriteBytes(text, sizeof text)) return false;
    }
    {
        // Held until the last entry is written, because the flat list points into the live tree.
        std::lock_guard<std::recursive_mutex> g(lock);
        const std::vector<FlatEntry> flat = Flatten(*base);
        if (!out.Write<int32_t>(static_cast<int32_t>(flat.size()))) return false;
        for (const FlatEntry& f : flat) {
            const CoverageEntry& e = *f.entry;
            if (!out.Write<int32_t>(f.parent) || !out.WriteBytes(e.name, sizeof e.name) ||
                !out.Write<int32_t>(e.inputIndex) || !out.Write(e.childrenThreshold) || !out.Write(e.strength) ||
                !out.Write(e.breakup) || !out.Write<int32_t>(e.color))
                return false;
        }
    }
    return SaveBase(out);
}

// ---- build ----------------------------------------------------------------------------------

bool CoverageMaker::Cells::Score(const CoverageEntry& e, float& score) const {
    // An entry without a usable input gives no score, so callers skip it instead of treating it as
    // zero. The base, with index -1, also ends here.
    if (e.inputIndex < 0 || e.inputIndex >= kMaxInputs || !fields[e.inputIndex]) return false;
    // The input index serves as a whole-numbered z, so each input reads its own noise slice and
    // the layer at z + 1 gets zero weight.
    const float n = ImprovedNoise3D(*noise, static_cast<float>(x) * kNoiseScale, static_cast<float>(y) * kNoiseScale,
                                    static_cast<float>(e.inputIndex));
    // With a field value of 0.6, strength 1, noise -0.2 and breakup 0.5, the score is 0.6 - 0.1 =
    // 0.5.
    score = fields[e.inputIndex][k] * e.strength + n * e.breakup;
    return true;
}

const CoverageEntry* CoverageMaker::FindCoverage(const CoverageEntry& q, const Cells& cells) {
    const CoverageEntry* at = &q;
    // Descends level by level: the winner's own children compete next.
    for (;;) {
        const CoverageEntry* best = at;
        float bestScore = at->childrenThreshold;
        for (const CoverageEntry* c = at->firstChild; c; c = c->nextSibling) {
            float s = 0.0f;
            // The score must exceed the threshold, and the earlier of two equal siblings stays
            // ahead. With threshold 0.5 and scores 0.6, 0.8 and 0.8, the second child wins.
            if (cells.Score(*c, s) && s > bestScore) {
                best = c;
                bestScore = s;
            }
        }
        // No child beat the threshold, so this entry is the answer; an entry without children ends
        // here too. The pointer belongs to the tree passed in.
        if (best == at) return at;
        at = best;
    }
}

// Mixes only the direct children of b over its colour; deeper levels are not visited. Each child
// is laid over the result so far, so later siblings cover earlier ones.
rgb96_data_element CoverageMaker::BlendCoverage(const CoverageEntry& b, const Cells& cells) {
    auto channel = [](int32_t color, int shift) { return static_cast<float>((color >> shift) & 255) / 255.0f; };
    rgb96_data_element c{channel(b.color, 16), channel(b.color, 8), channel(b.color, 0)};
    for (const CoverageEntry* e = b.firstChild; e; e = e->nextSibling) {
        float s = 0.0f;
        if (!cells.Score(*e, s)) continue;
        // Only the excess over the threshold counts. Threshold 0.5 and score 0.75 give f = 0.25,
        // which moves a channel from 0.2 towards 1.0 as 0.75 * 0.2 + 0.25 = 0.4.
        const float f = std::max(s - b.childrenThreshold, 0.0f);
        c.r = (1.0f - f) * c.r + f * channel(e->color, 16);
        c.g = (1.0f - f) * c.g + f * channel(e->color, 8);
        c.b = (1.0f - f) * c.b + f * channel(e->color, 0);
    }
    return c;
}

bool CoverageMaker::Activate(BuildContext& context) {
    const int outputType = GetIntParameter("Output Type");
    // Inputs on another grid than the build's would be read past their end.
    std::vector<HFieldRef> held(static_cast<size_t>(kMaxInputs));
    // Has a slot for every permitted index, so Score can look up an entry whose input does not
    // exist on this device and find null.
    std::vector<const float*> fields(static_cast<size_t>(kMaxInputs), nullptr);
    const int n = std::min(InputCount(), static_cast<int>(kMaxInputs));
    for (int i = 0; i < n; ++i) {
        // The reference stays in held for the whole build, because fields keeps only raw pointers
        // into the packet's cells.
        held[static_cast<size_t>(i)] = Corvex::RetrieveGuide(*this, i, context);
        if (held[static_cast<size_t>(i)]) fields[static_cast<size_t>(i)] = held[static_cast<size_t>(i)]->cells;
    }
    // The build works on a private copy, so edits to the live tree neither disturb it nor wait for
    // it.
    const std::unique_ptr<CoverageEntry> tree(CopyTree());

    BMPacketRef out = BMPacket::CreateWithArea(context.area);
    const int W = context.area.width, H = context.area.height;
    Cells cells;
    cells.fields = fields.data();
    cells.noise = &noise;
    rgb96_data_element* to = out->cells;
    for (int y = 0; y < H; ++y) {
        cells.y = y;
        for (int x = 0; x < W; ++x) {
            cells.x = x;
            // Row-major index shared by the inputs and the output: with W = 512, x = 3 and y = 2
            // it is 1027. It must be updated along with x and y, as Score uses all three.
            cells.k = static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x);
            if (outputType == CoverageTypeMetadata) {
                const int32_t color = FindCoverage(*tree, cells)->color;
                to[cells.k] = {static_cast<float>((color >> 16) & 255) / 255.0f,
                               static_cast<float>((color >> 8) & 255) / 255.0f, static_cast<float>(color & 255) / 255.0f};
            } else {
                to[cells.k] = BlendCoverage(*tree, cells);
            }
        }
        // Called after every row; a false result abandons the build before SetOutput, so a partial
        // bitmap is not handed on.
        if (!context.Progress(this, y, H)) return false;
    }
    SetOutput(std::move(out), 0, context);
    return true;
}
