// Polylines of the ENTITIES section of DXF drawings (R12 POLYLINE/VERTEX/SEQEND) as line
// networks; the probe gathers their bounds and elevation range only.
#include <algorithm>
#include <fstream>
#include <istream>
#include <memory>
#include <sstream>
#include <string>

#include "core/TXException.h"
#include "core/platform/Numbers.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
#include "layout/files/ShapeFileText.h"
#include "layout/shapes/LineNetwork.h"

using Tellurix::TXException;

namespace {

struct DxfGroup {
    long code = 0;
    std::string value;
};

class DxfReader {
public:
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
        if (!std::getline(in, code) || !std::getline(in, g.value))
            throw TXException("DXF Read: End of File or other file error encountered");
        ShapeFileText::TrimLineEnd(code);
        ShapeFileText::TrimLineEnd(g.value);
        g.code = Tellurix::Numbers::ParseLong(code.c_str());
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
    void FindSection(const char* name)
    {
        for (;;) {
            SkipToGroup(0, "SECTION");
            Consume();
            const DxfGroup g = TakeGroup();
            if (g.code == 2 && g.value == name)
                return;
        }
    }

    // The next polyline of the section, or null at its ENDSEC.
    std::unique_ptr<LineNetwork> ReadNextPolyline(LayoutGenerator* layout, bool probeOnly)
    {
        for (;;) {
            const DxfGroup& g = PeekGroup();
            if (g.code == 0 && g.value == "ENDSEC")
                return nullptr;
            if (g.code == 0 && g.value == "POLYLINE")
                break;
            Consume();   // LINE, CIRCLE, LWPOLYLINE and every other entity are passed over
        }
        // A probe makes no shape of the layout's: its name counter stays for the import.
        if (layout && !probeOnly)
            pending.reset(static_cast<LineNetwork*>(layout->CreateShape(kShapeLines)));
        else
            pending = std::make_unique<LineNetwork>();
        ReadPolylineVertices(*pending, probeOnly);
        return std::move(pending);
    }

    void ReadPolylineVertices(LineNetwork& line, bool probeOnly)
    {
        SkipToGroup(0, "VERTEX");
        float v[3];
        while (PeekGroup().value != "SEQEND" && ReadVertex(v)) {
            lowest = std::min(lowest, v[2]);
            highest = std::max(highest, v[2]);
            const float z = probeOnly ? v[2] : std::clamp(v[2], 0.0f, 1.0f);
            // Every vertex carries its own elevation: a key point.
            line.vertices.push_back({v[0], v[1], z, 1});
            line.handles.push_back({});
        }
        // Only a SEQEND is taken: the next entity of a polyline without one stays.
        if (PeekGroup().value == "SEQEND")
            Consume();
        Finish(line, probeOnly);
    }

    static void Finish(LineNetwork& line, bool probeOnly)
    {
        line.useBezier = 0;
        if (!probeOnly)
            line.RebuildPath();
    }

    bool ReadVertex(float (&v)[3])
    {
        if (!Is(0, "VERTEX"))
            return false;
        Consume();
        double raw[3] = {0.0, 0.0, 0.0};
        try {
            while (PeekGroup().code != 0) {
                const DxfGroup g = TakeGroup();
                if (g.code == 10 || g.code == 20 || g.code == 30)
                    raw[g.code / 10 - 1] = Tellurix::Numbers::ParseDouble(g.value.c_str());
            }
        } catch (const TXException&) {
            // The file ends after this vertex's groups: the vertex counts, the next peek ends
            // the reading.
        }
        for (int k = 0; k < 3; ++k)
            v[k] = ShapeFileText::Finite(ShapeFileText::Finite(raw[k]) * scale[k] + offset[k]);
        return true;
    }

    std::unique_ptr<LineNetwork> pending;   // the polyline being read, kept when the file ends inside it
    float lowest = 1000000.0f, highest = -1000000.0f;

private:
    std::istream& in;
    DxfGroup cache;
    bool cached = false;
    float scale[3];
    float offset[3];
};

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
    auto take = [&](std::unique_ptr<LineNetwork> line) {
        if (line->vertices.empty())
            return;   // nothing to draw, no bounds
        // The drawing's extent: the vertices, without the falloff band of GetBounds.
        for (const ShapeVertex& v : line->vertices)
            context.Include(v.x, v.y);
        if (probeOnly)
            return;
        line->SetName(Tellurix::Numbers::Format("Import %d", NextImportNumber()).c_str());
        layout->AddShape(line.release());
    };
    try {
        reader.FindSection("ENTITIES");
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
            DxfReader::Finish(*reader.pending, probeOnly);
            take(std::move(reader.pending));
        }
        if (reader.lowest <= reader.highest) {
            context.elevationMin = reader.lowest;
            context.elevationMax = reader.highest;
        }
        context.error = e.what();
        return true;
    }
    context.elevationMin = reader.lowest;
    context.elevationMax = reader.highest;
    context.fileType = SHAPE_FILE_DXF;
    return true;
}

} // namespace

bool ReadDxfFile(ShapeFileContext& context, const std::string& path, bool probeOnly)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        context.error = "DXF Read: cannot open \"" + path + "\"";
        return false;
    }
    return ReadDxf(context, in, probeOnly);
}

bool ReadDxfText(ShapeFileContext& context, const std::string& text, bool probeOnly)
{
    std::istringstream in(text, std::ios::binary);
    return ReadDxf(context, in, probeOnly);
}
