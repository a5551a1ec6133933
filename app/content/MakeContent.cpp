// Makes the content the program starts with, into the program folder given as the argument:
//   resources/colors.tga, resources/colors.txt   the colour tables and their names
//   resources/*.fnt, resources/detail.bmp         the views' fonts and detail texture
//   world.ini                                    the preferences a first start reads
//   macros/, presets/                            the library folders (with one library macro)
//   startup.trd                                  the template of new projects
//   Examples/*.trd, Examples/demo.trs            example worlds and the script that builds them
//   help/<tag>.html                              the device help pages (HelpPages.cpp)
//   plugins/devices/*.IDB_TOOLBAR_GFX.bmp         the types' pictures (PartPictures.cpp)
// Devices are made by tag through the device registry after the plug-ins are loaded, so an
// example whose devices are missing is left out with a note instead of being half made.
#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/content/HelpPages.h"
#include "app/content/PartPictures.h"
#include "app/content/ViewContent.h"
#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/loader/PluginLoader.h"
#include "app/prefs/Preferences.h"
#include "app/startup/TellurixApp.h"
#include "buildengine/macro/DeviceFile.h"
#include "buildengine/macro/MacroDev.h"
#include "buildengine/macro/MacroTypes.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/device/Parameter.h"
#include "core/image/Bitmap.h"
#include "core/platform/Paths.h"
#include "layout/LayoutGenerator.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/standard/filters/Colorizer.h"

namespace fs = std::filesystem;
using namespace Tellurix;

namespace {

// ---- colour tables ----

struct Stop {
    // Position along the table from 0 to 1. Stops must be listed in ascending order, because
    // ColourAt walks them front to back and takes the first one that reaches its position.
    float at;
    uint32_t rgb;   // 0xRRGGBB
};
struct ColorTable {
    const char* name;
    std::vector<Stop> stops;
};

// The order here is the row order of colors.tga and the line order of colors.txt, and the first
// table is the fallback of TableStops. The list is static, so references to its stops stay valid
// until the program ends.
const std::vector<ColorTable>& Tables() {
    static const std::vector<ColorTable> tables = {
        {"Greyscale", {{0.0f, 0x000000}, {1.0f, 0xFFFFFF}}},
        {"Alpine", {{0.0f, 0x2E4A1E}, {0.25f, 0x4F7A32}, {0.45f, 0x7A6A48}, {0.65f, 0x8C8C88}, {0.82f, 0xB8B8B4},
                    {0.9f, 0xF2F4F8}, {1.0f, 0xFFFFFF}}},
        {"Coast", {{0.0f, 0x0B2447}, {0.18f, 0x1D5C8F}, {0.24f, 0xD8C99A}, {0.3f, 0x6C9A48}, {0.6f, 0x3C6430},
                   {0.8f, 0x7D7468}, {1.0f, 0xF5F5F5}}},
        {"Desert", {{0.0f, 0x7A4A25}, {0.3f, 0xB9783D}, {0.6f, 0xD9A566}, {0.85f, 0xEDD3A2}, {1.0f, 0xFFF1D6}}},
        {"Canyon", {{0.0f, 0x5A2314}, {0.2f, 0x9C4422}, {0.35f, 0xC9733C}, {0.5f, 0x8E3B1F}, {0.65f, 0xD79A5E},
                    {0.8f, 0xA9552B}, {1.0f, 0xE8C497}}},
        {"Volcanic", {{0.0f, 0x0A0A0A}, {0.4f, 0x2B1E1A}, {0.7f, 0x6B2A14}, {0.9f, 0xD9521A}, {1.0f, 0xFFD23F}}},
        {"Tundra", {{0.0f, 0x4E5B3C}, {0.4f, 0x7F8662}, {0.7f, 0xA9A996}, {1.0f, 0xEEF1F2}}},
        {"Moss", {{0.0f, 0x1C2B12}, {0.5f, 0x4C6B22}, {1.0f, 0xB7C96A}}},
        {"Arctic", {{0.0f, 0x22406B}, {0.3f, 0x6D95C2}, {0.6f, 0xC7DCEF}, {1.0f, 0xFFFFFF}}},
        {"Lunar", {{0.0f, 0x1E1E20}, {0.5f, 0x6E6E70}, {1.0f, 0xD6D6D2}}},
        {"Heat", {{0.0f, 0x0000A0}, {0.25f, 0x00C8FF}, {0.5f, 0x20D040}, {0.75f, 0xFFE000}, {1.0f, 0xE01010}}},
        {"Bands", {{0.0f, 0x3B5B2C}, {0.2f, 0x6F8F3A}, {0.2001f, 0x8A7650}, {0.4f, 0xA08C62}, {0.4001f, 0x6F6A60},
                   {0.6f, 0x8A857C}, {0.6001f, 0xB0ACA4}, {0.8f, 0xCFCBC4}, {0.8001f, 0xEDEDED}, {1.0f, 0xFFFFFF}}},
    };
    return tables;
}

// Blends linearly between the two stops around t; positions outside the stops take the nearest end
// colour. In Greyscale, t = 51/255 = 0.2 gives 255 * 0.2 = 51 in each channel, so 0x333333. The
// list must hold at least one stop, since front() and back() are read without a test.
uint32_t ColourAt(const std::vector<Stop>& stops, float t) {
    if (t <= stops.front().at) return stops.front().rgb;
    for (size_t i = 1; i < stops.size(); ++i) {
        // Skips stops below t, so the loop stops at the first one at or above it. The stop before
        // that is below t, which keeps f between 0 and 1.
        if (t > stops[i].at) continue;
        const Stop& a = stops[i - 1];
        const Stop& b = stops[i];
        // The floor of 1e-6 keeps two stops at the same position from dividing by zero. Bands sets
        // pairs only 0.0001 apart for hard edges: columns are 1/255, about 0.0039, apart, so
        // column 51 (0.2) still ends the first band and column 52 (0.2039) is already in the
        // second.
        float f = (t - a.at) / std::max(b.at - a.at, 1e-6f);
        uint32_t out = 0;
        // Each channel is blended on its own. With f in 0 to 1 the rounded value stays between the
        // two channel values, so it fits its eight bits and cannot spill into the neighbouring
        // channel.
        for (int shift : {16, 8, 0}) {
            float ca = static_cast<float>((a.rgb >> shift) & 0xFF);
            float cb = static_cast<float>((b.rgb >> shift) & 0xFF);
            out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * f)) << shift;
        }
        return out;
    }
    return stops.back().rgb;
}

