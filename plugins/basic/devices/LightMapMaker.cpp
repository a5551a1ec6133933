/*
 * Computes a light map from a heightfield. Activate settles on one unit light vector, from the
 * world or from heading and altitude, and in raytraced mode first builds a shadow map: rows are
 * traced in parallel, then smoothed once all are done. Each cell is then lit from its gradient and
 * its shadow value, and the sum is clipped into a grey or RGB packet. Tracing uses a copy of the
 * light rescaled to grid units, while shading uses the unit vector itself.
 */
#include "plugins/basic/devices/LightMapMaker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "core/device/CellBands.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/DeviceWorld.h"
#include "plugins/basic/devices/PacketVisitor.h"

namespace Brisel {

namespace {

// A zero vector is left as it is, which avoids dividing by zero.
void Normalise(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f)
        for (int k = 0; k < 3; ++k) v[k] /= len;
}

} // namespace

// Only z is rescaled, since just the ratio of rise to horizontal travel matters. With 100 cells
// over 1000 units c is 0.1, so for an elevation span of 200 a z of 0.5 becomes 0.5 / 0.1 / 200 =
// 0.025 before the final normalising.
void ShadowLight(const HField& field, const float light[3], float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = light[k];
    const WorldArea& a = field.area;
    const float span = a.elevationRange;
    if (span != 0.0f) {
        const float c = a.x1 > a.x0 ? static_cast<float>(a.width) / (a.x1 - a.x0) : 0.0f;
        // No cells per unit: a flat sun that never rises over a neighbour, rather than a division by zero.
        out[2] = c != 0.0f ? out[2] / c / span : 0.0f;
    }
    Normalise(out);
}

void ShadowRow(const HField& field, const float light[3], int r, float* outRow) {
    const int w = field.Width(), h = field.Height();
    // Dividing by the larger horizontal part makes the walk advance one whole cell per step on
    // that axis: light (0.6, 0.3, 0.2) gives steps of -1, -0.5 and a rise of about 0.33. The floor
    // of 0.001 prevents a division by zero when the sun stands overhead.
    const float d = std::max({std::fabs(light[0]), std::fabs(light[1]), 0.001f});
    const float sx = -light[0] / d, sy = -light[1] / d, sz = light[2] / d;
    // Ends walks that hardly move; a zero light vector, for instance, would stay on its starting
    // cell for ever.
    const int steps = 2 * std::max(w, h);
    for (int i = 0; i < w; ++i) {
        float x = static_cast<float>(i), y = static_cast<float>(r);
        float height = field.At(i, r);
        float value = 1.0f;
        for (int k = 0; k < steps; ++k) {
            const int cx = std::clamp(static_cast<int>(x), 0, w - 1);
            const int cy = std::clamp(static_cast<int>(y), 0, h - 1);
            // The first pass compares the cell with itself; the small tolerance also keeps
            // rounding from making level ground shade itself.
            if (field.At(cx, cy) > height + 1e-5f) {
                value = 0.0f;
                break;
            }
            x += sx;
            y += sy;
            height += sz;
            // Written as a negated range test so that a NaN position ends the walk too, before it
            // is converted to int.
            if (!(x >= 0.0f && x < static_cast<float>(w) && y >= 0.0f && y < static_cast<float>(h))) break;
            // Once the walk leaves the height range 0..1 the cell keeps its value of 1, lit.
            if (!(height >= 0.0f && height < 1.0f)) break;
        }
        outRow[i] = value;
    }
}

// The outermost cells stay unchanged, as does a grid under three cells in either direction.
// Because results feed later cells, order matters: beside a border cell of 0 with 1 everywhere
// else, the first inner cell becomes 0.75 and the next 0.9375. Splitting the loop among threads
// would change the outcome.
void SmoothShadows(float* cells, int width, int height) {
    const size_t w = static_cast<size_t>(width);
    for (int y = 1; y + 1 < height; ++y)
        for (int x = 1; x + 1 < width; ++x) {
            const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
            cells[i] = (cells[i - 1] + cells[i + 1] + cells[i - w] + cells[i + w]) / 4.0f;
        }
}

