#include "app/content/PartPictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/loader/PluginLoader.h"
#include "core/DevPluginRecord.h"
#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "core/device/Parameter.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/platform/Paths.h"
#include "plugins/basic/library/iconstrip/IconPainter.h"

namespace Tellurix {

namespace {

constexpr int kGridCells = 33;   // one more than the icon, so the odd preview keeps 32 + 1

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Low ground green, then brown and grey to white tops, lit from the north-west.
void Shade(float t, float light, uint8_t* out) {
    static const float stops[][4] = {{0.0f, 0.16f, 0.32f, 0.14f}, {0.35f, 0.38f, 0.55f, 0.22f},
                                     {0.65f, 0.55f, 0.45f, 0.30f}, {0.85f, 0.62f, 0.60f, 0.58f},
                                     {1.0f, 0.96f, 0.96f, 0.98f}};
    size_t i = 1;
    while (i + 1 < std::size(stops) && t > stops[i][0]) ++i;
    const float f = std::clamp((t - stops[i - 1][0]) / (stops[i][0] - stops[i - 1][0]), 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c)
        out[c] = Byte((stops[i - 1][c + 1] + (stops[i][c + 1] - stops[i - 1][c + 1]) * f) * light);
}

void AvoidMagenta(std::vector<uint8_t>& rgb) {
    for (size_t p = 0; p + 2 < rgb.size(); p += 3)
        if (rgb[p] == 255 && rgb[p + 1] == 0 && rgb[p + 2] == 255) rgb[p] = 254;
}

// The lowest and highest finite heights; false when there are none or a cell is not finite.
bool HeightRange(const HField& h, float& lo, float& hi) {
    lo = hi = h.cells[0];
    for (size_t i = 0, n = size_t(h.Width()) * size_t(h.Height()); i < n; ++i) {
        if (!std::isfinite(h.cells[i])) return false;
        lo = std::min(lo, h.cells[i]);
        hi = std::max(hi, h.cells[i]);
    }
    return true;
}

bool DrawHeightfield(const HField& h, const HField* input, int size, std::vector<uint8_t>& rgb) {
    const int w = h.Width(), ht = h.Height();
    float lo = 0, hi = 0;
    if (!HeightRange(h, lo, hi) || !(hi - lo > 1e-6f)) return false;
    // A result in about the input's range is drawn on the input's scale, so that a filter
    // that lowers, clamps or steps the heights shows it rather than filling the range again.
    float inLo = 0, inHi = 0;
    if (input && HeightRange(*input, inLo, inHi) && inHi - inLo > 1e-6f) {
        const float margin = (inHi - inLo) * 0.5f;
        if (lo >= inLo - margin && hi <= inHi + margin) {
            lo = inLo;
            hi = inHi;
        }
    }
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, ht - 1);
        return std::clamp((h.At(x, y) - lo) / (hi - lo), 0.0f, 1.0f);
    };
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const int x = c * w / size, y = (size - 1 - r) * ht / size;   // row 0 of the grid is south
            const float slope = (at(x - 1, y) - at(x + 1, y)) + (at(x, y + 1) - at(x, y - 1));
            const float light = std::clamp(0.85f + slope * 2.5f, 0.45f, 1.2f);
            Shade(at(x, y), light, &rgb[(size_t(r) * size_t(size) + size_t(c)) * 3]);
        }
    return true;
}

bool DrawBitmap(const BMPacket& b, int size, std::vector<uint8_t>& rgb) {
    const int w = b.Width(), ht = b.Height();
    bool varies = false;
    const rgb96_data_element first = b.cells[0];
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const rgb96_data_element& v = b.At(c * w / size, (size - 1 - r) * ht / size);
            uint8_t* p = &rgb[(size_t(r) * size_t(size) + size_t(c)) * 3];
            p[0] = Byte(v.r);
            p[1] = Byte(v.g);
            p[2] = Byte(v.b);
            varies = varies || std::fabs(v.r - first.r) + std::fabs(v.g - first.g) + std::fabs(v.b - first.b) > 1e-3f;
        }
    return varies;
}

