// The world record "SPRWorld": DeviceWorld::Save (version 30) and DeviceWorld::Load with the
// branches of every older version it accepts (6 to 9, 11 to 30).
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/DeviceWorld.h"
#include "core/world/ExtentRecords.h"

using namespace Tellurix;

namespace {

// A 4-byte record tag as a message shows it: bytes that are no printable ASCII as "\xNN".
std::string Printable(const char* tag) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(tag[i]);
        if (c >= 0x20 && c < 0x7F) text += static_cast<char>(c);
        else text += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    }
    return text;
}

constexpr uint8_t kWorldVersion = 30;
constexpr uint64_t kOldWorldId = 0xABCDEFABCDEF0001ull;
constexpr const char* kNewerProgramText =
    "Sorry, but this world file was created with a newer version of Tellurix and cannot be loaded.";
constexpr const char* kUnknownDeviceText = "Could not identify a device specified in this world!";
constexpr const char* kLinkErrorText = "Error reconstructing Device Linkages; Will attempt to continue";
// Macros hold whole worlds inside their records; a hostile file could nest them without end.
constexpr int kMaxNesting = 64;
thread_local int gLoadDepth = 0;

int ApplicationVersionCode() {
    GlobalAccess* ga = GetGlobalAccess();
    return ga && ga->app ? ga->app->GetVersionCode() : 0;
}

// A record that ends early or holds values no writer produces.
[[noreturn]] void Damaged(BinaryReader& in, const std::string& what) {
    std::string text = "World record damaged: " + what;
    if (!in.Error().empty()) text += " (" + in.Error() + ")";
    throw ComponentIOException(text);
}

template <class T>
T Get(BinaryReader& in, const char* what) {
    T v{};
    if (!in.Read(v)) Damaged(in, what);
    return v;
}

void SkipBytes(BinaryReader& in, uint64_t n, const char* what) {
    if (!in.Skip(n)) Damaged(in, what);
}

std::string ReadText(BinaryReader& in, uint64_t length, const char* what) {
    if (!in.Fits(length, 1)) Damaged(in, std::string(what) + ": length larger than the record");
    std::string s(static_cast<size_t>(length), '\0');
    if (!in.ReadBytes(s.data(), length)) Damaged(in, what);
    return s;
}
std::string ReadText16(BinaryReader& in, const char* what) { return ReadText(in, Get<uint16_t>(in, what), what); }
std::string ReadText32(BinaryReader& in, const char* what) { return ReadText(in, Get<uint32_t>(in, what), what); }

// The port that a record names by index and kind, or null when the device has no such port.
Port* RecordPort(Device* d, int index, int kind) {
    if (!d || index < 0) return nullptr;
    switch (kind) {
    case PK_INPUT: return index < d->InputCount() ? d->GetPort(index, kind) : nullptr;
    case PK_OUTPUT: return index < d->OutputCount() ? d->GetPort(index, kind) : nullptr;
    case PK_PARAMETER:
        return index < d->ParameterCount() && index < static_cast<int>(d->parameterPorts.size())
                   ? d->GetPort(index, kind)
                   : nullptr;
    case PK_MASK:
    case PK_COORDINATE: return d->GetPort(0, kind);
    default: return nullptr;
    }
}

bool TagIs(const Device* d, const char* tag) { return std::strncmp(d->GetTag(), tag, 4) == 0; }

struct LoadingScope {
    explicit LoadingScope(bool& flag) : flag(flag) {
        flag = true;
        ++gLoadDepth;
    }
    ~LoadingScope() {
        flag = false;
        --gLoadDepth;
    }
    bool& flag;
};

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
    void AddHeaderExtent(float x0, float y0, float width, float height, int32_t resolution);

    DeviceWorld& world;
    BinaryReader& in;
    std::vector<Device*>* imported;
    int version = 0;
    size_t deviceOffset = 0;
    int32_t listResolution = 0;            // resolution of the extent lists of versions 19 to 23
    std::optional<TiledBuildData> headerTiled;   // the header's 84-byte block (versions 18 to 23)
};

