// The world record "SPRWorld": DeviceWorld::Save (version 30) and DeviceWorld::Load with the
// branches of every older version it accepts (6 to 9, 11 to 30): the record's frame, its
// devices and extents, and the fields that follow them.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/device/Device.h"
#include "core/platform/Paths.h"
#include "core/world/ExtentRecords.h"
#include "core/world/WorldRecordParts.h"

using namespace Tellurix;

namespace {

// A 4-byte record tag as a message shows it: bytes that are no printable ASCII as "\xNN".
std::string Printable(const char* tag) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // The cast to unsigned comes first because a plain char may be signed, and a negative
        // value would index kHex out of range below. A byte of 0x9C gives kHex[9] and kHex[12], so
        // it is shown as "\x9C".
        const auto c = static_cast<unsigned char>(tag[i]);
        if (c >= 0x20 && c < 0x7F) text += static_cast<char>(c);
        else text += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    }
    return text;
}

constexpr const char* kNewerProgramText =
    "Sorry, but this world file was created with a newer version of Tellurix and cannot be loaded.";
// Serves as a marker as well as a message: ReadDevices throws it and also searches a failed
// device's reason for it. Code that passes on an inner world's error has to keep this text whole
// for the outer world to recognise a missing type.
constexpr const char* kUnknownDeviceText = "Could not identify a device specified in this world!";
// Macros hold whole worlds inside their records; a hostile file could nest them without end.
constexpr int kMaxNesting = 64;
// The Load calls now active on this thread, one inside another. Being per thread, loads running
// side by side on other threads do not add to each other's depth.
thread_local int gLoadDepth = 0;

// Held by Load for its whole run: sets the world's loading flag and counts one nesting level. The
// destructor undoes both on every way out, early returns and exceptions included, so a failed load
// leaves neither behind.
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

} // namespace

namespace Tellurix::WorldRecordIO {

// The port that a record names by index and kind, or null when the device has no such port.
Port* RecordPort(Device* d, int index, int kind) {
    // Index and kind come straight from the record, so they are checked here before GetPort sees
    // them.
    if (!d || index < 0) return nullptr;
    switch (kind) {
    case PK_INPUT: return index < d->InputCount() ? d->GetPort(index, kind) : nullptr;
    case PK_OUTPUT: return index < d->OutputCount() ? d->GetPort(index, kind) : nullptr;
    case PK_PARAMETER:
        // The index must lie within both the parameter count and the list of parameter ports; a
        // parameter that has no port of its own gives null.
        return index < d->ParameterCount() && index < static_cast<int>(d->ParameterPorts().size())
                   ? d->GetPort(index, kind)
                   : nullptr;
    // A device has one port of each of these kinds, so the record's index is not used beyond the
    // test for a negative one.
    case PK_MASK:
    case PK_COORDINATE: return d->GetPort(0, kind);
    default: return nullptr;
    }
}

// Reads the sections in the order Save writes them, skipping those a version does not have. A
// refused header returns false with recordError set; damage further on leaves as an exception,
// which Load turns into its message.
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
    // The version code is compared only from record version 29 on, and before the device count is
    // read. The max keeps a negative program version from wrapping: -1 as uint32_t would be
    // 4294967295 and let every record pass. Without an application the code is 0, so any record
    // with a code above 0 is refused.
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
    // A stored version above 30 that passed the check above is read with the layout of 30; a 31
    // becomes 30 here, and all later branches test this capped value.
    version = std::min<int>(storedVersion, kWorldVersion);

    ReadHeader();
    // Records before version 13 hold the range 256 times as large: a stored 2560 becomes 10.
    if (version < 13) world.fields.settings.elevationRange /= 256.0f;

    // Load adds to the devices the world already has. With 5 present, the record's first device
    // lands at place 5, so the record's own device numbers count from this offset.
    deviceOffset = world.devices.size();
    ReadDevices(count);
    ReadLinks();
    if (version >= 24) ReadRoutes();
    if (version >= 11) ReadGroups();
    if (version >= 19) ReadExtents();

    // Grows the shorter side of the first extent, keeping its x0, y0 corner: corners 0, 0 and 10,
    // 6 give a side of 10 and become 0, 0 and 10, 10. It comes after ReadExtents because that may
    // replace the extents.
    if (!world.fields.settings.allowNonSquare && !world.fields.extents.empty()) {
        RenderExtent& e = world.fields.extents.front();
        float side = std::max(e.x1 - e.x0, e.y1 - e.y0);
        e.x1 = e.x0 + side;
        e.y1 = e.y0 + side;
    }
    if (version >= 21) world.fields.activeExtent = Get<int32_t>(in, "active extent");
    if (version >= 28)
        for (float& c : world.fields.lightDirection) c = Get<float>(in, "light direction");
    if (version >= 30) world.fields.saveMemory = Get<uint8_t>(in, "save-memory flag");