// The calls are chained with &&, so Commit is reached only after the open and the complete write
// have succeeded. The text goes out by its length, without a terminator.
bool WriteText(const std::string& path, const std::string& text) {
    Paths::FileReplacer file;
    return file.Open(path) && file.Write(text.data(), text.size()) && file.Commit();
}

// Row r of the picture and line r of the names file describe the same table, so both are made in
// one loop. If the picture cannot be saved, the names are not written either.
bool WriteColorTables(const std::string& resources) {
    constexpr int kColumns = 256;
    const auto& tables = Tables();
    Bitmap table;
    table.Create(kColumns, static_cast<int>(tables.size()));
    std::string names;
    for (size_t r = 0; r < tables.size(); ++r) {
        for (int c = 0; c < kColumns; ++c) {
            // Dividing by 255 rather than 256 makes the last column land exactly on 1.0, so each
            // table shows its final stop in full.
            uint32_t rgb = ColourAt(tables[r].stops, static_cast<float>(c) / (kColumns - 1));
            // Pixels take four bytes and rows follow each other without padding, so the byte
            // offset is (row * 256 + column) * 4.
            uint8_t* p = table.data + (r * kColumns + static_cast<size_t>(c)) * 4;
            // The bytes go in as blue, green, red, alpha: the low byte of 0xRRGGBB is blue and
            // comes first, and the alpha is fully opaque.
            p[0] = static_cast<uint8_t>(rgb);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb >> 16);
            p[3] = 0xFF;
        }
        names += std::string(tables[r].name) + "\n";
    }
    std::string why;
    if (!table.SaveTGA(resources + "colors.tga", &why)) {
        std::fprintf(stderr, "colors.tga: %s\n", why.c_str());
        return false;
    }
    return WriteText(resources + "colors.txt", names);
}

// The preferences of a first start: every default, the thread counts left to the machine.
bool WriteDefaultPreferences(const std::string& path) {
    // Default-constructed preferences give the text, so a changed default reaches world.ini the
    // next time the content is made.
    std::istringstream lines(Preferences().Text());
    std::string out, line;
    // rfind with position 0 matches only at the start of a line, so this drops the lines that
    // begin with either key, including longer keys with that beginning. getline removes the line
    // break, which is why it is added back to the lines that are kept.
    while (std::getline(lines, line))
        if (line.rfind("System_thread_max", 0) != 0 && line.rfind("Build_thread_max", 0) != 0) out += line + "\n";
    return WriteText(path, out);
}

// ---- worlds ----

class WorldMaker {
public:
    // The world is made as one edit of the document, ended by Finish.
    explicit WorldMaker(CTellurixDoc& doc) : doc(doc), edit(doc), world(edit.World()) {}
    // Called after the last change and before the document is saved; SaveWorld keeps that order.
    void Finish() { edit.End(); }