bool WorldReader::Run() {
    char magic[8];
    if (!in.ReadBytes(magic, 8) || std::memcmp(magic, "SPRWorld", 8) != 0) {
        world.recordError = "Not a world record (the \"SPRWorld\" tag is missing).";
        return false;
    }
    uint8_t storedVersion = 0;
    uint32_t versionCode = 0;
    if (!in.Read(storedVersion) || !in.Read(versionCode)) {
        world.recordError = "The world record ends inside its header.";
        return false;
    }
    if (storedVersion >= 29 && versionCode > static_cast<uint32_t>(std::max(0, ApplicationVersionCode())))
        throw ComponentInputVersionException(kNewerProgramText, static_cast<int32_t>(versionCode));
    uint32_t count = 0;
    if (!in.Read(count)) {
        world.recordError = "The world record ends inside its header.";
        return false;
    }
    if (storedVersion < 6 || storedVersion == 10) {
        world.recordError = "World record version " + std::to_string(storedVersion) + " cannot be read.";
        return false;
    }
    version = std::min<int>(storedVersion, kWorldVersion);

    ReadHeader();
    if (version < 13) world.settings.elevationRange /= 256.0f;

    deviceOffset = world.devices.size();
    ReadDevices(count);
    ReadLinks();
    if (version >= 24) ReadRoutes();
    if (version >= 11) ReadGroups();
    if (version >= 19) ReadExtents();

    if (!world.settings.allowNonSquare && !world.extents.empty()) {
        RenderExtent& e = world.extents.front();
        float side = std::max(e.x1 - e.x0, e.y1 - e.y0);
        e.x1 = e.x0 + side;
        e.y1 = e.y0 + side;
    }
    if (version >= 21) world.activeExtent = Get<int32_t>(in, "active extent");
    if (version >= 28)
        for (float& c : world.lightDirection) c = Get<float>(in, "light direction");
    if (version >= 30) world.saveMemory = Get<uint8_t>(in, "save-memory flag");

    for (Device* d : world.devices) d->OnAddedToWorld(true);
    return true;
}

void WorldReader::AddHeaderExtent(float x0, float y0, float width, float height, int32_t resolution) {
    // Versions 6 to 19: the main extent. Up to version 18 no extent list follows, so a world
    // loaded afresh opens on it in place of the default one; an import, and version 19 (whose
    // list replaces them all), add it after the extents the world already has.
    if (!imported && version <= 18) {
        world.extents.clear();
        world.activeExtent = 0;
    }
    world.AddExtent(RenderExtent("Main Extents", x0, y0, x0 + width, y0 + height, resolution));
}