    // Comes last, so that devices are told only when links, extents and the remaining fields are
    // in place.
    for (Device* d : world.devices) d->OnAddedToWorld(true);
    return true;
}

// Appends the devices one at a time, so those read before a failing one are already in the world
// when the exception leaves.
void WorldReader::ReadDevices(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        std::string why;
        Device* d = world.ReadDevice(in, &why);
        if (!d) {
            const std::string which = "device record " + std::to_string(i + 1) + " of " + std::to_string(count);
            // Only a type that no library gives is a matter of plug-ins; a record of a known
            // type that fails is damaged.
            // A macro's inner world that met an unknown type counts as one.
            if (why.find(kUnknownDeviceText) != std::string::npos) world.missingDeviceType = true;
            // Damaged does not return, so the lines below are reached only for a missing type. The
            // flag may have been set by ReadDevice itself or by the search above. The reader's
            // error is left out because `why` may already hold it.
            if (!world.missingDeviceType) Damaged(in, which + ": " + why, false);
            // Kept apart from the exception's fixed text; Load adds it in parentheses to
            // recordError.
            detail = which + ": " + why;
            throw ComponentIOException(kUnknownDeviceText);
        }
        d->SetWorld(&world);
        // RestoreFrom holds a RecordedIdsScope throughout, so worlds loaded inside it are not
        // renumbered and can still be matched by id. Any other load gives each device a new id.
        if (!Device::RecordedIdsScope::Active()) d->AssignNewId();
        world.devices.push_back(d);
        if (imported) imported->push_back(d);
    }
}

