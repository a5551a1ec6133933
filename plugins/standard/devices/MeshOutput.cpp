/*
 * Writes a heightfield, or a mesh that arrives ready made, as an OBJ or LWO2 file. A write settles
 * the name in OutputFileName, adds the tile name when a single tile is written, makes the mesh in
 * BuildMesh and passes it to the writer of the chosen format. An OBJ of the regular triangulation
 * can instead go through WriteRows, which works from rows. ReducedGrid gives the size of a reduced
 * mesh to the build and to the memory and size estimates alike, so that they agree. Settings are
 * looked up by parameter name, so the strings in the constructor and the methods must match.
 */
#include "plugins/standard/devices/MeshOutput.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/GlobalAccess.h"
#include "core/builder/BuildPause.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/packet/MeshPacket.h"
#include "core/packet/TerrainMesh.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/standard/formats/MeshFiles.h"

namespace {

// Returns false so that a caller can set the reason and leave in one statement. `why` may be null,
// as it is when Write calls WriteList.
bool Fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

const char kBuildFirst[] = "The world must be built before you can export your terrain.\n Would you like to do so now?";

} // namespace

MeshOutput::MeshOutput() {
    SetIdentity(kTag, &Corvex::CreateDevice<MeshOutput>, &Corvex::DestroyDevice);
    SetupPorts(2, 0, PACKET_HEIGHTFIELD);
    // The port is set up for heightfields and then widened to meshes, which WriteList and
    // GetFirstPacket take without triangulating.
    inputs[0]->acceptedTypes = PACKET_HEIGHTFIELD | PACKET_MESH;
    inputs[1]->style = PORT_STYLE_HIGHLIGHT;   // the mask is optional

    AddParameter(Parameter::Choice("Mesh Type", 0, {"Regular Mesh Triangulation", "Simple Mesh Reduction"}));
    // The value counts units of 1024 triangles, so the default of 256 asks for 262,144. A value of
    // 0 is allowed and ends at the floor of 256 triangles in ReducedGrid.
    Parameter target = Parameter::Integer("Target kTri Count", 256, 0, 16000);
    target.style = 2;
    AddParameter(target);
    AddParameter(Parameter::Choice("Coordinate System", 1,
                                   {"Export using TX units", "Export normalized", "Export using kilometers",
                                    "Export using meters"},
                                   "Determine the scale to apply to the exported vertices."));
    AddParameter(Parameter::Boolean("Always export at origin", false));
    AddParameter(Parameter::Button("Specify Output File...", &MeshOutput::OnSpecifyOutputFile), PF_NO_PORT);
    AddParameter(Parameter::Text("File Name", "mesh.obj"), PF_NO_PORT);
    // Both formats the writer has: a stored 1 (LWO2) keeps its value through loading.
    AddParameter(Parameter::Choice("File Format", 0, {"Wavefront Object (OBJ)", "Lightwave Object (LWO2)"}), PF_NO_PORT);
    AddParameter(Parameter::Boolean("Export using quads", false));
    AddParameter(Parameter::Boolean("Export UV coordinates", true));
    AddParameter(Parameter::Boolean(
        "Use multi-tile UV coordinates", false,
        "During tiled builds, enabling multi-tile UV coordinates makes the UV coordinate be based on the tile "
        "coordinate.\nFor example, tile (2,2) will have UVs from (2.0, 2.0) to (3.0, 3.0)"));
    AddParameter(Parameter::Boolean("Allow common-edge flip", true));
    AddParameter(Parameter::Boolean("Output File on every Build", false), PF_NO_PORT);
    AddParameter(Parameter::Boolean("Participate in Tiled Builds", true), PF_NO_PORT);
    AddParameter(Parameter::Button("Write output to disk!", &MeshOutput::OnWriteButton), PF_NO_PORT);
    parameters.AddRule("Target kTri Count", "Mesh Type", ParameterRule::EnableWhenEqual, ParameterValue::Int(1));
}

const char* MeshOutput::GetInputName(int i) const {
    if (i == 0) return "Primary Input";
    if (i == 1) return "Mesh Mask";
    return Output::GetInputName(i);
}