    // Creates a device by tag and places it in the world. An unknown tag is noted in `missing` and
    // answered with null; the setters and Link accept null, so a world function runs to its end
    // and all its missing types are collected in one pass. A null name leaves the device's name as
    // it is.
    Device* Make(const char* tag, int x, int y, const char* name = nullptr) {
        Device* d = GetGlobalAccess()->devices->CreateDevice(tag);
        if (!d) {
            missing.push_back(tag);
            return nullptr;
        }
        if (name) d->SetName(name);
        doc.AddDevice(&world, d, IntPoint{x, y});
        return d;
    }
    // These setters go through Set and write one member of the value without looking at the
    // parameter's type, so the caller must pick the setter that matches the parameter.
    void Float(Device* d, const char* name, float v) { Set(d, name, [v](Parameter& p) { p.value.f = v; }); }
    void Int(Device* d, const char* name, int v) { Set(d, name, [v](Parameter& p) { p.value.i = v; }); }
    void Bool(Device* d, const char* name, bool v) { Set(d, name, [v](Parameter& p) { p.value.b = v ? 1 : 0; }); }
    void Color(Device* d, const char* name, uint32_t rgb) { Set(d, name, [rgb](Parameter& p) { p.value.color = rgb; }); }
    void Text(Device* d, const char* name, const char* v) { Set(d, name, [v](Parameter& p) { p.SetText(v); }); }
    // A null end is passed over quietly, because Make has already noted the missing type. A port
    // that does not exist or a refused connection is noted as a problem, for example "link BPRL ->
    // BLUR", and keeps the world from being saved.
    void Link(Device* from, int output, Device* to, int input) {
        if (!from || !to) return;
        Port* out = from->GetPort(output, PK_OUTPUT);
        Port* in = to->GetPort(input, PK_INPUT);
        if (!out || !in || !world.Connect(out, in, false)) problems.push_back(std::string("link ") + from->GetTag() + " -> " + to->GetTag());
    }
    // Height Output: its settings are fields, not parameters.
    Device* HeightOutput(int x, int y, const char* name, int format, const char* file) {
        Device* d = Make(FileOutput::kTag, x, y, name);
        if (!d) return nullptr;
        // The cast is unchecked and relies on the type registered under FileOutput::kTag being a
        // FileOutput.
        auto* out = static_cast<FileOutput*>(d);
        out->format = format;
        // The name is copied into a fixed-size field: a longer path is cut to fit, and the field
        // stays terminated.
        std::snprintf(out->fileName, sizeof out->fileName, "%s", file);
        return d;
    }
    // The format number has to agree with the file's extension; the worlds below use 4 with .png
    // and 0 with .bmp. A null device needs no test here, since Int and Text pass over it.
    Device* BitmapOutput(int x, int y, const char* name, int format, const char* file) {
        Device* d = Make("PRBO", x, y, name);
        Int(d, "File Format", format);
        Text(d, "File Name", file);
        return d;
    }
    Device* MeshOutput(int x, int y, const char* name, const char* file, int kTri) {
        Device* d = Make("PRMO", x, y, name);
        Int(d, "Mesh Type", 1);
        Int(d, "Target kTri Count", kTri);
        Text(d, "File Name", file);
        return d;
    }
    // Moves the devices into a new macro in their place; the cut links go across its edge.
    Device* MakeMacro(const std::vector<Device*>& inside, const char* name, int x, int y) {
        // One missing device gives up the macro before anything is cut or removed, so the world is
        // left as it was.
        for (Device* d : inside)
            if (!d) return nullptr;
        // The links must be cut while the devices are still in the world, because the list holds
        // what BuildFromDevices needs to join the macro to its neighbours. The devices are removed
        // next and then handed to the macro.
        std::vector<ExternalLink> links = world.CutExternalLinks(inside);
        for (Device* d : inside) world.RemoveDevice(d);
        Device* macro = Make("MACR", x, y, name);
        if (!macro) return nullptr;
        static_cast<MacroDev*>(macro)->BuildFromDevices(inside, links);
        // Sets the name once more after the build, so that the macro ends up with the given name
        // whatever BuildFromDevices did to it.
        macro->SetName(name);
        return macro;
    }
    void Resolution(int cells) { world.GetActiveExtent().resolution = cells; }
    // The device the example is about: first in the list, so that opening selects it and the
    // views show it; a click on another device previews that one, as in any world.
    void Result(Device* d) {
        // A refused move counts as a problem, so the example is left out rather than saved with
        // another device in front.
        if (!world.MoveDevice(d, 0)) problems.push_back("result device");
    }
    // Colorizer: its own gradient from one of the colour tables above.
    void Gradient(Device* d, const std::vector<Stop>& stops) {
        if (!d) return;
        // Unchecked cast: the device passed in must be a Colorizer, which in these worlds means
        // one made with the tag COG2.
        auto* c = static_cast<Colorizer*>(d);
        // The lock is held from clear to sort, so that code taking the same lock cannot meet a
        // half-filled gradient.
        std::lock_guard<std::recursive_mutex> g(c->Lock());
        c->gradient.clear();
        for (const Stop& s : stops) {
            rgb96_data_element v;
            // Channels go from 0..255 to 0..1: the red of 0xC9733C is 201, which becomes about
            // 0.788.
            v.r = static_cast<float>((s.rgb >> 16) & 0xFF) / 255.0f;
            v.g = static_cast<float>((s.rgb >> 8) & 0xFF) / 255.0f;
            v.b = static_cast<float>(s.rgb & 0xFF) / 255.0f;
            c->gradient.add(s.at, v);
        }
        c->gradient.sort();
    }
    // Tiles x tiles of `tileCells`, merged into one file per output.
    void Tiles(int tiles, int tileCells) {
        TiledBuildData& t = world.GetActiveExtent().tiledData;
        t.tilesX = t.tilesY = tiles;
        t.tileResolution = tileCells;
        // The selection must have the same shape as the tile grid, so it is resized together with
        // tilesX and tilesY.
        t.selection.Resize(tiles, tiles);
        // Adds the merge flag and leaves the other options as they were.
        t.options |= TiledCommonData::kOptionMerge;
    }