void WorldReader::ReadHeader() {
    WorldSettings& s = world.settings;
    const char* what = "header";
    if (version <= 9) {
        // Versions 6 to 9: sizes in 1/256 units; 6 and 7 have a 36-byte block, 8 and 9 32 bytes.
        SkipBytes(in, 8, what);
        int32_t w256 = Get<int32_t>(in, what);
        int32_t h256 = Get<int32_t>(in, what);
        SkipBytes(in, 4, what);
        s.elevationRange = Get<float>(in, what);
        if (version <= 7) SkipBytes(in, 4, what);
        float x0 = Get<float>(in, what);
        float y0 = Get<float>(in, what);
        if (version == 9) SkipBytes(in, 1, what);
        s.allowNonSquare = 0;
        s.integerRatiosOnly = 1;
        s.unitSystem = 0;
        s.realElevationUnits = 0;
        AddHeaderExtent(x0, y0, float(w256) / 256.0f, float(h256) / 256.0f, 512);
    } else if (version <= 13) {
        // Versions 11 (36-byte block) and 12, 13 (40 bytes: unitSystem added); one byte after.
        SkipBytes(in, 8, what);
        float width = Get<float>(in, what);
        float height = Get<float>(in, what);
        SkipBytes(in, 4, what);
        s.elevationRange = Get<float>(in, what);
        float x0 = Get<float>(in, what);
        float y0 = Get<float>(in, what);
        s.allowNonSquare = Get<uint8_t>(in, what);
        s.integerRatiosOnly = Get<uint8_t>(in, what);
        SkipBytes(in, 2, what);
        s.unitSystem = version >= 12 ? Get<int32_t>(in, what) : 0;
        s.realElevationUnits = 0;
        SkipBytes(in, 1, what);
        AddHeaderExtent(x0, y0, width, height, 512);
    } else if (version <= 19) {
        // Versions 14 to 19: the 60-byte block; 14 has one byte after it, 15 on the common part.
        int32_t w = Get<int32_t>(in, what);
        int32_t h = Get<int32_t>(in, what);
        float width = Get<float>(in, what);
        float height = Get<float>(in, what);
        SkipBytes(in, 4, what);
        s.elevationRange = Get<float>(in, what);
        float x0 = Get<float>(in, what);
        float y0 = Get<float>(in, what);
        s.allowNonSquare = Get<uint8_t>(in, what);
        s.integerRatiosOnly = Get<uint8_t>(in, what);
        SkipBytes(in, 2, what);
        s.unitSystem = Get<int32_t>(in, what);
        s.realElevationUnits = Get<uint8_t>(in, what);
        SkipBytes(in, 19, what);
        int32_t resolution = std::max(w, h);
        AddHeaderExtent(x0, y0, width, height, resolution);
        // Version 19's extent list has no resolution of its own: the header's is the best
        // there is (a list resolution of 0 would give every extent the minimum area).
        listResolution = resolution > 0 ? resolution : 512;
        if (version == 14) SkipBytes(in, 1, what);
    } else if (version <= 25) {
        // Versions 20 to 23: 20-byte block ending in the list resolution; 24, 25: its first
        // 16 bytes, and elevationBase becomes 0.
        s.elevationRange = Get<float>(in, what);
        s.allowNonSquare = Get<uint8_t>(in, what);
        s.integerRatiosOnly = Get<uint8_t>(in, what);
        SkipBytes(in, 2, what);
        s.unitSystem = Get<int32_t>(in, what);
        s.realElevationUnits = Get<uint8_t>(in, what);
        SkipBytes(in, 3, what);
        if (version <= 23)
            listResolution = Get<int32_t>(in, what);
        else
            s.elevationBase = 0.0f;
    } else {
        // Versions 26 to 30: the settings block.
        s.elevationRange = Get<float>(in, what);
        s.elevationBase = Get<float>(in, what);
        s.allowNonSquare = Get<uint8_t>(in, what);
        s.integerRatiosOnly = Get<uint8_t>(in, what);
        SkipBytes(in, 2, what);
        s.unitSystem = Get<int32_t>(in, what);
        s.realElevationUnits = Get<uint8_t>(in, what);
        SkipBytes(in, 3, what);
    }
    if (version >= 15) ReadCommonPart();
    // Versions before 23 carry no id; an import keeps the world's own in every version.
    if (version < 23 && !imported) world.worldId = kOldWorldId;
    if (world.pathFolder.empty()) world.useWorldFileFolder = true;
}

void WorldReader::ReadCommonPart() {
    const char* what = "header";
    if (version == 16 || version == 17) headerTiled = ReadOldTiledBlock(in, OldTiledBlock::Bytes76);
    if (version >= 18 && version <= 23) headerTiled = ReadOldTiledBlock(in, OldTiledBlock::Bytes84);
    if (version >= 16) {
        world.waterLevel = Get<float>(in, what);
        world.showWater = Get<uint8_t>(in, what) != 0;
    }
    SkipBytes(in, 1, what);
    world.useWorldFileFolder = Get<uint8_t>(in, what) != 0;
    std::string folder = ReadText16(in, "path folder");
    std::replace(folder.begin(), folder.end(), '\\', '/');   // stored by the old platform
    world.pathFolder = folder;
    if (version >= 17) {
        world.showInfoOnOpen = Get<uint8_t>(in, what) != 0;
        world.author = ReadText16(in, "author");
        world.description = ReadText16(in, "description");
    }
    if (version >= 23) {
        world.autoSaveSession = Get<uint8_t>(in, what) != 0;
        SkipBytes(in, 4, what);   // formatWord: always 1, never taken from a file
        uint64_t id = Get<uint64_t>(in, what);
        if (!imported) world.worldId = id;
    }
}