// What a type's picture is built from: the standard input of each port, a setting or two that
// makes the effect show on a small grid, and a mark drawn over the result for types whose
// result alone does not say what they do (outputs, routers, file inputs).
enum class Input : uint8_t { Auto, Noise, Step, Ramp, Peak, Mask };
enum class Mark : uint8_t { None, File, Image, Mesh, Text, Eye, Switch, Switch3, Choose3, Fork, Flag, Lift, Tiles, Level, Swatch, Coverage };
struct Setting {
    const char* name = nullptr;
    float value = 0;
};
struct Recipe {
    const char* tag;
    Input inputs[3];
    Setting settings[3];
    Mark mark;
};

constexpr Input A = Input::Auto, N = Input::Noise, S = Input::Step, R = Input::Ramp, P = Input::Peak,
                M = Input::Mask;

// Types not listed take a noise patch for every heightfield input and a colour strip of it
// for every bitmap input, at their default settings.
const Recipe kRecipes[] = {
    {"BLUR", {N}, {{"Blur radius", 3}, {"Scale-independant", 0}}, Mark::None},
    {"ERD2", {P}, {{"Amount", 200}, {"River Depth", 0.125f}}, Mark::None},
    {"EXPA", {P}, {{"Distance", 6}, {"Filter type", 1}}, Mark::None},
    {"CLMP", {R}, {{"Range1", 0.3f}, {"Range2", 0.7f}}, Mark::None},
    {"BIGA", {R}, {{"Bias", 0.85f}, {"Gain", 0.2f}}, Mark::None},
    {"CURV", {R}, {{"Curve Power", 0.3f}}, Mark::None},
    {"EQUA", {P}, {}, Mark::None},
    {"IVRT", {P}, {}, Mark::None},
    {"TRCE", {R}, {{"Number of Terraces", 4}}, Mark::None},
    {"MTRN", {R}, {{"Canyonize", 1}}, Mark::None},
    {"FLIP", {R}, {{"Flip Horizontally", 1}}, Mark::None},
    {"WARP", {S, N}, {{"Strength", 1}}, Mark::None},
    {"RAMP", {N}, {{"Frequency", 3}}, Mark::None},
    {"COER", {N}, {{"Water Level", 0.5f}, {"Beach Size", 0.3f}, {"Transition Zone", 1}}, Mark::None},
    {"EROD", {N}, {{"Hardness", 0.2f}, {"River Strength", 0.25f}, {"River Iterations", 4}}, Mark::None},
    {"EWTH", {S}, {{"Iterations", 200}, {"Strength", 0.25f}}, Mark::None},
    {"PRCS", {A}, {{"Channel Type", 1}}, Mark::None},
    {"COGR", {R}, {{"Color #1", float(0x1E5A28)}, {"Color #2", float(0xE8A040)}}, Mark::None},
    {"SELU", {A}, {{"Selection Type", 0}, {"Color", float(0xF0C878)}}, Mark::None},
    {"CHOS", {N, R, M}, {}, Mark::None},
    {"COMB", {N, R, M}, {}, Mark::None},
    {"CMB2", {N, P}, {{"Method", 3}}, Mark::None},
    {"TCMB", {N, R, M}, {{"Amount", 0.5f}}, Mark::None},
    {"HCMB", {N, R, M}, {}, Mark::None},
    {"SWCH", {N, R}, {}, Mark::Switch},
    {"MSWC", {N, R, P}, {}, Mark::Switch3},
    {"U_MC", {N, R, P}, {}, Mark::Choose3},
    {"SPLT", {N}, {}, Mark::Fork},
    {"CHKP", {N}, {}, Mark::Flag},
    {"PULL", {N}, {}, Mark::Lift},
    {"OUTP", {N}, {}, Mark::File},
    {"PRBO", {A}, {}, Mark::Image},
    {"PRMO", {N}, {}, Mark::Mesh},
    {"PRTO", {N}, {}, Mark::Text},
    {"OLVW", {N}, {}, Mark::Eye},
    {"FILI", {}, {}, Mark::File},
    {"TFLI", {}, {}, Mark::Tiles},
    {"CHGT", {}, {}, Mark::Level},
    {"COLG", {}, {}, Mark::Swatch},
    {"PR_C", {N}, {}, Mark::Coverage},
};

const Recipe* RecipeFor(const char* tag) {
    for (const Recipe& r : kRecipes)
        if (std::strncmp(r.tag, tag, 4) == 0) return &r;
    return nullptr;
}

