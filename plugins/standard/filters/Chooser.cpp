/*
 * Blends two packets of the same kind cell by cell under a heightfield guide, writing over the
 * packet retrieved for A, which then becomes the output. Activate fetches the inputs, checks that
 * the three grids agree and hands raw cell arrays to the kernels at the top, which do no bounds
 * checks of their own. The other methods share outputType: loading, copying and new links set it
 * and pass it on through SetOutputType so that the port agrees, and Save writes it.
 */
#include "plugins/standard/filters/Chooser.h"

#include <cstdio>
#include <utility>

#include "core/TXException.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"

namespace ChooserKernels {

namespace {

// With a = 0.2, b = 0.6 and c = 0.25, AToB gives 0.3, BToA 0.5 and AddB 0.35. The guide is not
// limited here, so a c outside 0..1 extrapolates; the callers clamp the result afterwards.
inline float Mix(int method, float a, float b, float c) {
    switch (method) {
    case Chooser::AToB: return a + (b - a) * c;
    case Chooser::BToA: return a + (b - a) * (1.0f - c);
    case Chooser::AddB: return a + b * c;
    default: return a;
    }
}

// Comparisons with NaN are false: the first line lets a NaN through and the second then picks 1.
// Writing the second test as 1.0f < u would let the NaN out again.
inline float Clamp01NaNToOne(float v) {
    const float u = 0.0f > v ? 0.0f : v;
    return u < 1.0f ? u : 1.0f;
}

// The second test has its operands the other way round from the function above, and that alone
// keeps a NaN: 1 < NaN is false and picks u.
inline float Clamp01KeepNaN(float v) {
    const float u = 0.0f > v ? 0.0f : v;
    return 1.0f < u ? 1.0f : u;
}

} // namespace

void BlendHeights(int method, float* a, const float* b, const float* c, size_t n) {
    for (size_t i = 0; i < n; ++i) a[i] = Clamp01NaNToOne(Mix(method, a[i], b[i], c[i]));
}

void BlendColors(int method, rgb96_data_element* a, const rgb96_data_element* b, const float* c, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        a[i].r = Clamp01KeepNaN(Mix(method, a[i].r, b[i].r, c[i]));
        a[i].g = Clamp01KeepNaN(Mix(method, a[i].g, b[i].g, c[i]));
        a[i].b = Clamp01KeepNaN(Mix(method, a[i].b, b[i].b, c[i]));
    }
}

} // namespace ChooserKernels

namespace {

constexpr int kHeightOrBitmap = PACKET_HEIGHTFIELD | PACKET_BITMAP;

struct Grid {
    int32_t width = 0;
    int32_t height = 0;
    bool cells = false;
};

// A packet of neither kind yields the default grid, 0 x 0 without cells.
Grid GridOf(const PacketRef& p) {
    Grid g;
    if (HFieldRef h = CastToHField(p)) g = {h->Width(), h->Height(), h->HasCells()};
    else if (BMPacketRef b = CastToBMPacket(p)) g = {b->Width(), b->Height(), b->HasCells()};
    return g;
}

// B and C are read at A's cell indices: a smaller grid would be read past its end.
void CheckGrid(const Chooser& device, int input, const Grid& first, const Grid& other) {
    // The cells flag is compared too, so equal sizes with cells on one side alone also throw.
    // Activate can therefore test A's flag on behalf of all three.
    if (other.width == first.width && other.height == first.height && other.cells == first.cells) return;
    char text[200];
    std::snprintf(text, sizeof text, "%s: the %s grid (%d x %d) does not match the Input A grid (%d x %d)",
                  device.GetName(), device.GetInputName(input), static_cast<int>(other.width),
                  static_cast<int>(other.height), static_cast<int>(first.width), static_cast<int>(first.height));
    throw Tellurix::TXException(text);
}

} // namespace

Chooser::Chooser() {
    SetIdentity(kTag, &Corvex::CreateDevice<Chooser>, &Corvex::DestroyDevice);
    SetupPorts(3, 1, kHeightOrBitmap);
    inputs[0]->SetName("Input A");
    inputs[1]->SetName("Input B");
    inputs[2]->SetName("Control C");
    // SetupPorts gave the ports both kinds; the guide is narrowed to heightfields and the output
    // to the one kind in outputType.
    inputs[2]->acceptedTypes = PACKET_HEIGHTFIELD;
    outputs[0]->acceptedTypes = outputType;
    AddParameter(Parameter::Choice("Method", 0,
                                   {"Choose between A and B inputs based on C", "Choose between B and A inputs based on C",
                                    "Add B to A based on C"}));
}

