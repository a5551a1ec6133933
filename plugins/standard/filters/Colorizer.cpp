/*
 * Turns a heightfield into a bitmap by looking each height up in a gradient, in the application's
 * colour table or in an imported colour list. Activate first copies the source that "Method"
 * selects, then colours rows in parallel through the row functions, which hand the work to vector
 * kernels; GradientRow and ImportedRow use their scalar forms for inputs the kernels are not
 * given. The lock guards the gradient, the imported colours and their file details: Load, Save,
 * CopyFrom and Activate take it around their use of them.
 */
#include "plugins/standard/filters/Colorizer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/device/Parameter.h"
#include "core/device/ThreadHelper.h"
#include "core/io/BinaryStream.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/VectorKernels.h"

namespace ColorizerKernels {

// Entries are read as 0x00RRGGBB with the top byte ignored: 0x00FF8000 becomes about (1, 0.502,
// 0). A count of zero or less gives an empty list without touching the table.
std::vector<rgb96_data_element> TableColors(const uint32_t* table, int count) {
    std::vector<rgb96_data_element> colors(count > 0 ? static_cast<size_t>(count) : 0);
    for (size_t i = 0; i < colors.size(); ++i) {
        const uint32_t e = table[i];
        colors[i] = {static_cast<float>((e >> 16) & 255) / 255.0f, static_cast<float>((e >> 8) & 255) / 255.0f,
                     static_cast<float>(e & 255) / 255.0f};
    }
    return colors;
}

rgb96_data_element ImportedColorAt(const rgb96_data_element* colors, size_t count, float x) {
    if (count == 0) return {1.0f, 1.0f, 1.0f};
    // A single colour would be read together with the one after it, past the list.
    if (count == 1) return colors[0];
    x = ClampHeight(x);
    // The scale is count - 2, so i + 1 is still inside the list at x = 1. For black, white, white
    // the scale is 1: height 0.5 mixes entries 0 and 1 to mid grey, and height 1 gives i = 1 and t
    // = 0, plain white. The bound rests on the clamp above, and converting a NaN or negative value
    // below -1 to size_t would be undefined.
    const float f = static_cast<float>(count - 2) * x;
    const size_t i = static_cast<size_t>(f);
    const float t = f - static_cast<float>(i);
    return colors[i] + (colors[i + 1] - colors[i]) * t;
}

void GradientRowScalar(const GradientLookup<rgb96_data_element>& gradient, const float* heights,
                       rgb96_data_element* out, size_t n) {
    for (size_t k = 0; k < n; ++k) out[k] = gradient(ClampHeight(heights[k]));
}

void TableRowScalar(const rgb96_data_element* table, size_t count, const float* heights, rgb96_data_element* out,
                    size_t n) {
    // The product is truncated, with no interpolation. With 4096 entries, height 0.5 gives 2047.5
    // and so entry 2047, and height 1 gives 4095, the last. The count must be at least 1, as count
    // - 1 wraps round at 0.
    const float scale = static_cast<float>(count - 1);
    for (size_t k = 0; k < n; ++k) out[k] = table[static_cast<size_t>(scale * ClampHeight(heights[k]))];
}

void ImportedRowScalar(const rgb96_data_element* colors, size_t count, const float* heights, rgb96_data_element* out,
                       size_t n) {
    for (size_t k = 0; k < n; ++k) out[k] = ImportedColorAt(colors, count, heights[k]);
}

namespace {

void PutColor(float* to, const rgb96_data_element& c) {
    to[0] = c.r, to[1] = c.g, to[2] = c.b;
}

// The vector kernels see cells as a run of floats, three per cell in the order r, g, b. That holds
// while the element has just those three floats and no padding.
float* Floats(rgb96_data_element* cells) { return &cells->r; }
const float* Floats(const rgb96_data_element* cells) { return &cells->r; }

} // namespace

void GradientRow(const GradientLookup<rgb96_data_element>& gradient, const float* heights, rgb96_data_element* out,
                 size_t n, bool stream) {
    using Segments = Corvex::VectorKernels::GradientSegments;
    const auto& all = gradient.AllKeys();
    const auto& active = gradient.ActiveKeys();
    // NaN colours and keys at infinite locations make NaNs meet in the interpolation, where
    // which of them comes out depends on the order of operands the compiler picked: those
    // gradients take the one order of the scalar form.
    const auto unusual = [](const GradientKey<rgb96_data_element>& k) {
        return !std::isfinite(k.location) || std::isnan(k.value.r) || std::isnan(k.value.g) || std::isnan(k.value.b);
    };
    // The empty test guards the front and back keys taken below, and the kMaxKeys test guards the
    // loop, which fills one slot per active key.
    if (all.empty() || active.size() > static_cast<size_t>(Segments::kMaxKeys) ||
        std::any_of(all.begin(), all.end(), unusual))
        return GradientRowScalar(gradient, heights, out, n);
    // The lookup's cases as segments: p active keys at or below x interpolate from key p - 1
    // (the first key for p = 0) to key p.
    Segments g;
    g.count = static_cast<int>(active.size());
    // With active keys at 0, 0.5 and 1, a height of 0.6 has p = 2 and falls in the segment from
    // 0.5 to 1, a fifth of the way along.
    for (size_t p = 0; p < active.size(); ++p) {
        const auto& from = p == 0 ? all.front() : active[p - 1];
        g.locations[p] = active[p].location;
        g.fromLocation[p] = from.location;
        g.toLocation[p] = active[p].location;
        PutColor(g.fromColor + 3 * p, from.value);
        PutColor(g.toColor + 3 * p, active[p].value);
    }
    // For heights with all active keys at or below them, where no segment is left to interpolate.
    PutColor(g.beyond, active.empty() ? all.front().value : active.back().value);
    PutColor(g.firstColor, all.front().value);
    PutColor(g.lastColor, all.back().value);
    g.firstLocation = all.front().location;
    g.lastLocation = all.back().location;
    Corvex::VectorKernels::GradientColors(g, heights, Floats(out), n, stream);
}

bool StreamGradientOutput(uint64_t cells) {
    // This is 67,108,864 bytes. At 12 bytes a cell it is reached at 5,592,406 cells, so a 2048 x
    // 2048 bitmap stays below it and a 4096 x 4096 one is above.
    constexpr uint64_t kStreamBytes = uint64_t{64} << 20;
    return cells * sizeof(rgb96_data_element) >= kStreamBytes;
}

std::vector<float> PaddedTable(const rgb96_data_element* table, size_t count) {
    // Four floats per colour with the fourth left at 0, so entry i starts at float 4 * i. A table
    // of 4096 colours takes 65,536 bytes.
    std::vector<float> padded(4 * count, 0.0f);
    for (size_t i = 0; i < count; ++i) PutColor(padded.data() + 4 * i, table[i]);
    return padded;
}

void TableRow(const float* padded, size_t count, const float* heights, rgb96_data_element* out, size_t n) {
    Corvex::VectorKernels::TableColors(padded, count, heights, Floats(out), n);
}

void ImportedRow(const rgb96_data_element* colors, size_t count, const float* heights, rgb96_data_element* out,
                 size_t n) {
    // Blending neighbouring entries needs two of them; the scalar form answers an empty list with
    // white and a single colour with that colour.
    if (count < 2) return ImportedRowScalar(colors, count, heights, out, n);
    Corvex::VectorKernels::ImportedColors(Floats(colors), count, heights, Floats(out), n);
}

} // namespace ColorizerKernels