void Put(std::vector<uint8_t>& rgb, int size, int x, int y, uint32_t rgb24) {
    if (x < 0 || y < 0 || x >= size || y >= size) return;
    uint8_t* p = &rgb[(size_t(y) * size_t(size) + size_t(x)) * 3];
    p[0] = uint8_t(rgb24 >> 16);
    p[1] = uint8_t(rgb24 >> 8);
    p[2] = uint8_t(rgb24);
}
void Box(std::vector<uint8_t>& rgb, int size, int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) Put(rgb, size, x, y, c);
}
void Line(std::vector<uint8_t>& rgb, int size, int x0, int y0, int x1, int y1, uint32_t c) {
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i)
        Put(rgb, size, x0 + (n ? (x1 - x0) * i / n : 0), y0 + (n ? (y1 - y0) * i / n : 0), c);
}

// A mark on the picture, drawn on a 32-pixel design scaled to `size`.
void DrawMark(Mark mark, int size, std::vector<uint8_t>& rgb) {
    const auto s = [size](int v) { return v * size / 32; };
    constexpr uint32_t ink = 0x202020, paper = 0xF4F4F0, red = 0xD03020, blue = 0x3060D0;
    switch (mark) {
    case Mark::None: break;
    case Mark::File:   // a page with a folded corner
    case Mark::Text:   // the page with lines of text
    case Mark::Image:  // the page with a picture
        Box(rgb, size, s(17), s(13), s(29), s(29), ink);
        Box(rgb, size, s(18), s(14), s(28), s(28), paper);
        Line(rgb, size, s(24), s(14), s(28), s(18), ink);
        Box(rgb, size, s(25), s(14), s(28), s(17), ink);
        if (mark == Mark::Text)
            for (int y : {18, 21, 24, 26}) Line(rgb, size, s(20), s(y), s(26), s(y), ink);
        if (mark == Mark::Image) {
            Box(rgb, size, s(19), s(20), s(27), s(27), blue);
            for (int x = 19; x <= 27; ++x) Line(rgb, size, s(x), s(27), s(x), s(27 - std::min(x - 19, 27 - x)), 0x40A040);
        }
        break;
    case Mark::Mesh:   // a wire frame over the terrain
        for (int k = 0; k <= 32; k += 6) {
            Line(rgb, size, s(k), 0, s(k), size - 1, paper);
            Line(rgb, size, 0, s(k), size - 1, s(k), paper);
            Line(rgb, size, s(k), 0, 0, s(k), paper);
        }
        break;
    case Mark::Eye:    // an eye: the terrain is looked at in the views
        for (int x = 4; x <= 28; ++x) {
            const int h = 7 - std::abs(x - 16) * 7 / 12;
            Line(rgb, size, s(x), s(16 - h), s(x), s(16 + h), paper);
        }
        Box(rgb, size, s(13), s(13), s(19), s(19), blue);
        Box(rgb, size, s(15), s(15), s(17), s(17), ink);
        break;
    case Mark::Switch:   // two ways in, one taken
        Line(rgb, size, s(4), s(8), s(16), s(16), paper);
        Line(rgb, size, s(4), s(24), s(12), s(20), ink);
        Line(rgb, size, s(16), s(16), s(28), s(16), paper);
        Box(rgb, size, s(15), s(15), s(17), s(17), red);
        break;
    case Mark::Switch3:  // three ways in, one taken
        for (int y : {6, 26}) Line(rgb, size, s(4), s(y), s(12), s(y + (16 - y) / 2), ink);
        Line(rgb, size, s(4), s(16), s(28), s(16), paper);
        Box(rgb, size, s(15), s(15), s(17), s(17), red);
        break;
    case Mark::Choose3:  // three ways in, blended into one
        for (int y : {6, 16, 26}) Line(rgb, size, s(4), s(y), s(16), s(16), paper);
        Line(rgb, size, s(16), s(16), s(28), s(16), paper);
        Box(rgb, size, s(15), s(15), s(17), s(17), blue);
        break;
    case Mark::Fork:     // one way in, several out
        Line(rgb, size, s(4), s(16), s(16), s(16), paper);
        for (int y : {6, 16, 26}) Line(rgb, size, s(16), s(16), s(28), s(y), paper);
        break;
    case Mark::Flag:     // a flag: the result is kept here
        Line(rgb, size, s(10), s(4), s(10), s(28), ink);
        Box(rgb, size, s(11), s(4), s(24), s(12), red);
        break;
    case Mark::Lift:     // an arrow up
        Line(rgb, size, s(16), s(6), s(16), s(28), paper);
        Line(rgb, size, s(16), s(6), s(9), s(13), paper);
        Line(rgb, size, s(16), s(6), s(23), s(13), paper);
        break;
    case Mark::Tiles:    // a 2 x 2 grid of tiles
        Line(rgb, size, s(16), 0, s(16), size - 1, ink);
        Line(rgb, size, 0, s(16), size - 1, s(16), ink);
        break;
    case Mark::Level:    // flat ground at one height, its side seen in front
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) Shade(y < s(20) ? 0.4f : 0.15f, y < s(20) ? 1.0f : 0.6f, &rgb[(size_t(y) * size_t(size) + size_t(x)) * 3]);
        Line(rgb, size, 0, s(20), size - 1, s(20), paper);
        break;
    case Mark::Swatch:   // one colour everywhere: a swatch on a palette
        Box(rgb, size, 0, 0, size - 1, size - 1, 0x808080);
        Box(rgb, size, s(3), s(3), s(28), s(28), 0xC86428);
        for (int k = 0; k < 4; ++k) Box(rgb, size, s(3 + 7 * k), s(24), s(8 + 7 * k), s(28), (0x30C0E0u << (k * 2)) & 0xFFFFFF);
        break;
    case Mark::Coverage: // a block of cells marked covered
        for (int y = 4; y < 28; y += 8)
            for (int x = 4; x < 28; x += 8) Box(rgb, size, s(x), s(y), s(x + 5), s(y + 5), (x + y) % 16 ? red : paper);
        break;
    }
}

