// Polylines of the ENTITIES section of DXF drawings (POLYLINE/VERTEX/SEQEND and LWPOLYLINE) as
// line networks; the probe gathers their bounds and elevation range only. Other entities are
// counted by name, each once. 2D polylines lie in the plane of their extrusion direction (the
// object coordinate system of the arbitrary axis algorithm): a mirrored one (0, 0, -1) arrives
// mirrored, a tilted one with the heights of its plane.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/TXException.h"
#include "core/platform/Numbers.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
#include "layout/files/ShapeFileText.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"
#include "core/platform/Paths.h"

using Tellurix::TXException;

namespace {

struct DxfGroup {
    long code = 0;
    std::string value;
    int64_t line = 0;   // of the code, counted from 1
};

class DxfReader {
public:
    struct RawVertex {
        double x = 0.0, y = 0.0, z = 0.0, bulge = 0.0;
    };

    // The object coordinate system of an extrusion direction N: its x axis is Wy x N when N
    // lies within 1/64 of the world z axis, else Wz x N; its y axis N x Ax. The default
    // (0, 0, 1) is the identity, and (0, 0, -1) negates x and z exactly.
    struct ObjectAxes {
        double ax[3] = {1.0, 0.0, 0.0}, ay[3] = {0.0, 1.0, 0.0}, n[3] = {0.0, 0.0, 1.0};

        // False for a direction of no length.
        bool Set(const double direction[3])
        {
            const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                            direction[2] * direction[2]);
            if (!(length > 0.0) || !std::isfinite(length))
                return false;
            for (int k = 0; k < 3; ++k)
                n[k] = direction[k] / length;
            constexpr double kNearZ = 1.0 / 64.0;
            if (std::fabs(n[0]) < kNearZ && std::fabs(n[1]) < kNearZ)
                Cross(0.0, 1.0, 0.0, n, ax);
            else
                Cross(0.0, 0.0, 1.0, n, ax);
            Normalise(ax);
            Cross(n[0], n[1], n[2], ax, ay);
            Normalise(ay);
            return true;
        }
        void ToWorld(double x, double y, double z, double out[3]) const
        {
            for (int k = 0; k < 3; ++k)
                out[k] = x * ax[k] + y * ay[k] + z * n[k];
        }

    private:
        static void Cross(double ux, double uy, double uz, const double v[3], double out[3])
        {
            out[0] = uy * v[2] - uz * v[1];
            out[1] = uz * v[0] - ux * v[2];
            out[2] = ux * v[1] - uy * v[0];
        }
        static void Normalise(double v[3])
        {
            const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (int k = 0; k < 3; ++k)
                v[k] /= l;
        }
    };

    DxfReader(std::istream& in, const ShapeFileContext& c) : in(in)
    {
        scale[0] = c.scaleX;
        scale[1] = c.scaleY;
        scale[2] = c.scaleZ;
        offset[0] = c.offsetX;
        offset[1] = c.offsetY;
        offset[2] = c.offsetZ;
    }

    DxfGroup ReadGroup()
    {
        DxfGroup g;
        std::string code;
        g.line = lines + 1;
        if (!std::getline(in, code) || !std::getline(in, g.value))
            throw TXException("DXF Read: End of File or other file error encountered");
        lines += 2;
        ShapeFileText::TrimLineEnd(code);
        ShapeFileText::TrimLineEnd(g.value);
        long long c = 0;
        if (Tellurix::Numbers::ReadInteger(code.c_str(), -32768LL, 32767LL, c) != Tellurix::Numbers::WholeRead::Ok)
            throw Limit{Tellurix::Numbers::Format("DXF Read: line %lld has \"%s\" where a group code (-32768 to 32767) "
                                                  "belongs", static_cast<long long>(g.line), code.substr(0, 40).c_str())};
        g.code = static_cast<long>(c);
        return g;
    }
    const DxfGroup& PeekGroup()
    {
        if (!cached) {
            cache = ReadGroup();
            cached = true;
        }
        return cache;
    }
    DxfGroup TakeGroup()
    {
        if (cached) {
            cached = false;
            return std::move(cache);
        }
        return ReadGroup();
    }
    void Consume() { cached = false; }
    bool Is(long code, const char* value) { return PeekGroup().code == code && PeekGroup().value == value; }
    void SkipToGroup(long code, const char* value)
    {
        while (!Is(code, value))
            Consume();
    }
    // Up to the ENTITIES section, reading the drawing's unit ($INSUNITS) from the HEADER on
    // the way.
    void FindEntities()
    {
        for (;;) {
            SkipToGroup(0, "SECTION");
            Consume();
            const DxfGroup g = TakeGroup();
            if (g.code == 2 && g.value == "ENTITIES")
                return;
            if (g.code == 2 && g.value == "HEADER")
                ReadHeader();
        }
    }
    void ReadHeader()
    {
        while (!Is(0, "ENDSEC")) {
            const DxfGroup g = TakeGroup();
            if (g.code != 9 || g.value != "$INSUNITS" || PeekGroup().code != 70)
                continue;
            const DxfGroup v = TakeGroup();
            long long u = 0;
            if (Tellurix::Numbers::ReadInteger(v.value.c_str(), 0LL, 32767LL, u) != Tellurix::Numbers::WholeRead::Ok)
                throw Limit{Tellurix::Numbers::Format("DXF Read: the header's $INSUNITS on line %lld is \"%s\", which is "
                                                      "not an integer from 0 to 32767",
                                                      static_cast<long long>(v.line + 1), v.value.substr(0, 40).c_str())};
            insunits = static_cast<int>(u);
        }
    }

