#pragma once
// "Coverage Maker" ("PR_C"): turns mask heightfields into one colour map of surface coverage.
// A tree of coverage entries, rooted in the base coverage, names for each entry a mask input,
// a colour and three weights. Per cell the build either descends the tree to the winning
// entry (output type 0, the colour names the coverage) or blends the colours of the base's
// direct children (type 1, a coverage texture). A fixed 3-D improved noise, one slice per
// input, breaks up the borders.
//
// Sharing with the GUI thread: the tree is edited (dialog, load, copy) under the device's
// lock; a build takes a deep copy under the lock and works on that.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/device/RoleBases.h"
#include "core/noise/PerlinNoise.h"
#include "core/packet/TXGridPacket.h"

// Improved gradient noise at (x, y, z): fade and interpolation in double, the result in float.
float ImprovedNoise3D(const PerlinNoise& table, float x, float y, float z);

struct CoverageEntry {
    static constexpr int kNameSize = 32;

    CoverageEntry() = default;
    CoverageEntry(const CoverageEntry&) = delete;
    CoverageEntry& operator=(const CoverageEntry&) = delete;
    // Frees the whole subtree (without recursion).
    ~CoverageEntry();

    // Sets the label (31 characters at most).
    void SetName(const char* text);
    // Appends a new entry at the end of the child list and answers it.
    CoverageEntry* AddChild();
    // A duplicate of this entry and its subtree, with no parent.
    CoverageEntry* Duplicate() const;
    // The number of entries in the subtree, this one included.
    size_t CountEntries() const;
    // The number of levels below this entry (0 without children).
    int Depth() const;

    char name[kNameSize] = {};
    int32_t inputIndex = -1;
    float childrenThreshold = 0.5f;
    float strength = 1.0f;
    float breakup = 0.0f;
    int32_t color = 0;   // 0x00RRGGBB
    CoverageEntry* parent = nullptr;
    CoverageEntry* firstChild = nullptr;
    CoverageEntry* nextSibling = nullptr;
};

class CoverageMaker : public Converter {
public:
    static constexpr const char* kTag = "PR_C";
    // Version 5 adds the hierarchy block after the input names; version 4 has none.
    static constexpr uint8_t kRecordVersion = 5;
    // The build's table of inputs, and the input index of every entry but the base.
    static constexpr int kMaxInputs = 255;
    // Bounds of a tree: entries, and levels below the base (FindCoverage recurses per level).
    static constexpr size_t kMaxEntries = 4096;
    static constexpr int kMaxDepth = 64;
    static constexpr float kNoiseScale = 0.03125f;
    enum OutputTypes : int32_t { CoverageTypeMetadata = 0, CoverageTexture = 1 };

    CoverageMaker();
    ~CoverageMaker() override;

    // The "PR_C" record: tag, version, input count N, N names of 32 bytes, from version 5 the
    // hierarchy block, then the base record. A damaged block fails the load and leaves the
    // tree as it was.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Combines multiple maps into a coverage map"; }
    const char* GetTypeName() const override { return "Coverage Maker"; }
    const char* GetInputName(int i) const override;
    const char* GetOutputName(int i) const override;
    bool EditParameters() override;
    bool RandomizeSeed(int seed) override;
    int GetCommandCount() const override { return 1; }
    const char* GetCommandName(int) const override { return "Set Number of Inputs"; }
    // The count changes only through a record or a copy.
    bool RunCommand(int) override { return false; }
    bool Activate(BuildContext& context) override;
    void CopyFrom(Device* other) override;

    // N inputs accepting heightfields and two outputs; names "Input %d" for every input.
    void SetInputCount(int count);

    // The tree's lock: every edit of the tree (the dialog's too) holds it.
    std::recursive_mutex& Lock() const { return lock; }
    // The base coverage; edit it under Lock().
    CoverageEntry* Base() { return base; }
    // A deep copy of the tree, taken under the lock. The caller owns it.
    CoverageEntry* CopyTree() const;
    // Replaces the tree by `root` (owned from now on), under the lock.
    void ReplaceTree(CoverageEntry* root);
    // Whether a tree keeps the bounds that the record and the build rely on.
    static bool WithinBounds(const CoverageEntry& root);

    // Per-cell scoring over a table of input grids (null where an input has no heightfield).
    struct Cells {
        const float* const* fields = nullptr;   // kMaxInputs entries
        const PerlinNoise* noise = nullptr;
        int x = 0;
        int y = 0;
        size_t k = 0;
        // False when the entry's input carries no heightfield.
        bool Score(const CoverageEntry& e, float& score) const;
    };
    // The winning entry below q (q itself when no child beats its threshold).
    static const CoverageEntry* FindCoverage(const CoverageEntry& q, const Cells& cells);
    // The base colour blended with its direct children's by their scores above its threshold.
    static rgb96_data_element BlendCoverage(const CoverageEntry& b, const Cells& cells);

private:
    std::vector<std::string> inputNames;
    CoverageEntry* base = nullptr;
    PerlinNoise noise;
    mutable std::recursive_mutex lock;
};