// A picture for a scalar device: the value over time as the type makes it, on a dark panel.
bool DrawScalar(const char* tag, int size, std::vector<uint8_t>& rgb) {
    static const struct {
        const char* tag;
        float (*f)(float);
        float (*g)(float);   // a second value in, drawn dim, or null
    } kCurves[] = {
        {"S_GN", [](float) { return 0.6f; }, nullptr},
        {"S_CP", [](float t) { return std::clamp(0.5f + 0.45f * std::sin(t * 6.3f), 0.3f, 0.7f); },
         [](float t) { return 0.5f + 0.45f * std::sin(t * 6.3f); }},
        {"S_IN", [](float t) { return 1 - (0.5f + 0.4f * std::sin(t * 6.3f)); },
         [](float t) { return 0.5f + 0.4f * std::sin(t * 6.3f); }},
        {"SSPL", [](float t) { return 0.7f + 0.15f * std::sin(t * 6.3f); },
         [](float t) { return 0.3f + 0.15f * std::sin(t * 6.3f); }},
        {"S_AR", [](float t) { return 0.2f + 0.6f * t; }, [](float) { return 0.2f; }},
        {"S_CM", [](float t) { return 0.5f + 0.2f * std::sin(t * 6.3f) * (1 - t); }, [](float t) { return 0.5f - 0.3f * t; }},
        {"I_GN", [](float t) { return std::floor(t * 5) / 5 + 0.1f; }, nullptr},
        {"C_GN", [](float t) { return t; }, [](float t) { return 1 - t; }},
        {"I_EQ", [](float t) { return std::floor(t * 5) == 2 ? 0.85f : 0.15f; }, [](float t) { return std::floor(t * 5) / 5 + 0.1f; }},
        {"P_BA", [](float t) { return std::array{0.3f, 0.75f, 0.5f, 0.9f}[std::min(int(t * 4), 3)]; }, nullptr},
    };
    for (const auto& c : kCurves) {
        if (std::strncmp(c.tag, tag, 4) != 0) continue;
        rgb.assign(size_t(size) * size_t(size) * 3, 0);
        Box(rgb, size, 0, 0, size - 1, size - 1, 0x283038);
        for (int k = 1; k < 4; ++k) Line(rgb, size, 0, k * size / 4, size - 1, k * size / 4, 0x3A4450);
        const auto y = [size](float v) { return int(std::lround((1 - std::clamp(v, 0.0f, 1.0f)) * (size - 5))) + 2; };
        for (int x = 1; x + 1 < size; ++x) {
            const float t0 = float(x - 1) / float(size - 1), t1 = float(x) / float(size - 1);
            if (c.g) Line(rgb, size, x - 1, y(c.g(t0)), x, y(c.g(t1)), 0x607080);
            Line(rgb, size, x - 1, y(c.f(t0)), x, y(c.f(t1)), 0xF0C040);
            Put(rgb, size, x, y(c.f(t1)) + 1, 0xF0C040);
        }
        return true;
    }
    return false;
}