void WorldReader::ReadExtents() {
    // Versions 19 and later. The list replaces the world's extents only once it was read
    // whole, so a damaged list never leaves the world without one.
    uint32_t count = Get<uint32_t>(in, "extents");
    // The fewest bytes one extent takes, by version, so that a huge count is refused before the
    // loop starts. For 24 and 25: 16 for the corners, 4 for the resolution, 32 for the name, 4 for
    // the flags and 80 for the tiled block make 136. A change to the fields read below must change
    // these sizes too.
    const uint64_t smallest = version <= 21 ? 48 : version <= 23 ? 52 : version <= 25 ? 136 : 5;
    if (!in.Fits(count, smallest)) Damaged(in, "extent count larger than the record");
    std::vector<RenderExtent> list;
    for (uint32_t i = 0; i < count; ++i) {
        RenderExtent e;
        if (version >= 26) {
            try {
                e.Load(in);
            } catch (const ComponentInputVersionException&) {
                // Passed on unchanged, so that a record from a newer program is not reported as a
                // damaged one by the handler below.
                throw;
            } catch (const ComponentIOException& failure) {
                Damaged(in, "extent " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " + failure.what(),
                        false);
            }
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
    // A count of zero leaves the extents the world already has.
    if (list.empty()) return;
    world.fields.extents.clear();
    for (const RenderExtent& e : list) world.AddExtent(e);
}

// Locate finds devices through this map of places, so the world's device list must not change
// while the writer is in use.
WorldWriter::WorldWriter(const DeviceWorld& world, BinaryWriter& out) : world(world), out(out) {
    for (size_t i = 0; i < world.devices.size(); ++i) position.emplace(world.devices[i], static_cast<int>(i));
}

// False for a port without an owner, one whose device is not in this world, or one its device does
// not list. The place is complete only when the result is true.
bool WorldWriter::Locate(const Port* p, PortPlace& place) const {
    if (!p || !p->GetOwner()) return false;
    auto it = position.find(p->GetOwner());
    if (it == position.end() || !p->GetOwner()->FindPort(p, &place.index, &place.kind)) return false;
    place.device = it->second;
    return true;
}

} // namespace Tellurix::WorldRecordIO

using Tellurix::WorldRecordIO::WorldReader;
using Tellurix::WorldRecordIO::WorldWriter;

// Returns a device the caller owns, not yet in any world's list, or null with the reason in `why`
// if given. Version exceptions and those that are no TXException pass through after the device is
// deleted, so callers must be ready for both.
Device* DeviceWorld::ReadDevice(BinaryReader& in, std::string* why) {
    auto fail = [&](const std::string& text) -> Device* {
        if (why) *why = in.Ok() || in.Error().empty() ? text : text + ": " + in.Error();
        return nullptr;
    };
    char tag[5] = {};
    // The tag is only looked at to choose the type; stepping back lets the device's own Load start
    // at the beginning of its record.
    if (!in.ReadBytes(tag, 4) || !in.StepBack(4)) return fail("the record ends before its tag");
    GlobalAccess* ga = GetGlobalAccess();
    if (!ga || !ga->devices) return fail("no device types are known");
    Device* device = ga->devices->CreateDevice(tag);
    if (!device) {
        missingDeviceType = true;
        return fail("no device type \"" + Printable(tag) + "\" is installed (a plug-in library may be missing)");
    }
    bool ok = false;
    try {
        ok = device->Load(in);
    } catch (const ComponentInputVersionException&) {
        device->DeleteSelf();
        throw;
    } catch (const TXException& e) {
        // A record inside the device's record that failed: said as the device's.
        const std::string type = device->GetTypeName();
        device->DeleteSelf();
        if (why) *why = "the " + type + " record \"" + Printable(tag) + "\" is damaged: " + e.what();
        return nullptr;
    } catch (...) {
        device->DeleteSelf();
        throw;
    }
    // A device record that ran past the end of the input is as bad as one that failed.
    if (!ok || !in.Ok()) {
        // The name is fetched before DeleteSelf, as the device cannot be asked afterwards.
        const std::string type = device->GetTypeName();
        device->DeleteSelf();
        return fail("the " + type + " record \"" + Printable(tag) + "\" is damaged");
    }
    return device;
}

// Adds a record's contents to this world without clearing it first. Damage gives false with the
// reason in recordError; a record from a newer program sets recordError and also throws.
bool DeviceWorld::Load(BinaryReader& in, std::vector<Device*>* imported) {
    LoadingScope scope(loading);
    recordError.clear();
    missingDeviceType = false;
    if (imported) imported->clear();
    // The scope above has already counted this call, so 64 nested loads pass and the 65th is
    // refused.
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

// The old contents are gone before the first byte is read, so a failed load does not bring them
// back.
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
    if (fields.pathFolder.size() > 0xFFFF || fields.author.size() > 0xFFFF || fields.description.size() > 0xFFFF)
        return fail("The path folder, author and description of a world hold at most 65535 bytes each.");
    // A value no reader would take back is not written.
    auto finite = [](std::initializer_list<float> values) {
        for (float v : values)
            if (!std::isfinite(v)) return false;
        return true;
    };
    const WorldSettings& s = fields.settings;
    if (!finite({s.elevationRange, s.elevationBase, fields.waterLevel, fields.lightDirection[0],
                 fields.lightDirection[1], fields.lightDirection[2]}))
        return fail("The world's elevation range, elevation base, water level or light direction is not a finite "
                    "number; the world is not saved.");
    for (const RenderExtent& e : fields.extents)
        if (!finite({e.x0, e.y0, e.x1, e.y1}))
            return fail("The render extent " + Paths::Printable(e.name) +
                        " has a corner that is not a finite number; the world is not saved.");
    for (const DeviceGroup& g : fields.groups)
        if (!finite({g.x0, g.y0, g.x1, g.y1}))
            return fail("The group " + Paths::Printable(g.name) +
                        " has a corner that is not a finite number; the world is not saved.");
    for (size_t i = 0; i < devices.size(); ++i)
        for (const Parameter& p : devices[i]->Parameters().parameters)
            if (!p.IsFinite())
                return fail("Device " + std::to_string(i + 1) + " (" + Paths::Printable(devices[i]->GetName()) + ", " +
                            devices[i]->GetTypeName() + "): " + p.NonFiniteText() + "; the world is not saved.");
    WorldWriter writer(*this, out);
    std::string why;
    // Collecting fills the writer's link and route lists, which the write calls below rely on, and
    // finds any that cannot be named while the output is still untouched.
    if (!writer.CollectLinks(why) || !writer.CollectRoutes(why)) return fail(why);

    // From here on a failure leaves a partly written record in the output. The order of the
    // sections is the one Run reads, so a new field needs its matching read at the same place,
    // under a version test.
    writer.WriteHeader();
    for (size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i]->Save(out) || !out.Ok())
            return fail("The record of device " + std::to_string(i + 1) + " (" + devices[i]->GetName() +
                        ") could not be written.");
    }
    writer.WriteLinks();
    writer.WriteRoutesAndGroups();

    out.Write<uint32_t>(static_cast<uint32_t>(fields.extents.size()));
    for (const RenderExtent& e : fields.extents) e.Save(out);
    out.Write<int32_t>(fields.activeExtent);
    for (float c : fields.lightDirection) out.Write<float>(c);
    out.Write<uint8_t>(static_cast<uint8_t>(fields.saveMemory & 0xFF));

    // The sections after the devices are not checked one by one, so success rests on this call.
    if (!out.Flush()) return fail("The world record could not be written completely.");
    return true;
}
