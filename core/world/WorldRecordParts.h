#pragma once
// The parts of the world record "SPRWorld" that its files share: the reader and the writer of
// one record, and the checked reads every section uses. The record's sections are read and
// written side by side: the header in WorldHeaderRecord.cpp, the links in WorldLinkRecord.cpp,
// the routes and groups in WorldCanvasRecord.cpp, the rest in WorldRecord.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix::WorldRecordIO {

constexpr uint8_t kWorldVersion = 30;

inline int ApplicationVersionCode() {
    GlobalAccess* ga = GetGlobalAccess();
    return ga && ga->app ? ga->app->GetVersionCode() : 0;
}

// A record that ends early or holds values no writer produces. `withReader`: the reader's own
// error is added (a text that already holds it says false).
[[noreturn]] inline void Damaged(BinaryReader& in, const std::string& what, bool withReader = true) {
    std::string text = "World record damaged: " + what;
    if (withReader && !in.Error().empty()) text += " (" + in.Error() + ")";
    throw ComponentIOException(text);
}

template <class T>
T Get(BinaryReader& in, const char* what) {
    T v{};
    if (!in.Read(v)) Damaged(in, what);
    return v;
}

inline void SkipBytes(BinaryReader& in, uint64_t n, const char* what) {
    if (!in.Skip(n)) Damaged(in, what);
}

inline std::string ReadText(BinaryReader& in, uint64_t length, const char* what) {
    if (!in.Fits(length, 1)) Damaged(in, std::string(what) + ": length larger than the record");
    std::string s(static_cast<size_t>(length), '\0');
    if (!in.ReadBytes(s.data(), length)) Damaged(in, what);
    return s;
}
inline std::string ReadText16(BinaryReader& in, const char* what) {
    return ReadText(in, Get<uint16_t>(in, what), what);
}
inline std::string ReadText32(BinaryReader& in, const char* what) {
    return ReadText(in, Get<uint32_t>(in, what), what);
}

// The port that a record names by index and kind, or null when the device has no such port.
Port* RecordPort(Device* d, int index, int kind);

// Reads one record into a world. Each version's branch is marked with the versions it reads.
class WorldReader {
public:
    WorldReader(DeviceWorld& world, BinaryReader& in, std::vector<Device*>* imported)
        : world(world), in(in), imported(imported) {}

    // False for a record that is not a world or has a version this reader refuses (nothing
    // read past the header bytes); exceptions for everything else.
    bool Run();
    std::string detail;   // what went wrong beyond the exception's own text

private:
    void ReadHeader();
    void ReadSquareAndUnits();
    void ReadCommonPart();
    void ReadDevices(uint32_t count);
    void ReadLinks();
    void ReadRoutes();
    void ReadGroups();
    void ReadExtents();
    // A link as the record names it.
    struct LinkRecord {
        uint32_t source;
        int output, sourceKind;
        uint32_t target;
        int index, kind;
    };
    // The ports that a link joins: null when the link cannot be made; `dropped` for a link
    // that is left out without a word.
    struct LinkEnds {
        Port* output = nullptr;
        Port* input = nullptr;
        bool dropped = false;
    };
    LinkEnds Resolve(const LinkRecord& link) const;
    bool Link(const LinkEnds& ends);
    void MakeLinks(const std::vector<LinkRecord>& links);
    int MakeLinksOneByOne(const std::vector<LinkRecord>& links);
    std::vector<int> LinkComponents(const std::vector<LinkRecord>& links) const;
    void LinkFailed();
    void AddHeaderExtent(float x0, float y0, float width, float height, int32_t resolution, int32_t cellsX = 0,
                         int32_t cellsY = 0);

    DeviceWorld& world;
    BinaryReader& in;
    std::vector<Device*>* imported;
    int version = 0;
    size_t deviceOffset = 0;
    int32_t listResolution = 0;            // resolution of the extent lists of versions 19 to 23
    std::optional<TiledBuildData> headerTiled;   // the header's 84-byte block (versions 18 to 23)
};

// Writes one record of a world. Everything the record cannot hold is found (Collect) before
// the first byte is written.
class WorldWriter {
public:
    WorldWriter(const DeviceWorld& world, BinaryWriter& out);

    // The links and the routes in use as the record names them; false with the reason when
    // one cannot be named within the record's field sizes.
    bool CollectLinks(std::string& why);
    bool CollectRoutes(std::string& why);

    void WriteHeader();
    void WriteLinks();
    void WriteRoutesAndGroups();

private:
    // Where a port sits: its device's place in the list, its index and kind on the device.
    struct PortPlace {
        int device = 0, index = 0, kind = 0;
    };
    bool Locate(const Port* p, PortPlace& place) const;

    struct LinkEntry {
        int source, output;
        PortPlace target;
    };
    struct RouteEntry {
        PortPlace a, b;
        const std::vector<int32_t>* points;
    };

    const DeviceWorld& world;
    BinaryWriter& out;
    std::unordered_map<const Device*, int> position;
    std::vector<LinkEntry> links;
    std::vector<RouteEntry> routes;
};

} // namespace Tellurix::WorldRecordIO