// The standard inputs and the type between them and nothing else, built as a preview.
class PictureBench {
public:
    PictureBench() : edit(doc), world(edit.World()) {
        world.GetActiveExtent().resolution = kGridCells;
        doc.prefs.previewSize = kGridCells - 1;
    }

    Device* Make(const char* tag, int x) {
        Device* d = GetGlobalAccess()->devices->CreateDevice(tag);
        if (d) doc.AddDevice(&world, d, IntPoint{x, 0});
        return d;
    }
    void Link(Device* from, Device* to, int input) {
        if (from && to) world.Connect(from->GetPort(0, PK_OUTPUT), to->GetPort(input, PK_INPUT), false);
    }
    static void Set(Device* d, const char* name, float value) {
        Parameter* p = d ? d->Parameters().Find(name) : nullptr;
        if (!p) return;
        if (p->type == PT_FLOAT) p->value.f = value;
        else if (p->type == PT_INTEGER || p->type == PT_CHOICE) p->value.i = int(std::lround(value));
        else if (p->type == PT_BOOLEAN) p->value.b = value != 0;
        else if (p->type == PT_COLOR) p->value.color = uint32_t(value);
        p->Clamp();
    }
    // A standard heightfield; with `colour`, it through the colour ramp.
    Device* Source(Input kind, int seed, bool colour) {
        Device* d = nullptr;
        switch (kind) {
        case Input::Step:   // a sharp edge across the patch
            if ((d = Make("GRAD", -400))) {
                Set(d, "Direction", 60);
                Set(d, "Width", 0.05f);
            }
            break;
        case Input::Ramp:   // a slope from the lowest to the highest height
            if ((d = Make("GRAD", -400))) Set(d, "Direction", 45);
            break;
        case Input::Peak:   // one pointed hill
            if ((d = Make("CGRD", -400))) {
                Set(d, "Type", 4);
                Set(d, "Radius", 0.6f);
            }
            break;
        case Input::Mask:   // a soft round mask
            if ((d = Make("CGRD", -400))) Set(d, "Radius", 0.5f);
            break;
        case Input::Auto:
        case Input::Noise:
            // A few broad ridged hills, so that what the type does shows at 32 pixels.
            if ((d = Make("BPRL", -400))) {
                Set(d, "Seed", float(seed));
                Set(d, "Scale", 512.0f);
                Set(d, "Octaves", 4);
                Set(d, "Style", 2);
            }
            break;
        }
        if (!d || !colour) return d;
        Device* ramp = Make("COGR", -200);
        Set(ramp, "Color #1", float(0x203C8C));   // deep blue to warm sand
        Set(ramp, "Color #2", float(0xF0C878));
        Link(d, ramp, 0);
        return ramp;
    }

    bool Picture(const char* tag, int size, std::vector<uint8_t>& rgb) {
        if (DrawScalar(tag, size, rgb)) return true;
        const Recipe* recipe = RecipeFor(tag);
        Device* device = Make(tag, 0);
        if (!device) return false;
        if (recipe)
            for (const Setting& s : recipe->settings)
                if (s.name) Set(device, s.name, s.value);
        Device* first = nullptr;
        for (int i = 0; i < device->InputCount(); ++i) {
            const Port* port = device->GetPort(i, PK_INPUT);
            const bool heights = port->acceptedTypes & PACKET_HEIGHTFIELD;
            const bool colour = !heights && (port->acceptedTypes & PACKET_BITMAP);
            if (!heights && !colour) continue;
            const Input kind = recipe && i < 3 ? recipe->inputs[i] : Input::Auto;
            Device* source = Source(kind, 401 + 37 * i, colour);
            Link(source, device, i);
            if (i == 0) first = source;
        }
        try {
            doc.GetPreviewEngine()->BuildAll();
        } catch (...) {
            return false;
        }
        // A type without a picture of its own result (an output) shows its first input.
        bool drawn = device->OutputCount() > 0 &&
                     DrawPartPicture(device->GetPreviewPacket(1), size, rgb, first ? first->GetPreviewPacket(1) : PacketRef());
        if (!drawn && recipe && recipe->mark != Mark::None && first)
            drawn = DrawPartPicture(first->GetPreviewPacket(1), size, rgb);
        if (!drawn && recipe && (recipe->mark == Mark::Level || recipe->mark == Mark::Swatch)) {
            rgb.assign(size_t(size) * size_t(size) * 3, 0);   // flat by design: the mark is the picture
            drawn = true;
        } else if (!drawn && recipe && recipe->mark != Mark::None && !first) {
            // A file input: a patch of terrain stands for the file's heights.
            Device* noise = Source(Input::Noise, 977, false);
            try {
                doc.GetPreviewEngine()->BuildAll();
            } catch (...) {
                return false;
            }
            drawn = noise && DrawPartPicture(noise->GetPreviewPacket(1), size, rgb);
        }
        if (drawn && recipe) {
            DrawMark(recipe->mark, size, rgb);
            AvoidMagenta(rgb);
        }
        return drawn;
    }

private:
    CTellurixDoc doc;
    // The bench's world is made as one edit of its document.
    DocumentEdit edit;
    DeviceWorld& world;
};

} // namespace