const char* MeshOutput::GetCommandName(int i) const { return i == 0 ? "Output Mesh to Disk" : nullptr; }

// A name that is not found reads as 0 here and as false in Flag, without a message, so a parameter
// renamed in one place would quietly act as its first choice.
int MeshOutput::Int(const char* name) const {
    const Parameter* p = const_cast<MeshOutput*>(this)->parameters.Find(name);
    return p ? p->value.i : 0;
}
bool MeshOutput::Flag(const char* name) const {
    const Parameter* p = const_cast<MeshOutput*>(this)->parameters.Find(name);
    return p && p->value.b != 0;
}
std::string MeshOutput::FileName() const {
    const Parameter* p = const_cast<MeshOutput*>(this)->parameters.Find("File Name");
    return p && p->GetText() ? p->GetText() : "";
}

namespace {
// Any format but 1 gets the OBJ filter, so the save dialog has a filter for an unknown value too.
const char* MeshFormatFilter(int format) {
    return format == 1 ? "Lightwave Object File (*.lwo)|*.lwo||" : "Wavefront Object File (*.obj)|*.obj||";
}
} // namespace

std::string MeshOutput::ApplyFormatExtension(const std::string& name, int format) {
    return OutputNames::ApplyExtension(name, format == 0 ? ".obj" : format == 1 ? ".lwo" : "");
}

// A cancelled dialog leaves the stored name alone. The chosen name has its extension replaced by
// the format's: "hill.txt" is stored as "hill.obj" for format 0.
void MeshOutput::OnSpecifyOutputFile(Device* device) {
    auto* d = dynamic_cast<MeshOutput*>(device);
    OutputNames::SaveFileHook hook = OutputNames::GetSaveFileHook();
    if (!d || !hook) return;
    const int format = d->Int("File Format");
    const char* filter = MeshFormatFilter(format);
    std::string chosen;
    if (!hook(d->FileName(), filter, chosen)) return;
    if (Parameter* p = d->parameters.Find("File Name")) p->SetText(ApplyFormatExtension(chosen, format).c_str());
}

void MeshOutput::OnWriteButton(Device* device) {
    if (device) device->RunCommand(0);
}

bool MeshOutput::EditParameters() {
    Tellurix::CommonUICore* ui = Tellurix::GetGlobalAccess() ? Tellurix::GetGlobalAccess()->ui : nullptr;
    if (!ui) return false;
    // Taken before the dialog opens, so that a result of -1 can put the whole list back; its owner
    // is then set to this device again. After a result of 1 the file name is brought into line
    // with the format, which may have changed in the same dialog.
    ParameterList snapshot = parameters;
    const int result = ui->EditParameters(this);
    if (result == 1) {
        if (Parameter* p = parameters.Find("File Name"))
            p->SetText(ApplyFormatExtension(FileName(), Int("File Format")).c_str());
    } else if (result == -1) {
        parameters = snapshot;
        parameters.owner = this;
    }
    return false;
}

// The parameter decides for single tiles alone; other modes pass. WriteList repeats the tile test
// for itself and gives a reason when it refuses.
bool MeshOutput::ShouldWrite(int mode) const {
    return mode == PacketList::OneTile ? Flag("Participate in Tiled Builds") : true;
}

bool MeshOutput::Activate(BuildContext& context) {
    // Both flags are copied from the parameters before the base Activate runs, so that it meets
    // the current settings.
    writeEveryBuild = Flag("Output File on every Build") ? 1 : 0;
    tiledBuilds = Flag("Participate in Tiled Builds") ? 1 : 0;
    return Output::Activate(context);
}

