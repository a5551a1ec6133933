/*
 * Keeps the presets of one device type as files and moves them between disk and a device or
 * parameter list. Open comes first: it fixes the tag, the user's folder and the optional defaults
 * folder that the other calls build on. Scan then fills the entries, which callers hand back to
 * load or delete. Saving and loading mirror each other: magic, a version byte, then either the
 * bound device's record or the tag and a parameter list. A refused call leaves its reason in the
 * error text through Fail.
 */
#include "core/preset/PresetLibrary.h"

#include "core/TXException.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/device/Device.h"
#include "core/device/ParameterList.h"
#include "core/io/BinaryStream.h"
#include "core/GlobalAccess.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"

namespace {

constexpr size_t kMagicSize = 8;
constexpr size_t kMaxNameLength = 200;
// One hook for the whole process, not one per library: a test that sets it affects each library's
// saves until it is set back to null.
PresetLibrary::WriteHook gWriteHook = nullptr;

// Reads past the magic as it checks it, so LoadPreset's reader goes on at the version byte. A file
// shorter than eight bytes fails the read and is refused as well.
bool HasMagic(std::istream& in) {
    char magic[kMagicSize];
    return in.read(magic, kMagicSize) && std::memcmp(magic, PresetLibrary::kMagic, kMagicSize) == 0;
}

} // namespace

void PresetLibrary::SetWriteHookForTests(WriteHook hook) { gWriteHook = hook; }

bool PresetLibrary::IsValidName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
    // The explicit length of 3 keeps the NUL in the set; as a plain C string the set would end
    // before it. A name with a NUL inside would be cut short when it reaches the file system.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string PresetLibrary::PresetPath(const PresetFileEntry& entry) const {
    const std::string& in = entry.libraryDefault ? defaults : folder;
    // The folder is empty after a refused tag, and `defaults` is empty when there are none; both
    // give "" just as a bad name does, so callers test one thing.
    if (!IsValidName(entry.name) || in.empty()) return std::string();
    return Tellurix::Paths::Join(in, entry.name + ".pre");
}

