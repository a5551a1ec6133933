#pragma once
// The built-in device "LAYG" that turns the vector shapes of layout mode into terrain. It owns
// its shapes in drawing order, the subtractive list, the welds that tie vertices of its shapes
// together, and one ShapeGlobalStorage per shape type that numbers new shapes.
//
// Sharing: the GUI thread edits the lists while the build engine, the preview engine and the
// explorer's workers build. Every change to the lists, the shapes or the welds takes Lock();
// a build clones the shapes, the subtractive order, the welds and the two flags under the lock
// at its start and renders only the clones, so builds of one layout share nothing writable.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/device/RoleBases.h"
#include "layout/shapes/LayoutShape.h"

// Vertex a of shape A tied to vertex b of shape B, both shapes of one generator (not owned).
struct VertexWeld {
    LayoutShape* shapeA = nullptr;
    LayoutShape* shapeB = nullptr;
    int32_t vertexA = 0;
    int32_t vertexB = 0;
};

// A 20-byte point of old device records, named by index by old line-shape records.
struct LegacyPoint {
    float x = 0.0f, y = 0.0f, value = 0.0f;
    int32_t key = 0;
    int32_t reserved = 0;
};

class LayoutGenerator : public Generator {
public:
    static constexpr const char* kTag = "LAYG";
    // The choices of "Quality", in the parameter's order.
    static constexpr const char* kQualityLabels[4] = {"Fast", "Standard", "Smooth", "Ultrasmooth"};

    LayoutGenerator();
    ~LayoutGenerator() override;
    static Device* Create();

    static constexpr uint8_t kRecordVersion = 5;
    static constexpr uint64_t kVersion3Skip = 2184;

    // ---- Device ----
    // "LAYG": version 5 written, 2 to 5 read (above 5 as 5).
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    // Hands the generator to the document's layout view; no parameter changes (false).
    bool EditParameters() override;
    void CopyFrom(Device* other) override;
    const char* GetDescription() const override { return "Outputs a mask created from Layout Mode"; }
    const char* GetTypeName() const override { return "Layout Generator"; }
    bool Activate(BuildContext& context) override;
    bool RandomizeSeed(int) override { return false; }
    bool SupportsPresets() const override { return false; }
    bool HasMaskInput() const override { return false; }
    bool HasCoordinateInput() const override { return false; }

    std::recursive_mutex& Lock() const { return lock; }

    // A build's own copy of what it renders, taken under the lock.
    struct Snapshot {
        std::vector<std::unique_ptr<LayoutShape>> shapes;   // list order
        std::vector<LayoutShape*> subtractive;              // into `shapes`, joining order
        std::vector<VertexWeld> welds;                       // onto `shapes`
        uint8_t plainMask = 0;
        uint8_t invertOutput = 0;
    };
    Snapshot TakeSnapshot() const;

    // The noise offsets the classic generator gives for a seed: two draws over 256.
    static FloatPoint BreakupNoiseOffsets(unsigned int seed);
    // The breakup field of a seed on the context's area, about 0..1.
    HFieldRef MakeBreakupField(unsigned int seed, BuildContext& context);

    // ---- shapes ----
    // A new shape of the type with owner, storage and a name "<type> <n>"; null for an id
    // without a class here (nothing changes then). Not added to any list.
    LayoutShape* CreateShape(int32_t typeId);
    // Takes ownership; false for null.
    bool AddShape(LayoutShape* shape);
    bool InsertShapeAtFront(LayoutShape* shape);
    // Drops the shape's welds, then the shape from both lists; the caller owns it again. True
    // when it was in the list.
    bool RemoveShape(LayoutShape* shape);
    // Deletes every shape; empties the lists and the welds.
    void ClearShapes();
    // Keeps the subtractive list in step with the shape's op.
    void UpdateShapeOp(LayoutShape* shape);
    // The union of the shapes' bounds; (0, 0, 0, 0) without shapes.
    ShapeBounds GetShapesBounds() const;
    ShapeGlobalStorage* FindStorage(const LayoutShape* shape) const;

    // ---- welds ----
    // A weld end that names no shape, or an index that is no vertex handle of its shape, is
    // skipped by every operation below, so nothing is written outside a vertex list.
    // Moves the partners of every weld ending at (handle.shape, handle.index) onto the handle;
    // true when one was moved.
    bool MoveWeldedVertices(const ShapeHandle& handle);
    // Moves the partner of every weld of the shape onto the shape's own vertex.
    bool FollowWelds(LayoutShape* shape);
    // Appends a weld from the handle to every vertex of the list's shapes less than `distance`
    // away in x and in y (the handle itself and vertices already welded to it excepted);
    // answers how many.
    int32_t FindWeldCandidates(std::vector<VertexWeld>& out, const ShapeHandle& handle, float distance) const;
    void RemoveVertexWelds(const ShapeHandle& handle);
    // Moves vertex A onto vertex B, then keeps the weld.
    void AddWeld(const VertexWeld& weld);
    // Every weld end on (shape, oldIndex) moves to newIndex.
    void ReindexWelds(const LayoutShape* shape, int32_t oldIndex, int32_t newIndex);
    void RemoveShapeWelds(const LayoutShape* shape);
    // Both ends name a vertex handle of an existing shape.
    static bool IsSoundWeld(const VertexWeld& weld);
    // Whether a weld has an end at (handle.shape, handle.index); with a list, that shape is
    // appended once per such weld.
    bool IsVertexWelded(const ShapeHandle& handle, std::vector<LayoutShape*>* shapes = nullptr) const;
    bool HasWelds(const LayoutShape* shape) const;

    const std::vector<LayoutShape*>& Shapes() const { return shapes; }
    const std::vector<LayoutShape*>& SubtractiveShapes() const { return subtractive; }

    std::vector<LayoutShape*> shapes;        // owned, drawing and blending order
    std::vector<LayoutShape*> subtractive;   // op 1 shapes of `shapes`, in joining order
    std::vector<VertexWeld> welds;
    std::vector<LegacyPoint> legacyPoints;
    std::map<int32_t, std::unique_ptr<ShapeGlobalStorage>> storages;   // a null entry is "none"
    uint8_t plainMask = 0;
    uint8_t invertOutput = 0;

private:
    mutable std::recursive_mutex lock;
    void CreateStorages();
    void FreeStorages() { storages.clear(); }
    bool Adopt(LayoutShape* shape, bool atFront);
    // Copies the handle's place, flags and value onto the shape's handle `index`.
    static void MoveOnto(LayoutShape* shape, int32_t index, const ShapeHandle& from);
};

Device* CreateLayoutGenerator();
void DestroyLayoutGenerator(Device* device);
