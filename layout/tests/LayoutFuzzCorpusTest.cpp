// Writes the seed corpus of fuzz/layout_records.cpp (fuzz/corpus/layout_records/):
//   txlayout_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzCorpus*'
// Seeds: curves and shapes of every record version written by our own code, each cut short at
// several lengths, and records with hostile counts and foreign ids.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/LayoutRecords.h"
#include "layout/LayoutGenerator.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"
#include "layout/shapes/RubberShape.h"
#include "layout/tests/LayoutTestSupport.h"

using layouttest::Bytes;
using layouttest::SavedBytes;

namespace {

struct Seed {
    std::string name;
    std::string bytes;
};

// Each seed opens with this one byte naming the kind, ahead of the record itself.
std::string Kind(LayoutFuzz::Kind k) { return std::string(1, static_cast<char>(k)); }

// The DISABLED_ prefix makes gtest skip this unless asked, so an ordinary run does not write into
// the source tree.
TEST(LayoutRecordCorpus, DISABLED_WriteFuzzCorpus)
{
    std::vector<Seed> seeds;
    // Stores the whole record and, with cuts, its beginnings of 1 byte, 5 bytes, half and all but
    // the last byte. Lengths count the record without the kind byte: the 25 bytes of cdat_v1 give
    // _cut1, _cut5, _cut12 and _cut24.
    auto add = [&](const std::string& name, LayoutFuzz::Kind k, const std::string& record, bool cuts = true) {
        seeds.push_back({name, Kind(k) + record});
        if (!cuts)
            return;
        for (size_t cut : {size_t(1), size_t(5), record.size() / 2, record.size() - 1})
            if (cut < record.size())
                seeds.push_back({name + "_cut" + std::to_string(cut), Kind(k) + record.substr(0, cut)});
    };

    // Curves: version 3 from Save, versions 1 and 2 by hand, a hostile count, no points.
    LayoutCurve curve;
    curve.type = CURVE_CATMULL_ROM;
    // Goes between the two default points, keeping x ascending.
    curve.points.insert(curve.points.begin() + 1, CurvePoint{0.4f, 0.8f, 0, {}});
    add("cdat_v3", LayoutFuzz::Curve, SavedBytes(curve));
    add("cdat_v2", LayoutFuzz::Curve,
        Bytes().Tag("CDAT")(uint8_t(2))(int32_t(1))(0.5f)(int32_t(2))(0.0f)(0.0f)(int32_t(1))(1.0f)(1.0f)(int32_t(1)).s);
    // Version 1 has no fade, so the count follows the type directly.
    add("cdat_v1", LayoutFuzz::Curve,
        Bytes().Tag("CDAT")(uint8_t(1))(int32_t(3))(int32_t(1))(0.5f)(0.5f)(int32_t(1)).s);
    add("cdat_huge_count", LayoutFuzz::Curve, Bytes().Tag("CDAT")(uint8_t(3))(int32_t(0))(1.0f)(int32_t(0x7FFFFFFF)).s, false);
    add("cdat_negative_count", LayoutFuzz::Curve, Bytes().Tag("CDAT")(uint8_t(3))(int32_t(0))(1.0f)(int32_t(-1)).s, false);
    // Version and type both lie beyond the known ones, yet with no points the record is complete.
    add("cdat_empty", LayoutFuzz::Curve, Bytes().Tag("CDAT")(uint8_t(7))(int32_t(9))(1.0f)(int32_t(0)).s, false);

    // Shapes as saved, with a custom curve and breakup.
    LayoutGenerator gen;
    // The shapes made here are not added to gen, so the test keeps them and deletes them at the
    // end.
    auto* box = static_cast<BoxShape*>(gen.CreateShape(kShapeBox));
    box->size = {1.5f, 0.5f};
    box->angle = 30;
    // Profile 4 uses the shape's own curve, which is assigned next.
    box->falloff_curve = 4;
    box->curve = curve;
    auto* circle = static_cast<CircleShape*>(gen.CreateShape(kShapeCircle));
    circle->radius = 1;
    circle->aspect = 3;
    circle->falloff_type = 0;
    auto* rubber = static_cast<RubberShape*>(gen.CreateShape(kShapeRubber));
    const std::string boxRecord = SavedBytes(*box);
    // The rest is the base chunk common to the shapes. The hand-written heads below borrow it, so
    // their seeds carry this box's falloff and curve.
    const std::string base = boxRecord.substr(17);   // after id, version, size and angle
    add("box_v2", LayoutFuzz::Box, boxRecord);
    add("box_v1", LayoutFuzz::Box, Bytes().Tag("XOBA")(uint8_t(1))(1.0f)(1.0f)(-1.0f)(-1.0f).Raw(base).s);
    add("circle_v2", LayoutFuzz::Circle, SavedBytes(*circle));
    add("circle_v1", LayoutFuzz::Circle, Bytes().Tag("CRIC")(uint8_t(1))(0.5f).Raw(base).s);
    add("rubber", LayoutFuzz::Rubber, SavedBytes(*rubber));
    // A ByTypeId seed has the four-byte type id between the kind byte and the record.
    add("by_id_box", LayoutFuzz::ByTypeId, Bytes()(kShapeBox).Raw(boxRecord).s);
    add("by_id_circle", LayoutFuzz::ByTypeId, Bytes()(kShapeCircle).Raw(SavedBytes(*circle)).s, false);
    add("by_id_rubber", LayoutFuzz::ByTypeId, Bytes()(kShapeRubber).Raw(SavedBytes(*rubber)).s, false);
    // The record is a good box, so the group id in front is all that is wrong with it.
    add("by_id_unknown", LayoutFuzz::ByTypeId, Bytes()(kShapeGroup).Raw(boxRecord).s, false);
    add("box_foreign_id", LayoutFuzz::Box, SavedBytes(*circle), false);
    // Base chunks of the old versions after a box head.
    for (uint8_t v = 1; v <= 4; ++v) {
        Bytes b;
        // The head is a version 2 box of size 1 by 1 and angle 0; v is the version of the base
        // chunk that begins right after it. Versions 3 and 4 each add a float, and these stand
        // before the curve although the curve came in with version 2.
        b.Tag("XOBA")(uint8_t(2))(1.0f)(1.0f)(0.0f)(v)(int32_t(1))(int32_t(3))(1.0f)(0.5f)(0.5f)(int32_t(0))(0.0f)(0.0f);
        if (v >= 3)
            b(1.0f);
        if (v >= 4)
            b(0.5f);
        if (v >= 2)
            b.Raw(SavedBytes(curve));
        add("box_base_v" + std::to_string(v), LayoutFuzz::Box, b.s, false);
    }
    // A base chunk whose curve claims more points than follow.
    std::string hostile = boxRecord;
    const int32_t huge = 100000000;
    // Tag 4, version 1, type 4 and fade 4 put the count 13 bytes after the start of "CDAT". It is
    // written with memcpy because that place need not be aligned.
    std::memcpy(&hostile[hostile.find("CDAT") + 13], &huge, 4);
    add("box_curve_huge_count", LayoutFuzz::Box, hostile, false);

    // Line shapes of every kind as saved, and "ASBL" versions 1 to 3 naming legacy points.
    auto* poly = static_cast<PolyShape*>(gen.CreateShape(kShapePolygon));
    poly->vertices = {{0, 0, 0.2f, 1}, {1, 0}, {1, 1, 0.8f, 1}, {0, 1}};
    // Handles run parallel to the vertices, so both must have the same length before the shape is
    // used.
    poly->handles.resize(4);
    poly->falloff = 0.3f;
    poly->UpdateVertexValues();
    add("poly_v4", LayoutFuzz::ByTypeId, Bytes()(kShapePolygon).Raw(SavedBytes(*poly)).s);
    for (int32_t id : {kShapeLines, kShapeLSystem, kShapeRiver}) {
        std::unique_ptr<LineNetwork> net(static_cast<LineNetwork*>(gen.CreateShape(id)));
        net->vertices = {{-1, -1, 0.1f, 1}, {0, 1}, {1, 0, 0.9f, 1}};
        net->handles = {{0, 0, 0.3f, 0.3f}, {-0.2f, 0, 0.2f, 0}, {0, 0.1f, 0, 0}};
        net->falloff = 0.4f;
        net->UpdateVertexValues();
        const std::string name = std::string("net_") + ShapeDisplayName(id);
        // The display name is cut at its first blank to give a plain file name; without a blank,
        // find returns npos and the whole name stays.
        add(name.substr(0, name.find(' ')), LayoutFuzz::ByTypeId, Bytes()(id).Raw(SavedBytes(*net)).s);
    }
    // Three vertices name legacy points 0, 3 and 1 by index. Version 2 adds four floats per
    // vertex, twelve in all, and an integer; version 3 adds one more integer.
    for (uint8_t v = 1; v <= 3; ++v) {
        Bytes b;
        b(kShapeLines).Tag("TENL")(uint8_t(1)).Tag("ASBL")(v)(int32_t(3))(int32_t(0))(int32_t(3))(int32_t(1));
        if (v >= 2) {
            for (int i = 0; i < 12; ++i)
                b(0.125f * static_cast<float>(i % 5));
            b(int32_t(1));
        }
        if (v >= 3)
            b(int32_t(0));
        add("asbl_v" + std::to_string(v), LayoutFuzz::ByTypeId, b.Raw(base).s);
    }
    // The one vertex names index kLegacyPoints, just past the end of a table of that size.
    add("asbl_legacy_outside", LayoutFuzz::ByTypeId,
        Bytes()(kShapeLines).Tag("TENL")(uint8_t(1)).Tag("ASBL")(uint8_t(1))(int32_t(1))(int32_t(LayoutFuzz::kLegacyPoints)).Raw(base).s, false);
    add("asbl_huge_count", LayoutFuzz::ByTypeId,
        Bytes()(kShapePolygon).Tag("YLOP")(uint8_t(1)).Tag("ASBL")(uint8_t(4))(int32_t(0x7FFFFFF0)).Raw(base).s, false);
    // Both vertices lie at (1, 1), so the path has no length. The 32 zero bytes are their handles,
    // 16 each.
    add("asbl_single_spot", LayoutFuzz::ByTypeId,
        Bytes()(kShapeRiver).Tag("RVIR")(uint8_t(1)).Tag("ASBL")(uint8_t(4))(int32_t(2))(1.0f)(1.0f)(0.5f)(int32_t(1))(1.0f)(1.0f)(0.5f)(int32_t(1))
            .Raw(std::string(32, '\0'))(int32_t(1))(int32_t(0)).Raw(base).s, false);

    // Generator records: version 5 as saved (with a weld), versions 2 to 4 by hand, hostile
    // counts and welds.
    {
        LayoutGenerator layout;
        // Clones go in because the originals are deleted below.
        for (LayoutShape* s : {box->Clone(), poly->Clone(), circle->Clone()})
            layout.AddShape(s);
        layout.welds.push_back({layout.shapes[1], layout.shapes[1], 0, 2});
        layout.invertOutput = 1;
        const std::string record = SavedBytes(layout);
        add("layg_v5", LayoutFuzz::Generator, record);
        // The device base record is the tail of a saved generator, so the last "SPRK" marks its
        // start.
        const std::string deviceBase = record.substr(record.rfind("SPRK"));
        // A legacy table is a count followed by entries of 20 bytes: three floats and two
        // integers.
        const std::string legacy = Bytes()(int32_t(2))(0.0f)(0.0f)(0.5f)(int32_t(1))(int32_t(0))(1.0f)(1.0f)(0.25f)(int32_t(1))(int32_t(0)).s;
        const std::string oldLine = Bytes()(kShapeLines).Tag("TENL")(uint8_t(1)).Tag("ASBL")(uint8_t(1))(int32_t(2))(int32_t(0))(int32_t(1)).Raw(base).s;
        add("layg_v2", LayoutFuzz::Generator, Bytes().Tag("LAYG")(uint8_t(2)).Raw(legacy)(int32_t(1)).Raw(oldLine).Raw(deviceBase).s);
        // Version 3 has 2184 bytes between the shapes and the two flags. Version 2 above has
        // neither, version 4 below just the flags.
        add("layg_v3", LayoutFuzz::Generator, Bytes().Tag("LAYG")(uint8_t(3)).Raw(legacy)(int32_t(1)).Raw(oldLine).Raw(std::string(2184, '\0'))(uint8_t(1))(uint8_t(0)).Raw(deviceBase).s);
        add("layg_v4", LayoutFuzz::Generator, Bytes().Tag("LAYG")(uint8_t(4)).Raw(legacy)(int32_t(1)).Raw(oldLine)(uint8_t(0))(uint8_t(1)).Raw(deviceBase).s);
        add("layg_huge_legacy", LayoutFuzz::Generator, Bytes().Tag("LAYG")(uint8_t(4))(int32_t(0x7FFFFFFF)).s, false);
        add("layg_huge_shapes", LayoutFuzz::Generator, Bytes().Tag("LAYG")(uint8_t(5))(int32_t(0x40000000)).s, false);
        // A weld is two shape indices, then two vertex indices. With one shape of four vertices,
        // the three welds fail on shape 7, vertex 99 and vertex -5.
        add("layg_bad_welds", LayoutFuzz::Generator,
            Bytes().Tag("LAYG")(uint8_t(5))(int32_t(1)).Raw(Bytes()(kShapePolygon).Raw(SavedBytes(*poly)).s)(uint8_t(0))(uint8_t(0))
                (int32_t(3))(int32_t(0))(int32_t(7))(int32_t(0))(int32_t(0))(int32_t(0))(int32_t(0))(int32_t(99))(int32_t(1))
                (int32_t(0))(int32_t(0))(int32_t(1))(int32_t(-5)).Raw(deviceBase).s, false);
    }
    delete poly;
    delete box;
    delete circle;
    delete rubber;

    const std::filesystem::path folder = std::filesystem::path(TX_SOURCE_DIR) / "fuzz/corpus/layout_records";
    std::filesystem::create_directories(folder);
    for (const Seed& s : seeds) {
        // Binary mode keeps newline bytes as they are, and trunc replaces a seed of the same name.
        // Files whose names are no longer produced stay in the folder.
        std::ofstream os(folder / s.name, std::ios::binary | std::ios::trunc);
        os.write(s.bytes.data(), static_cast<std::streamsize>(s.bytes.size()));
        ASSERT_TRUE(os.good()) << s.name;
    }
}

} // namespace