    // The graph editor opens on the whole graph: its centre, at a zoom (graph units per pixel)
    // that fits it into an editor of about 1300 x 650 pixels.
    void CentreView() {
        // Without devices the bounds would keep their starting extremes, and x1 - x0 below would
        // overflow.
        if (world.Devices().empty()) return;
        int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
        for (const Device* d : world.Devices()) {
            x0 = std::min(x0, d->GetPosition().x);
            y0 = std::min(y0, d->GetPosition().y);
            x1 = std::max(x1, d->GetPosition().x);
            y1 = std::max(y1, d->GetPosition().y);
        }
        // The extra 300 and 200 leave room around the outermost device positions, and the larger
        // of the two ratios wins so that both directions fit. Perlin Hills spans x 0 to 560 and y
        // -120 to 120: the centre is (280, 0), the ratios are 860/1300 = 0.66 and 440/650 = 0.68,
        // and the clamp raises the zoom to 1.
        doc.SetStoredView({(x0 + x1) / 2, (y0 + y1) / 2},
                          std::clamp(std::max(float(x1 - x0 + 300) / 1300.0f, float(y1 - y0 + 200) / 650.0f), 1.0f, 4.0f));
    }

    // SaveWorld asks this after the world is made; a single note in either list stops the save.
    bool Complete() const { return missing.empty() && problems.empty(); }
    std::string Why() const {
        std::string s;
        for (const std::string& m : missing) s += " missing device type " + m + ";";
        for (const std::string& p : problems) s += " " + p + " failed;";
        return s;
    }

private:
    // The one place where parameters are written. A null device is ignored, a name the device does
    // not have is noted as a problem, and Clamp runs after the write so that the parameter's
    // limits apply to the new value.
    void Set(Device* d, const char* name, const std::function<void(Parameter&)>& fn) {
        if (!d) return;
        Parameter* p = d->GetParameterList().Find(name);
        if (!p) {
            problems.push_back(std::string(d->GetTag()) + " has no parameter \"" + name + "\"");
            return;
        }
        fn(*p);
        p->Clamp();
    }

    CTellurixDoc& doc;
    // Members are initialised in the order they are declared: `edit` needs `doc`, and `world` is a
    // reference obtained from `edit`, so these three must keep their order.
    DocumentEdit edit;
    DeviceWorld& world;
    std::vector<std::string> missing;
    std::vector<std::string> problems;
};

struct Example {
    const char* file;      // under Examples/ (or the program folder for the template)
    const char* title;     // the demo's section name
    std::function<void(WorldMaker&)> make;
    bool tiled = false;    // the demo builds it tile by tile
};

// The blurred noise is the shared source: it feeds the height file, the mesh and the light map,
// and only the light map goes on into an image file.
void PerlinHills(WorldMaker& m) {
    m.Resolution(513);
    Device* noise = m.Make("BPRL", 0, 0, "Hills");
    m.Int(noise, "Seed", 1207);
    m.Int(noise, "Octaves", 8);
    m.Float(noise, "Scale", 256.0f);
    Device* blur = m.Make("BLUR", 160, 0, "Soften");
    m.Int(blur, "Blur radius", 2);
    m.Link(noise, 0, blur, 0);
    Device* height = m.HeightOutput(360, -120, "Height PNG", HOF_PNG, "output/perlin_hills_height.png");
    m.Link(blur, 0, height, 0);
    Device* mesh = m.MeshOutput(360, 0, "Mesh OBJ", "output/perlin_hills_mesh.obj", 64);
    m.Link(blur, 0, mesh, 0);
    Device* light = m.Make("PRLM", 360, 120, "Light Map");
    m.Bool(light, "Produce RGB Lightmap", true);
    m.Int(light, "Sun Heading", 135);
    m.Int(light, "Sun Altitude", 35);
    m.Link(blur, 0, light, 0);
    Device* image = m.BitmapOutput(560, 120, "Light Map PNG", 4, "output/perlin_hills_light.png");
    m.Link(light, 0, image, 0);
    m.Result(blur);
}

