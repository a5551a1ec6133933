#pragma once
// Shared pieces of the layout tests: the packet core, a working grid, record bytes.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>
#include <sstream>
#include <string>

#include "core/HostGlobalAccess.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "layout/LayoutGenerator.h"
#include "layout/LayoutHooks.h"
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
    return ShapeRenderContext::Over(x0, y0, x1, y1, w, h);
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
std::string SavedBytes(T&& object)
{
    std::ostringstream os(std::ios::binary);
    Tellurix::BinaryWriter out(os);
    EXPECT_TRUE(object.Save(out));
    return os.str();
}

// The document the shapes see: a selected device, a height function, and the generators
// handed to the layout view.
struct TestLayoutDocument : Tellurix::LayoutDocument {
    Device* selected = nullptr;
    float (*height)(float, float) = nullptr;
    std::vector<Device*> edited;
    Device* GetSelectedLayoutDevice() override { return selected; }
    float GetTerrainHeightAt(float x, float y) override { return height ? height(x, y) : 0.0f; }
    void EditLayoutShapes(Device* generator) override { edited.push_back(generator); }
};

// A world with its three result sets holding one layout generator (the world deletes it).
struct GeneratorWorld {
    std::unique_ptr<BuildResultSet> sets[3];
    std::unique_ptr<DeviceWorld> world;
    LayoutGenerator* gen = nullptr;

    void Make()
    {
        world = std::make_unique<DeviceWorld>();
        for (int i = 0; i < 3; ++i) {
            sets[i] = std::make_unique<BuildResultSet>();
            world->SetResultSet(i, sets[i].get());
        }
        gen = new LayoutGenerator;
        world->AddDevice(gen);
    }
    void Drop()
    {
        world.reset();
        for (auto& s : sets)
            s.reset();
        gen = nullptr;
    }
};

inline std::string ScreenshotFolder()
{
    std::string folder = TX_BIN_DIR;
    folder += "/../tests/screenshots/";
    std::filesystem::create_directories(folder);
    return folder;
}

// Values 0..1 as 8-bit grey, row 0 (the lowest y) at the bottom of the image.
inline bool WriteGrey(const HField& f, const std::string& path)
{
    const int w = f.Width(), h = f.Height();
    std::vector<png_byte> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[static_cast<size_t>(x) + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w)] =
                static_cast<png_byte>(std::clamp(f.At(x, y), 0.0f, 1.0f) * 255.0f + 0.5f);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_GRAY;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

} // namespace layouttest
