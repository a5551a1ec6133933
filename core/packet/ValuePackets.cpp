// Scalar, coordinate, text, terrain combination and mesh packets.
#include <cstring>
#include <istream>
#include <ostream>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/packet/CoordPacket.h"
#include "core/packet/MeshPacket.h"
#include "core/packet/PacketCreation.h"
#include "core/packet/ScalarPacket.h"
#include "core/packet/TerrainComboPacket.h"
#include "core/packet/TextPacket.h"

namespace {
// Gives a block back to the packet core's heap, from which the texts and mesh arrays below are
// allocated. Null is accepted, so callers pass their fields unchecked. Without a packet core the
// call does nothing rather than throw, which matters because destructors end up here.
void CoreFreeBlock(void* block) {
    if (!block) return;
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->packets) ga->packets->Free(block);
}
} // namespace

// ---- scalar ---------------------------------------------------------------------------------

ScalarPacketRef ScalarPacket::Create() {
    return PacketCast<ScalarPacket>(Tellurix::CreatePacketOfType(PACKET_SCALAR));
}

PacketRef ScalarPacket::Clone() const {
    ScalarPacketRef c = Create();
    c->value = value;
    return c;
}

// ---- coordinate -----------------------------------------------------------------------------

CoordPacketRef CoordPacket::Create() { return CastToCoordPacket(Tellurix::CreatePacketOfType(PACKET_COORDINATE)); }

PacketRef CoordPacket::Clone() const {
    CoordPacketRef c = Create();
    // AssignArea carries only tag, display hint and area; the coordinate's own fields have to be
    // copied one by one below, and so would a new field.
    c->AssignArea(*this);
    c->x = x;
    c->y = y;
    std::memcpy(c->reserved, reserved, sizeof reserved);
    return c;
}

// ---- text -----------------------------------------------------------------------------------

TextPacketRef TextPacket::Create() { return CastToTextPacket(Tellurix::CreatePacketOfType(PACKET_TEXT)); }

TextPacket::~TextPacket() {
    CoreFreeBlock(text);
    text = nullptr;
}

PacketRef TextPacket::Clone() const {
    TextPacketRef c = Create();
    c->AssignFrom(*this);
    return c;
}

void TextPacket::AssignFrom(const TextPacket& src) {
    // Assigning a text to itself must not reach the next lines, which would drop its own page file
    // and paging lock.
    if (&src == this) return;
    DiscardPageFile();
    SetPagingLock(nullptr);
    CopyTagFrom(src);
    SetText(src.text);
}

void TextPacket::SetText(const char* s) {
    char* copy = nullptr;
    if (s) {
        size_t n = std::strlen(s) + 1;
        // The copy is made before the old text is released: s may point into the current text, and
        // an allocation that throws leaves that text in place. For "abc" n is 4, terminator
        // included.
        copy = static_cast<char*>(Tellurix::RequirePacketCore()->Allocate(n, false));
        std::memcpy(copy, s, n);
    }
    char* old = text;
    text = copy;
    CoreFreeBlock(old);
}

bool TextPacket::Load(std::istream& is) {
    Tellurix::BinaryReader in(is);
    uint8_t version = 0;
    if (!in.Read(version) || version != 1) return false;
    uint64_t n = 0;
    if (!in.Read(n)) return false;
    // The stored length is checked against the input before n + 1 bytes are allocated.
    if (!in.Fits(n, 1) || n == UINT64_MAX) return false;
    // A stored length of 0 leaves block null, so an empty text comes back as no text and GetText
    // answers null.
    char* block = nullptr;
    if (n > 0) {
        block = static_cast<char*>(Tellurix::RequirePacketCore()->Allocate(n + 1, false));
        // The record holds no terminator; the extra zeroed byte supplies it. A length of 5
        // allocates 6 bytes, and the last one stays 0.
        std::memset(block, 0, n + 1);
        if (!in.ReadBytes(block, n)) {
            CoreFreeBlock(block);
            return false;
        }
    }
    // The old text is replaced only here, after the whole record was read, so each earlier return
    // leaves it untouched.
    char* old = text;
    text = block;
    CoreFreeBlock(old);
    return true;
}

bool TextPacket::Save(std::ostream& os) const {
    Tellurix::BinaryWriter out(os);
    // Null and "" are both written as length 0.
    uint64_t n = text ? std::strlen(text) : 0;
    return out.Write(uint8_t(1)) && out.Write(n) && out.WriteBytes(text, n);
}

// ---- terrain combination --------------------------------------------------------------------

TerrainComboRef TerrainComboPacket::Create() {
    return CastToTerrainComboPacket(Tellurix::CreatePacketOfType(PACKET_TERRAIN_COMBO));
}

TerrainComboPacket::~TerrainComboPacket() {
    bitmap.Reset();
    heightfield.Reset();
}

PacketRef TerrainComboPacket::Clone() const {
    TerrainComboRef c = Create();
    c->AssignArea(*this);
    // Only the handles are copied, so a change to a part's content through the clone shows in the
    // original as well.
    c->heightfield = heightfield;
    c->bitmap = bitmap;
    return c;
}

void TerrainComboPacket::Clear() {
    // This empties the part itself, not just this packet's hold on it: clones sharing the part see
    // it emptied too.
    if (heightfield) heightfield->Clear();
    if (bitmap) bitmap->Clear();
    heightfield.Reset();
    bitmap.Reset();
}

uint64_t TerrainComboPacket::GetDataSize() const {
    return (heightfield ? heightfield->GetDataSize() : 0) + (bitmap ? bitmap->GetDataSize() : 0);
}