void Island(WorldMaker& m) {
    m.Resolution(513);
    Device* noise = m.Make("APRL", 0, 0, "Ridges");
    m.Int(noise, "Seed", 4242);
    m.Int(noise, "Octaves", 9);
    Device* dome = m.Make("CGRD", 0, 140, "Island Shape");
    m.Float(dome, "Radius", 0.5f);
    Device* shape = m.Make("CMB2", 180, 60, "Shape Island");
    // The noise enters port 0 and the dome port 1. Multiplying keeps the ridges where the dome is
    // high and flattens them towards its edge: 0.8 * 0.5 gives 0.4, and 0.8 * 0 gives 0.
    m.Int(shape, "Method", 3);   // multiply
    m.Link(noise, 0, shape, 0);
    m.Link(dome, 0, shape, 1);
    Device* spread = m.Make("EQUA", 300, 60, "Full Range");
    m.Link(shape, 0, spread, 0);
    // Last step of the chain. Heights, colours and normals are all taken from this device, so the
    // three files describe the same ground.
    Device* bias = m.Make("BIGA", 420, 60, "Beaches");
    m.Float(bias, "Bias", 0.4f);
    m.Link(spread, 0, bias, 0);
    Device* height = m.HeightOutput(540, -80, "Terragen", HOF_TERRAGEN, "output/island_height.ter");
    m.Link(bias, 0, height, 0);
    Device* colour = m.Make("COGR", 540, 40, "Sand to Grass");
    m.Color(colour, "Color #1", 0xE9DDB0);
    m.Color(colour, "Color #2", 0x2F5A2A);
    m.Link(bias, 0, colour, 0);
    Device* image = m.BitmapOutput(720, 40, "Colour PNG", 4, "output/island_colour.png");
    m.Link(colour, 0, image, 0);
    Device* normals = m.Make("PRNO", 540, 160, "Normals");
    m.Link(bias, 0, normals, 0);
    Device* normalImage = m.BitmapOutput(720, 160, "Normal Map BMP", 0, "output/island_normals.bmp");
    m.Link(normals, 0, normalImage, 0);
    m.Result(bias);
}

void MacroRidges(WorldMaker& m) {
    m.Resolution(513);
    Device* noise = m.Make("BPRL", 0, 0, "Base Noise");
    m.Int(noise, "Seed", 77);
    m.Int(noise, "Style", 2);
    Device* blur = m.Make("BLUR", 160, 0, "Smooth");
    m.Int(blur, "Blur radius", 3);
    Device* equalize = m.Make("EQUA", 300, 0, "Spread");
    m.Link(noise, 0, blur, 0);
    m.Link(blur, 0, equalize, 0);
    Device* height = m.HeightOutput(460, 0, "Height PNG", HOF_PNG, "output/macro_ridges_height.png");
    m.Link(equalize, 0, height, 0);
    // The links have to exist by now, since MakeMacro carries them over: noise to blur and
    // equalize to height cross the macro's edge, while blur to equalize lies inside it.
    Device* macro = m.MakeMacro({blur, equalize}, "Smooth and Spread", 200, 0);
    m.Result(macro);
    // The same macro goes into the library, listed in the favourites the parts bar shows.
    GlobalAccess* ga = GetGlobalAccess();
    // This is the folder that main set on the host, so the library file lands in the program
    // folder being filled. It is written while the world is being made, before SaveWorld checks
    // and saves that world.
    const std::string macros = ga->app->GetMacrosFolder();
    // Stays empty when there is no macro, because the test below then stops before SaveDeviceFile
    // is called.
    std::string why;
    if (macro && SaveDeviceFile(macros + "Smooth and Spread.dev", macro, &why))
        WriteText(macros + "favorites.ini", "Smooth and Spread.dev\n");
    else
        std::fprintf(stderr, "content: library macro not written: %s\n", why.c_str());
}

// Finds a table by its exact name, case included. An unknown name gets the first table, Greyscale,
// so the caller always has stops to work with.
const std::vector<Stop>& TableStops(const char* name) {
    for (const ColorTable& t : Tables())
        if (std::string(t.name) == name) return t.stops;
    return Tables().front().stops;
}