bool MeshOutput::BuildMesh(TerrainMesh& mesh, const HField* field, const HField* mask, int tileX, int tileY,
                           const std::atomic<bool>* stop) {
    if (!field) return false;
    mesh.quads = Flag("Export using quads") ? 1 : 0;
    mesh.units = uint32_t(Int("Coordinate System"));
    // With the tile at (0, 0), the tiles of a build share one UV range instead of each being
    // shifted by its tile coordinate.
    if (!Flag("Use multi-tile UV coordinates")) tileX = tileY = 0;
    const int options = TriangulateOptions();
    switch (Int("Mesh Type")) {
    case 0: return mesh.Triangulate(field, mask, options, tileX, tileY, stop);
    case 1: {
        // Negative sizes are clamped before the cast, which would turn them into huge unsigned
        // numbers. An empty field counts 0 triangles, so ReducedGrid declines and the field goes
        // to Triangulate as it is.
        uint64_t w = uint64_t(std::max(field->Width(), 0)), h = uint64_t(std::max(field->Height(), 0));
        if (!ReducedGrid(w, h)) return mesh.Triangulate(field, mask, options, tileX, tileY, stop);
        WorldArea a = field->area;
        a.SetSize(int32_t(w), int32_t(h));
        HFieldRef small = HField::CreateWithArea(a);
        ResampleHFieldInto(*field, *small);
        HFieldRef smallMask;
        // The mask is resampled to the same area and size as the reduced field, so that the two
        // grids match. A mask without cells leaves smallMask null, the same as no mask.
        if (mask && mask->HasCells()) {
            smallMask = HField::CreateWithArea(a);
            ResampleHFieldInto(*mask, *smallMask);
        }
        mesh.Triangulate(small.Get(), smallMask.Get(), options, tileX, tileY, stop);
        return !Tellurix::BuildPause::StopRequested(stop);
    }
    default: return false;
    }
}

int MeshOutput::TriangulateOptions() const {
    return (Flag("Export UV coordinates") ? TerrainMesh::TRI_UV : 0) |
           (Flag("Allow common-edge flip") ? TerrainMesh::TRI_EDGE_FLIP : 0) |
           (Flag("Always export at origin") ? TerrainMesh::TRI_AT_ORIGIN : 0);
}

// Resolving for a write can create the file's folder, so call this when a write is about to
// follow; TargetFile reports the stored name instead. A format other than 0 or 1 leaves the
// extension alone.
std::string MeshOutput::OutputFileName() const {
    const int format = Int("File Format");
    std::string name = OutputNames::ResolveForWriting(*this, FileName());
    if (format == 0 || format == 1)
        name = OutputNames::WithFormatExtension(name, format == 0 ? ".obj" : ".lwo", MeshFormatFilter(format));
    return name;
}

bool MeshOutput::TakesRows(int packetType) const {
    return packetType == PACKET_HEIGHTFIELD && Int("File Format") == 0 && Int("Mesh Type") == 0;
}

uint64_t MeshOutput::HeldToWrite(int64_t width, int64_t height, int packetType) const {
    if (packetType != PACKET_HEIGHTFIELD || width < 1 || height < 1) return 0;
    // A changed size after ReducedGrid means that a resampled copy of the field is held beside the
    // mesh. With 1024 x 1024 points reduced to 362 x 362, that copy takes 131,044 * 4 = 524,176
    // bytes, and the mesh has 131,044 points and 361 * 361 * 2 = 260,642 triangles.
    uint64_t w = uint64_t(width), h = uint64_t(height), resampled = 0;
    ReducedGrid(w, h);
    if (w != uint64_t(width) || h != uint64_t(height)) resampled = w * h * sizeof(float);
    const bool quads = Flag("Export using quads");
    const uint64_t points = w * h, faces = (w > 1 && h > 1 ? (w - 1) * (h - 1) : 0) * (quads ? 1 : 2);
    const uint64_t perPoint = sizeof(Vector3) + (Flag("Export UV coordinates") ? sizeof(MeshUV) : 0);
    return resampled + points * perPoint + faces * sizeof(MeshFace);
}

