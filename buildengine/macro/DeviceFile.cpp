/*
 * Reads and writes single-device files and manages the folder of macros built from them. Reading
 * checks a magic header, branches on a version byte and hands the rest to a world's device reader;
 * writing builds the bytes in memory and then replaces the target file. Names and folders are
 * checked part by part before they are joined to the macros folder. The library list owns the
 * devices it loads and records a reason for each name it could not load, while the save command
 * joins the checks, the user's choices and the writer.
 */
#include "buildengine/macro/DeviceFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "buildengine/macro/MacroDev.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Paths.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

namespace {

constexpr const char* kNotAMacroText = "Only macro devices may be saved to the library";
constexpr const char* kOverwriteText = "A macro already exists with this name in this folder. Overwrite?";
constexpr const char* kCannotCreateText = "Could not create library file -- check name";
// Bounds the recursion of the folder scan: folders down to depth 64 are listed, and a deeper one
// appears as an empty node.
constexpr int kMaxFolderDepth = 64;

// Returning a null device lets a reader store its reason and leave in one statement; a null why
// drops the text.
Device* Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return nullptr;
}

// A version 1 text: an int32 length and that many bytes, of which the first 1023 are kept.
bool ReadVersion1Text(BinaryReader& in, std::string& text) {
    int32_t length = 0;
    if (!in.Read(length)) return false;
    // The sign is tested before the cast, since a negative length would become a huge unsigned
    // one, and the fit is tested before any memory is taken for the text.
    if (length < 0 || !in.Fits(uint64_t(length), 1)) return in.Fail("text length outside the file");
    uint64_t kept = std::min<uint64_t>(uint64_t(length), kVersion1TextLimit);
    text.assign(size_t(kept), '\0');
    if (!in.ReadBytes(text.data(), kept)) return false;
    // The unkept tail must still be passed over, or the next field would be read from the middle
    // of this text: a length of 2000 keeps 1023 bytes and skips 977.
    return in.Skip(uint64_t(length) - kept);
}

std::vector<std::string> SplitParts(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        // Empty parts are kept, so "a//b" gives "a", "" and "b", and the name check then refuses
        // the path.
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

void FillLibraryNode(LibraryNode& node, const std::filesystem::path& folder, const std::string& prefix, int depth) {
    if (depth > kMaxFolderDepth) return;
    std::vector<std::string> folders, files;
    std::error_code ec;
    // An error while opening or advancing ends this folder's listing without throwing; entries
    // found so far are still shown.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        const std::string name = it->path().filename().string();
        if (it->is_symlink(e)) {
            // A link to a folder could lead back up the tree; links to files are fine.
            if (it->is_directory(e)) continue;
        }
        if (it->is_directory(e)) {
            if (IsSafeLibraryName(name)) folders.push_back(name);
        } else if (it->is_regular_file(e) && Paths::Extension(name) == ".dev" && IsSafeLibraryName(name)) {
            files.push_back(name);
        }
    }
    // Directory iteration has no defined order, so sorting keeps the tree the same from scan to
    // scan; folders are placed before files.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    for (const std::string& f : folders) {
        LibraryNode child;
        child.name = f;
        child.folder = true;
        // The trailing slash makes this both the prefix for the children's paths and a folder in
        // the form that IsSafeLibraryFolder accepts.
        child.relativePath = prefix + f + "/";
        FillLibraryNode(child, folder / f, child.relativePath, depth + 1);
        node.children.push_back(std::move(child));
    }
    for (const std::string& f : files) {
        LibraryNode child;
        // The shown name drops the four characters of ".dev", so "Pump.dev" becomes "Pump", while
        // relativePath keeps the full file name.
        child.name = f.substr(0, f.size() - 4);
        child.relativePath = prefix + f;
        node.children.push_back(std::move(child));
    }
}

} // namespace

// ---- device files --------------------------------------------------------------------------