// Erosion and weathering, then the height and slope selectors drive the colours.
void ErodedValley(WorldMaker& m) {
    m.Resolution(513);
    Device* noise = m.Make("APRL", 0, 0, "Mountains");
    m.Int(noise, "Seed", 9001);
    m.Int(noise, "Octaves", 8);
    Device* erosion = m.Make("ERD2", 160, 0, "Rivers");
    m.Int(erosion, "Seed", 31);
    m.Int(erosion, "Amount", 60);
    m.Link(noise, 0, erosion, 0);
    Device* weather = m.Make("EWTH", 320, 0, "Scree");
    m.Int(weather, "Iterations", 20);
    m.Link(erosion, 0, weather, 0);
    // Common source of the height file, the mesh, both selectors and the colours, so the rock mask
    // and the colour picture match the saved heights.
    Device* clamp = m.Make("CLMP", 480, 0, "Full Range");
    m.Bool(clamp, "Normalize", true);
    m.Link(weather, 0, clamp, 0);
    Device* height = m.HeightOutput(660, -160, "Height PNG", HOF_PNG, "output/eroded_valley_height.png");
    m.Link(clamp, 0, height, 0);
    Device* mesh = m.MeshOutput(660, -60, "Mesh OBJ", "output/eroded_valley_mesh.obj", 128);
    m.Link(clamp, 0, mesh, 0);
    Device* peaks = m.Make("HSEL", 660, 60, "Peaks");
    m.Float(peaks, "Minimum", 0.65f);
    m.Float(peaks, "Maximum", 1.0f);
    m.Float(peaks, "Falloff", 0.1f);
    m.Link(clamp, 0, peaks, 0);
    Device* cliffs = m.Make("SSEL", 660, 160, "Cliffs");
    m.Link(clamp, 0, cliffs, 0);
    Device* rock = m.Make("CMB2", 820, 110, "Rock Mask");
    // Taking the larger value makes a cell rock when either selector picks it: peaks 0.2 and
    // cliffs 0.9 give 0.9.
    m.Int(rock, "Method", 4);   // max
    m.Link(peaks, 0, rock, 0);
    m.Link(cliffs, 0, rock, 1);
    Device* mask = m.HeightOutput(980, 110, "Rock Mask PNG", HOF_PNG, "output/eroded_valley_rock_mask.png");
    m.Link(rock, 0, mask, 0);
    Device* colour = m.Make("COG2", 820, -20, "Alpine Colours");
    m.Gradient(colour, TableStops("Alpine"));
    m.Link(clamp, 0, colour, 0);
    Device* image = m.BitmapOutput(980, -20, "Colour PNG", 4, "output/eroded_valley_colour.png");
    m.Link(colour, 0, image, 0);
    m.Result(clamp);
}

void TerracedMesa(WorldMaker& m) {
    m.Resolution(513);
    Device* noise = m.Make("BPRL", 0, 0, "Plateaus");
    m.Int(noise, "Seed", 555);
    m.Int(noise, "Octaves", 6);
    Device* terrace = m.Make("TRCE", 160, 0, "Terraces");
    m.Int(terrace, "Number of Terraces", 9);
    m.Link(noise, 0, terrace, 0);
    Device* clamp = m.Make("CLMP", 320, 0, "Full Range");
    m.Bool(clamp, "Normalize", true);
    m.Link(terrace, 0, clamp, 0);
    Device* height = m.HeightOutput(480, -80, "Height PNG", HOF_PNG, "output/terraced_mesa_height.png");
    m.Link(clamp, 0, height, 0);
    Device* colour = m.Make("COG2", 480, 40, "Canyon Colours");
    // Canyon alternates between lighter and darker stops, so terraces at different heights come
    // out in different tones.
    m.Gradient(colour, TableStops("Canyon"));
    m.Link(clamp, 0, colour, 0);
    Device* image = m.BitmapOutput(640, 40, "Colour PNG", 4, "output/terraced_mesa_colour.png");
    m.Link(colour, 0, image, 0);
    m.Result(clamp);
}

// Built in 2 x 2 tiles, each output merged into one file.
void TiledDunes(WorldMaker& m) {
    // 1025 is 2 * 512 + 1, the count that two tiles of 513 cover when they share one edge line. A
    // change here has to go together with the Tiles call.
    m.Resolution(1025);
    m.Tiles(2, 513);
    Device* noise = m.Make("BPRL", 0, 0, "Dunes");
    m.Int(noise, "Seed", 2024);
    m.Int(noise, "Octaves", 7);
    m.Float(noise, "Scale", 160.0f);
    Device* height = m.HeightOutput(200, -60, "Height PNG", HOF_PNG, "output/tiled_dunes_height.png");
    m.Link(noise, 0, height, 0);
    Device* colour = m.Make("COG2", 200, 60, "Desert Colours");
    m.Gradient(colour, TableStops("Desert"));
    m.Link(noise, 0, colour, 0);
    Device* image = m.BitmapOutput(360, 60, "Colour PNG", 4, "output/tiled_dunes_colour.png");
    m.Link(colour, 0, image, 0);
    m.Result(noise);
}