namespace {

constexpr int kTableSize = 4096;

// The colour table that the views use now, copied: the document may switch rows while the
// build runs. Without an application (headless) a grey ramp of the same length.
std::vector<rgb96_data_element> CurrentTable() {
    // These stay null and 0 without an application, which leads to the ramp below. The result is
    // therefore never empty, as the table lookup requires.
    const uint32_t* ramp = nullptr;
    int count = 0;
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->app) ga->app->GetColorRamp(&ramp, &count);
    if (ramp && count > 0) return ColorizerKernels::TableColors(ramp, count);
    std::vector<rgb96_data_element> grey(kTableSize);
    for (int i = 0; i < kTableSize; ++i) {
        // Dividing by 4095 rather than 4096 makes the last entry exactly 1.
        const float v = static_cast<float>(i) / static_cast<float>(kTableSize - 1);
        grey[static_cast<size_t>(i)] = {v, v, v};
    }
    return grey;
}

} // namespace

Colorizer::Colorizer() {
    SetIdentity(kTag, &Corvex::CreateDevice<Colorizer>, &Corvex::DestroyDevice);
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    outputs[0]->acceptedTypes = PACKET_BITMAP;
    AddParameter(Parameter::Choice("Method", 0,
                                   {"Use custom colors", "Use current colortable", "Use imported colors"}));
    // White stands twice because the lookup scales by count - 2 and gives the last entry no
    // weight; with two entries, black alone would come out.
    importedColors = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
    gradient.add(0.0f, {0.0f, 0.0f, 0.0f});
    gradient.add(1.0f, {1.0f, 1.0f, 1.0f});
}

// ---- record ---------------------------------------------------------------------------------