void PresetLibrary::Open(Device* bound, const char* typeTag, const std::string& presetsFolder,
                         const std::string& defaultsFolder) {
    device = bound;
    std::memset(tag, 0, sizeof tag);
    // The tag has no terminator when it fills all four bytes, hence the strnlen wherever it is
    // read as text. A shorter one keeps the zeros set above, which the four-byte comparison in
    // LoadPreset relies on.
    if (typeTag) std::memcpy(tag, typeTag, strnlen(typeTag, sizeof tag));
    entries.clear();
    error.clear();
    ok = false;
    const std::string tagText(tag, strnlen(tag, sizeof tag));
    defaults.clear();
    if (!IsValidName(tagText)) {
        folder.clear();
        Fail("the device tag cannot name a preset folder");
        return;
    }
    folder = Tellurix::Paths::EnsureTrailingSeparator(Tellurix::Paths::Join(presetsFolder, tagText));
    if (!defaultsFolder.empty()) {
        defaults = Tellurix::Paths::EnsureTrailingSeparator(Tellurix::Paths::Join(defaultsFolder, tagText));
        // When both paths are the same folder, its files count as the user's own, which may be
        // written and deleted, and the folder is not listed twice.
        if (defaults == folder) defaults.clear();
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directories(folder, ec);
    // Asks again whether the folder is there instead of going by the result of the creation, so
    // one that another process made in between counts too.
    ok = std::filesystem::is_directory(folder, ec);
    if (!ok) Fail("cannot make the preset folder " + folder);
}

bool PresetLibrary::Scan() {
    if (!ok) return false;
    entries.clear();
    std::error_code ec;
    auto list = [&](const std::string& from, bool isDefault, std::error_code& listError) {
        // How many entries the user's folder gave before this pass. With 3 of them, a default is
        // compared with those 3 and not with the other defaults.
        const size_t own = entries.size();
        for (const auto& e : std::filesystem::directory_iterator(from, listError)) {
            std::string file = e.path().filename().string();
            // The size test keeps the offset from wrapping below zero. A file called just ".pre"
            // passes here, but its name comes out empty and IsValidName drops it.
            if (file.size() < 4 || file.compare(file.size() - 4, 4, ".pre") != 0) continue;
            std::error_code fec;
            if (!e.is_regular_file(fec)) continue;
            PresetFileEntry entry;
            std::memcpy(entry.tag, tag, sizeof tag);
            // Cuts at the last ".pre", so "a.pre.pre" is listed as "a.pre" and PresetPath leads
            // back to the same file.
            entry.name = file.substr(0, file.rfind(".pre"));
            entry.libraryDefault = isDefault;
            if (!IsValidName(entry.name)) continue;
            // The user's own preset of a name stands for the default of that name.
            if (isDefault && std::any_of(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(own),
                                         [&](const PresetFileEntry& o) { return o.name == entry.name; }))
                continue;
            entries.push_back(entry);
        }
    };
    list(folder, false, ec);
    if (!defaults.empty()) {
        std::error_code defaultsError;   // a program without presets of this type lists none
        list(defaults, true, defaultsError);
    }
    std::sort(entries.begin(), entries.end(),
              [](const PresetFileEntry& a, const PresetFileEntry& b) { return a.name < b.name; });
    return !ec;
}

bool PresetLibrary::SavePreset(const PresetFileEntry& given, const ParameterList& source) {
    PresetFileEntry entry = given;
    entry.libraryDefault = false;   // a preset is saved into the user's folder, over a default too
    const std::string path = PresetPath(entry);
    if (path.empty()) return Fail("\"" + entry.name + "\" cannot be a preset name");
    // The whole preset is built in memory first, so a record that fails halfway returns before any
    // file is opened.
    std::ostringstream out;
    Tellurix::BinaryWriter w(out);
    w.WriteBytes(kMagic, kMagicSize);
    // With a bound device the device writes its own record and `source` is not used. The tag is
    // written ahead of the data only in version 1, and LoadPreset reads each version in the same
    // order.
    if (device) {
        w.Write<uint8_t>(2);
        if (!device->Save(w)) return Fail("the device record could not be written");
    } else {
        w.Write<uint8_t>(1);
        w.WriteBytes(tag, sizeof tag);
        if (!source.Save(w)) return Fail("the parameter list could not be written");
    }
    // Runs before Flush, so that the check on the next line comes after whatever the hook did to
    // the stream.
    if (gWriteHook) gWriteHook(out);
    if (!w.Flush()) return Fail("the preset could not be written");
    const std::string bytes = out.str();
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(path)) return Fail(file.Error());
    file.Write(bytes.data(), bytes.size());
    if (!file.Commit()) return Fail(file.Error());
    return true;
}

namespace {

// A value outside its parameter's range is loaded as the preset holds it, and said in the log,
// so that a device building other terrain than the preset's author saw is never a silent one.
void ReportOutOfRange(const std::string& path, const ParameterList& list) {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (!ga || !ga->app) return;
    using Tellurix::Numbers::Format;
    for (const Parameter& p : list.parameters) {
        std::string line;
        // A maximum below the minimum is taken as no range at all, so such a parameter is not
        // reported. With a range of 0 .. 10, a value of 12 is logged and 10 is not.
        if (p.type == PT_INTEGER && p.maximum.i >= p.minimum.i && (p.value.i < p.minimum.i || p.value.i > p.maximum.i))
            line = Format("%d, outside its range %d .. %d", p.value.i, p.minimum.i, p.maximum.i);
        else if (p.type == PT_FLOAT && p.maximum.f >= p.minimum.f && (p.value.f < p.minimum.f || p.value.f > p.maximum.f))
            line = Format("%g, outside its range %g .. %g", double(p.value.f), double(p.minimum.f), double(p.maximum.f));
        if (line.empty()) continue;
        const std::string name(p.name, strnlen(p.name, sizeof p.name));
        ga->app->Log(0, (path + ": \"" + name + "\" is " + line).c_str());
    }
}

} // namespace