// Boxes, a polygon, a curved line and a subtracted circle, with breakup, written as height
// and mask.
void LayoutShapes(WorldMaker& m) {
    m.Resolution(513);
    Device* d = m.Make(LayoutGenerator::kTag, 0, 0, "Layout");
    m.Bool(d, "Breakup Enable", true);
    m.Float(d, "Shape Breakup", 0.4f);
    // dynamic_cast of null gives null, so the shapes are skipped when the device could not be
    // made; Make has then already noted the missing type.
    auto* layout = dynamic_cast<LayoutGenerator*>(d);
    if (layout) {
        // Held while all the shapes are created, filled in and added.
        std::lock_guard<std::recursive_mutex> g(layout->Lock());
        auto box = [&](float x, float y, float w, float h, float angle, float strength) {
            auto* b = static_cast<BoxShape*>(layout->CreateShape(kShapeBox));
            b->position = {x, y};
            b->size = {w, h};
            b->angle = angle;
            // The soft edge is 15 % of the shorter side. Both boxes below have a shorter side of
            // 0.2, so both get 0.03.
            b->falloff = 0.15f * std::min(w, h);
            b->strength = strength;
            // The shape is filled in before it is handed over, and it is not freed here.
            layout->AddShape(b);
        };
        box(0.25f, 0.7f, 0.3f, 0.2f, 15.0f, 0.8f);
        box(0.7f, 0.75f, 0.2f, 0.35f, -30.0f, 0.5f);
        auto* poly = static_cast<PolyShape*>(layout->CreateShape(kShapePolygon));
        poly->vertices = {{0.1f, 0.1f}, {0.45f, 0.15f}, {0.4f, 0.45f}, {0.25f, 0.3f}, {0.12f, 0.4f}};
        // One handle for each vertex, five here. The list is sized before UpdateVertexValues works
        // on the finished outline.
        poly->handles.resize(poly->vertices.size());
        poly->falloff = 0.06f;
        poly->strength = 0.7f;
        poly->UpdateVertexValues();
        layout->AddShape(poly);
        auto* line = static_cast<LineNetwork*>(layout->CreateShape(kShapeLines));
        // The two end points give four values; the two between them give only a position and keep
        // the defaults for the rest.
        line->vertices = {{0.55f, 0.1f, 0.2f, 1}, {0.9f, 0.3f}, {0.6f, 0.5f}, {0.9f, 0.55f, 0.9f, 1}};
        line->handles.resize(line->vertices.size());
        line->falloff = 0.05f;
        // Runs once the vertices are set and the handle list has been sized to match them.
        line->SmoothHandles();
        layout->AddShape(line);
        auto* hole = static_cast<CircleShape*>(layout->CreateShape(kShapeCircle));
        // The circle lies inside the polygon: the nearest edge is about 0.07 from this centre,
        // more than the radius of 0.06.
        hole->position = {0.3f, 0.25f};
        hole->radius = 0.06f;
        hole->falloff = 0.03f;
        hole->strength = 0.5f;
        hole->op = SHAPE_OP_SUBTRACT;
        layout->AddShape(hole);
    }
    Device* height = m.HeightOutput(220, -60, "Height PNG", HOF_PNG, "output/layout_shapes_height.png");
    m.Link(d, 0, height, 0);
    Device* mask = m.HeightOutput(220, 60, "Mask PNG", HOF_PNG, "output/layout_shapes_mask.png");
    // Output 1 of the layout device is the mask; output 0, linked above, is the height.
    m.Link(d, 1, mask, 0);
    m.Result(d);
}

// Sets no resolution, names or result device, so a new project starts with the document's and the
// devices' own defaults.
void Template(WorldMaker& m) {
    Device* noise = m.Make("BPRL", 0, 0, nullptr);
    Device* out = m.HeightOutput(200, 0, nullptr, HOF_TERRAGEN, "output.ter");
    m.Link(noise, 0, out, 0);
}

// The list order is also the order of the sections in the demo script. It is static, so main can
// keep pointers to its entries.
const std::vector<Example>& Examples() {
    static const std::vector<Example> list = {
        {"Perlin Hills.trd", "Perlin Hills", PerlinHills},
        {"Island.trd", "Island", Island},
        {"Macro Ridges.trd", "Macro Ridges", MacroRidges},
        {"Eroded Valley.trd", "Eroded Valley", ErodedValley},
        {"Terraced Mesa.trd", "Terraced Mesa", TerracedMesa},
        {"Tiled Dunes.trd", "Tiled Dunes", TiledDunes, true},
        {"Layout Shapes.trd", "Layout Shapes", LayoutShapes},
    };
    return list;
}

// Makes one world in a document of its own, so nothing carries over from one example to the next.
// The view is centred after `make`, when the devices have their final places, and the edit is
// finished before saving. An incomplete world is not written, and `why` then lists every note.
bool SaveWorld(const std::string& path, const std::function<void(WorldMaker&)>& make, std::string& why) {
    CTellurixDoc doc;
    WorldMaker maker(doc);
    make(maker);
    maker.CentreView();
    maker.Finish();
    if (!maker.Complete()) {
        why = maker.Why();
        return false;
    }
    return doc.SaveDocument(path, &why);
}

// Works character by character on the input, so the ampersands it adds are not escaped a second
// time. The three characters it replaces are enough for attribute values in double quotes, which
// is how DemoScript uses it.
std::string Escape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '&') o += "&amp;";
        else if (c == '<') o += "&lt;";
        else if (c == '"') o += "&quot;";
        else o += c;
    }
    return o;
}