void WorldReader::ReadDevices(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        std::string why;
        Device* d = world.ReadDevice(in, &why);
        if (!d) {
            detail = "device record " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " + why;
            throw ComponentIOException(kUnknownDeviceText);
        }
        d->SetWorld(&world);
        d->AssignNewId();
        world.devices.push_back(d);
        if (imported) imported->push_back(d);
    }
}

void WorldReader::ReadLinks() {
    const char* what = "links";
    std::vector<LinkRecord> links;
    try {
        while (Get<uint8_t>(in, what) == 1) {
            if (version < 7) {
                // Version 6: always from an output to an input.
                uint16_t source = Get<uint16_t>(in, what);
                uint8_t output = Get<uint8_t>(in, what);
                uint16_t target = Get<uint16_t>(in, what);
                uint8_t input = Get<uint8_t>(in, what);
                links.push_back({source, output, PK_OUTPUT, target, input, PK_INPUT});
            } else {
                uint16_t source = Get<uint16_t>(in, what);
                uint8_t output = Get<uint8_t>(in, what);
                uint8_t sourceKind = Get<uint8_t>(in, what);
                uint16_t target = Get<uint16_t>(in, what);
                uint8_t index = Get<uint8_t>(in, what);
                uint8_t kind = Get<uint8_t>(in, what);
                links.push_back({source, output, sourceKind, target, index, kind});
            }
        }
    } catch (...) {
        // A list that ends early still gives the world the links read before the damage.
        MakeLinks(links);
        throw;
    }
    MakeLinks(links);
}

void WorldReader::LinkFailed() {
    if (!world.reportsLinkFailures) return;
    if (UIServices* ui = GetUIServices()) ui->ShowMessageBox(kLinkErrorText, "Error", TX_MB_OK);
}

WorldReader::LinkEnds WorldReader::Resolve(const LinkRecord& link) const {
    LinkEnds ends;
    size_t s = deviceOffset + link.source, t = deviceOffset + link.target;
    if (s >= world.devices.size() || t >= world.devices.size()) return ends;
    Device* from = world.devices[s];
    Device* to = world.devices[t];
    int index = link.index, kind = link.kind;
    if (version >= 7 && kind == PK_INPUT) {
        // Devices whose former inputs became their mask port, or went away.
        if (TagIs(to, "MTRN") && index == 1) {
            kind = PK_MASK;
            index = 0;
        } else if (TagIs(to, "TRCE") && index == 2) {
            ends.dropped = true;
            return ends;
        }
    }
    if (link.sourceKind != PK_OUTPUT || kind == PK_OUTPUT) return ends;
    ends.output = RecordPort(from, link.output, PK_OUTPUT);
    ends.input = RecordPort(to, index, kind);
    return ends;
}

// Makes one link; false when it cannot be made. A port that is linked already would be left
// listed by its old partner.
bool WorldReader::Link(const LinkEnds& ends) {
    return ends.output && ends.input && !ends.input->GetConnectedPort() && ends.output->Connect(ends.input);
}

// The record's links in their order; a link that cannot be made, or that closes a cycle, is
// not made and is reported once. Every link is made first and the world is checked once: when
// it holds no cycle, none of them closed one. Only a world with a cycle makes them again one
// by one, so that the same links are refused as when each is checked as it is made.
void WorldReader::MakeLinks(const std::vector<LinkRecord>& links) {
    std::vector<LinkEnds> made;
    int failed = 0;
    for (const LinkRecord& link : links) {
        const LinkEnds ends = Resolve(link);
        if (ends.dropped) continue;
        if (Link(ends)) made.push_back(ends);
        else ++failed;
    }
    if (!made.empty() && world.HasFeedback()) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) it->output->Disconnect(it->input);
        failed = MakeLinksOneByOne(links);
    }
    for (int i = 0; i < failed; ++i) LinkFailed();
}