bool PresetLibrary::LoadPreset(const PresetFileEntry& entry, ParameterList& target) {
    const std::string path = PresetPath(entry);
    if (path.empty()) return Fail("\"" + entry.name + "\" cannot be a preset name");
    std::ifstream in;
    std::string why;
    if (!Tellurix::Paths::OpenForReading(in, path, why)) return Fail(why);
    if (!HasMagic(in)) return Fail(path + " is not a preset file");
    Tellurix::BinaryReader r(in);
    uint8_t version = 0;
    if (!r.Read(version)) return Fail(path + " is truncated");
    if (version == 2) {
        if (!device) return Fail("a device preset needs a device");
        // The preset brings parameters, bypass flag and origin mode; where the device sits,
        // what it is called and its id (which keys its build results) stay as they are.
        const int32_t id = device->GetId();
        const IntPoint position = device->GetPosition();
        char name[Device::kNameSize];
        // A copy, not the pointer, since Load may write over the stored name before it is put
        // back.
        std::memcpy(name, device->GetStoredName(), sizeof name);
        const uint8_t enabled = device->IsEnabled();
        const int32_t hint = device->GetDisplayHint();
        const float ox = device->GetOriginX(), oy = device->GetOriginY();
        bool loaded = false;
        // The exception is caught here so that the restoring calls below run after a failed load
        // too; otherwise the device could be left with the id and place from the file. Its text
        // goes into the reader, where the final message picks it up.
        try {
            loaded = device->Load(r);
        } catch (const Tellurix::TXException& e) {   // a record inside the device's that failed
            r.Fail(e.what());
        }
        device->SetId(id);
        device->SetPosition(position);
        // The qualified call runs Device's own SetName, even where a derived class has one of its
        // own.
        device->Device::SetName(name);
        device->SetEnabled(enabled);
        device->SetDisplayHint(hint);
        device->SetOrigin(ox, oy);
        if (loaded) ReportOutOfRange(path, device->Parameters());
        return loaded || Fail(path + ": " + (r.Error().empty() ? "the device record was refused" : r.Error()));
    }
    if (version == 1) {
        // Set before the copy below, so that `read` carries the mode into its Load and back into
        // the target.
        target.replaceMode = 1;
        char fileTag[4];
        if (!r.ReadBytes(fileTag, sizeof fileTag)) return Fail(path + " is truncated");
        // Compares all four bytes, padding included: a library opened for "AB" takes only files
        // whose tag is "AB" and two zeros.
        if (std::memcmp(fileTag, tag, sizeof tag) != 0) return Fail(path + " belongs to another device type");
        // A damaged list must not leave the target half replaced.
        ParameterList read(target);
        if (!read.Load(r)) return Fail(path + ": " + (r.Error().empty() ? "the parameter list was refused" : r.Error()));
        ReportOutOfRange(path, read);
        target = read;
        return true;
    }
    return Fail(path + ": preset version " + std::to_string(version) + " is not supported");
}

bool PresetLibrary::DeletePreset(const PresetFileEntry& entry) {
    if (!ok) return Fail("the preset folder is not there");
    if (entry.libraryDefault) return Fail("\"" + entry.name + "\" is one of the program's own presets, which stay");
    const std::string path = PresetPath(entry);
    if (path.empty()) return Fail("\"" + entry.name + "\" cannot be a preset name");
    {
        std::ifstream in;
        std::string why;
        if (!Tellurix::Paths::OpenForReading(in, path, why)) return Fail(why);
        // A file that merely ends in ".pre" but holds something else is not deleted. The block
        // closes the stream before the file is removed.
        if (!HasMagic(in)) return Fail(path + " is not a preset file");
    }
    std::error_code ec;
    // remove also returns false when the file has vanished since the check, which is reported as a
    // failure. The entries keep the deleted preset until the next Scan.
    if (!std::filesystem::remove(path, ec)) return Fail("cannot delete " + path);
    return true;
}