    // The next polyline of the section (POLYLINE or LWPOLYLINE), or null at its ENDSEC; every
    // other entity is counted by its name.
    std::unique_ptr<LineNetwork> ReadNextPolyline(LayoutGenerator* layout, bool probeOnly)
    {
        for (;;) {
            const DxfGroup& g = PeekGroup();
            if (g.code == 0 && g.value == "ENDSEC")
                return nullptr;
            if (g.code == 0 && (g.value == "POLYLINE" || g.value == "LWPOLYLINE")) {
                lightElevation = g.value[0] == 'L';
                ++polylines;
                break;
            }
            if (g.code != 0) {
                Consume();
                continue;
            }
            // Another entity: its groups are passed over, group 67 telling its space.
            const std::string name = g.value.empty() ? std::string("unnamed entity") : g.value.substr(0, 40);
            other = name;
            Consume();
            bool paper = false;
            while (PeekGroup().code != 0) {
                const DxfGroup o = TakeGroup();
                if (o.code == 67)
                    paper = Integer(o, 0, 1) == 1;
            }
            (paper ? paperSpace : notRead).Add(name);
            other.clear();
        }
        skipped = false;
        paper = false;
        // A probe makes no shape of the layout's: its name counter stays for the import.
        if (layout && !probeOnly)
            pending.reset(static_cast<LineNetwork*>(layout->CreateShape(kShapeLines)));
        else
            pending = std::make_unique<LineNetwork>();
        ReadPolylineVertices(*pending, probeOnly);
        return std::move(pending);
    }

    // POLYLINE: its own groups (elevation 30 and flags 70: 1 closed, 8 a 3D polyline, 16 and
    // 64 meshes), then its VERTEX entities up to SEQEND. A 2D polyline's vertices lie at its
    // elevation. An LWPOLYLINE goes to ReadLightPolyline.
    void ReadPolylineVertices(LineNetwork& line, bool probeOnly)
    {
        raw.clear();
        closed = false;
        elevation = 0.0;
        axes = ObjectAxes();
        extrusion[0] = extrusion[1] = 0.0;
        extrusion[2] = 1.0;
        if (lightElevation) {
            ReadLightPolyline(line, probeOnly);
            return;
        }
        Consume();
        long flags = 0;
        while (PeekGroup().code != 0) {
            const DxfGroup g = TakeGroup();
            if (g.code == 30)
                elevation = Coordinate(g);
            else if (g.code == 70)
                flags = Integer(g, -32768, 65535);
            else if (g.code == 67)
                paper = Integer(g, 0, 1) == 1;
            else
                Extrusion(g);
        }
        closed = (flags & 1) != 0;
        const bool mesh = (flags & (16 | 64)) != 0;
        if (paper)
            SkipPaper("POLYLINE");
        if (mesh)
            Skip((flags & 64) ? "polyface mesh" : "polygon mesh");
        // 3D polylines and meshes give world coordinates; a 2D polyline those of its plane.
        const bool plane = !(flags & (8 | 16 | 64));
        if (plane && !axes.Set(extrusion))
            Skip("polyline of no extrusion direction");
        const double base = (flags & 8) ? 0.0 : elevation;
        while (Is(0, "VERTEX")) {
            Consume();
            RawVertex v;
            long vertexFlags = 0;
            bool ended = false;
            try {
                while (PeekGroup().code != 0) {
                    const DxfGroup g = TakeGroup();
                    switch (g.code) {
                    case 10: v.x = Coordinate(g); break;
                    case 20: v.y = Coordinate(g); break;
                    case 30: v.z = Coordinate(g); break;
                    case 42: v.bulge = Coordinate(g); break;
                    case 70: vertexFlags = Integer(g, -32768, 65535); break;
                    default: break;
                    }
                }
            } catch (const TXException&) {
                ended = true;   // the file ends after this vertex's groups: the vertex counts
            }
            // Mesh records and spline frame points are not points of the line.
            if (!skipped && !(vertexFlags & (16 | 128))) {
                v.z += base;
                Push(v);
            }
            if (ended)
                throw TXException("DXF Read: End of File or other file error encountered");
        }
        // Only a SEQEND is taken: the next entity of a polyline without one stays.
        if (PeekGroup().value == "SEQEND")
            Consume();
        Finish(line, probeOnly);
    }