Device* ReadDeviceFile(std::istream& stream, int* version, uint8_t* flags, std::string* why) {
    // Both outputs are set before anything can fail. The version is then stored as soon as it is
    // read, so a caller can still learn it when the record itself is unreadable.
    if (version) *version = 0;
    if (flags) *flags = 0;
    BinaryReader in(stream);
    char magic[8];
    // The comparison covers exactly eight bytes because magic has no terminating null.
    if (!in.ReadBytes(magic, sizeof magic) || std::memcmp(magic, kDeviceFileMagic, 8) != 0)
        return Fail(why, "not a device file (the \"TXDEVICE\" header is missing)");
    uint8_t v = 0;
    if (!in.Read(v)) return Fail(why, "the device file ends inside its header");
    if (version) *version = v;
    if (v == 0) return Fail(why, "device file version 0 is not a device file");

    std::string name, description;
    if (v >= 3) {
        // Versions 3 and later: the flag byte.
        uint8_t f = 0;
        if (!in.Read(f)) return Fail(why, "the device file ends inside its header");
        if (flags) *flags = f;
    } else if (v == 1) {
        // Version 1: the macro's name and description before the record.
        if (!ReadVersion1Text(in, name) || !ReadVersion1Text(in, description))
            return Fail(why, "the device file's name or description is damaged: " + in.Error());
    }   // version 2: the record follows the version byte

    Device* device = nullptr;
    std::string unread;
    try {
        // The scratch world is destroyed at the end of the try block, before the device is
        // returned, so the caller receives a device that must not depend on it.
        DeviceWorld scratch;   // ReadDevice reads one record; the world only lends the reader
        device = scratch.ReadDevice(in, &unread);
    } catch (const TXException& e) {
        // The exceptions caught here become a null result with a reason, so one damaged file does
        // not stop MacroLibrary::Load from going on to the next name.
        return Fail(why, DescribeException(e));
    } catch (const std::length_error& e) {
        return Fail(why, std::string("the device record is damaged: ") + e.what());
    } catch (const std::bad_alloc&) {
        return Fail(why, "the device record asks for more memory than there is");
    }
    if (!device) return Fail(why, "the device record could not be read: " + unread);
    // Only version 1 carries these texts outside the record; they are dropped when the device is
    // not a macro.
    if (v == 1)
        if (auto* macro = dynamic_cast<MacroDev*>(device)) {
            macro->libraryName = name;
            macro->libraryDescription = description;
        }
    return device;
}

Device* LoadDeviceFile(const std::string& path, int* version, uint8_t* flags, std::string* why) {
    if (version) *version = 0;
    if (flags) *flags = 0;
    std::ifstream in;
    std::string reason;
    if (!Paths::OpenForReading(in, path, reason)) return Fail(why, reason);
    return ReadDeviceFile(in, version, flags, why);
}

bool WriteDeviceFile(std::ostream& stream, Device* device, std::string* why) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (!device) return fail("no device to write");
    BinaryWriter out(stream);
    out.WriteTag(kDeviceFileMagic);
    out.Write<uint8_t>(kDeviceFileVersion);
    // This is the flag byte, which the reader expects from version 3 on; it has to be written as
    // long as the version written above is 3 or later.
    out.Write<uint8_t>(0);
    if (!device->Save(out)) return fail(std::string("the record of ") + device->GetName() + " could not be written");
    // Stream errors may only show when buffered bytes are pushed out, so success is reported only
    // after the flush.
    if (!out.Flush()) return fail("the device file could not be written completely");
    return true;
}

bool SaveDeviceFile(const std::string& path, Device* device, std::string* why) {
    // The record goes to memory first, so a record that cannot be written leaves no file.
    std::ostringstream buffer(std::ios::binary);
    if (!WriteDeviceFile(buffer, device, why)) return false;
    const std::string bytes = buffer.str();
    Paths::FileReplacer file;
    // The steps run in this order and stop at the first failure, so Commit is reached only when
    // all the bytes were written.
    if (!file.Open(path) || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
        if (why) *why = file.Error().empty() ? "cannot write " + path : file.Error();
        return false;
    }
    return true;
}

