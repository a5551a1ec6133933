// The build session file "TRDSESSION": the packets of result set 0, device by device.
#include "core/world/BuildSession.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/packet/TXPacket.h"
#include "core/platform/Paths.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

using namespace Tellurix;

namespace {
constexpr uint8_t kSessionVersion = 1;
// From version 2 on a device record ends with an entry for the preview packet. ReadSessionDevice
// tests the stored number to know whether one follows, so a further change of the layout needs a
// new number and a branch there.
constexpr uint8_t kDeviceRecordVersion = 2;
constexpr uint64_t kWorldHalf = 0xFFFFFFFF00000000ull;

std::string DeviceLabel(size_t index, const Device* d) {
    return "device " + std::to_string(index + 1) + " (" + (d ? d->GetName() : "?") + ")";
}
} // namespace

// ---- writing ---------------------------------------------------------------------------------

bool DeviceWorld::WriteSessionPacket(BinaryWriter& out, const PacketRef& packet) {
    // An empty output and a packet that cannot be serialized are both written as a bare "OUTN".
    // The save still succeeds, and reading gives an empty reference back for either.
    if (!packet || !packet->IsSerializable()) return out.WriteTag("OUTN");
    out.WriteTag("OUTY");
    // The type goes ahead of the body because ReadSessionPacket has to create the right packet
    // before it can call Load on it.
    out.Write<uint32_t>(static_cast<uint32_t>(packet->GetType()));
    PinnedPacketRef pinned(packet);   // paged in, and kept in while it is written
    if (!pinned->Save(out.Stream())) {
        recordError = std::string("A ") + packet->GetTypeName() + " packet could not be written.";
        return false;
    }
    return out.Ok();
}

bool DeviceWorld::WriteSessionDevice(BinaryWriter& out, const Device* device, DeviceBuildResult& result) {
    const int outputs = result.OutputCount();
    // The count is stored in one byte, where 256 would turn into 0. It is checked before the first
    // tag goes out.
    if (outputs > 0xFF) {
        recordError = "A session record holds at most 255 outputs per device.";
        return false;
    }
    out.WriteTag("DSES");
    out.Write<uint8_t>(kDeviceRecordVersion);
    out.Write<uint32_t>(static_cast<uint32_t>(device ? device->GetId() : 0));
    out.Write<uint8_t>(static_cast<uint8_t>(outputs));
    for (int i = 0; i < outputs; ++i)
        if (!WriteSessionPacket(out, result.GetOutput(i))) return false;
    return WriteSessionPacket(out, result.GetPreviewPacket()) && out.Ok();
}

bool DeviceWorld::SaveSession(BinaryWriter& out, ProgressFunctor* progress) {
    recordError.clear();
    BuildResultSet* set = resultSets[0];
    if (!set) {
        recordError = "The world has no build results to save.";
        return false;
    }
    out.WriteTag("TRDSESSION");
    out.Write<uint8_t>(kSessionVersion);
    out.Write<uint64_t>(worldId);
    out.Write<uint32_t>(static_cast<uint32_t>(devices.size()));
    for (size_t i = 0; i < devices.size(); ++i) {
        Device* d = devices[i];
        if (!WriteSessionDevice(out, d, set->doGetDevice(d)) || !out.Ok()) {
            // WriteSessionPacket and WriteSessionDevice leave recordError empty when only the
            // stream failed; the general reason fills in, so the message below is never without
            // one.
            if (recordError.empty()) recordError = "The session could not be written.";
            recordError = "Saving the session of " + DeviceLabel(i, d) + ": " + recordError;
            return false;
        }
        if (progress && (*progress)(static_cast<int>(i + 1))) {
            recordError = "Saving the session was cancelled.";
            return false;
        }
    }
    if (!out.Flush()) {
        recordError = "The session could not be written completely.";
        return false;
    }
    return true;
}

// ---- reading ---------------------------------------------------------------------------------