    // LWPOLYLINE: one entity whose groups 10 start the vertices, with the elevation (38) and
    // the closed flag (70 bit 1) for the whole line.
    void ReadLightPolyline(LineNetwork& line, bool probeOnly)
    {
        Consume();
        long flags = 0;
        RawVertex v;
        bool have = false;
        try {
            while (PeekGroup().code != 0) {
                const DxfGroup g = TakeGroup();
                switch (g.code) {
                case 10:
                    if (have)
                        Push(v);
                    v = RawVertex();
                    v.x = Coordinate(g);
                    have = true;
                    break;
                case 20: v.y = Coordinate(g); break;
                case 42: v.bulge = Coordinate(g); break;
                case 38: elevation = Coordinate(g); break;
                case 70: flags = Integer(g, -32768, 65535); break;
                case 67: paper = Integer(g, 0, 1) == 1; break;
                default: Extrusion(g); break;
                }
            }
        } catch (const TXException&) {
            if (have)
                Push(v);
            SetLightAxes();
            throw;
        }
        if (have)
            Push(v);
        closed = (flags & 1) != 0;
        if (paper)
            SkipPaper("LWPOLYLINE");
        SetLightAxes();
        Finish(line, probeOnly);
    }

    // The vertices read become the line's: closed lines end at their first vertex again, arcs
    // (a bulge b turns 4 atan(b) from one vertex to the next) are drawn through points every
    // 22.5 degrees at most, and the scale and offset apply.
    void Finish(LineNetwork& line, bool probeOnly)
    {
        std::vector<RawVertex> pts = raw;
        raw.clear();
        if (skipped)
            pts.clear();   // named already: no shape, and no second count as one that cannot render
        if (lightElevation)
            for (RawVertex& p : pts)
                p.z = elevation;
        if (closed && pts.size() >= 2 && (pts.back().x != pts[0].x || pts.back().y != pts[0].y)) {
            RawVertex first = pts[0];
            first.bulge = 0.0;
            pts.push_back(first);
        } else if (!pts.empty()) {
            pts.back().bulge = 0.0;
        }
        auto add = [&](double x, double y, double z) {
            anyHeight = anyHeight || z != 0.0;
            if (line.vertices.size() >= static_cast<size_t>(kMaxImportShapeVertices))
                throw Limit{PolylineLimit()};
            if (++fileVertices > kMaxImportFileVertices)
                throw Limit{Tellurix::Numbers::Format("DXF Read: the file holds more than %d vertices", kMaxImportFileVertices)};
            // In double precision: map coordinates lie far from the origin that centring moves.
            double v[3];
            axes.ToWorld(x, y, z, v);
            float c[3];
            for (int k = 0; k < 3; ++k) {
                c[k] = static_cast<float>(v[k] * scale[k] + offset[k]);
                // Refused, not read as 0: a point off the float range spoils the line's bounds and index.
                if (!std::isfinite(c[k]))
                    throw Limit{Tellurix::Numbers::Format("DXF Read: polyline %d (%s) has a vertex that is not a finite number",
                                                          polylines, lightElevation ? "LWPOLYLINE" : "POLYLINE")};
            }
            lowest = std::min(lowest, c[2]);
            highest = std::max(highest, c[2]);
            // Every vertex carries its own elevation: a key point.
            line.vertices.push_back({c[0], c[1], probeOnly ? c[2] : std::clamp(c[2], 0.0f, 1.0f), 1});
            line.handles.push_back({});
        };
        for (size_t i = 0; i < pts.size(); ++i) {
            const RawVertex& a = pts[i];
            add(a.x, a.y, a.z);
            if (a.bulge == 0.0 || !std::isfinite(a.bulge) || i + 1 == pts.size())
                continue;
            const RawVertex& b = pts[i + 1];
            const double ux = b.x - a.x, uy = b.y - a.y, len = std::hypot(ux, uy);
            if (!(len > 0.0) || !std::isfinite(len))
                continue;
            const double theta = 4.0 * std::atan(a.bulge);
            const double toCentre = 0.5 * (1.0 - a.bulge * a.bulge) / (2.0 * a.bulge);   // times the chord
            const double cx = (a.x + b.x) / 2.0 - uy * toCentre, cy = (a.y + b.y) / 2.0 + ux * toCentre;
            const double r = std::hypot(a.x - cx, a.y - cy), start = std::atan2(a.y - cy, a.x - cx);
            const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(theta) / (3.14159265358979323846 / 8.0))), 1, 16);
            for (int k = 1; k < n; ++k) {
                const double t = static_cast<double>(k) / n, angle = start + theta * t;
                add(cx + r * std::cos(angle), cy + r * std::sin(angle), a.z + (b.z - a.z) * t);
            }
        }
        line.useBezier = 0;
        if (!probeOnly)
            line.RebuildPath();
    }

    // A polyline or file past the import's caps.
    struct Limit {
        std::string why;
    };
    static std::string PolylineLimit()
    {
        return Tellurix::Numbers::Format("DXF Read: a polyline holds more than %d vertices", kMaxImportShapeVertices);
    }

    // The entity being read, for messages: "polyline 2 (POLYLINE)" or "the LINE".
    std::string Entity() const
    {
        if (other.empty())
            return Tellurix::Numbers::Format("polyline %d (%s)", polylines, lightElevation ? "LWPOLYLINE" : "POLYLINE");
        return "the " + other;
    }

    // A number group read whole, within the float range, or the file is refused with the
    // group, its line, the value and the range.
    double Coordinate(const DxfGroup& g) const
    {
        double v = 0.0;
        const Tellurix::Numbers::WholeRead r = Tellurix::Numbers::ReadNumber(g.value.c_str(), v);
        if (r == Tellurix::Numbers::WholeRead::NotANumber)
            throw Limit{Tellurix::Numbers::Format("DXF Read: %s has in group %ld on line %lld \"%s\", which is not a number",
                                                  Entity().c_str(), g.code, static_cast<long long>(g.line + 1),
                                                  g.value.substr(0, 40).c_str())};
        if (r != Tellurix::Numbers::WholeRead::Ok || !(std::fabs(v) <= ShapeFileText::kFloatRange))
            throw Limit{Tellurix::Numbers::Format("DXF Read: %s has in group %ld on line %lld the number \"%s\", outside "
                                                  "the range of -3.4e38 to 3.4e38",
                                                  Entity().c_str(), g.code, static_cast<long long>(g.line + 1),
                                                  g.value.substr(0, 40).c_str())};
        return v;
    }
    // An integer group read whole within [lo, hi], or the file is refused.
    long Integer(const DxfGroup& g, long lo, long hi) const
    {
        long long v = 0;
        if (Tellurix::Numbers::ReadInteger(g.value.c_str(), static_cast<long long>(lo), static_cast<long long>(hi), v) !=
            Tellurix::Numbers::WholeRead::Ok)
            throw Limit{Tellurix::Numbers::Format("DXF Read: %s has in group %ld on line %lld \"%s\", which is not an "
                                                  "integer from %ld to %ld",
                                                  Entity().c_str(), g.code, static_cast<long long>(g.line + 1),
                                                  g.value.substr(0, 40).c_str(), lo, hi)};
        return static_cast<long>(v);
    }

    // Groups 210, 220 and 230 of an entity: its extrusion direction.
    void Extrusion(const DxfGroup& g)
    {
        if (g.code >= 210 && g.code <= 230 && g.code % 10 == 0)
            extrusion[(g.code - 210) / 10] = Coordinate(g);
    }
    void SetLightAxes()
    {
        if (!axes.Set(extrusion))
            Skip("polyline of no extrusion direction");
    }
    // The entity makes no shape: it is named once, here.
    void Skip(const char* why)
    {
        if (!skipped)
            notRead.Add(why);
        skipped = true;
    }
    // A polyline of paper space (a sheet's frame or title block): no part of the terrain.
    void SkipPaper(const char* name)
    {
        if (!skipped)
            paperSpace.Add(name);
        skipped = true;
    }

    void Push(const RawVertex& v)
    {
        if (raw.size() >= static_cast<size_t>(kMaxImportShapeVertices))
            throw Limit{PolylineLimit()};
        raw.push_back(v);
    }

    std::unique_ptr<LineNetwork> pending;   // the polyline being read, kept when the file ends inside it
    std::vector<RawVertex> raw;             // its vertices as the file gives them
    bool closed = false;
    bool lightElevation = false;            // an LWPOLYLINE: one elevation for every vertex
    bool skipped = false;                   // the entity being read makes no shape (named in a tally)
    bool paper = false;                     // the entity being read lies in paper space (group 67 = 1)
    std::string other;                      // the entity being passed over, if it is no polyline
    double elevation = 0.0;
    double extrusion[3] = {0.0, 0.0, 1.0};  // the entity's extrusion direction as read
    ObjectAxes axes;                        // its plane's axes in the world
    int64_t fileVertices = 0;
    int32_t polylines = 0;                  // polylines met so far, for messages
    int insunits = 0;                       // the header's drawing unit, 0 when it names none
    bool anyHeight = false;                 // a vertex of the file lies off the plane z = 0
    float lowest = 1000000.0f, highest = -1000000.0f;
    ShapeFileTally notRead;
    ShapeFileTally paperSpace;

