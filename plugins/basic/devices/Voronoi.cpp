/*
 * Fills a heightfield with cellular noise built from the distances to the four nearest feature
 * points. Activate turns the parameters into a VoronoiSampler and runs it on each output cell; the
 * sampler maps world position into noise space, optionally shifts it by an input field, and calls
 * CellularFunction. That function hashes unit cubes into points and keeps the four smallest
 * distances with their ids, from which CellularStyleValue picks or combines the result. No points
 * are stored: the same seed and cube reproduce the same points. The single input port exists while
 * distortion is enabled, and the load and edit paths keep it so.
 */
#include "plugins/basic/devices/Voronoi.h"

#include <cmath>

#include "core/device/DeviceBuild.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/basic/devices/PacketVisitor.h"

namespace {

// Feature points per cube, by the top 8 bits of the cube's hash.
constexpr uint8_t kPointCount[256] = {
    4, 3, 1, 1, 1, 2, 4, 2, 2, 2, 5, 1, 0, 2, 1, 2, 2, 0, 4, 3, 2, 1, 2, 1, 3, 2, 2, 4, 2, 2, 5, 1,
    2, 3, 2, 2, 2, 2, 2, 3, 2, 4, 2, 5, 3, 2, 2, 2, 5, 3, 3, 5, 2, 1, 3, 3, 4, 4, 2, 3, 0, 4, 2, 2,
    2, 1, 3, 2, 2, 2, 3, 3, 3, 1, 2, 0, 2, 1, 1, 2, 2, 2, 2, 5, 3, 2, 3, 2, 3, 2, 2, 1, 0, 2, 1, 1,
    2, 1, 2, 2, 1, 3, 4, 2, 2, 2, 5, 4, 2, 4, 2, 2, 5, 4, 3, 2, 2, 5, 4, 3, 3, 3, 5, 2, 2, 2, 2, 2,
    3, 1, 1, 4, 2, 1, 3, 3, 4, 3, 2, 4, 3, 3, 3, 4, 5, 1, 4, 2, 4, 3, 1, 2, 3, 5, 3, 2, 1, 3, 1, 3,
    3, 3, 2, 3, 1, 5, 5, 4, 2, 2, 4, 1, 3, 4, 1, 5, 3, 3, 5, 3, 4, 3, 2, 2, 1, 1, 1, 1, 1, 2, 4, 5,
    4, 5, 4, 2, 1, 5, 1, 1, 2, 3, 3, 3, 2, 5, 2, 3, 3, 2, 0, 2, 1, 1, 4, 2, 1, 3, 2, 1, 2, 2, 3, 2,
    5, 5, 3, 4, 5, 5, 2, 4, 4, 5, 3, 2, 2, 2, 1, 4, 2, 3, 3, 4, 2, 5, 4, 2, 4, 2, 2, 2, 4, 5, 3, 2,
};

// These constants define the pattern. Changing one gives existing seeds a different terrain.
constexpr uint32_t kHashX = 702395077u;
constexpr uint32_t kHashY = 915488749u;
constexpr uint32_t kHashZ = 2120969693u;
constexpr uint32_t kLcgMul = 1402024253u;
constexpr uint32_t kLcgAdd = 586950981u;
constexpr double kInv2To32 = 1.0 / 4294967296.0;

// floor as a 32-bit integer; NaN and values beyond the range saturate instead of being
// undefined (a NaN distortion cell must not break the build).
int32_t FloorToInt(double v) {
    if (!(v == v)) return 0;
    // A plain cast would truncate towards zero and put -0.25 in cube 0, while floor puts it in
    // cube -1, where it belongs.
    double f = std::floor(v);
    if (f <= -2147483648.0) return INT32_MIN;
    if (f >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(f);
}

// The default case returns the squared length without a root. For the offset (1, 2, 2) the default
// gives 9, Manhattan 5, Alternate 1 gives 2, and Alternate 2 gives the largest part plus the
// length of the other two, about 4.24.
double Distance(int distance, double dx, double dy, double dz) {
    switch (distance) {
    case CELL_MANHATTAN: return std::fabs(dx) + std::fabs(dy) + std::fabs(dz);
    case CELL_ALTERNATE1: return std::fmax(std::fabs(dx), std::fmax(std::fabs(dy), std::fabs(dz)));
    case CELL_ALTERNATE2: {
        double ax = std::fabs(dx), ay = std::fabs(dy), az = std::fabs(dz);
        if (ax >= ay && ax >= az) return ax + std::sqrt(dy * dy + dz * dz);
        if (ay >= az) return ay + std::sqrt(dx * dx + dz * dz);
        return az + std::sqrt(dx * dx + dy * dy);
    }
    default: return dx * dx + dy * dy + dz * dz;
    }
}

void TestCube(int32_t ci, int32_t cj, int32_t ck, double px, double py, double pz, int distance, uint32_t seed,
              CellularResult& r) {
    // Done in unsigned arithmetic so that negative cube indices and overflow wrap in a defined
    // way.
    const uint32_t h = seed + kHashX * static_cast<uint32_t>(ci) + kHashY * static_cast<uint32_t>(cj) +
                       kHashZ * static_cast<uint32_t>(ck);
    // The top 8 bits index the 256 entries exactly. Cube (0, 0, 0) with seed 0 hashes to 0 and has
    // 4 points.
    const int n = kPointCount[h >> 24];
    uint32_t t = kLcgMul * h + kLcgAdd;
    for (int m = 0; m < n; ++m) {
        // Each point uses four generator states in a fixed order: id, x, y, z. The id is the state
        // before the coordinates are drawn. CellularCubePoints repeats the same steps, so a change
        // here must be made there too.
        const uint32_t id = t;
        const uint32_t t1 = kLcgMul * t + kLcgAdd;
        const uint32_t t2 = kLcgMul * t1 + kLcgAdd;
        const uint32_t t3 = kLcgMul * t2 + kLcgAdd;
        // The half added to the 32-bit state keeps the fraction strictly between 0 and 1, so a
        // point cannot lie on its cube's face.
        const double dx = static_cast<double>(ci) + (static_cast<double>(t1) + 0.5) * kInv2To32 - px;
        const double dy = static_cast<double>(cj) + (static_cast<double>(t2) + 0.5) * kInv2To32 - py;
        const double dz = static_cast<double>(ck) + (static_cast<double>(t3) + 0.5) * kInv2To32 - pz;
        const double d = Distance(distance, dx, dy, dz);
        // F stays sorted ascending, so one comparison with the fourth entry rejects a point. A NaN
        // distance fails it and is ignored.
        if (d < r.F[3]) {
            // After every entry not larger than d; the old fourth drops out.
            int p = 3;
            // With F = 1, 2, 2, 5 and d = 1.5, both 2s move up, the 5 is lost and the result is 1,
            // 1.5, 2, 2. Ids move with their distances, because the cell styles read them by rank.
            while (p > 0 && r.F[p - 1] > d) {
                r.F[p] = r.F[p - 1];
                r.id[p] = r.id[p - 1];
                --p;
            }
            r.F[p] = d;
            r.id[p] = id;
        }
        t = kLcgMul * t3 + kLcgAdd;
    }
}

} // namespace

// Lists the points of one cube in noise space, in the order TestCube visits them, and returns how
// many were written. Entries beyond that count are not touched, and the table's counts must not
// exceed 5, the size of the arrays.
int CellularCubePoints(int32_t i, int32_t j, int32_t k, uint32_t seed, double points[5][3], uint32_t ids[5]) {
    const uint32_t h = seed + kHashX * static_cast<uint32_t>(i) + kHashY * static_cast<uint32_t>(j) +
                       kHashZ * static_cast<uint32_t>(k);
    const int n = kPointCount[h >> 24];
    uint32_t t = kLcgMul * h + kLcgAdd;
    for (int m = 0; m < n; ++m) {
        ids[m] = t;
        const uint32_t t1 = kLcgMul * t + kLcgAdd;
        const uint32_t t2 = kLcgMul * t1 + kLcgAdd;
        const uint32_t t3 = kLcgMul * t2 + kLcgAdd;
        points[m][0] = static_cast<double>(i) + (static_cast<double>(t1) + 0.5) * kInv2To32;
        points[m][1] = static_cast<double>(j) + (static_cast<double>(t2) + 0.5) * kInv2To32;
        points[m][2] = static_cast<double>(k) + (static_cast<double>(t3) + 0.5) * kInv2To32;
        t = kLcgMul * t3 + kLcgAdd;
    }
    return n;
}

void CellularFunction(double px, double py, double pz, int distance, uint32_t seed, CellularResult& r) {
    for (int k = 0; k < 4; ++k) {
        // A large start value lets the first points in and keeps the neighbour tests open until
        // four have been found. A slot that no point fills keeps this value and id 0.
        r.F[k] = 999999.9;
        r.id[k] = 0;
    }
    const int32_t X = FloorToInt(px), Y = FloorToInt(py), Z = FloorToInt(pz);
    // The position inside the cube, from 0 up to 1 for coordinates within the integer range. At px
    // = 2.25, X is 2 and fx is 0.25; at px = -0.25, X is -1 and fx is 0.75.
    const double fx = px - X, fy = py - Y, fz = pz - Z;
    auto test = [&](int32_t i, int32_t j, int32_t k) { TestCube(i, j, k, px, py, pz, distance, seed, r); };
    // The home cube goes first, then faces, edges and corners, so that F[3] has usually shrunk
    // before the farther cubes are weighed and many of them are skipped.
    test(X, Y, Z);
    // Squared distances to the lower faces (g) and upper faces (h), on the same scale as the
    // default metric's squared lengths. For fx = 0.25, gx is 0.0625 and hx is 0.5625. Sums of two
    // or three give the distance to an edge or a corner.
    const double gx = fx * fx, gy = fy * fy, gz = fz * fz;
    const double hx = (1 - fx) * (1 - fx), hy = (1 - fy) * (1 - fy), hz = (1 - fz) * (1 - fz);
    // Each neighbour only when it can still hold a point nearer than the current fourth.
    auto near = [&](double d2) { return d2 < r.F[3]; };
    // faces
    if (near(gx)) test(X - 1, Y, Z);
    if (near(gy)) test(X, Y - 1, Z);
    if (near(gz)) test(X, Y, Z - 1);
    if (near(hx)) test(X + 1, Y, Z);
    if (near(hy)) test(X, Y + 1, Z);
    if (near(hz)) test(X, Y, Z + 1);
    // edges
    if (near(gx + gy)) test(X - 1, Y - 1, Z);
    if (near(gx + gz)) test(X - 1, Y, Z - 1);
    if (near(gy + gz)) test(X, Y - 1, Z - 1);
    if (near(hx + hy)) test(X + 1, Y + 1, Z);
    if (near(hx + hz)) test(X + 1, Y, Z + 1);
    if (near(hy + hz)) test(X, Y + 1, Z + 1);
    if (near(gx + hy)) test(X - 1, Y + 1, Z);
    if (near(gx + hz)) test(X - 1, Y, Z + 1);
    if (near(gy + hz)) test(X, Y - 1, Z + 1);
    if (near(hx + gy)) test(X + 1, Y - 1, Z);
    if (near(hx + gz)) test(X + 1, Y, Z - 1);
    if (near(hy + gz)) test(X, Y + 1, Z - 1);
    // corners
    if (near(gx + gy + gz)) test(X - 1, Y - 1, Z - 1);
    if (near(gx + gy + hz)) test(X - 1, Y - 1, Z + 1);
    if (near(gx + hy + gz)) test(X - 1, Y + 1, Z - 1);
    if (near(gx + hy + hz)) test(X - 1, Y + 1, Z + 1);
    if (near(hx + gy + gz)) test(X + 1, Y - 1, Z - 1);
    if (near(hx + gy + hz)) test(X + 1, Y - 1, Z + 1);
    if (near(hx + hy + gz)) test(X + 1, Y + 1, Z - 1);
    if (near(hx + hy + hz)) test(X + 1, Y + 1, Z + 1);
}

// Because F is ascending, the difference styles are not negative. With the default metric they
// subtract squared lengths: points at 0.3 and 0.5 give 0.25 - 0.09 = 0.16, not 0.2.
float CellularStyleValue(int style, const CellularResult& r) {
    const double* F = r.F;
    switch (style) {
    case 0: return static_cast<float>(F[0]);
    case 1: return static_cast<float>(F[1]);
    case 2: return static_cast<float>(F[2]);
    case 3: return static_cast<float>(F[3]);
    case 4: return static_cast<float>(F[1] - F[0]);
    case 5: return static_cast<float>(F[2] - F[1]);
    case 6: return static_cast<float>(F[2] - F[0]);
    case 7: return static_cast<float>(F[3] - F[2]);
    case 8: return static_cast<float>(F[3] - F[1]);
    case 9: return static_cast<float>(F[3] - F[0]);
    // Cell styles give every position nearest to the same point one flat value. Style 10 reads the
    // nearest point's id and 13 the fourth's; the low 8 bits divided by 255 fall in 0..1.
    case 10:
    case 11:
    case 12:
    case 13: return static_cast<float>(r.id[style - 10] & 0xFFu) / 255.0f;
    default: return 0.0f;
    }
}

// Centres and scales the position first and applies the distortion afterwards, so the shift is
// measured in noise cubes whatever the scale. A field value of 0.5 with amount 1 and direction 90
// moves y by half a cube.
float VoronoiSampler::operator()(float x, float y, int32_t column, int32_t row) const {
    double px = (x - cx) * s;
    double py = (y - cy) * s;
    if (distort) {
        // The field is indexed with the output's own column and row, which is why both must share
        // one grid. Without a field the shift is zero.
        const float d = field ? field[static_cast<size_t>(row) * static_cast<size_t>(fieldWidth) +
                                      static_cast<size_t>(column)]
                              : 0.0f;
        px += d * ddx;
        py += d * ddy;
    }
    CellularResult r;
    // The third coordinate is the same for the whole build, so the terrain is a flat slice through
    // a 3D pattern and changing z moves to another slice.
    CellularFunction(px, py, static_cast<double>(z), distance, seed, r);
    return CellularStyleValue(style, r);
}

// x is stepped by repeated addition, so cell c is sampled at x0 + c * dx up to float rounding.
void VoronoiRow(const VoronoiSampler& sampler, float x0, float dx, float y, int32_t row, int32_t width, float* out) {
    float x = x0;
    for (int32_t c = 0; c < width; ++c) {
        out[c] = sampler(x, y, c, row);
        x += dx;
    }
}

CellularTex::CellularTex() : BasicDevice(kTag, &Brisel::CreateDevice<CellularTex>, kRecordVersion) {
    // Starts without an input, matching the distortion parameter's default of false.
    SetupPorts(0, 1, PACKET_HEIGHTFIELD);
    Parameter scale = Parameter::Float("Scale", 1.0f, 0.00625f, 24.0f);
    scale.style = PS_EXPONENTIAL | PS_DISTANCE;
    AddParameter(scale);
    AddParameter(Parameter::Choice("Style", 0,
                                   {"F1", "F2", "F3", "F4", "F2 - F1", "F3 - F2", "F3 - F1", "F4 - F3", "F4 - F2",
                                    "F4 - F1", "F1 Cells", "F2 Cells", "F3 Cells", "F4 Cells"}));
    AddParameter(Parameter::Choice("Distance Function", 0, {"Euclidean", "Manhattan", "Alternate #1", "Alternate #2"}));
    AddParameter(Parameter::Float("Shape", 0.0f, -2.0f, 2.0f));
    AddParameter(Parameter::Boolean("Distortion Enable", false));
    AddParameter(Parameter::Float("Distortion Amount", 0.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Integer("Distortion Direction", 0, 0, 360));
    Parameter seed = Parameter::Integer("Random Seed", Brisel::SeedTick(), 0, 32767);
    seed.style = PS_HIDE_SLIDER;
    AddParameter(seed);
    AddParameter(Parameter::Button("Randomize", &Brisel::RandomizeSeedCommand), PF_NO_PORT);
    // The numbers are positions in the order the parameters were added, so inserting or moving a
    // parameter means renumbering these calls.
    Brisel::DescribeParameter(*this, 0, "The scale of the Voronoi noise in the world.");
    Brisel::DescribeParameter(*this, 1, "Each style is a unique combination of noises that give a different "
                                        "aspect to the output.");
    Brisel::DescribeParameter(*this, 2, "How distances are measured; allows for different looks of the terrain.");
    Brisel::DescribeParameter(*this, 3, "Offset the noise effect. The only effect is to shift the pattern.");
    Brisel::DescribeParameter(*this, 4, "Enable the distortion input of this device");
    Brisel::DescribeParameter(*this, 5, "The strength of distortion, determines how far the input is shifted");
    Brisel::DescribeParameter(*this, 6, "The direction to distort the coordinates");
    Brisel::DescribeParameter(*this, 7, "Determines the features of the terrain");
    Brisel::DescribeParameter(*this, 8, "Randomize the seed value");
}

bool CellularTex::RandomizeSeed(int seed) { return Brisel::StoreSeed(*this, "Random Seed", seed); }

// Safe to repeat: an input that already exists is kept along with its link when distortion stays
// on.
void CellularTex::SetDistortionInput(bool on) {
    if (on) {
        if (inputs.empty()) ResizePorts(1, OutputCount(), PACKET_HEIGHTFIELD);
        inputs[0]->style = PORT_STYLE_HIGHLIGHT;
    } else if (!inputs.empty()) {
        // The link is cut while the port still exists, before the resize removes it.
        inputs[0]->Disconnect(nullptr);
        ResizePorts(0, OutputCount(), PACKET_HEIGHTFIELD);
    }
}

void CellularTex::AfterLoad(uint8_t version) {
    Parameter* enable = Parameters().Find("Distortion Enable");
    // A record whose list lacks this parameter is treated as having distortion off.
    SetDistortionInput(enable && enable->value.b != 0);
    // Version 1: scales were 256 times larger, over 0.015625 to 16 after the conversion.
    if (version <= 1) {
        if (Parameter* scale = Parameters().Find("Scale")) {
            // The factor is 1/256, so a stored scale of 512 becomes 2. The limits are set along
            // with it so that they fit the converted value.
            scale->value.f *= 0.00390625f;
            scale->minimum.f = 0.015625f;
            scale->maximum.f = 16.0f;
        }
    }
}

void CellularTex::CopyFrom(Device* other) {
    BasicDevice::CopyFrom(other);
    if (!other || other == this) return;
    // The port count follows the other device's actual ports instead of the copied parameter; the
    // highlight is then set again for an input the resize may have created.
    ResizePorts(other->InputCount(), other->OutputCount(), PACKET_HEIGHTFIELD);
    if (!inputs.empty()) inputs[0]->style = PORT_STYLE_HIGHLIGHT;
}

bool CellularTex::EditParameters() {
    if (!BasicDevice::EditParameters()) return false;
    Parameter* enable = Parameters().Find("Distortion Enable");
    // Runs after the dialog is accepted, so cancelling it leaves the input and its link alone.
    SetDistortionInput(enable && enable->value.b != 0);
    Changed();
    return true;
}

bool CellularTex::Activate(BuildContext& context) {
    HFieldRef out = HField::CreateWithArea(context.area);
    out->Clear();
    VoronoiSampler sampler;
    // A larger scale gives larger cells: scale 4 makes s = 0.25, so one noise cube spans 4 world
    // units. The division relies on the parameter's minimum being above zero.
    sampler.s = 1.0f / GetFloatParameter("Scale");
    sampler.z = GetFloatParameter("Shape");
    context.ProgressRaw(this, 0, 0);
    const FloatPoint centre = GetCoordinate(context);
    sampler.cx = centre.x;
    sampler.cy = centre.y;
    sampler.style = GetIntParameter("Style");
    sampler.distance = GetIntParameter("Distance Function");
    sampler.distort = GetBoolParameter("Distortion Enable") != 0;
    const int direction = GetIntParameter("Distortion Direction");
    const float amount = GetFloatParameter("Distortion Amount");
    // Degrees to radians. The cosine and sine below then split the amount into x and y, so 0
    // degrees shifts along x and 90 along y.
    const float angle = static_cast<float>(direction) * 3.1415927f / 180.0f;
    sampler.ddx = std::cos(angle) * amount;
    sampler.ddy = std::sin(angle) * amount;
    HFieldRef field = CastToHField(RetrieveInput(0, context));
    if (field && sampler.distort) {
        // The field is read at the output's cells: a smaller one would be read past its end.
        Tellurix::RequireSameGrid(out, field, "distortion map");
        // A borrowed pointer: the field reference above must stay alive until the visit has
        // finished.
        sampler.field = field->cells;
        sampler.fieldWidth = field->Width();
    }
    sampler.seed = static_cast<uint32_t>(GetIntParameter("Random Seed"));

    // The output sets up the visitor and is also its single packet, which makes it cell 0 in the
    // callback.
    Tellurix::PacketVisitor<HField> visitor(out);
    visitor.AddPacket(out);
    visitor.SetCallback(this, context);
    bool complete = visitor.Visit([&sampler](const Tellurix::VisitCursor<float>& c) {
        *c.Cell(0) = sampler(c.x, c.y, c.column, c.row);
    });
    // An incomplete visit ends here, so a partly filled field is not published.
    if (!complete) return false;
    // Distances may exceed 1, and slots that found no point hold 999999.9, so the raw values must
    // be brought into range before output.
    out->Clamp01();
    context.ProgressRaw(this, 100, 0);
    out->SetTag(GetName());
    SetOutput(std::move(out), 0, context);
    return true;
}