int MeshOutput::WriteRows(GridRowSource& rows, std::string* written, std::string* why) {
    // Tested before the name is worked out, so that a refused source neither creates a folder nor
    // sets `written`. The caller must tell kRowsNotTaken apart from 0, which means that the write
    // itself failed.
    if (!TakesRows(rows.GetType())) return kRowsNotTaken;
    const std::string name = OutputFileName();
    if (written) *written = name;
    const GridMeshMapping map(rows.GetArea(), rows.Width(), rows.Height(), uint32_t(Int("Coordinate System")),
                              TriangulateOptions(), 0, 0);
    return WriteGridMeshOBJ(name, rows, map, Flag("Export using quads"), why, true) ? 1 : 0;
}

bool MeshOutput::ReducedGrid(uint64_t& w, uint64_t& h) const {
    if (Int("Mesh Type") != 1) return false;
    const uint64_t full = w * h * 2;
    // The floor of 256 triangles keeps a target of 0 usable: a 1024 x 1024 grid then shrinks to 11
    // x 11.
    const uint64_t target = std::max<uint64_t>(uint64_t(std::max(Int("Target kTri Count"), 0)) * 1024, 256);
    if (target >= full) return false;
    // The triangle count grows with the square of the side, hence the root, and one factor for
    // both sides keeps the proportions. For 1024 x 1024 and a target of 256, 262,144 / 2,097,152 =
    // 0.125, s is about 0.354, and each side is cut to 362.
    const double s = std::sqrt(double(target) / double(full));
    // Two cells a side at least: a grid of one cell has no square to triangulate.
    w = uint64_t(std::max(2, int32_t(double(w) * s)));
    h = uint64_t(std::max(2, int32_t(double(h) * s)));
    return true;
}

// The limits concern LWO2 alone, and they apply to the mesh rather than the incoming grid. A
// regular mesh of 8192 x 8192 has 67,108,864 points and is refused, while the same grid reduced to
// the default target has 362 x 362 and passes.
bool MeshOutput::AcceptsMergedGrid(int64_t width, int64_t height, int packetType, std::string* why) const {
    if (!Output::AcceptsMergedGrid(width, height, packetType, why)) return false;
    if (Int("File Format") != 1) return true;
    // The grid the mesh is made from: the whole one, or the reduced one (as BuildMesh makes it).
    uint64_t w = uint64_t(width), h = uint64_t(height);
    ReducedGrid(w, h);
    const uint64_t points = w * h;
    const uint64_t faces = (w - 1) * (h - 1) * (Flag("Export using quads") ? 1 : 2);
    const uint64_t bytes = 46 + 12 * points + (Flag("Export using quads") ? 18 : 14) * faces;
    constexpr uint64_t kMaxPoints = 0xFFFFFF;
    if (points <= kMaxPoints && bytes <= 0xFFFFFFFFull) return true;
    if (why) {
        // The largest square grid whose mesh the format still holds.
        uint64_t side = uint64_t(std::sqrt(double(std::min<uint64_t>(kMaxPoints, 0xFFFFFFFFull / 48))));
        // With the present limits the start value already fits: the root of 16,777,215 is cut to
        // 4095, giving 16,769,025 points and 670,531,754 bytes with triangles. The loop would
        // matter if the limits were changed so that the estimate came out too large.
        while (side > 2 && (side * side > kMaxPoints || 46 + 12 * side * side + 28 * (side - 1) * (side - 1) > 0xFFFFFFFFull))
            --side;
        *why = Tellurix::Numbers::Format("a mesh of %llu x %llu points is too large for an LWO2 file, which holds at most "
                                         "16,777,215 points (a grid of at most %llu x %llu cells); choose the OBJ "
                                         "format or \"Simple Mesh Reduction\"",
                                         static_cast<unsigned long long>(w), static_cast<unsigned long long>(h),
                                         static_cast<unsigned long long>(side), static_cast<unsigned long long>(side));
    }
    return false;
}

PacketRef MeshOutput::GetFirstPacket(PacketList& list) {
    if (list.Count() == 0) return PacketRef();
    PacketRef first = list.Get(0);
    // A mesh at the input is handed on as the same packet, not a copy. Otherwise a packet comes
    // back even when BuildMesh returns false, so a non-null result does not prove that there is a
    // mesh in it.
    if (CastToMeshPacket(first)) return first;
    MeshPacketRef packet = MeshPacket::Create();
    HFieldRef field = CastToHField(first);
    HFieldRef mask = CastToHField(list.Get(1));
    BuildMesh(packet->mesh, field.Get(), mask.Get(), list.tileX, list.tileY);
    if (field) packet->SetArea(field->area);
    return packet;
}