bool Colorizer::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;

    // Read into copies: a damaged record leaves the colours as they were.
    ColorGradient loadedGradient;
    std::vector<rgb96_data_element> loadedColors;
    std::string loadedFile;
    int32_t loadedRow = 0, loadedTable = 0;
    {
        // The lock is held for the copying alone, not while the stream is read. Starting from the
        // present values means that an older record without some of the blocks leaves those values
        // unchanged.
        std::lock_guard<std::recursive_mutex> g(lock);
        loadedGradient = gradient;
        loadedColors = importedColors;
        loadedFile = importFile;
        loadedRow = importRow;
        loadedTable = colorTableIndex;
    }
    // Version 3: the gradient block. What follows it cannot be found when it is not a
    // gradient record, so the load fails.
    if (version >= 3) {
        loadedGradient.clear();
        if (!loadedGradient.Read(in)) return in.Fail("Colorizer record: the gradient block is not a gradient record");
    }
    // Versions 2 and 3: table index, import row and file, imported colours.
    if (version >= 2) {
        int32_t length = 0, count = 0;
        if (!in.Read(loadedTable) || !in.Read(loadedRow) || !in.Read(length)) return false;
        // The length is checked against what the record still holds before the string is sized, so
        // a damaged number cannot ask for a huge allocation.
        if (length < 0 || length > kMaxImportNameLength || !in.Fits(static_cast<uint64_t>(length), 1))
            return in.Fail("Colorizer record: bad import file name length");
        loadedFile.assign(static_cast<size_t>(length), '\0');
        if (length > 0 && !in.ReadBytes(loadedFile.data(), static_cast<uint64_t>(length))) return false;
        // Names are zero-terminated texts: whatever follows a zero byte is not part of it.
        loadedFile.resize(std::strlen(loadedFile.c_str()));
        if (!in.Read(count)) return false;
        // Twelve bytes per colour, three floats: a count of 1000 needs 12,000 bytes still unread.
        if (count < 0 || !in.Fits(static_cast<uint64_t>(count), 12))
            return in.Fail("Colorizer record: imported colour count larger than the record");
        loadedColors.assign(static_cast<size_t>(count), rgb96_data_element{});
        for (rgb96_data_element& c : loadedColors)
            if (!in.Read(c.r) || !in.Read(c.g) || !in.Read(c.b)) return false;
    }
    {
        // The five values go in under one lock, so a Save or CopyFrom running meanwhile takes the
        // old set or the new one, not a mixture.
        std::lock_guard<std::recursive_mutex> g(lock);
        gradient = std::move(loadedGradient);
        importedColors = std::move(loadedColors);
        importFile = std::move(loadedFile);
        importRow = loadedRow;
        colorTableIndex = loadedTable;
    }
    const bool ok = LoadBase(in);
    // Versions 1 and 2 numbered the methods table, imported, custom.
    if (ok && version <= 2) {
        // The value comes from the base record, so this has to follow LoadBase. The else chain
        // matters: 0 becomes 1, and separate tests would push it on to 2 and then back to 0.
        if (Parameter* method = parameters.Find("Method")) {
            int32_t& v = method->value.i;
            if (v == 0) v = 1;
            else if (v == 1) v = 2;
            else if (v == 2) v = 0;
        }
    }
    return ok;
}

bool Colorizer::Save(Tellurix::BinaryWriter& out) {
    if (!Corvex::WriteRecordTag(*this, out) || !out.Write<uint8_t>(kRecordVersion)) return false;
    {
        // Held over the whole block so that the gradient, the name and the colours written belong
        // together. The fields go out in the order in which Load reads them.
        std::lock_guard<std::recursive_mutex> g(lock);
        // A longer name would make a record that the reader refuses.
        const size_t length = std::min(importFile.size(), static_cast<size_t>(kMaxImportNameLength));
        if (!gradient.Write(out) || !out.Write<int32_t>(colorTableIndex) || !out.Write<int32_t>(importRow) ||
            !out.Write<int32_t>(static_cast<int32_t>(length)) || !out.WriteBytes(importFile.data(), length) ||
            !out.Write<int32_t>(static_cast<int32_t>(importedColors.size())))
            return false;
        for (const rgb96_data_element& c : importedColors)
            if (!out.Write(c.r) || !out.Write(c.g) || !out.Write(c.b)) return false;
    }
    return SaveBase(out);
}

// ---- editing --------------------------------------------------------------------------------

bool Colorizer::EditParameters() {
    Corvex::DialogHook hook = Corvex::FindDialogHook(kTag);
    if (!hook) return Device::EditParameters();
    // The dialog edits the device live and restores nothing on Cancel: whatever it changed
    // invalidates the built results whichever button closed it.
    bool changed = false;
    const bool ok = hook(this, &changed) == 1;
    if (ok || changed) Changed();
    return ok;
}

bool Colorizer::DependsOn(int aspect) const {
    if (aspect != 4) return false;
    const Parameter* method = parameters.GetParameter(parameters.IndexOf("Method"));
    // The other two methods take their colours from the device itself, so they report no
    // dependency.
    return method && method->value.i == CurrentColorTable;
}

