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
