#pragma once
// The shape file tests' fixture: a layout, a context on it, a scratch folder, file helpers
// and shape makers.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "layout/LayoutGenerator.h"
#include "layout/files/LayoutIOState.h"
#include "layout/files/ShapeFiles.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/PolyShape.h"
#include "layout/tests/LayoutTestSupport.h"

namespace layouttest {

struct ShapeFileFixture : HostFixture {
    LayoutGenerator gen;
    ShapeFileContext ctx;
    std::filesystem::path dir;

    void SetUp() override
    {
        HostFixture::SetUp();
        ctx.layout = &gen;
        ResetImportCounter();
        dir = std::filesystem::temp_directory_path() / ("tx_shapefiles_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        HostFixture::TearDown();
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // LF line ends made CRLF.
    static std::string Crlf(const std::string& text)
    {
        std::string t;
        for (char ch : text) {
            if (ch == '\n')
                t += '\r';
            if (ch != '\r')
                t += ch;
        }
        return t;
    }
    // Imports the file as the import dialog does with Centre off: probed, then read under the
    // dialog's transform at scale s (flipped: y negated), so that its page lands north up.
    static bool ImportPlaced(LayoutGenerator& into, const std::string& path, float s, bool flip = false,
                             std::string* error = nullptr)
    {
        ShapeFileContext probe;
        if (!ProbeShapeFile(probe, path))
            return false;
        LayoutIOState io;
        io.TakeProbe(probe);
        io.scaleX = s;
        io.scaleY = flip ? -s : s;
        io.centre = false;
        ShapeFileContext in;
        in.layout = &into;
        io.ApplyTo(in, 0.0f, 1.0f);
        const bool ok = GetShapeFileType(path) == SHAPE_FILE_DXF ? ReadDxfFile(in, path, false) : ImportSvgFile(in, path);
        if (error)
            *error = in.error;
        return ok;
    }
    BoxShape* AddBox(float x, float y, float w, float h)
    {
        auto* b = static_cast<BoxShape*>(gen.CreateShape(kShapeBox));
        b->SetPosition(x, y);
        b->size = {w, h};
        gen.AddShape(b);
        return b;
    }
    PolyShape* AddPolygon(std::vector<ShapeVertex> v)
    {
        auto* p = static_cast<PolyShape*>(gen.CreateShape(kShapePolygon));
        p->vertices = std::move(v);
        p->handles.resize(p->vertices.size());
        p->RebuildPath();
        gen.AddShape(p);
        return p;
    }
};

} // namespace layouttest