const char* Chooser::GetInputName(int i) const {
    switch (i) {
    case 0: return "Input A";
    case 1: return "Input B";
    case 2: return "Control C";
    default: break;
    }
    if (i >= 0 && i < InputCount()) return inputs[static_cast<size_t>(i)]->GetName();
    return "Primary Input";
}

// ---- record ---------------------------------------------------------------------------------

bool Chooser::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    if (version == kRecordVersion) {
        uint8_t size = 0;
        if (!in.Read(size)) return false;
        if (size == 4) {
            int32_t type = 0;
            if (!in.Read(type)) return false;
            // Only the two kinds the output can carry.
            outputType = type == PACKET_BITMAP ? PACKET_BITMAP : PACKET_HEIGHTFIELD;
            SetOutputType(0, outputType);
        }
        return LoadBase(in);
    }
    if (version == 0xCE) {
        // The base record comes first because it brings the stored "Method", which is then
        // renumbered: 1 becomes 2 (AddB), with the maximum raised to 2 so that the value is in
        // range.
        const bool ok = LoadBase(in);
        if (Parameter* method = parameters.Find("Method")) {
            method->maximum.i = 2;
            if (method->value.i == 1) method->value.i = AddB;
        }
        return ok;
    }
    // No version byte: "Method" and 4 unused bytes.
    if (!in.StepBack(1)) return false;
    // The byte taken for a version was the first byte of this number, hence the step back. Methods
    // 0 to 2 start with a byte of 0, 1 or 2 in either byte order, so they cannot be mistaken for
    // 0xCF or 0xCE.
    int32_t method = 0;
    if (!in.Read(method) || !in.Skip(4)) return false;
    if (Parameter* p = parameters.Find("Method")) {
        p->value.i = method;
        p->Clamp();
    }
    return LoadBase(in);
}

bool Chooser::Save(Tellurix::BinaryWriter& out) {
    // The 4 is the byte size of the type that follows; Load tests it before reading the type.
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && out.Write<uint8_t>(4) &&
           out.Write<int32_t>(outputType) && SaveBase(out);
}

// ---- editing and links ----------------------------------------------------------------------

bool Chooser::EditParameters() { return Corvex::EditWithDialog(*this); }

void Chooser::OnPortLinkChanged(int index, int kind, bool connected) {
    // Unlinking leaves the output type as it was, and the guide has no say in it.
    if (!connected || kind != PK_INPUT || (index != 0 && index != 1)) return;
    auto feedsBitmap = [this](int i) {
        if (i >= InputCount()) return false;
        const Port* source = inputs[static_cast<size_t>(i)]->GetConnectedPort();
        // An exact match: a source port that accepts both kinds does not count as a bitmap.
        return source && source->acceptedTypes == PACKET_BITMAP;
    };
    outputType = feedsBitmap(0) || feedsBitmap(1) ? PACKET_BITMAP : PACKET_HEIGHTFIELD;
    SetOutputType(0, outputType);
}

void Chooser::CopyFrom(Device* other) {
    if (!other || other == this) return;
    if (auto* source = dynamic_cast<Chooser*>(other)) {
        outputType = source->outputType;
        SetOutputType(0, outputType);
    }
    Device::CopyFrom(other);
}

// ---- build ----------------------------------------------------------------------------------

bool Chooser::Activate(BuildContext& context) {
    PacketRef a = RetrieveInput(0, context);
    PacketRef b = RetrieveInput(1, context);
    HFieldRef c = CastToHField(RetrieveInput(2, context));
    // A guide that is not a heightfield fails its cast and ends here like a missing one.
    if (!a || !b || !c || a->GetType() != b->GetType()) return false;
    const int type = a->GetType();
    if (type != PACKET_HEIGHTFIELD && type != PACKET_BITMAP) return false;

    const Grid first = GridOf(a);
    CheckGrid(*this, 1, first, GridOf(b));
    CheckGrid(*this, 2, first, GridOf(PacketRef(c)));

    const int method = GetIntParameter("Method");
    if (first.cells) {
        // Widened before multiplying: 65536 x 65536 does not fit in 32 bits.
        const size_t n = static_cast<size_t>(first.width) * static_cast<size_t>(first.height);
        if (type == PACKET_HEIGHTFIELD)
            ChooserKernels::BlendHeights(method, CastToHField(a)->cells, CastToHField(b)->cells, c->cells, n);
        else
            ChooserKernels::BlendColors(method, CastToBMPacket(a)->cells, CastToBMPacket(b)->cells, c->cells, n);
    }
    a->SetTag(GetName());
    SetOutput(std::move(a), 0, context);
    return true;
}