private:
    std::istream& in;
    int64_t lines = 0;   // lines read so far
    DxfGroup cache;
    bool cached = false;
    float scale[3];
    float offset[3];
};

// The unit that $INSUNITS names, in metres, into the context (nothing for 0, unitless, or a
// code the format does not have).
void DrawingUnit(int code, ShapeFileContext& context)
{
    static const struct {
        double metres;
        const char* name;
    } kUnits[] = {{0.0, ""},
                  {0.0254, "inches"},
                  {0.3048, "feet"},
                  {1609.344, "miles"},
                  {0.001, "millimetres"},
                  {0.01, "centimetres"},
                  {1.0, "metres"},
                  {1000.0, "kilometres"},
                  {2.54e-8, "microinches"},
                  {2.54e-5, "mils"},
                  {0.9144, "yards"},
                  {1e-10, "angstroms"},
                  {1e-9, "nanometres"},
                  {1e-6, "micrometres"},
                  {0.1, "decimetres"},
                  {10.0, "decametres"},
                  {100.0, "hectometres"},
                  {1e9, "gigametres"},
                  {1.495978707e11, "astronomical units"},
                  {9.4607304725808e15, "light years"},
                  {3.0856775814913673e16, "parsecs"},
                  {1200.0 / 3937.0, "US survey feet"}};
    context.unitMetres = 0.0;
    context.unitName.clear();
    if (code <= 0 || code >= static_cast<int>(sizeof kUnits / sizeof kUnits[0]))
        return;
    context.unitMetres = kUnits[code].metres;
    context.unitName = Tellurix::Numbers::Format("%s ($INSUNITS %d)", kUnits[code].name, code);
}