// Takes only the worlds that were saved, so the script does not load one that was left out. The
// load lines give bare file names because the script is written into the same folder as the
// worlds.
std::string DemoScript(const std::vector<const Example*>& made) {
    std::string s = "<?xml version=\"1.0\"?>\n"
                    "<!-- Builds every example world and writes its outputs into the output folder beside it. -->\n"
                    "<automation version=\"TXP2\">\n"
                    "  <echo text=\"Tellurix demo: building the example worlds\"/>\n";
    for (const Example* e : made) {
        s += "  <section name=\"" + Escape(e->title) + "\">\n";
        s += "    <load file=\"" + Escape(e->file) + "\"/>\n";
        // A tiled world gets a tiled build and no separate output step; the others get a plain
        // build followed by one.
        s += e->tiled ? "    <build mode=\"tiled\"/>\n" : "    <build/>\n";
        if (!e->tiled) s += "    <output/>\n";
        s += "  </section>\n";
    }
    s += "  <echo text=\"Demo finished: the files are in the output folder beside this script.\"/>\n"
         "</automation>\n";
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: TxMakeContent <program folder>\n");
        return 2;
    }
    // The separator at the end lets all later paths be formed by simple joining.
    const std::string bin = Paths::EnsureTrailingSeparator(argv[1]);
    std::error_code ec;
    // Creating Examples/output creates Examples as well, and folders that already exist are no
    // error. The error code is not examined, so a folder that could not be made shows up when a
    // file is written into it.
    for (const char* sub : {"resources", "macros", "presets", "Examples/output"}) fs::create_directories(bin + sub, ec);

    // The host and the UI object are registered by address and must outlive everything that uses
    // them. They are declared before the catalogue and the loader, which are therefore destroyed
    // first.
    HostGlobalAccess host;
    SetGlobalAccess(&host);
    HeadlessUI ui;
    SetUIServices(&ui);
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, bin);
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, bin);
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Macros, bin + "macros/");
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, bin + "presets/");
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, bin + "temp/");

    // Failures are counted rather than ending the run, so one bad step does not keep the remaining
    // content from being made.
    int failures = 0;
    if (!WriteColorTables(bin + "resources/")) ++failures;
    if (!WriteViewResources(bin + "resources/", TX_FONT_REGULAR, TX_FONT_BOLD)) ++failures;
    if (!WriteDefaultPreferences(bin + "world.ini")) ++failures;

    DeviceCatalogue catalogue;
    PluginLoader loader(catalogue, host);
    // Must come before the pictures, the help pages and the worlds, all of which depend on the
    // registered device types.
    loader.LoadPlugins(bin + "plugins/devices/", ProgramDeviceTypes());
    std::printf("content: %d device types from %d libraries\n", catalogue.TypeCount(),
                static_cast<int>(loader.Libraries().size()));

    // Collects one line for each type that keeps its tag icon. Each line brings its own line
    // break, so the print below adds none after it.
    std::string kept;
    const int pictures = WritePartPictures(catalogue, loader, &kept);
    if (pictures < 0) ++failures;
    else std::printf("content: %d parts-bar pictures drawn\n%s", pictures, kept.c_str());

    const int pages = WriteDeviceHelpPages(bin + "help/");
    if (pages < 0) ++failures;
    else std::printf("content: %d device help pages in %shelp/\n", pages, bin.c_str());

    std::string why;
    // The template is required: failing to make it counts as a failure, unlike an example that is
    // left out.
    if (!SaveWorld(bin + CTellurixDoc::kTemplateFile, Template, why)) {
        std::fprintf(stderr, "startup.trd:%s\n", why.c_str());
        ++failures;
    }
    std::vector<const Example*> made;
    for (const Example& e : Examples()) {
        why.clear();
        if (SaveWorld(bin + "Examples/" + e.file, e.make, why)) {
            made.push_back(&e);
        } else {
            std::printf("content: example \"%s\" left out:%s\n", e.file, why.c_str());
            // Removes a file of that name from an earlier run, so the folder does not keep a world
            // the new demo script leaves out. If there is no such file, the error code takes the
            // result and nothing is thrown.
            fs::remove(bin + "Examples/" + e.file, ec);
        }
    }
    if (!WriteText(bin + "Examples/demo.trs", DemoScript(made))) ++failures;
    std::printf("content: %d example worlds and Examples/demo.trs in %s\n", static_cast<int>(made.size()), bin.c_str());

    // Clears both global pointers before the objects they point to go out of scope.
    SetUIServices(nullptr);
    SetGlobalAccess(nullptr);
    // Exit code 0 means every required step worked and 1 that at least one failed; 2 is kept for a
    // missing argument. Left-out examples do not change the code.
    return failures == 0 ? 0 : 1;
}