bool DeviceWorld::ReadSessionPacket(BinaryReader& in, PacketRef& packet) {
    // The reference is emptied first and filled only at the end, so after "OUTN" or an error it is
    // null. The returned bool alone tells an empty entry from a broken one. The reasons set here
    // are sentence fragments, which LoadSession puts behind the device's label.
    packet.Reset();
    char tag[4];
    if (!in.ReadBytes(tag, 4)) {
        recordError = "the record ends inside a packet entry";
        return false;
    }
    if (std::memcmp(tag, "OUTN", 4) == 0) return true;
    if (std::memcmp(tag, "OUTY", 4) != 0) {
        recordError = "a packet entry is neither \"OUTY\" nor \"OUTN\"";
        return false;
    }
    uint32_t type = 0;
    if (!in.Read(type)) {
        recordError = "the record ends inside a packet entry";
        return false;
    }
    GlobalAccess* ga = GetGlobalAccess();
    PacketRef made;
    if (ga && ga->packets) ga->packets->CreatePacket(made, static_cast<int>(type));
    // The record of a packet that cannot be made cannot be stepped over either.
    if (!made || !made->IsSerializable()) {
        recordError = "a packet entry has the type " + std::to_string(type) + ", which cannot be read";
        return false;
    }
    bool ok = made->Load(in.Stream());
    // Load has read from the underlying stream past the reader, so the reader is brought back in
    // step before Ok is asked and the next entry is read.
    in.Resync();
    if (!ok || !in.Ok()) {
        recordError = std::string("a ") + made->GetTypeName() + " packet record could not be read";
        return false;
    }
    packet = std::move(made);
    return true;
}

bool DeviceWorld::ReadSessionDevice(BinaryReader& in, DeviceBuildResult& result) {
    // The tag's result is kept and judged only after the fixed fields were read, so a file that
    // stops here is reported as ended and not as a wrong tag.
    bool tagOk = in.ExpectTag("DSES");
    uint8_t version = 0, outputs = 0;
    uint32_t id = 0;
    if (!in.Ok() || !in.Read(version) || !in.Read(id) || !in.Read(outputs)) {
        recordError = "the record ends inside a device record";
        return false;
    }
    if (!tagOk) {
        recordError = "a device record does not start with \"DSES\"";
        return false;
    }
    // Entries carry no index and are matched to outputs by position alone, so differing counts
    // leave no way to assign them.
    if (outputs != result.OutputCount()) {
        recordError = "the device has " + std::to_string(result.OutputCount()) + " outputs, the session " +
                      std::to_string(outputs);
        return false;
    }
    // The whole record is read before the result changes: a damaged entry never leaves the
    // device marked built with packets missing.
    std::vector<PacketRef> packets(outputs);
    for (PacketRef& p : packets)
        if (!ReadSessionPacket(in, p)) return false;
    PacketRef preview;
    if (version >= 2 && !ReadSessionPacket(in, preview)) return false;

    bool loaded = false;
    for (int i = 0; i < outputs; ++i)
        if (packets[i]) {
            result.SetOutput(i, packets[i]);
            loaded = true;
        }
    if (preview) {
        result.SetPreviewPacket(preview);
        loaded = true;
    } else if (result.OutputCount() > 0) {
        // With no stored preview, as in a version 1 record, the packet of output 0 serves as the
        // preview. This does not count as loaded, since that output may be empty too.
        result.SetPreviewPacket(result.GetPacket(RESULT_SLOT_OUTPUT, 0));
    }
    // One restored packet is enough to mark the device built. With none, the state is left as it
    // was, and LoadSession logs a device that is not built.
    if (loaded) result.SetState(RESULT_BUILT);
    return true;
}