// Makes the links in order, each refused when it closes a cycle; answers how many failed.
int WorldReader::MakeLinksOneByOne(const std::vector<LinkRecord>& links) {
    // A world that has a cycle already refuses every link, as a whole-world check would.
    const bool cyclic = world.HasFeedback();
    // A link can close a cycle only inside one strongly connected part of the graph of the
    // world's links and all of the record's: only those are searched.
    const std::vector<int> part = cyclic ? std::vector<int>() : LinkComponents(links);
    int failed = 0;
    for (const LinkRecord& link : links) {
        const LinkEnds ends = Resolve(link);
        if (ends.dropped) continue;
        if (!Link(ends)) {
            ++failed;
            continue;
        }
        const bool samePart = cyclic || part[deviceOffset + link.source] == part[deviceOffset + link.target];
        if (samePart && (cyclic || world.ClosesCycle(ends.output, ends.input))) {
            ends.output->Disconnect(ends.input);
            ++failed;
        }
    }
    return failed;
}

// The strongly connected part of every device of the world (Tarjan's algorithm, without
// recursion), in the graph of the world's links and of every link the record names.
std::vector<int> WorldReader::LinkComponents(const std::vector<LinkRecord>& links) const {
    const size_t n = world.devices.size();
    std::unordered_map<const Device*, int> at;
    at.reserve(n);
    for (size_t i = 0; i < n; ++i) at.emplace(world.devices[i], static_cast<int>(i));
    std::vector<std::vector<int>> next(n);
    for (size_t i = 0; i < n; ++i)
        for (const OutputPort* out : world.devices[i]->outputs) {
            if (!out) continue;
            for (const Port* q : out->fanOut) {
                auto t = at.find(q ? q->owner : nullptr);
                if (t != at.end()) next[i].push_back(t->second);
            }
        }
    for (const LinkRecord& link : links) {
        const LinkEnds ends = Resolve(link);
        if (ends.output && ends.input) next[deviceOffset + link.source].push_back(static_cast<int>(deviceOffset + link.target));
    }
    std::vector<int> order(n, -1), low(n, 0), part(n, -1), stack;
    std::vector<bool> onStack(n, false);
    std::vector<std::pair<int, size_t>> calls;   // device, next successor to look at
    int counter = 0, parts = 0;
    auto enter = [&](int v) {
        order[size_t(v)] = low[size_t(v)] = counter++;
        stack.push_back(v);
        onStack[size_t(v)] = true;
        calls.emplace_back(v, 0);
    };
    for (size_t root = 0; root < n; ++root) {
        if (order[root] >= 0) continue;
        enter(static_cast<int>(root));
        while (!calls.empty()) {
            const int v = calls.back().first;
            const size_t k = calls.back().second++;
            if (k < next[size_t(v)].size()) {
                const int w = next[size_t(v)][k];
                if (order[size_t(w)] < 0) enter(w);
                else if (onStack[size_t(w)]) low[size_t(v)] = std::min(low[size_t(v)], order[size_t(w)]);
                continue;
            }
            if (low[size_t(v)] == order[size_t(v)]) {
                int w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[size_t(w)] = false;
                    part[size_t(w)] = parts;
                } while (w != v);
                ++parts;
            }
            calls.pop_back();
            if (!calls.empty()) low[size_t(calls.back().first)] = std::min(low[size_t(calls.back().first)], low[size_t(v)]);
        }
    }
    return part;
}