// A closed polyline as the filled outline it draws: a polygon raised to its elevation. One
// whose vertices lie at several heights stays an outline, named; so does one of two points.
LayoutShape* FilledOutline(LayoutGenerator& layout, const LineNetwork& line, ShapeFileContext& context)
{
    std::vector<ShapeVertex> v = line.vertices;
    if (v.size() >= 2 && v.front().x == v.back().x && v.front().y == v.back().y)
        v.pop_back();   // the closing vertex
    if (v.size() < 3)
        return nullptr;
    for (const ShapeVertex& p : v)
        if (std::fabs(p.value - v[0].value) > 1e-6f) {
            context.notKept.Add("closed polyline of varying heights (read as an outline)");
            return nullptr;
        }
    auto* poly = static_cast<LineBasedShape*>(layout.CreateShape(kShapePolygon));
    poly->vertices = std::move(v);
    poly->handles.assign(poly->vertices.size(), VertexHandles());
    poly->useBezier = 0;
    poly->strength = poly->vertices[0].value;
    poly->RebuildPath();
    return poly;
}

bool ReadDxf(ShapeFileContext& context, std::istream& in, bool probeOnly)
{
    if (!context.layout && !probeOnly) {
        context.error = "DXF Read: no layout to import into";
        return false;
    }
    LayoutGenerator* layout = context.layout;
    std::unique_lock<std::recursive_mutex> guard;
    if (layout)
        guard = std::unique_lock<std::recursive_mutex>(layout->Lock());
    DxfReader reader(in, context);
    bool inEntities = false;
    context.shapesFound = 0;
    context.verticesRead = 0;
    context.cannotRender = {};
    context.paperSpace = {};
    context.notKept = {};
    std::vector<LayoutShape*> made, filled;   // the shapes this read added, and the filled outlines among them
    auto take = [&](std::unique_ptr<LineNetwork> line) {
        if (reader.skipped)
            return;   // named by the reader
        if (!line->IsValid()) {
            context.cannotRender.Add(line->vertices.empty() ? "polyline of no vertices" : "polyline of one vertex");
            return;
        }
        ++context.shapesFound;
        context.verticesRead += static_cast<int32_t>(line->vertices.size());
        // The drawing's extent: the vertices, without the falloff band of GetBounds.
        for (const ShapeVertex& v : line->vertices)
            context.Include(v.x, v.y);
        if (probeOnly)
            return;
        LayoutShape* shape = reader.closed ? FilledOutline(*layout, *line, context) : nullptr;
        if (shape)
            filled.push_back(shape);
        else
            shape = line.release();
        shape->SetName(Tellurix::Numbers::Format("Import %d", NextImportNumber()).c_str());
        layout->AddShape(shape);
        made.push_back(shape);
    };
    // A drawing without heights (every vertex at z 0) that the elevation mapping leaves on the
    // ground is a plan: its shapes arrive as an SVG's do, lines at full height and fills raised
    // by their strength of 1, not keyed at 0 where they would shape nothing. (A mapping that
    // lifts the plan, a target range of its own, keeps its height.)
    auto plan = [&] {
        if (reader.anyHeight || made.empty() || static_cast<LineBasedShape*>(made[0])->vertices[0].value != 0.0f)
            return;
        for (LayoutShape* s : made) {
            auto* line = static_cast<LineBasedShape*>(s);
            for (ShapeVertex& v : line->vertices) {
                v.value = 1.0f;
                v.key = 0;
            }
            line->strength = 1.0f;
            line->RebuildPath();
        }
    };
    try {
        try {
            reader.FindEntities();
            DrawingUnit(reader.insunits, context);
            inEntities = true;
            while (std::unique_ptr<LineNetwork> line = reader.ReadNextPolyline(layout, probeOnly))
                take(std::move(line));
        } catch (const TXException& e) {
            context.fileType = SHAPE_FILE_DXF;
            if (!inEntities) {
                // Not a drawing with entities: no probe may call it a DXF that imports nothing.
                context.error = "DXF Read: the file has no ENTITIES section";
                return false;
            }
            // Cut off inside the section: the polylines read so far stay, the last one with the
            // vertices it got.
            if (reader.pending) {
                reader.Finish(*reader.pending, probeOnly);
                take(std::move(reader.pending));
            }
            plan();
            if (reader.lowest <= reader.highest) {
                context.elevationMin = reader.lowest;
                context.elevationMax = reader.highest;
            }
            context.notRead = reader.notRead;
            context.paperSpace = reader.paperSpace;
            context.error = e.what();
            return true;
        }
    } catch (const DxfReader::Limit& limit) {
        context.error = limit.why;
        return false;
    }
    plan();
    context.elevationMin = reader.lowest;
    context.elevationMax = reader.highest;
    context.notRead = reader.notRead;
    context.paperSpace = reader.paperSpace;
    context.fileType = SHAPE_FILE_DXF;
    return true;
}

} // namespace

bool ReadDxfFile(ShapeFileContext& context, const std::string& path, bool probeOnly)
{
    std::ifstream in;
    std::string why;
    if (!Tellurix::Paths::OpenForReading(in, path, why)) {
        context.error = "DXF Read: " + why;
        return false;
    }
    return ReadDxf(context, in, probeOnly);
}

bool ReadDxfText(ShapeFileContext& context, const std::string& text, bool probeOnly)
{
    std::istringstream in(text, std::ios::binary);
    return ReadDxf(context, in, probeOnly);
}