void Colorizer::CopyFrom(Device* other) {
    if (!other || other == this) return;
    // The base part is copied before the cast, so a device of another class still passes on that
    // much.
    Device::CopyFrom(other);
    auto* source = dynamic_cast<Colorizer*>(other);
    if (!source) return;
    std::vector<rgb96_data_element> colors;
    std::string file;
    int32_t row = 0, table = 0;
    ColorGradient g;
    {
        // The two locks are taken one after the other, not nested: two devices copying from each
        // other at once could otherwise each hold one and wait for the other.
        std::lock_guard<std::recursive_mutex> guard(source->lock);
        colors = source->importedColors;
        file = source->importFile;
        row = source->importRow;
        table = source->colorTableIndex;
        g = source->gradient;
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    importedColors = std::move(colors);
    importFile = std::move(file);
    importRow = row;
    colorTableIndex = table;
    gradient = std::move(g);
}

bool Colorizer::InputHasPlainValues() {
    PinnedPacketRef built = BuiltInputPacket(*this, 0, 0);
    if (!built) built = BuiltInputPacket(*this, 0, 1);
    const PacketRef packet = built.Ref();
    // False also when neither result set holds a packet for the input.
    return packet && packet->displayHint == 1;
}

// ---- build ----------------------------------------------------------------------------------

bool Colorizer::Activate(BuildContext& context) {
    // Only read: no copy of a heightfield that others hold too.
    const PinnedPacketRef read = ReadInput(0, context);
    const HField* heights = read && read->GetType() == PACKET_HEIGHTFIELD ? static_cast<const HField*>(read.Get()) : nullptr;
    if (!heights) return false;
    if (heights->CellCount() == 0 || !heights->HasCells()) throw Tellurix::TXException("Instantiated with empty packet");

    const int method = GetIntParameter("Method");
    // What the dialog may change while this build runs, copied once.
    std::vector<rgb96_data_element> colors;
    ColorGradient custom;
    {
        // Just the chosen source is copied. The test for an empty gradient then looks at the copy,
        // so a later edit cannot undo its answer.
        std::lock_guard<std::recursive_mutex> g(lock);
        if (method == CustomGradient) custom = gradient;
        else if (method == ImportedColors) colors = importedColors;
    }
    if (method == CustomGradient && custom.keys.empty()) throw Tellurix::TXException("Empty Gradient<T>");
    if (method == CurrentColorTable) colors = CurrentTable();
    // Built once before the rows start and only read by them; for the other methods it stays
    // empty.
    const std::vector<float> padded =
        method == CurrentColorTable ? ColorizerKernels::PaddedTable(colors.data(), colors.size()) : std::vector<float>();
    const GradientLookup<rgb96_data_element> lookup(custom);

    BMPacketRef out = BMPacket::CreateWithArea(heights->area);
    const size_t width = static_cast<size_t>(heights->Width());
    const int rows = heights->Height();
    const float* in = heights->cells;
    rgb96_data_element* cells = out->cells;
    // Decided from the whole bitmap, since a single row would not show its size; the gradient rows
    // alone use it.
    const bool stream = ColorizerKernels::StreamGradientOutput(out->CellCount());
    std::atomic<int> finished{0};
    const bool complete = Tellurix::RunItems(rows, context.threadsAllowed, [&](int row, Tellurix::ThreadHelper& helper) {
        // Input and output share the same row offsets, and each row writes its own range, so rows
        // may finish in any order.
        const float* h = in + static_cast<size_t>(row) * width;
        rgb96_data_element* o = cells + static_cast<size_t>(row) * width;
        switch (method) {
        case CustomGradient:
            ColorizerKernels::GradientRow(lookup, h, o, width, stream);
            break;
        case CurrentColorTable:
            ColorizerKernels::TableRow(padded.data(), colors.size(), h, o, width);
            break;
        case ImportedColors:
            ColorizerKernels::ImportedRow(colors.data(), colors.size(), h, o, width);
            break;
        default:
            // A method outside the choices (a damaged parameter): black, never uninitialised.
            std::memset(static_cast<void*>(o), 0, width * sizeof(rgb96_data_element));
            break;
        }
        // Progress counts finished rows because the row number says nothing about how many are
        // done. fetch_add returns the value before adding, hence the + 1: of 100 rows, the last to
        // finish reports 100.
        const int done = finished.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (!context.Progress(this, done, rows)) {
            helper.Stop();
            return false;
        }
        return true;
    });
    // The output is set after this test, so a stopped build does not publish a partly coloured
    // bitmap.
    if (!complete) return false;
    out->SetTag(GetName());
    SetOutput(std::move(out), 0, context);
    return true;
}