void WorldReader::ReadRoutes() {
    // Versions 24 and later: route points, then the routes that use them.
    uint32_t pointCount = Get<uint32_t>(in, "route points");
    if (!in.Fits(pointCount, 12)) Damaged(in, "route point count larger than the record");
    const size_t pointOffset = world.routePoints.size();
    for (uint32_t i = 0; i < pointCount; ++i) {
        RoutePoint p;
        p.x = Get<int32_t>(in, "route points");
        p.y = Get<int32_t>(in, "route points");
        p.inUse = Get<int32_t>(in, "route points");
        world.routePoints.push_back(p);
    }
    uint32_t routeCount = Get<uint32_t>(in, "routes");
    if (!in.Fits(routeCount, 10)) Damaged(in, "route count larger than the record");
    // Routes take the first free entries, as DeviceWorld::AllocateRoute gives them; nothing
    // frees one while they are read, so the search goes on from the last one taken.
    auto nextFree = world.routes.begin();
    auto allocate = [&]() -> WireRoute& {
        while (nextFree != world.routes.end() && nextFree->inUse) ++nextFree;
        if (nextFree == world.routes.end()) return world.routes.emplace_back();
        return *nextFree;
    };
    for (uint32_t r = 0; r < routeCount; ++r) {
        Port* ends[2] = {nullptr, nullptr};
        for (Port*& end : ends) {
            uint16_t device = Get<uint16_t>(in, "routes");
            uint8_t index = Get<uint8_t>(in, "routes");
            uint8_t kind = Get<uint8_t>(in, "routes");
            size_t d = deviceOffset + device;
            end = d < world.devices.size() ? RecordPort(world.devices[d], index, kind) : nullptr;
        }
        uint16_t count = Get<uint16_t>(in, "routes");
        if (!in.Fits(count, 4)) Damaged(in, "route longer than the record");
        std::vector<int32_t> points;
        points.reserve(count);
        for (uint16_t k = 0; k < count; ++k) {
            int64_t p = int64_t(Get<int32_t>(in, "routes")) + int64_t(pointOffset);
            // Indices outside the point list would be followed by every route edit.
            if (p >= 0 && p < int64_t(world.routePoints.size())) points.push_back(int32_t(p));
        }
        if (!ends[0] || !ends[1] || points.empty()) continue;
        WireRoute& route = allocate();
        route.portA = ends[0];
        route.portB = ends[1];
        route.points = std::move(points);
        route.inUse = 1;
    }
    world.PruneRoutePoints();
}

void WorldReader::ReadGroups() {
    // Versions 11 and later; description and floating from 15, opacity from 25.
    uint32_t count = Get<uint32_t>(in, "groups");
    if (!in.Fits(count, 24)) Damaged(in, "group count larger than the record");
    for (uint32_t i = 0; i < count; ++i) {
        DeviceGroup g;
        g.colour = Get<int32_t>(in, "groups");
        g.x0 = Get<float>(in, "groups");
        g.y0 = Get<float>(in, "groups");
        g.x1 = Get<float>(in, "groups");
        g.y1 = Get<float>(in, "groups");
        g.name = ReadText32(in, "group name");
        if (version >= 15) {
            g.description = ReadText32(in, "group description");
            g.floating = Get<uint8_t>(in, "groups") != 0;
        }
        if (version >= 25) g.opacity = Get<int32_t>(in, "groups");
        world.groups.push_back(std::move(g));
    }
}

void WorldReader::ReadExtents() {
    // Versions 19 and later. The list replaces the world's extents only once it was read
    // whole, so a damaged list never leaves the world without one.
    uint32_t count = Get<uint32_t>(in, "extents");
    const uint64_t smallest = version <= 21 ? 48 : version <= 23 ? 52 : version <= 25 ? 136 : 5;
    if (!in.Fits(count, smallest)) Damaged(in, "extent count larger than the record");
    std::vector<RenderExtent> list;
    for (uint32_t i = 0; i < count; ++i) {
        RenderExtent e;
        if (version >= 26) {
            e.Load(in);
        } else {
            const char* what = "extents";
            e.x0 = Get<float>(in, what);
            e.y0 = Get<float>(in, what);
            e.x1 = Get<float>(in, what);
            e.y1 = Get<float>(in, what);
            if (version >= 24) e.resolution = Get<int32_t>(in, what);   // 24, 25
            if (!in.ReadFixedString(e.name, sizeof e.name)) Damaged(in, what);
            if (version >= 22) e.flags = Get<int32_t>(in, what);       // 22 to 25
            if (version >= 24) {
                e.tiledData = ReadOldTiledBlock(in, OldTiledBlock::Bytes80);
            } else {
                // 19 to 23: the list's resolution and the header's tiled-build block.
                e.resolution = listResolution;
                if (headerTiled) e.tiledData = *headerTiled;
            }
        }
        list.push_back(std::move(e));
    }
    if (list.empty()) return;
    world.extents.clear();
    for (const RenderExtent& e : list) world.AddExtent(e);
}

} // namespace