bool DrawPartPicture(const PacketRef& packet, int size, std::vector<uint8_t>& rgb, const PacketRef& input) {
    if (size <= 0) return false;
    rgb.assign(size_t(size) * size_t(size) * 3, 0);
    bool drawn = false;
    HFieldRef in = CastToHField(input);
    if (in && (!in->HasCells() || in->Width() <= 0 || in->Height() <= 0)) in = HFieldRef();
    if (HFieldRef h = CastToHField(packet); h && h->HasCells() && h->Width() > 0 && h->Height() > 0)
        drawn = DrawHeightfield(*h, in ? in.Get() : nullptr, size, rgb);
    else if (BMPacketRef b = CastToBMPacket(packet); b && b->HasCells() && b->Width() > 0 && b->Height() > 0)
        drawn = DrawBitmap(*b, size, rgb);
    if (drawn) AvoidMagenta(rgb);
    return drawn;
}

int WritePartPictures(const DeviceCatalogue& catalogue, const PluginLoader& loader, std::string* log) {
    const auto& types = catalogue.LoadedTypes();
    const auto& records = catalogue.Records();
    int drawn = 0;
    for (const PluginLoader::Library& library : loader.Libraries()) {
        const std::string path = IconStripPathFor(library.path);
        IconStripImage strip;
        if (!LoadIconStrip(path, strip)) continue;   // the bar shows the category's generic images
        size_t first = 0;
        while (first < types.size() && types[first].module != library.module) ++first;
        const int size = strip.height;
        IconStrip::RgbImage out;
        out.Resize(strip.width, size);
        for (size_t p = 0; p < size_t(strip.width) * size_t(size); ++p)
            for (int c = 0; c < 3; ++c) out.rgb[p * 3 + size_t(c)] = strip.bgra[p * 4 + size_t(2 - c)];
        int changed = 0;
        bool tags = false;
        for (int j = 0; j < library.typeCount && j < strip.IconCount() && first + size_t(j) < records.size(); ++j) {
            const DevPluginRecord& record = records[first + size_t(j)];
            std::vector<uint8_t> rgb;
            PictureBench bench;
            if (!bench.Picture(record.tag, size, rgb)) {
                // The strip may hold a picture of an earlier run: the type shows its tag again.
                IconStrip::PaintIcon(out, j * size, record);
                tags = true;
                if (log) *log += std::string(record.tag) + " keeps its tag icon\n";
                continue;
            }
            for (int r = 0; r < size; ++r)
                std::copy_n(&rgb[size_t(r) * size_t(size) * 3], size_t(size) * 3,
                            &out.rgb[(size_t(r) * size_t(strip.width) + size_t(j * size)) * 3]);
            // Rounded corners, transparent like the tag icons' surround.
            for (const auto& [cx, cy] : {std::pair{0, 0}, {1, 0}, {0, 1}})
                for (const int x : {cx, size - 1 - cx})
                    for (const int y : {cy, size - 1 - cy}) out.Set(j * size + x, y, 0xFF00FF);
            ++changed;
        }
        if (changed == 0 && !tags) continue;
        const std::vector<uint8_t> bytes = IconStrip::EncodeBmp24(out);
        Paths::FileReplacer file;
        if (!file.Open(path) || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
            std::fprintf(stderr, "%s: cannot write the pictures\n", path.c_str());
            return -1;
        }
        drawn += changed;
    }
    return drawn;
}

} // namespace Tellurix
