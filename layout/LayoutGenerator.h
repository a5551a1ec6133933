#pragma once
// The built-in device "LAYG" that turns the vector shapes of layout mode into terrain. It owns
// its shapes in drawing order, the subtractive list, the welds that tie vertices of its shapes
// together, and one ShapeGlobalStorage per shape type that numbers new shapes. The lists are
// changed on the GUI thread only (editor, views, shape files).
#include <cstdint>
#include <map>
#include <memory>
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

    LayoutGenerator();
    ~LayoutGenerator() override;
    static Device* Create();

    // ---- Device ----
    // The record and the build come with the generator device proper; until then they answer
    // false.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Outputs a mask created from Layout Mode"; }
    const char* GetTypeName() const override { return "Layout Generator"; }
    bool Activate(BuildContext& context) override;
    bool RandomizeSeed(int) override { return false; }
    bool SupportsPresets() const override { return false; }
    bool HasMaskInput() const override { return false; }
    bool HasCoordinateInput() const override { return false; }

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
    void CreateStorages();
    void FreeStorages() { storages.clear(); }
    bool Adopt(LayoutShape* shape, bool atFront);
    // Copies the handle's place, flags and value onto the shape's handle `index`.
    static void MoveOnto(LayoutShape* shape, int32_t index, const ShapeHandle& from);
};

Device* CreateLayoutGenerator();
void DestroyLayoutGenerator(Device* device);