bool TerrainComboPacket::SetHeightfield(const PacketRef& part) {
    HFieldRef h = CastToHField(part);
    // The cast yields null for a packet of another type. A null part passes this test and empties
    // the slot below.
    if (part && !h) return false;
    if (h) {
        h->SetTag("TCP HF");
        h->SetPageable(false);
    }
    // The slot changes last. SetPageable may have to page the part in, which can throw; the
    // previous heightfield then stays in place.
    heightfield = std::move(h);
    return true;
}

bool TerrainComboPacket::SetBitmap(const PacketRef& part) {
    BMPacketRef b = CastToBMPacket(part);
    if (part && !b) return false;
    if (b) {
        b->SetTag("TCP BMP");
        b->SetPageable(false);
    }
    bitmap = std::move(b);
    return true;
}

bool TerrainComboPacket::Load(std::istream& is) {
    Tellurix::BinaryReader in(is);
    if (!in.ExpectTag("PCTD")) return false;
    uint8_t version = 0, parts = 0;
    if (!in.Read(version) || version == 0) return false;
    // Bit 1 announces a heightfield and bit 2 a bitmap, so 3 means both, heightfield first.
    if (!in.Read(parts) || parts > 3) return false;
    if (parts & 1) {
        // A part made here is kept only when its record was read whole.
        HFieldRef h = heightfield ? heightfield : HField::Create();
        // The part continues on the same stream right after the flags byte, which requires that
        // BinaryReader does not read ahead.
        if (!h->Load(is)) return false;
        heightfield = std::move(h);
    }
    if (parts & 2) {
        BMPacketRef b = bitmap ? bitmap : BMPacket::Create();
        if (!b->Load(is)) return false;
        bitmap = std::move(b);
    }
    return true;
}

bool TerrainComboPacket::Save(std::ostream& os) const {
    Tellurix::BinaryWriter out(os);
    // These bits and the order of the records below must match what Load expects.
    uint8_t parts = (heightfield ? 1 : 0) | (bitmap ? 2 : 0);
    if (!(out.WriteTag("PCTD") && out.Write(uint8_t(1)) && out.Write(parts))) return false;
    if (heightfield && !heightfield->Save(os)) return false;
    if (bitmap && !bitmap->Save(os)) return false;
    return os.good();
}

// ---- meshes ---------------------------------------------------------------------------------

template <class V>
void TriangleMesh<V>::FreeArrays() {
    CoreFreeBlock(vertices);
    CoreFreeBlock(faces);
    // Resetting pointers and counts makes a second call harmless, as when a cleared mesh is
    // destroyed.
    vertices = nullptr;
    faces = nullptr;
    vertexCount = 0;
    faceCount = 0;
}

namespace {
// Copies bytes, so T must be trivially copyable. A null source or a count of 0 gives null without
// allocating.
template <class T>
T* CopyArray(const T* src, uint64_t count) {
    if (!src || count == 0) return nullptr;
    // Without this test the byte count could wrap around and a block far too small would be
    // filled.
    if (count > UINT64_MAX / sizeof(T)) throw Tellurix::OutOfMemoryException(UINT64_MAX, 0);
    T* dst = static_cast<T*>(Tellurix::RequirePacketCore()->Allocate(count * sizeof(T), false));
    std::memcpy(static_cast<void*>(dst), src, count * sizeof(T));
    return dst;
}
} // namespace

template <class V>
void TriangleMesh<V>::CopyFrom(const TriangleMesh& src) {
    if (&src == this) return;
    // Clear is virtual: on a TerrainMesh it frees the UVs as well, so these must be copied after
    // this function has run.
    Clear();
    V* v = CopyArray(src.vertices, src.vertexCount);
    MeshFace* f = nullptr;
    try {
        f = CopyArray(src.faces, src.faceCount);
    } catch (...) {
        // Nothing owns v yet, so it is freed here when the face copy throws; the mesh then stays
        // without arrays.
        CoreFreeBlock(v);
        throw;
    }
    vertices = v;
    faces = f;
    vertexCount = src.vertexCount;
    faceCount = src.faceCount;
    bounds = src.bounds;
}

// The member bodies are visible only in this file, so a mesh of another vertex type needs its own
// instantiation here.
template class TriangleMesh<Vector3>;

void TerrainMesh::FreeUV() {
    CoreFreeBlock(uv);
    uv = nullptr;
}

void TerrainMesh::Clear() {
    // Units and quads survive a Clear; Triangulate relies on this, as it clears the mesh first and
    // reads both afterwards.
    TriangleMesh<Vector3>::Clear();
    FreeUV();
}

void TerrainMesh::CopyFrom(const TerrainMesh& src) {
    if (&src == this) return;
    Clear();
    TriangleMesh<Vector3>::CopyFrom(src);
    units = src.units;
    quads = src.quads;
    hasUV = src.hasUV;
    // The UVs have no count of their own: there is one per vertex, and a source without them
    // passes 0 and yields null.
    uv = CopyArray(src.uv, src.uv ? src.vertexCount : 0);
    builderFlag = false;
    builderValue = 0;
}

MeshPacketRef MeshPacket::Create() { return CastToMeshPacket(Tellurix::CreatePacketOfType(PACKET_MESH)); }

PacketRef MeshPacket::Clone() const {
    MeshPacketRef c = Create();
    // The clone gets arrays of its own, unlike a terrain combination's clone, which shares its
    // parts.
    c->mesh.CopyFrom(mesh);
    return c;
}