const char* DeviceFileVersionText(int version, uint8_t flags) {
    switch (version) {
    case 4: return "Tellurix 2";
    // The flag byte matters for version 3 alone; any nonzero value selects the first name.
    case 3: return flags ? "Tellurix 1 Cendrel" : "Tellurix 1 Vessik";
    case 2: return "V0.99 Pellmar Edition";
    default: return "Unknown Macro Type";
    }
}

// ---- library paths -------------------------------------------------------------------------

bool IsSafeLibraryName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length of 3 puts the null character into the set; without it the literal would
    // end there and a name with an embedded null would pass.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool IsSafeLibraryFolder(const std::string& folder) {
    // Both spellings stand for the macros folder itself.
    if (folder.empty() || folder == "/") return true;
    if (folder.back() != '/' || folder.front() == '/') return false;
    // The closing slash is cut off first, since it would otherwise yield an empty last part and
    // refuse every folder: "pumps/small/" is checked as "pumps" and "small".
    std::vector<std::string> parts = SplitParts(folder.substr(0, folder.size() - 1));
    return std::all_of(parts.begin(), parts.end(), IsSafeLibraryName);
}

bool IsSafeLibraryFile(const std::string& relativePath) {
    // The parts are checked on the normalized form, the same form that Load appends to its folder,
    // so the path tested is the path opened.
    std::string p = Paths::Normalize(relativePath);
    if (p.empty() || Paths::IsAbsolute(p)) return false;
    std::vector<std::string> parts = SplitParts(p);
    return std::all_of(parts.begin(), parts.end(), IsSafeLibraryName);
}

bool MakeLibraryPath(const std::string& macrosFolder, const std::string& folder, const std::string& name,
                     std::string& path, std::string* why) {
    if (!IsSafeLibraryFolder(folder)) {
        if (why) *why = "the library folder \"" + folder + "\" leaves the macros folder";
        return false;
    }
    if (!IsSafeLibraryName(name)) {
        if (why) *why = "the macro name \"" + name + "\" cannot be a file name in the library";
        return false;
    }
    // A folder that passed the check is empty or ends in a slash, so none is added before the
    // name: "lib", "pumps/" and "A" give "lib/pumps/A.dev".
    path = macrosFolder + "/" + folder + name + ".dev";
    return true;
}

LibraryNode ScanMacroLibrary(const std::string& macrosFolder) {
    LibraryNode root;
    root.folder = true;
    FillLibraryNode(root, std::filesystem::path(macrosFolder), "", 0);
    return root;
}

// ---- the library list ----------------------------------------------------------------------

void MacroLibrary::Clear() {
    std::vector<MacroLibraryEntry> list;
    // The list is emptied before any device is deleted, so code reached from a deletion finds no
    // entry with a dangling device.
    list.swap(entries);
    for (MacroLibraryEntry& e : list)
        if (e.device) e.device->DeleteSelf();
    problems.clear();
}

void MacroLibrary::Load(const std::string& macrosFolder, const std::vector<std::string>& names,
                        const std::string& defaultsFolder) {
    // The old devices are deleted here, so entry and device pointers taken from the library before
    // a reload must not be used after it.
    Clear();
    const std::string folder = Paths::EnsureTrailingSeparator(macrosFolder);
    const std::string defaults = defaultsFolder.empty() ? std::string() : Paths::EnsureTrailingSeparator(defaultsFolder);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (!IsSafeLibraryFile(name)) {
            problems.push_back(name + ": the name leaves the macros folder");
            continue;
        }
        std::string why;
        std::string path = folder + Paths::Normalize(name);
        std::error_code ec;
        // The defaults folder is used only when the file is absent from the macros folder; a file
        // that exists there but cannot be read is reported as a problem instead.
        if (!defaults.empty() && !std::filesystem::exists(path, ec)) path = defaults + Paths::Normalize(name);
        Device* device = LoadDeviceFile(path, nullptr, nullptr, &why);
        if (!device) {
            problems.push_back(name + ": " + why);
            continue;
        }
        // The id follows the position in names, not in entries, so a failed name leaves a gap: if
        // the second of three fails, the others get kFirstCommandId and kFirstCommandId + 2. The
        // entry now owns the device.
        entries.push_back(MacroLibraryEntry{kFirstCommandId + static_cast<int>(i), device, name});
    }
}