Device* DeviceWorld::ReadDevice(BinaryReader& in, std::string* why) {
    auto fail = [&](const std::string& text) -> Device* {
        if (why) *why = in.Ok() || in.Error().empty() ? text : text + ": " + in.Error();
        return nullptr;
    };
    char tag[5] = {};
    if (!in.ReadBytes(tag, 4) || !in.StepBack(4)) return fail("the record ends before its tag");
    GlobalAccess* ga = GetGlobalAccess();
    if (!ga || !ga->devices) return fail("no device types are known");
    Device* device = ga->devices->CreateDevice(tag);
    if (!device) return fail("no device type \"" + Printable(tag) + "\" is installed (a plug-in library may be missing)");
    bool ok = false;
    try {
        ok = device->Load(in);
    } catch (...) {
        device->DeleteSelf();
        throw;
    }
    // A device record that ran past the end of the input is as bad as one that failed.
    if (!ok || !in.Ok()) {
        const std::string type = device->GetTypeName();
        device->DeleteSelf();
        return fail("the " + type + " record \"" + Printable(tag) + "\" is damaged");
    }
    return device;
}

bool DeviceWorld::Load(BinaryReader& in, std::vector<Device*>* imported) {
    LoadingScope scope(loading);
    recordError.clear();
    if (imported) imported->clear();
    if (gLoadDepth > kMaxNesting) {
        recordError = "Worlds are nested too deeply in this record.";
        return false;
    }
    WorldReader reader(*this, in, imported);
    try {
        return reader.Run();
    } catch (const ComponentInputVersionException& e) {
        recordError = e.Message();
        throw;
    } catch (const TXException& e) {
        recordError = e.what();
        if (!reader.detail.empty()) recordError += " (" + reader.detail + ")";
    } catch (const std::length_error& e) {
        recordError = std::string("World record damaged: ") + e.what();
    }
    return false;
}

bool DeviceWorld::ClearAndLoad(BinaryReader& in) {
    Clear();
    return Load(in, nullptr);
}

