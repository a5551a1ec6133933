#include "app/content/PartPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

// The standard inputs and the type between them and nothing else, built as a preview.
class PictureBench {
public:
    PictureBench() : world(doc.mainWorld) {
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
    // A Perlin patch; with `colour`, that patch through the colour ramp.
    Device* Source(int seed, bool colour) {
        Device* noise = Make("BPRL", -400);
        if (!noise) return nullptr;
        ParameterList& list = noise->GetParameterList();
        if (Parameter* p = list.Find("Seed")) p->value.i = seed;
        // A few broad ridged hills, so that what the type does shows at 32 pixels.
        if (Parameter* p = list.Find("Scale")) p->value.f = 512.0f;
        if (Parameter* p = list.Find("Octaves")) p->value.i = 4;
        if (Parameter* p = list.Find("Style")) p->value.i = 2;   // sharp ridges for filters to work on
        if (!colour) return noise;
        Device* ramp = Make("COG2", -200);
        Link(noise, ramp, 0);
        return ramp;
    }

    bool Picture(const char* tag, int size, std::vector<uint8_t>& rgb) {
        Device* device = Make(tag, 0);
        if (!device || device->OutputCount() < 1) return false;
        Device* first = nullptr;
        for (int i = 0; i < device->InputCount(); ++i) {
            const Port* port = device->GetPort(i, PK_INPUT);
            const bool heights = port->acceptedTypes & PACKET_HEIGHTFIELD;
            const bool colour = !heights && (port->acceptedTypes & PACKET_BITMAP);
            if (!heights && !colour) continue;
            Device* source = Source(401 + 37 * i, colour);
            Link(source, device, i);
            if (i == 0) first = source;
        }
        try {
            doc.previewEngine.BuildAll();
        } catch (...) {
            return false;
        }
        return DrawPartPicture(device->GetPreviewPacket(1), size, rgb, first ? first->GetPreviewPacket(1) : PacketRef());
    }

private:
    CTellurixDoc doc;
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
        for (int j = 0; j < library.typeCount && j < strip.IconCount() && first + size_t(j) < records.size(); ++j) {
            const DevPluginRecord& record = records[first + size_t(j)];
            std::vector<uint8_t> rgb;
            PictureBench bench;
            if (!bench.Picture(record.tag, size, rgb)) {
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
        if (changed == 0) continue;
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