const MacroLibraryEntry* MacroLibrary::FindCommand(int commandId) const {
    // The result points into entries and is valid only until the list is next changed.
    for (const MacroLibraryEntry& e : entries)
        if (e.commandId == commandId) return &e;
    return nullptr;
}

bool MacroLibrary::Contains(const std::string& fileName) const {
    const std::string wanted = Paths::Normalize(fileName);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const MacroLibraryEntry& e) { return Paths::Normalize(e.fileName) == wanted; });
}

// ---- the save command ----------------------------------------------------------------------

LibrarySaveResult SaveMacroToLibrary(Device* selected, const std::string& macrosFolder,
                                     const LibraryFolderChooser& chooseFolder, UIServices* ui,
                                     std::string* savedPath) {
    if (!selected) return LibrarySaveResult::NothingSelected;
    UIServices* box = ui ? ui : GetUIServices();
    auto show = [&](const char* text, const char* title, unsigned flags) {
        // With no UI service at all, the default answer for the given buttons stands in for the
        // user, which also decides the overwrite question below.
        return box ? box->ShowMessageBox(text, title, flags) : DefaultMessageBoxAnswer(flags);
    };
    if (selected->IsPermanent() || std::strncmp(selected->GetTag(), MacroDev::kTag, 4) != 0) {
        show(kNotAMacroText, "ERROR", TX_MB_OK);
        return LibrarySaveResult::NotAMacro;
    }
    std::string name = selected->GetName();
    std::string folder;
    // The name starts as the macro's own and may come back changed; a missing chooser counts as a
    // cancel.
    if (!chooseFolder || !chooseFolder(macrosFolder + "/", name, folder)) return LibrarySaveResult::Cancelled;
    // A refused name or a failed write gives its reason below the message.
    auto cannotCreate = [&](const std::string& why) {
        show((std::string(kCannotCreateText) + (why.empty() ? "" : "\n\n" + why)).c_str(), "ERROR", TX_MB_OK);
        return LibrarySaveResult::CannotCreate;
    };
    std::string path, why;
    if (!MakeLibraryPath(macrosFolder, folder, name, path, &why)) return cannotCreate(why);
    std::error_code ec;
    std::string unreadable;
    if (std::filesystem::exists(path, ec) && Paths::IsReadableFile(path, unreadable)) {
        if (show(kOverwriteText, "Tellurix", TX_MB_YESNO) != TX_IDYES) return LibrarySaveResult::OverwriteDeclined;
    }
    // The library's folder (the default one included) may not exist yet.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // A folder that already exists is not an error, and the call resets ec, so nothing left from
    // the exists test above is seen here.
    if (ec) return cannotCreate("cannot make the folder " + std::filesystem::path(path).parent_path().string() + ": " + ec.message());
    // The macro goes into the library under the name it is saved as, so that a copy placed
    // from the parts bar carries that name.
    Device* saved = selected;
    std::vector<Device*> renamed;
    if (name != selected->GetName()) {
        // Renaming a clone leaves the selected macro in the user's world with its own name.
        DeviceWorld::CloneDevices({selected}, renamed);
        if (renamed.empty()) return cannotCreate("cannot copy the macro " + std::string(selected->GetName()));
        saved = renamed.front();
        saved->SetName(name.c_str());
    }
    const bool written = SaveDeviceFile(path, saved, &why);
    // The clone is deleted before the result is looked at, so a failed write does not leak it;
    // when no rename was needed the list is empty and the selected device is untouched.
    for (Device* copy : renamed) copy->DeleteSelf();
    if (!written) return cannotCreate(why);
    if (savedPath) *savedPath = path;
    return LibrarySaveResult::Saved;
}

} // namespace Tellurix