// Answers 1 when the world ids agree in full, -1 when only their upper halves agree and 0 on
// failure or cancel. Results already set on earlier devices stay when a later record fails.
int DeviceWorld::LoadSession(BinaryReader& in, ProgressFunctor* progress) {
    recordError.clear();
    auto fail = [&](const std::string& why) {
        recordError = why;
        return 0;
    };
    char magic[10];
    if (!in.ReadBytes(magic, 10) || std::memcmp(magic, "TRDSESSION", 10) != 0)
        return fail("Not a build session file.");
    uint8_t version = 0;
    uint64_t stored = 0;
    if (!in.Read(version) || !in.Read(stored)) return fail("The session file ends inside its header.");
    if ((stored & kWorldHalf) != (worldId & kWorldHalf)) return fail("The session belongs to another world.");
    BuildResultSet* set = resultSets[0];
    if (!set) return fail("The world has no result set for builds.");
    uint32_t count = 0;
    if (!in.Read(count)) return fail("The session file ends inside its header.");
    for (uint32_t i = 0; i < count; ++i) {
        if (i >= devices.size()) return fail("The session holds more devices than the world.");
        // Record i belongs to devices[i], so the list must have the order it had at the save. A
        // file with fewer records than devices is accepted and leaves the remaining devices
        // untouched.
        Device* d = devices[i];
        recordError.clear();
        DeviceBuildResult& result = set->doGetDevice(d);
        if (!ReadSessionDevice(in, result))
            return fail("Loading the session of " + DeviceLabel(i, d) + ": " + recordError);
        // Nothing of it kept (results a session cannot hold, such as meshes and scalars): the
        // device is left to build, and the log says so rather than leave it unbuilt unexplained.
        if (d && result.GetState() != RESULT_BUILT) {
            GlobalAccess* ga = GetGlobalAccess();
            if (ga && ga->app)
                ga->app->Log(0, (std::string(d->GetName()) +
                                 ": not restored from the session (a session keeps no result of it); it is built "
                                 "again with the next build")
                                    .c_str());
        }
        if (progress && (*progress)(static_cast<int>(i + 1))) return fail("Loading the session was cancelled.");
    }
    // A stored id 0x0000000500000001 against a world id 0x0000000500000002 passes the test of the
    // upper half and gives -1 here.
    return stored == worldId ? 1 : -1;
}

// ---- files -----------------------------------------------------------------------------------

namespace Tellurix {

std::string SessionFilePath(const std::string& worldPath) { return worldPath + ".session"; }

void DropSessionResults(DeviceWorld& world) {
    BuildResultSet* set = world.GetResultSet(0);
    if (!set) return;
    for (Device* d : world.Devices()) set->RemoveDevice(d);
}

bool SaveSessionFile(DeviceWorld& world, const std::string& path, ProgressFunctor* progress, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    Paths::FileReplacer file;
    if (!file.Reserve(path)) return fail("The session file cannot be written: " + file.Error());
    {
        std::ofstream os(file.TempPath(), std::ios::binary | std::ios::trunc);
        if (!os) return fail("The session file cannot be written: cannot open " + file.TempPath());
        BinaryWriter out(os);
        if (!world.SaveSession(out, progress)) return fail(world.GetRecordError());
        // Closing by hand shows an error in the last buffered bytes through fail(); the destructor
        // would swallow it. The file must also be closed before Commit puts it in the place of the
        // old one.
        os.close();
        if (os.fail()) return fail("The session file could not be written completely: " + path);
    }
    if (!file.Commit()) return fail("The session file could not be written: " + file.Error());
    DropSessionResults(world);
    if (error) error->clear();
    return true;
}

int LoadSessionFile(DeviceWorld& world, const std::string& path, ProgressFunctor* progress, std::string* error) {
    std::ifstream is;
    std::string why;
    if (!Paths::OpenForReading(is, path, why)) {
        if (error) *error = "The session file cannot be opened: " + why;
        return 0;
    }
    BinaryReader in(is);
    int answer = world.LoadSession(in, progress);
    // Only 0 carries a reason. With -1 the text is emptied as for 1, so a caller learns of the
    // partly matching id from the answer alone.
    if (error) *error = answer == 0 ? world.GetRecordError() : std::string();
    return answer;
}

} // namespace Tellurix