bool MeshOutput::RunCommand(int) {
    // The lambda captures nothing because WriteFunction is a plain function pointer; the
    // static_cast relies on the device passed along being this one.
    return OutputNames::RunWriteCommand(*this, kBuildFirst, [](Output& d, PacketList& l, std::string* w, std::string* y) {
        return static_cast<MeshOutput&>(d).WriteList(l, w, y);
    });
}

bool MeshOutput::Write(PacketList& list) { return WriteList(list, nullptr, nullptr); }

bool MeshOutput::WriteList(PacketList& list, std::string* written, std::string* why) {
    PacketRef first = list.Get(0);
    HFieldRef field = CastToHField(first);
    MeshPacketRef meshPacket = CastToMeshPacket(first);
    if (!field && !meshPacket) return Fail(why, "no heightfield or mesh at the primary input");
    HFieldRef mask = CastToHField(list.Get(1));

    const int format = Int("File Format");
    // The name is settled before the mesh is built, so a tile name that cannot be formed fails
    // before the costly work.
    std::string name = OutputFileName();
    if (list.mode == PacketList::OneTile) {
        if (!Flag("Participate in Tiled Builds")) return Fail(why, "the device takes no part in tiled builds");
        // A mesh packet carries the tile suffix in its own tag.
        const char* suffix = field ? field->GetTag() : meshPacket->GetTag();
        // An underscore before the tile name, unless the name begins with one (the default
        // "_x%x_y%y"), so that mesh tiles are named as the height and bitmap tiles beside them.
        const char* separator = suffix && suffix[0] == '_' ? "" : "_";
        // The tile name goes before the extension: "mesh.obj" becomes "mesh_x1_y0.obj" for the tag
        // "_x1_y0" and "mesh_a.obj" for "a".
        if (!OutputNames::TileName(name, separator, suffix, name))
            return Fail(why, "the file name has no extension to put the tile name before");
    }

    // Set before building and writing, so that a failure from here on can still be reported with
    // its file name.
    if (written) *written = name;
    TerrainMesh built;
    // Points into the packet or at `built`; both live until the function returns. A mesh packet is
    // written as it came, without the mask, units or reduction set here.
    const TerrainMesh* mesh = meshPacket ? &meshPacket->mesh : nullptr;
    if (!mesh) {
        if (!BuildMesh(built, field.Get(), mask.Get(), list.tileX, list.tileY, list.stop))
            return Fail(why, list.Stopping() ? "stopped before the mesh was made" : "the mesh could not be built");
        mesh = &built;
    }
    bool ok = true;
    switch (format) {
    case 0: ok = WriteMeshOBJ(name, *mesh, why, true, list.stop); break;
    case 1: ok = WriteMeshLWO(name, *mesh, why); break;
    // An unknown format counts as success, and the cleared name tells the caller that there is no
    // file.
    default:   // nothing written
        if (written) written->clear();
        return true;
    }
    return ok;
}

bool MeshOutput::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version) || !LoadBase(in)) return false;
    // These corrections follow LoadBase so that they have the last word over the loaded
    // parameters. A version 1 record gets both: export at the origin, and no edge flip although
    // the default is on.
    if (version <= 2)
        if (Parameter* p = parameters.Find("Always export at origin")) p->value.b = 1;   // version 2 and older
    if (version <= 1)
        if (Parameter* p = parameters.Find("Allow common-edge flip")) p->value.b = 0;    // version 1 and older
    return true;
}

bool MeshOutput::Save(Tellurix::BinaryWriter& out) {
    // The first failed write ends the chain. The version goes out as one byte, matching the
    // uint8_t that Load reads.
    return Corvex::WriteRecordTag(*this, out) && out.Write(kRecordVersion) && SaveBase(out);
}