// The normal is (gx, gy, 1) scaled to unit length, so its z part is 1 on flat ground and nears 0
// on steep slopes.
LightTerms LightCell(float gx, float gy, const float light[3], float shadow, int included, float diffuse, float skyLevel) {
    const float len = std::sqrt(gx * gx + gy * gy + 1.0f);
    const float n[3] = {gx / len, gy / len, 1.0f / len};
    const float dot = n[0] * light[0] + n[1] * light[1] + n[2] * light[2];
    LightTerms t;
    // In mode 2 a slope turned away from the light has a negative dot product and is held at 0.
    // Flat ground under a sun at 30 degrees, unshadowed with diffuse 0.8, gets 0.5 * 0.8 = 0.4.
    t.direct = included == 2 ? std::max(0.0f, dot * shadow * diffuse) : shadow;
    // The sky's share falls from the full level on flat ground towards a third of it on a vertical
    // face.
    t.sky = included == 1 || included == 2 ? std::max(0.0f, (2.0f * n[2] + 1.0f) / 3.0f) * skyLevel : 0.0f;
    return t;
}

// The soft curve approaches 1 gradually, so an input of 1 gives about 0.78, while the hard form
// leaves values below 1 alone and cuts the rest.
float ClipLight(float v, bool soft) { return soft ? 1.0f - std::exp(-1.5f * v) : std::min(v, 1.0f); }

} // namespace Brisel

namespace {

// Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7; masking after the shift drops
// anything higher. 0xFFFFEE gives 1, 1 and about 0.93.
rgb96_data_element Unpack(int32_t rgb) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(rgb & 0xFF) / 255.0f};
}

} // namespace

