/*
 * Exercises a layout generator through its public members: fixed identity and parameter defaults,
 * shape creation and numbering, the ordered shape list with its subtractive sub-list, welds
 * between shape vertices, combined bounds, and copying. Each test builds its own generator, so
 * naming counters and lists start fresh. Shapes come from the generator's per-type storages but
 * join its lists only when added. The tests therefore delete shapes that were created and never
 * added, or that were taken back out.
 */
#include <gtest/gtest.h>

#include <memory>

#include <string>

#include "core/packet/PacketFormat.h"
#include "layout/LayoutGenerator.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/RubberShape.h"
#include "layout/tests/LayoutTestSupport.h"

namespace {

TEST(LayoutGenerator, IdentityPortsAndParameters)
{
    LayoutGenerator g;
    EXPECT_STREQ(g.GetTag(), "LAYG");
    EXPECT_STREQ(g.GetTypeName(), "Layout Generator");
    EXPECT_STREQ(g.GetDescription(), "Outputs a mask created from Layout Mode");
    EXPECT_EQ(g.GetCategory(), DC_GENERATOR);
    EXPECT_EQ(g.GetColor(), 0x68B12C);
    EXPECT_FALSE(g.SupportsPresets());
    EXPECT_FALSE(g.HasMaskInput());
    EXPECT_FALSE(g.HasCoordinateInput());
    EXPECT_FALSE(g.RandomizeSeed(5));
    EXPECT_EQ(g.GetLayoutUIClient(), nullptr);
    EXPECT_EQ(g.GetCommandCount(), 0);
    // The counts are asserted, not merely expected, because the lines below index into the port
    // arrays and must not run if a port is absent.
    ASSERT_EQ(g.InputCount(), 1);
    ASSERT_EQ(g.OutputCount(), 2);
    EXPECT_STREQ(g.GetInputName(0), "Terrain Input");
    EXPECT_STREQ(g.GetOutputName(0), "Primary Output");
    EXPECT_STREQ(g.GetOutputName(1), "Shape Mask");
    EXPECT_EQ(g.Inputs()[0]->style, PORT_STYLE_HIGHLIGHT);
    EXPECT_EQ(g.Outputs()[0]->style, PORT_STYLE_NORMAL);
    EXPECT_EQ(g.Outputs()[1]->style, PORT_STYLE_HIGHLIGHT);
    EXPECT_EQ(g.Inputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    EXPECT_EQ(g.Outputs()[1]->acceptedTypes, PACKET_HEIGHTFIELD);

    // One row per parameter. Numbers are held as float whatever the type, and the loop casts them
    // to int32_t for the integer and choice rows.
    struct Expect {
        const char* name;
        int32_t type;
        float value, minimum, maximum;
    };
    // Row order is parameter index order, so inserting or reordering a parameter in the generator
    // means changing this table, the count below and the label lookups after the loop.
    const Expect expected[] = {
        {"Strength Method", PT_CHOICE, 0, 0, 1}, {"Quality", PT_CHOICE, 1, 0, 3},
        {"Breakup Enable", PT_BOOLEAN, 0, 0, 1}, {"Shape Breakup", PT_FLOAT, 1.0f, 0, 1},
        {"Shape Frequency", PT_FLOAT, 0.6f, 0, 1}, {"Shape Roughness", PT_INTEGER, 3, 1, 6},
        {"Background Value", PT_FLOAT, 0, 0, 1},
    };
    ASSERT_EQ(g.ParameterCount(), 7);
    for (int i = 0; i < 7; ++i) {
        const Parameter* p = g.Parameters().GetParameter(i);
        const Expect& e = expected[i];
        EXPECT_STREQ(p->GetName(), e.name);
        EXPECT_EQ(p->type, e.type) << e.name;
        EXPECT_EQ(p->flags, 0) << e.name;
        // The type selects which member of value, minimum and maximum is read; the type has
        // already been compared with the row, so a mismatch is reported under the parameter's
        // name.
        if (e.type == PT_FLOAT) {
            EXPECT_FLOAT_EQ(p->value.f, e.value) << e.name;
            EXPECT_FLOAT_EQ(p->maximum.f, e.maximum) << e.name;
        } else if (e.type == PT_BOOLEAN) {
            EXPECT_EQ(p->value.b, 0) << e.name;
        } else {
            EXPECT_EQ(p->value.i, static_cast<int32_t>(e.value)) << e.name;
            EXPECT_EQ(p->minimum.i, static_cast<int32_t>(e.minimum)) << e.name;
            EXPECT_EQ(p->maximum.i, static_cast<int32_t>(e.maximum)) << e.name;
        }
    }
    // Index 3 is the Quality maximum, so this checks that the last selectable choice has its
    // label; the next line does the same for index 1 of Strength Method.
    EXPECT_STREQ(g.Parameters().GetParameter(1)->GetChoiceLabel(3), "Ultrasmooth");
    EXPECT_STREQ(g.Parameters().GetParameter(0)->GetChoiceLabel(1), "Additive");
}

TEST(LayoutGenerator, CreateShapeNumbersEachTypeFromItsStorage)
{
    LayoutGenerator g;
    // These five types have a storage as soon as the generator is constructed. Using count looks
    // without inserting, whereas indexing a standard map would add an empty entry.
    for (int32_t id : {kShapeBox, kShapeCircle, kShapePolygon, kShapeLines, kShapeRubber})
        ASSERT_NE(g.storages.count(id), 0u) << id;
    LayoutShape* b1 = g.CreateShape(kShapeBox);
    LayoutShape* b2 = g.CreateShape(kShapeBox);
    LayoutShape* c1 = g.CreateShape(kShapeCircle);
    LayoutShape* b3 = g.CreateShape(kShapeBox);
    LayoutShape* r1 = g.CreateShape(kShapeRubber);
    // Stops the test before any of the pointers is dereferenced below.
    ASSERT_TRUE(b1 && b2 && c1 && b3 && r1);
    EXPECT_STREQ(b1->name, "Box 1");
    EXPECT_STREQ(b2->name, "Box 2");
    EXPECT_STREQ(b3->name, "Box 3");
    // The circle was created between the second and third box, yet it is number 1 and the boxes
    // run on to 3: numbering is per type, not per generator.
    EXPECT_STREQ(c1->name, "Circle 1");
    EXPECT_STREQ(r1->name, "Rubber Sheet 1");
    EXPECT_EQ(b3->GetTypeId(), kShapeBox);
    EXPECT_EQ(b3->owner, &g);
    EXPECT_EQ(b3->storage, g.storages[kShapeBox].get());
    EXPECT_EQ(g.FindStorage(b3), b3->storage);
    // The counter holds the next number to hand out: it stands at 4 after Box 1, Box 2 and Box 3.
    EXPECT_EQ(g.storages[kShapeBox]->counter, 4u);
    EXPECT_TRUE(g.Shapes().empty());   // made, not added
    // No class here for these: nothing is made and no storage appears.
    for (int32_t id : {kShapeGroup, int32_t(0)})
        EXPECT_EQ(g.CreateShape(id), nullptr) << id;
    EXPECT_EQ(g.storages.count(kShapeGroup), 0u);
    // The line shapes; L-systems and rivers get a storage with their first shape.
    EXPECT_EQ(g.storages.count(kShapeRiver), 0u);
    for (int32_t id : {kShapePolygon, kShapeLines, kShapeLSystem, kShapeRiver}) {
        std::unique_ptr<LayoutShape> s(g.CreateShape(id));
        ASSERT_TRUE(s) << id;
        EXPECT_EQ(s->GetTypeId(), id);
        EXPECT_EQ(s->storage, g.storages[id].get());
    }
    // The first river was destroyed at the end of its loop pass, but this one is still number 2:
    // deleting a shape does not release its number.
    std::unique_ptr<LayoutShape> river2(g.CreateShape(kShapeRiver));
    EXPECT_STREQ(river2->name, "River Dropper 2");
    // Every type is named by its display name, L-systems and rivers included.
    EXPECT_STREQ(ShapeDisplayName(kShapeLSystem), "L-System");
    EXPECT_STREQ(ShapeDisplayName(kShapeRiver), "River Dropper");
    EXPECT_STREQ(ShapeDisplayName(kShapeGroup), "Shape");
    // A cloned storage keeps its counter.
    EXPECT_EQ(g.storages[kShapeBox]->Clone()->counter, 4u);
    // None of these joined the generator's list, so the test still has to free them.
    for (LayoutShape* s : {b1, b2, c1, b3, r1})
        delete s;
}

TEST(LayoutGenerator, ShapeListsFollowAddInsertRemoveAndOp)
{
    LayoutGenerator g;
    LayoutShape* a = g.CreateShape(kShapeBox);
    LayoutShape* s1 = g.CreateShape(kShapeCircle);
    LayoutShape* s2 = g.CreateShape(kShapeBox);
    // The operation is set before adding because joining files a shape as subtractive or not; a
    // later change needs UpdateShapeOp to move it.
    s1->op = SHAPE_OP_SUBTRACT;
    s2->op = SHAPE_OP_SUBTRACT;
    EXPECT_FALSE(g.AddShape(nullptr));
    EXPECT_FALSE(g.InsertShapeAtFront(nullptr));
    BoxShape* foreign = new BoxShape;   // made elsewhere: adding sets the owner
    ASSERT_TRUE(g.AddShape(a));
    ASSERT_TRUE(g.AddShape(s1));
    ASSERT_TRUE(g.InsertShapeAtFront(s2));
    ASSERT_TRUE(g.AddShape(foreign));
    EXPECT_EQ(foreign->owner, &g);
    // Inserting s2 at the front puts it ahead of a and s1, while the subtractive list below keeps
    // s1 first because s1 was added earlier.
    EXPECT_EQ(g.Shapes(), (std::vector<LayoutShape*>{s2, a, s1, foreign}));
    EXPECT_EQ(g.SubtractiveShapes(), (std::vector<LayoutShape*>{s1, s2}));   // joining order

    a->op = SHAPE_OP_SUBTRACT;
    g.UpdateShapeOp(a);
    s1->op = SHAPE_OP_ADD;
    g.UpdateShapeOp(s1);
    g.UpdateShapeOp(s1);
    // From {s1, s2}, a is appended and then s1 drops out, leaving {s2, a}. The repeated call for
    // s1 changes nothing.
    EXPECT_EQ(g.SubtractiveShapes(), (std::vector<LayoutShape*>{s2, a}));

    g.welds.push_back({a, s1, 0, 1});
    g.welds.push_back({s1, s2, 2, 0});
    g.welds.push_back({s2, foreign, 1, 1});
    // Removal takes a out of both lists and drops the one weld that names it, leaving two of
    // three. The shape itself stays alive, so it can be queried below and is deleted by the test.
    ASSERT_TRUE(g.RemoveShape(a));
    EXPECT_EQ(g.Shapes(), (std::vector<LayoutShape*>{s2, s1, foreign}));
    EXPECT_EQ(g.SubtractiveShapes(), (std::vector<LayoutShape*>{s2}));
    EXPECT_EQ(g.welds.size(), 2u);
    EXPECT_FALSE(g.RemoveShape(a));   // not in the list any more
    EXPECT_FALSE(g.HasWelds(a));
    EXPECT_TRUE(g.HasWelds(s2));
    delete a;

    g.ClearShapes();
    EXPECT_TRUE(g.Shapes().empty());
    EXPECT_TRUE(g.SubtractiveShapes().empty());
    EXPECT_TRUE(g.welds.empty());
}

TEST(LayoutGenerator, WeldQueries)
{
    LayoutGenerator g;
    LayoutShape* a = g.CreateShape(kShapeBox);
    LayoutShape* b = g.CreateShape(kShapeBox);
    LayoutShape* c = g.CreateShape(kShapeBox);
    g.AddShape(a);
    g.AddShape(b);
    g.AddShape(c);
    // A weld lists two shapes, then the vertex index on each: here vertex 1 of a meets vertex 2 of
    // b. The next weld records the same pair from the other side.
    g.welds.push_back({a, b, 1, 2});
    g.welds.push_back({b, a, 2, 1});
    g.welds.push_back({c, a, 0, 3});
    ShapeHandle h;
    h.shape = a;
    h.index = 1;
    EXPECT_TRUE(g.IsVertexWelded(h));
    std::vector<LayoutShape*> at;
    EXPECT_TRUE(g.IsVertexWelded(h, &at));
    // Vertex 1 of a is the first end of one weld and the second end of another, so both ends are
    // searched and two entries result.
    EXPECT_EQ(at, (std::vector<LayoutShape*>{a, a}));   // h's own shape, once per weld
    h.index = 0;
    // Index 0 does occur in the third weld, but on c. Shape and index must match together, which
    // is why the same index succeeds once the handle points to c.
    EXPECT_FALSE(g.IsVertexWelded(h));
    at.clear();
    EXPECT_FALSE(g.IsVertexWelded(h, &at));
    EXPECT_TRUE(at.empty());
    h.shape = c;
    EXPECT_TRUE(g.IsVertexWelded(h));
    g.RemoveShapeWelds(nullptr);
    EXPECT_EQ(g.welds.size(), 3u);
    g.RemoveShapeWelds(c);
    // Only the {c, a} weld goes; a remains welded through its two entries with b.
    EXPECT_EQ(g.welds.size(), 2u);
    EXPECT_FALSE(g.HasWelds(c));
    EXPECT_TRUE(g.HasWelds(a));
}

TEST(LayoutGenerator, ShapesBounds)
{
    LayoutGenerator g;
    // With no shapes the result is all zeros, not an inverted rectangle.
    EXPECT_EQ(g.GetShapesBounds(), (ShapeBounds{0, 0, 0, 0}));
    auto* b = static_cast<BoxShape*>(g.CreateShape(kShapeBox));
    b->position = {1, 1};
    b->size = {2, 2};
    auto* c = static_cast<CircleShape*>(g.CreateShape(kShapeCircle));
    c->position = {5, 0};
    c->radius = 1;
    c->aspect = 0.5f;
    c->falloff_type = 0;
    c->falloff = 0.5f;
    g.AddShape(b);
    g.AddShape(c);
    // Order is min x, min y, max x, max y. The box is centred on its position, spanning 0 to 2 on
    // both axes. The circle reaches 1 + 0.5 = 1.5 from its centre, giving 5 + 1.5 = 6.5 on the
    // right and 0 - 1.5 = -1.5 below.
    EXPECT_EQ(g.GetShapesBounds(), (ShapeBounds{0, -1.5f, 6.5f, 2}));
    // The rubber sheet's inverted rectangle widens nothing.
    g.AddShape(g.CreateShape(kShapeRubber));
    EXPECT_EQ(g.GetShapesBounds(), (ShapeBounds{0, -1.5f, 6.5f, 2}));
}

TEST(LayoutGenerator, CloneAndAssignCopyEveryField)
{
    LayoutGenerator g;
    auto* b = static_cast<BoxShape*>(g.CreateShape(kShapeBox));
    b->size = {3, 4};
    b->angle = 12;
    b->strength = 0.3f;
    b->curve.type = CURVE_BEZIER;
    std::unique_ptr<LayoutShape> copy(b->Clone());
    auto* cb = dynamic_cast<BoxShape*>(copy.get());
    ASSERT_NE(cb, nullptr);
    // Comparing the saved form covers the fields that get written, without listing them; owner and
    // storage are pointers and are compared separately below.
    EXPECT_EQ(layouttest::SavedBytes(*cb), layouttest::SavedBytes(*b));
    EXPECT_EQ(cb->owner, &g);
    EXPECT_EQ(cb->storage, b->storage);
    cb->Assign(*cb);   // self: nothing
    // The clone keeps its source's name and does not draw a new number.
    EXPECT_STREQ(cb->name, "Box 1");
    auto* c = static_cast<CircleShape*>(g.CreateShape(kShapeCircle));
    c->aspect = 2;
    std::unique_ptr<LayoutShape> cc(c->Clone());
    EXPECT_EQ(static_cast<CircleShape*>(cc.get())->aspect, 2.0f);
    auto* r = static_cast<RubberShape*>(g.CreateShape(kShapeRubber));
    r->controlPoints.push_back({1, 2, 3});
    std::unique_ptr<LayoutShape> rc(r->Clone());
    EXPECT_EQ(static_cast<RubberShape*>(rc.get())->controlPoints.size(), 1u);
    // A single control point collapses the bounds to that point's first two values, with minimum
    // equal to maximum.
    EXPECT_EQ(rc->GetBounds(), (ShapeBounds{1, 2, 1, 2}));
    // The clones are freed by their unique_ptrs; the originals were never added to the generator
    // and are freed here.
    delete b;
    delete c;
    delete r;
}

} // namespace
