#pragma once
// Shared pieces of the layout tests: the packet core, a working grid, record bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "core/HostGlobalAccess.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "layout/shapes/LayoutShape.h"

namespace layouttest {

// Gives the tests a packet core for heightfields.
struct HostFixture : ::testing::Test {
    HostGlobalAccess host;
    void SetUp() override { Tellurix::SetGlobalAccess(&host); }
    void TearDown() override { Tellurix::SetGlobalAccess(nullptr); }
};

// A w x h grid over the world rectangle x0, y0 .. x1, y1 and the context that renders on it.
inline ShapeRenderContext Context(int w, int h, float x0, float y0, float x1, float y1)
{
    ShapeRenderContext c;
    c.area.SetExtents(x0, y0, x1, y1);
    c.area.SetSize(w, h);
    c.cullX = x0;
    c.cullY = y0;
    c.cullWidth = x1 - x0;
    c.cullHeight = y1 - y0;
    return c;
}

inline HFieldRef Filled(const WorldArea& a, float value)
{
    HFieldRef f = HField::CreateWithArea(a);
    f->Fill(value);
    return f;
}

// Little-endian bytes of numbers, appended in order.
struct Bytes {
    std::string s;
    template <class T>
    Bytes& operator()(T v)
    {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        s.append(b, sizeof(T));
        return *this;
    }
    Bytes& Tag(const char* t)
    {
        s.append(t);
        return *this;
    }
    Bytes& Raw(const std::string& r)
    {
        s += r;
        return *this;
    }
};

template <class T>
bool LoadFrom(T& object, const std::string& bytes)
{
    Tellurix::MemoryInputStream in(bytes.data(), bytes.size());
    Tellurix::BinaryReader reader(in);
    return object.Load(reader);
}

template <class T>
std::string SavedBytes(const T& object)
{
    std::ostringstream os(std::ios::binary);
    Tellurix::BinaryWriter out(os);
    EXPECT_TRUE(object.Save(out));
    return os.str();
}

} // namespace layouttest