bool DeviceWorld::Save(BinaryWriter& out) const {
    recordError.clear();
    auto fail = [&](const std::string& why) {
        recordError = why;
        return false;
    };
    // Everything that the record cannot hold is found before the first byte is written.
    if (devices.size() > 0xFFFF) return fail("A world record holds at most 65535 devices.");
    if (pathFolder.size() > 0xFFFF || author.size() > 0xFFFF || description.size() > 0xFFFF)
        return fail("The path folder, author and description of a world hold at most 65535 bytes each.");

    std::unordered_map<const Device*, int> position;
    for (size_t i = 0; i < devices.size(); ++i) position.emplace(devices[i], static_cast<int>(i));
    auto locate = [&](const Port* p, int& device, int& index, int& kind) {
        if (!p || !p->GetOwner()) return false;
        auto it = position.find(p->GetOwner());
        if (it == position.end() || !p->GetOwner()->FindPort(p, &index, &kind)) return false;
        device = it->second;
        return true;
    };

    struct Link { int source, output, target, index, kind; };
    std::vector<Link> links;
    for (size_t i = 0; i < devices.size(); ++i) {
        const Device* d = devices[i];
        for (int j = 0; j < d->OutputCount(); ++j) {
            for (const Port* target : d->outputs[j]->FanOut()) {
                Link l{static_cast<int>(i), j, 0, 0, 0};
                if (!locate(target, l.target, l.index, l.kind)) continue;
                if (j > 0xFF || l.index > 0xFF)
                    return fail("A world record links ports with index 255 at most.");
                links.push_back(l);
            }
        }
    }
    struct RouteEnd { int device, index, kind; };
    struct Route { RouteEnd a, b; const std::vector<int32_t>* points; };
    std::vector<Route> savedRoutes;
    for (const WireRoute& r : routes) {
        if (!r.inUse) continue;
        Route s{{0, 0, 0}, {0, 0, 0}, &r.points};
        if (!locate(r.portA, s.a.device, s.a.index, s.a.kind) || !locate(r.portB, s.b.device, s.b.index, s.b.kind))
            continue;   // a route whose ports left the world cannot be named in the record
        if (s.a.index > 0xFF || s.b.index > 0xFF || r.points.size() > 0xFFFF)
            return fail("A wire route of this world cannot be stored in a world record.");
        savedRoutes.push_back(s);
    }

    out.WriteTag("SPRWorld");
    out.Write<uint8_t>(kWorldVersion);
    out.Write<uint32_t>(static_cast<uint32_t>(ApplicationVersionCode()));
    out.Write<uint32_t>(static_cast<uint32_t>(devices.size()));
    out.Write<float>(settings.elevationRange);
    out.Write<float>(settings.elevationBase);
    out.Write<uint8_t>(settings.allowNonSquare);
    out.Write<uint8_t>(settings.integerRatiosOnly);
    out.Write<uint16_t>(0);
    out.Write<int32_t>(settings.unitSystem);
    out.Write<uint8_t>(settings.realElevationUnits);
    out.WriteBytes("\0\0\0", 3);
    out.Write<float>(waterLevel);
    out.Write<uint8_t>(showWater ? 1 : 0);
    out.Write<uint8_t>(0);
    out.Write<uint8_t>(useWorldFileFolder ? 1 : 0);
    auto text16 = [&](const std::string& s) {
        out.Write<uint16_t>(static_cast<uint16_t>(s.size()));
        out.WriteBytes(s.data(), s.size());
    };
    text16(pathFolder);
    out.Write<uint8_t>(showInfoOnOpen ? 1 : 0);
    text16(author);
    text16(description);
    out.Write<uint8_t>(autoSaveSession ? 1 : 0);
    out.Write<int32_t>(1);   // formatWord
    out.Write<uint64_t>(worldId);

    for (size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i]->Save(out) || !out.Ok())
            return fail("The record of device " + std::to_string(i + 1) + " (" + devices[i]->GetName() +
                        ") could not be written.");
    }
    for (const Link& l : links) {
        out.Write<uint8_t>(1);
        out.Write<uint16_t>(static_cast<uint16_t>(l.source));
        out.Write<uint8_t>(static_cast<uint8_t>(l.output));
        out.Write<uint8_t>(PK_OUTPUT);
        out.Write<uint16_t>(static_cast<uint16_t>(l.target));
        out.Write<uint8_t>(static_cast<uint8_t>(l.index));
        out.Write<uint8_t>(static_cast<uint8_t>(l.kind));
    }
    out.Write<uint8_t>(0);

    out.Write<uint32_t>(static_cast<uint32_t>(routePoints.size()));
    for (const RoutePoint& p : routePoints) {
        out.Write<int32_t>(p.x);
        out.Write<int32_t>(p.y);
        out.Write<int32_t>(p.inUse);
    }
    out.Write<uint32_t>(static_cast<uint32_t>(savedRoutes.size()));
    for (const Route& r : savedRoutes) {
        for (const RouteEnd& e : {r.a, r.b}) {
            out.Write<uint16_t>(static_cast<uint16_t>(e.device));
            out.Write<uint8_t>(static_cast<uint8_t>(e.index));
            out.Write<uint8_t>(static_cast<uint8_t>(e.kind));
        }
        out.Write<uint16_t>(static_cast<uint16_t>(r.points->size()));
        for (int32_t p : *r.points) out.Write<int32_t>(p);
    }

    out.Write<uint32_t>(static_cast<uint32_t>(groups.size()));
    for (const DeviceGroup& g : groups) {
        out.Write<int32_t>(g.colour);
        out.Write<float>(g.x0);
        out.Write<float>(g.y0);
        out.Write<float>(g.x1);
        out.Write<float>(g.y1);
        out.Write<uint32_t>(static_cast<uint32_t>(g.name.size()));
        out.WriteBytes(g.name.data(), g.name.size());
        out.Write<uint32_t>(static_cast<uint32_t>(g.description.size()));
        out.WriteBytes(g.description.data(), g.description.size());
        out.Write<uint8_t>(g.floating ? 1 : 0);
        out.Write<int32_t>(g.opacity);
    }

    out.Write<uint32_t>(static_cast<uint32_t>(extents.size()));
    for (const RenderExtent& e : extents) e.Save(out);
    out.Write<int32_t>(activeExtent);
    for (float c : lightDirection) out.Write<float>(c);
    out.Write<uint8_t>(static_cast<uint8_t>(saveMemory & 0xFF));

    if (!out.Flush()) return fail("The world record could not be written completely.");
    return true;
}
