#include "layout/LayoutGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"
#include "layout/shapes/RubberShape.h"

namespace {
// Whether (shape, index) names a vertex handle of an existing shape.
bool IsVertexEnd(const LayoutShape* shape, int32_t index)
{
    return shape && index >= 0 && index < shape->GetHandleCount() && (shape->GetHandle(index).flags & SH_VERTEX);
}
} // namespace

bool LayoutGenerator::IsSoundWeld(const VertexWeld& w)
{
    return IsVertexEnd(w.shapeA, w.vertexA) && IsVertexEnd(w.shapeB, w.vertexB);
}

Device* CreateLayoutGenerator() { return LayoutGenerator::Create(); }
void DestroyLayoutGenerator(Device* device) { delete device; }

Device* LayoutGenerator::Create() { return new LayoutGenerator(); }

LayoutGenerator::LayoutGenerator()
{
    SetIdentity(kTag, &CreateLayoutGenerator, &DestroyLayoutGenerator);
    SetupPorts(1, 2, PACKET_HEIGHTFIELD);
    inputs[0]->SetName("Terrain Input");
    inputs[0]->style = PORT_STYLE_HIGHLIGHT;    // optional
    outputs[1]->SetName("Shape Mask");
    outputs[1]->style = PORT_STYLE_HIGHLIGHT;
    AddParameter(Parameter::Choice("Strength Method", 0, {"Maximum", "Additive"}));
    AddParameter(Parameter::Choice("Quality", 1, {"Fast", "Standard", "Smooth", "Ultrasmooth"}));
    AddParameter(Parameter::Boolean("Breakup Enable", false));
    AddParameter(Parameter::Float("Shape Breakup", 1.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Shape Frequency", 0.6f, 0.0f, 1.0f));
    AddParameter(Parameter::Integer("Shape Roughness", 3, 1, 6));
    AddParameter(Parameter::Float("Background Value", 0.0f, 0.0f, 1.0f));
    CreateStorages();
}

LayoutGenerator::~LayoutGenerator()
{
    ClearShapes();
    FreeStorages();
}

bool LayoutGenerator::Load(Tellurix::BinaryReader&) { return false; }
bool LayoutGenerator::Save(Tellurix::BinaryWriter&) { return false; }
bool LayoutGenerator::Activate(BuildContext&) { return false; }

void LayoutGenerator::CreateStorages()
{
    for (int32_t id : {kShapeBox, kShapeCircle, kShapePolygon, kShapeLines, kShapeRubber})
        storages[id] = std::make_unique<ShapeGlobalStorage>();
}

LayoutShape* LayoutGenerator::CreateShape(int32_t typeId)
{
    LayoutShape* shape = nullptr;
    switch (typeId) {
    case kShapeBox: shape = new BoxShape; break;
    case kShapeCircle: shape = new CircleShape; break;
    case kShapeRubber: shape = new RubberShape; break;
    case kShapeLines: shape = new LineNetwork; break;
    case kShapeLSystem: shape = new LSystemShape; break;
    case kShapePolygon: shape = new PolyShape; break;
    case kShapeRiver: shape = new RiverDropShape; break;
    default: return nullptr;
    }
    std::unique_ptr<ShapeGlobalStorage>& storage = storages[typeId];
    if (!storage)
        storage = std::make_unique<ShapeGlobalStorage>();
    shape->owner = this;
    shape->storage = storage.get();
    char text[LayoutShape::kNameSize];
    std::snprintf(text, sizeof text, "%s %u", ShapeDisplayName(typeId), storage->counter);
    shape->SetName(text);
    ++storage->counter;
    return shape;
}

bool LayoutGenerator::Adopt(LayoutShape* shape, bool atFront)
{
    if (!shape)
        return false;
    shape->owner = this;
    if (atFront)
        shapes.insert(shapes.begin(), shape);
    else
        shapes.push_back(shape);
    if (shape->op == SHAPE_OP_SUBTRACT)
        subtractive.push_back(shape);
    return true;
}

bool LayoutGenerator::AddShape(LayoutShape* shape) { return Adopt(shape, false); }
bool LayoutGenerator::InsertShapeAtFront(LayoutShape* shape) { return Adopt(shape, true); }

namespace {
template <class T>
bool EraseFirst(std::vector<T*>& list, const T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}
} // namespace

bool LayoutGenerator::RemoveShape(LayoutShape* shape)
{
    RemoveShapeWelds(shape);
    EraseFirst(subtractive, shape);
    return EraseFirst(shapes, shape);
}

void LayoutGenerator::ClearShapes()
{
    for (LayoutShape* s : shapes)
        delete s;
    shapes.clear();
    subtractive.clear();
    welds.clear();
}

void LayoutGenerator::UpdateShapeOp(LayoutShape* shape)
{
    if (!shape)
        return;
    const bool listed = std::find(subtractive.begin(), subtractive.end(), shape) != subtractive.end();
    if (listed && shape->op != SHAPE_OP_SUBTRACT)
        EraseFirst(subtractive, shape);
    else if (!listed && shape->op == SHAPE_OP_SUBTRACT)
        subtractive.push_back(shape);
}

ShapeBounds LayoutGenerator::GetShapesBounds() const
{
    if (shapes.empty())
        return {};
    ShapeBounds b{1000000.0f, 1000000.0f, -1000000.0f, -1000000.0f};
    for (const LayoutShape* s : shapes)
        b.Include(s->GetBounds());
    return b;
}

ShapeGlobalStorage* LayoutGenerator::FindStorage(const LayoutShape* shape) const
{
    if (!shape)
        return nullptr;
    auto it = storages.find(shape->GetTypeId());
    return it == storages.end() ? nullptr : it->second.get();
}

void LayoutGenerator::RemoveShapeWelds(const LayoutShape* shape)
{
    if (!shape)
        return;
    std::erase_if(welds, [shape](const VertexWeld& w) { return w.shapeA == shape || w.shapeB == shape; });
}

bool LayoutGenerator::IsVertexWelded(const ShapeHandle& h, std::vector<LayoutShape*>* list) const
{
    bool any = false;
    for (const VertexWeld& w : welds) {
        const bool atA = w.shapeA == h.shape && w.vertexA == h.index;
        const bool atB = w.shapeB == h.shape && w.vertexB == h.index;
        if (!atA && !atB)
            continue;
        if (!list)
            return true;
        list->push_back(atA ? w.shapeA : w.shapeB);
        any = true;
    }
    return any;
}

bool LayoutGenerator::HasWelds(const LayoutShape* shape) const
{
    return std::any_of(welds.begin(), welds.end(),
                       [shape](const VertexWeld& w) { return w.shapeA == shape || w.shapeB == shape; });
}


void LayoutGenerator::MoveOnto(LayoutShape* shape, int32_t index, const ShapeHandle& from)
{
    ShapeHandle p = shape->GetHandle(index);
    p.flags = from.flags;
    p.x = from.x;
    p.y = from.y;
    p.z = from.z;
    shape->MoveHandle(p, 0);
}

bool LayoutGenerator::MoveWeldedVertices(const ShapeHandle& h)
{
    bool any = false;
    for (const VertexWeld& w : welds) {
        if (!IsSoundWeld(w))
            continue;
        if (w.shapeA == h.shape && w.vertexA == h.index) {
            MoveOnto(w.shapeB, w.vertexB, h);
            any = true;
        }
        if (w.shapeB == h.shape && w.vertexB == h.index) {
            MoveOnto(w.shapeA, w.vertexA, h);
            any = true;
        }
    }
    return any;
}

bool LayoutGenerator::FollowWelds(LayoutShape* s)
{
    if (!s)
        return false;
    bool any = false;
    for (const VertexWeld& w : welds) {
        if (!IsSoundWeld(w))
            continue;
        if (w.shapeA == s) {
            MoveOnto(w.shapeB, w.vertexB, s->GetHandle(w.vertexA));
            any = true;
        }
        if (w.shapeB == s) {
            MoveOnto(w.shapeA, w.vertexA, s->GetHandle(w.vertexB));
            any = true;
        }
    }
    return any;
}

int32_t LayoutGenerator::FindWeldCandidates(std::vector<VertexWeld>& out, const ShapeHandle& h, float distance) const
{
    if (shapes.empty())
        return 0;
    int32_t count = 0;
    for (LayoutShape* s : shapes) {
        for (int32_t j = 0; j < s->GetHandleCount(); ++j) {
            const ShapeHandle hj = s->GetHandle(j);
            if (!(std::fabs(h.x - hj.x) < distance && std::fabs(h.y - hj.y) < distance && (hj.flags & SH_VERTEX)))
                continue;
            if (s == h.shape && j == h.index)
                continue;
            const bool welded = std::any_of(welds.begin(), welds.end(), [&](const VertexWeld& w) {
                return (w.shapeA == h.shape && w.vertexA == h.index && w.shapeB == s && w.vertexB == j) ||
                       (w.shapeB == h.shape && w.vertexB == h.index && w.shapeA == s && w.vertexA == j);
            });
            if (welded)
                continue;
            out.push_back({h.shape, s, h.index, j});
            ++count;
        }
    }
    return count;
}

void LayoutGenerator::RemoveVertexWelds(const ShapeHandle& h)
{
    std::erase_if(welds, [&h](const VertexWeld& w) {
        return (w.shapeA == h.shape && w.vertexA == h.index) || (w.shapeB == h.shape && w.vertexB == h.index);
    });
}

void LayoutGenerator::AddWeld(const VertexWeld& w)
{
    if (!IsSoundWeld(w))
        return;
    MoveOnto(w.shapeA, w.vertexA, w.shapeB->GetHandle(w.vertexB));
    welds.push_back(w);
}

void LayoutGenerator::ReindexWelds(const LayoutShape* s, int32_t oldIndex, int32_t newIndex)
{
    if (!s)
        return;
    for (VertexWeld& w : welds) {
        if (w.shapeA == s && w.vertexA == oldIndex)
            w.vertexA = newIndex;
        if (w.shapeB == s && w.vertexB == oldIndex)
            w.vertexB = newIndex;
    }
}