LightMapMaker::LightMapMaker() : BasicDevice(kTag, &Brisel::CreateDevice<LightMapMaker>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    outputs[0]->SetName("Lightmap Output");
    // Widened after SetupPorts, which gave the port the heightfield kind alone, because the RGB
    // option sends out a bitmap.
    outputs[0]->acceptedTypes = PACKET_HEIGHTFIELD | PACKET_BITMAP;
    AddParameter(Parameter::Choice("Illumination Model", 0, {"Direct Lighting", "Raytraced Lighting"}));
    AddParameter(Parameter::Choice("Included Lighting", 2,
                                   {"Shadows", "Indirect Lighting Only", "(Shadows + Indirect + Direct)"}));
    AddParameter(Parameter::Boolean("Produce RGB Lightmap", false));
    AddParameter(Parameter::Boolean("Soft Clipping", true));
    AddParameter(Parameter::Boolean("Use Global Light Direction", false));
    AddParameter(Parameter::Integer("Sun Heading", 0, 0, 360));
    AddParameter(Parameter::Integer("Sun Altitude", 0, 0, 90));
    AddParameter(Parameter::Float("Sky Lighting Level", 0.2f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Diffuse Level", 0.8f, 0.0f, 1.0f));
    AddParameter(Parameter::Color("Sun Color", 0xFFFFEE));
    AddParameter(Parameter::Color("Sky Color", 0xDDDDEE));
    ParameterList& list = Parameters();
    list.AddRule("Sun Heading", "Use Global Light Direction", ParameterRule::EnableWhenEqual, ParameterValue::Bool(false));
    list.AddRule("Sun Altitude", "Use Global Light Direction", ParameterRule::EnableWhenEqual, ParameterValue::Bool(false));
    list.AddRule("Sun Color", "Produce RGB Lightmap", ParameterRule::EnableWhenEqual, ParameterValue::Bool(true));
    list.AddRule("Sky Color", "Produce RGB Lightmap", ParameterRule::EnableWhenEqual, ParameterValue::Bool(true));
}

// A change of the world's light matters to this device only while it uses the global direction.
bool LightMapMaker::DependsOn(int aspect) const {
    if (!(aspect & kAspectLightDirection)) return false;
    const Parameter* p = Parameters().GetParameter(Parameters().IndexOf("Use Global Light Direction"));
    return p && p->value.b != 0;
}

bool LightMapMaker::Activate(BuildContext& context) {
    PinnedPacketRef read = ReadInput(0, context);   // only read: no copy
    // `input` is a plain pointer into the packet, so `read` must stay alive until the build is
    // finished.
    const HField* input = read && read->GetType() == PACKET_HEIGHTFIELD ? static_cast<const HField*>(read.Get()) : nullptr;
    if (!input) return false;
    const bool rgb = GetBoolParameter("Produce RGB Lightmap") != 0;
    const bool global = GetBoolParameter("Use Global Light Direction") != 0;
    const bool soft = GetBoolParameter("Soft Clipping") != 0;
    const int included = GetIntParameter("Included Lighting");
    const float diffuse = GetFloatParameter("Diffuse Level");
    const float skyLevel = GetFloatParameter("Sky Lighting Level");
    const rgb96_data_element sun = Unpack(GetColorParameter("Sun Color"));
    const rgb96_data_element sky = Unpack(GetColorParameter("Sky Color"));

    float light[3];
    // Without a world the heading and altitude are used, even if the global option is on.
    if (global && GetWorld()) {
        // The world's settings are edited only while builds are held.
        for (int k = 0; k < 3; ++k) light[k] = GetWorld()->fields.lightDirection[k];
    } else {
        // The heading is negated, so 90 degrees at altitude 0 points along negative y: (0, -1, 0).
        const float h = static_cast<float>(GetIntParameter("Sun Heading")) * 3.14159265f / 180.0f;
        const float a = static_cast<float>(GetIntParameter("Sun Altitude")) * 3.14159265f / 180.0f;
        light[0] = std::cos(a) * std::cos(-h);
        light[1] = std::cos(a) * std::sin(-h);
        light[2] = std::sin(a);
    }
    // Needed for the world's vector, which may have any length; the one built from angles is
    // already of unit length.
    const float len = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    if (len > 0.0f)
        for (float& v : light) v /= len;

    const int w = input->Width(), h = input->Height();
    // An input without cells skips tracing and shading, yet a packet with its area is still sent
    // out.
    const bool cellsOk = input->HasCells();
    HFieldRef shadows;
    if (GetIntParameter("Illumination Model") == 1 && cellsOk) {
        shadows = HField::CreateWithArea(input->area);
        float scaled[3];
        Brisel::ShadowLight(*input, light, scaled);
        const HField& field = *input;
        float* out = shadows->cells;
        // Each item reads the input and writes only its own row.
        std::atomic<int> finished{0};
        if (!Tellurix::RunItems(h, Tellurix::ThreadsAllowedIn(context), [&](int r, Tellurix::ThreadHelper& helper) {
                Brisel::ShadowRow(field, scaled, r, out + static_cast<size_t>(r) * static_cast<size_t>(w));
                // Rows can finish out of order, so progress counts finished rows rather than using
                // r. fetch_add returns the count before the addition, hence the + 1 that lets the
                // last row report h of h. A refusal stops the run, and Activate returns before any
                // output is set.
                if (!context.Progress(this, finished.fetch_add(1, std::memory_order_acq_rel) + 1, h)) {
                    helper.Stop();
                    return false;
                }
                return true;
            }))
            return false;
        // Has to wait for all rows, since it reads the rows above and below in place.
        Brisel::SmoothShadows(shadows->cells, w, h);
    }

    const bool threads = Tellurix::ThreadsAllowedIn(context);
    // Shared by both output kinds and called from several threads, so it must go on reading only.
    // Without a shadow map every cell counts as fully lit.
    auto terms = [&](int x, int y) {
        float gx = 0.0f, gy = 0.0f;
        input->GetGradient(x, y, gx, gy);
        const float s = shadows ? shadows->At(x, y) : 1.0f;
        return Brisel::LightCell(gx, gy, light, s, included, diffuse, skyLevel);
    };
    PacketRef result;
    if (rgb) {
        BMPacketRef out = BMPacket::CreateWithArea(input->area);
        if (cellsOk && out->HasCells())
            Tellurix::ForRowBands(h, w, threads, [&](int first, int end) {
                for (int y = first; y < end; ++y)
                    for (int x = 0; x < w; ++x) {
                        const Brisel::LightTerms t = terms(x, y);
                        rgb96_data_element& c = out->cells[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
                        // The sun colour tints the direct part and the sky colour the sky part;
                        // clipping comes after the sum, separately for each channel.
                        c.r = Brisel::ClipLight(sun.r * t.direct + sky.r * t.sky, soft);
                        c.g = Brisel::ClipLight(sun.g * t.direct + sky.g * t.sky, soft);
                        c.b = Brisel::ClipLight(sun.b * t.direct + sky.b * t.sky, soft);
                    }
            });
        out->displayHint = global ? 3 : 1;
        result = std::move(out);
    } else {
        HFieldRef out = HField::CreateWithArea(input->area);
        if (cellsOk && out->HasCells())
            Tellurix::ForRowBands(h, w, threads, [&](int first, int end) {
                for (int y = first; y < end; ++y)
                    for (int x = 0; x < w; ++x) {
                        const Brisel::LightTerms t = terms(x, y);
                        out->cells[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                            Brisel::ClipLight(t.direct + t.sky, soft);
                    }
            });
        out->displayHint = global ? 3 : 1;
        result = std::move(out);
    }
    SetOutput(std::move(result), 0, context);
    return true;
}
