#include "app/loader/PluginLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/image/Bitmap.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"

namespace Tellurix {

namespace {

constexpr const char* kStripSuffix = ".IDB_TOOLBAR_GFX.bmp";

DevPluginRecord BuiltInRecord(const char* tag, const char* name, int32_t category, int32_t mask,
                              Device* (*create)()) {
    DevPluginRecord r{};
    std::memcpy(r.tag, tag, 4);
    r.create = create;
    r.destroy = &DestroyBuiltInDevice;
    std::strncpy(r.name, name, DevPluginRecord::kNameSize - 1);
    r.category = category;
    r.packetMask = mask;
    return r;
}

} // namespace

void DestroyBuiltInDevice(Device* device) { delete device; }

std::string IconStripPathFor(const std::string& libraryPath) {
    std::filesystem::path p(libraryPath);
    return (p.parent_path() / p.stem()).string() + kStripSuffix;
}

bool LoadIconStrip(const std::string& path, IconStripImage& strip, std::string* why) {
    strip = IconStripImage{};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (why) *why = "no icon strip";
        return false;
    }
    Bitmap bitmap;
    if (!bitmap.LoadBMP(path, why)) return false;
    if (bitmap.format != Bitmap::Format32 || bitmap.height <= 0 || bitmap.width < bitmap.height) {
        if (why) *why = "the icon strip is not a row of square icons";
        return false;
    }
    const size_t bytes = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 4;
    if (!bitmap.data || bitmap.dataSize < static_cast<int64_t>(bytes)) {
        if (why) *why = "the icon strip has no pixels";
        return false;
    }
    strip.width = bitmap.width;
    strip.height = bitmap.height;
    strip.bgra.assign(bitmap.data, bitmap.data + bytes);
    return true;
}

std::optional<std::vector<std::string>> ReadFavoriteMacroFiles(const std::string& path) {
    std::ifstream in;
    std::string why;
    if (!Paths::OpenForReading(in, path, why)) return std::nullopt;
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

namespace {
// [offset, offset + count × size) lies within `fileSize` (no overflow).
bool WithinFile(uint64_t offset, uint64_t count, uint64_t size, uint64_t fileSize) {
    if (offset > fileSize) return false;
    if (size != 0 && count > (fileSize - offset) / size) return false;
    return true;
}

template <class Header, class ProgramHeader>
bool CheckElfTables(FILE* f, uint64_t fileSize, std::string& why) {
    Header h;
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(&h, sizeof h, 1, f) != 1) {
        why = "the file is shorter than an ELF header";
        return false;
    }
    if (h.e_phnum != 0 && h.e_phentsize < sizeof(ProgramHeader)) {
        why = "its program headers are damaged";
        return false;
    }
    if (!WithinFile(h.e_phoff, h.e_phnum, h.e_phentsize, fileSize)) {
        why = "the file is cut short: its program headers end past its end";
        return false;
    }
    if (h.e_shoff != 0 && !WithinFile(h.e_shoff, h.e_shnum ? h.e_shnum : 1, h.e_shentsize, fileSize)) {
        why = "the file is cut short: its section headers end past its end";
        return false;
    }
    for (uint32_t i = 0; i < h.e_phnum; ++i) {
        ProgramHeader p;
        if (std::fseek(f, static_cast<long>(h.e_phoff + uint64_t(i) * h.e_phentsize), SEEK_SET) != 0 ||
            std::fread(&p, sizeof p, 1, f) != 1) {
            why = "its program headers cannot be read";
            return false;
        }
        if (!WithinFile(p.p_offset, 1, p.p_filesz, fileSize)) {
            why = "the file is cut short: a segment ends past its end";
            return false;
        }
    }
    return true;
}
} // namespace

bool IsWholeLibraryFile(const std::string& path, std::string& why) {
    std::string reason;
    FILE* f = Paths::OpenForReading(path, reason);
    if (!f) {
        why = reason;
        return false;
    }
    struct Close {
        FILE* f;
        ~Close() { std::fclose(f); }
    } close{f};
    struct stat st;
    unsigned char ident[EI_NIDENT] = {};
    if (::fstat(::fileno(f), &st) != 0 || std::fread(ident, 1, sizeof ident, f) != sizeof ident ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        why = "not an ELF library";
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (ident[EI_DATA] != ELFDATA2LSB) {
        why = "not a little-endian ELF library";
        return false;
    }
    if (ident[EI_CLASS] == ELFCLASS64) return CheckElfTables<Elf64_Ehdr, Elf64_Phdr>(f, size, why);
    if (ident[EI_CLASS] == ELFCLASS32) return CheckElfTables<Elf32_Ehdr, Elf32_Phdr>(f, size, why);
    why = "not an ELF library of a known class";
    return false;
}

namespace {
// Every "*.so" of the folder, in name order.
std::vector<std::string> LibraryPaths(const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        std::error_code fileError;
        if (p.extension() == ".so" && it->is_regular_file(fileError)) paths.push_back(p.string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}
} // namespace

PluginPreloader::PluginPreloader(const std::string& folder) {
    try {
        opener = std::thread([this, folder] {
            // A library that does not open here fails again, with its reason, in the loader.
            std::string damaged;
            for (const std::string& path : LibraryPaths(folder))
                if (IsWholeLibraryFile(path, damaged))
                    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) handles.push_back(module);
        });
    } catch (const std::system_error&) {
        // No thread to spare: the loader opens the libraries itself, as without a preloader.
    }
}

void PluginPreloader::Release() {
    if (opener.joinable()) opener.join();
    for (void* module : handles) dlclose(module);
    handles.clear();
}

PluginLoader::PluginLoader(DeviceCatalogue& c, GlobalAccess& a) : catalogue(c), access(a) {}

void PluginLoader::LoadPlugins(const std::string& folder, const BuiltInDeviceTypes& builtIns) {
    catalogue.Clear();
    libraries.clear();
    skipped.clear();
    uncatalogued.clear();
    capacityWarned = false;
    RegisterBuiltInTypes(builtIns);
    LoadFolder(folder);
    if (access.app) {
        // The user's favourites, else the program's own: the library's defaults.
        auto names = ReadFavoriteMacroFiles(std::string(access.app->GetMacrosFolder()) + "favorites.ini");
        if (!names && access.app->GetProgramFolder())
            names = ReadFavoriteMacroFiles(std::string(access.app->GetProgramFolder()) + "macros/favorites.ini");
        if (names && loadMacroLibrary) loadMacroLibrary(*names);
    }
}

void PluginLoader::RegisterBuiltInTypes(const BuiltInDeviceTypes& b) {
    // The empty macro goes to the end of the device menu itself, not to flow control.
    const MenuSlot deviceMenu{DeviceMenu::Devices, 0};
    RegisterType(BuiltInRecord("MACR", "Empty Macro", 7, 0, b.macro), nullptr, -1, false, &deviceMenu);
    const struct {
        const char* tag;
        Device* (*create)();
    } coreOnly[] = {{"MACI", b.macroInput}, {"MACO", b.macroOutput}, {"MACP", b.macroParameter}, {"MACH", b.macroHelp}};
    for (const auto& t : coreOnly) {
        DevPluginRecord r = BuiltInRecord(t.tag, "", 0, 0, t.create);
        if (access.devices) access.devices->RegisterType(r.Entry());
    }
    CatalogueImage image;
    image.source = CatalogueImage::ProgramResource;
    image.id = kAutomationScalarImageResource;
    RegisterType(BuiltInRecord("SAGN", "Automation Scalar", 16, 3, b.automationScalar), nullptr,
                 catalogue.AddImage(image), true, nullptr);
    image.id = kLayoutGeneratorImageResource;
    RegisterType(BuiltInRecord("LAYG", "Layout Generator", 1, 4, b.layoutGenerator), nullptr,
                 catalogue.AddImage(image), true, nullptr);
}

int PluginLoader::LoadFolder(const std::string& folder) {
    // Name order, so every run binds the libraries (and numbers their commands) alike.
    const std::vector<std::string> paths = LibraryPaths(folder);

    // The icon strips are read and decoded on a helper thread while the libraries load here,
    // one after another as before; each binding waits for its own strip only.
    std::vector<std::promise<StripLoad>> strips(paths.size());
    std::vector<std::future<StripLoad>> ready;
    for (auto& s : strips) ready.push_back(s.get_future());
    std::thread reader;
    try {
        reader = std::thread([&paths, &strips] {
            for (size_t i = 0; i < paths.size(); ++i) {
                try {
                    StripLoad s;
                    s.loaded = LoadIconStrip(IconStripPathFor(paths[i]), s.strip);
                    strips[i].set_value(std::move(s));
                } catch (...) {
                    strips[i].set_exception(std::current_exception());
                }
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: each strip is read when its library binds.
    }
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } join{reader};

    int accepted = 0;
    for (size_t i = 0; i < paths.size(); ++i)
        accepted += LoadLibrary(paths[i], reader.joinable() ? &ready[i] : nullptr) ? 1 : 0;
    return accepted;
}

bool PluginLoader::LoadLibrary(const std::string& path) { return LoadLibrary(path, nullptr); }

bool PluginLoader::LoadLibrary(const std::string& path, std::future<StripLoad>* strip) {
    if (std::string damaged; !IsWholeLibraryFile(path, damaged)) {
        Skip(path, damaged);
        return false;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        Skip(path, error ? error : "cannot be loaded");
        return false;
    }
    PluginExports exports;
    exports.getHeaderVersion = reinterpret_cast<GetHeaderVersionFunction>(dlsym(module, kGetHeaderVersionName));
    exports.setupGlobalAccess = reinterpret_cast<SetupGlobalAccessFunction>(dlsym(module, kSetupGlobalAccessName));
    exports.getDevPlugin = reinterpret_cast<GetDevPluginFunction>(dlsym(module, kGetDevPluginName));
    std::string reason;
    if (!exports.getHeaderVersion) {
        reason = "no GetHeaderVersion";
    } else if (int v = exports.getHeaderVersion(); v != kDevPluginHeaderVersion) {
        reason = Numbers::Format("header version %d, not %d", v, kDevPluginHeaderVersion);
    } else if (!exports.setupGlobalAccess || !exports.getDevPlugin) {
        reason = "no SetupGlobalAccess or GetDevPlugin";
    }
    if (!reason.empty()) {
        // Nothing of the library has been used beyond GetHeaderVersion.
        dlclose(module);
        Skip(path, reason);
        return false;
    }
    StripLoad loaded;
    if (strip) {
        loaded = strip->get();
    } else {
        loaded.loaded = LoadIconStrip(IconStripPathFor(path), loaded.strip);
    }
    Library library;
    library.path = path;
    library.module = module;
    library.iconCount = loaded.loaded ? loaded.strip.IconCount() : 0;
    library.typeCount = BindLibrary(exports, module, loaded.loaded ? &loaded.strip : nullptr);
    libraries.push_back(library);
    return true;
}

int PluginLoader::BindLibrary(const PluginExports& exports, void* module, const IconStripImage* strip) {
    if (!exports.setupGlobalAccess || !exports.getDevPlugin) return 0;
    exports.setupGlobalAccess(&access);

    int32_t icon = -1, iconsLeft = 0;
    if (strip) {
        icon = catalogue.AddStrip(*strip);
        iconsLeft = icon >= 0 ? strip->IconCount() : 0;
    }
    int j = 0;
    for (; j < kMaxTypesPerLibrary; ++j) {
        DevPluginRecord record{};
        bool more = false;
        try {
            more = exports.getDevPlugin(j, &record);
        } catch (...) {
            more = false;   // a library's failure ends its list like a false answer
        }
        if (!more) break;
        record.tag[4] = 0;
        record.name[DevPluginRecord::kNameSize - 1] = 0;
        const bool ownIcon = iconsLeft > 0;
        const int32_t image = ownIcon ? icon : GenericImageForCategory(record.category);
        RegisterType(record, j == 0 ? module : nullptr, image, true, nullptr);
        // Hidden types use up an icon too, so icons stay with their table rows.
        if (ownIcon) {
            ++icon;
            --iconsLeft;
        }
    }
    if (j == kMaxTypesPerLibrary && access.app)
        access.app->Log(0, Numbers::Format("Plug-in library reports more than %d device types; the rest are ignored",
                                           kMaxTypesPerLibrary).c_str());
    return j;
}

void PluginLoader::RegisterType(const DevPluginRecord& record, void* module, int32_t image, bool partsBar,
                                const MenuSlot* menu) {
    // The device core keeps the first registration of a tag; its answer is not needed.
    if (access.devices) access.devices->RegisterType(record.Entry());
    if (catalogue.AddType(record, module, image, partsBar, menu) >= 0) return;
    uncatalogued.emplace_back(record.tag);
    if (access.app)
        access.app->Log(0, Numbers::Format("Device type \"%s\" (%s) registered without a command: the %d command ids "
                                           "of device types are used up", record.tag, record.name, kDeviceTypeCapacity).c_str());
    if (!capacityWarned) {
        capacityWarned = true;
        GetUIServices()->ShowMessageBox(
            Numbers::Format("Warning. The number of plugins has exceed the maximum capacity (of %d)", kDeviceTypeCapacity).c_str(),
            "Warning", TX_MB_OK);
    }
}

void PluginLoader::Skip(const std::string& path, const std::string& reason) { skipped.push_back({path, reason}); }

} // namespace Tellurix
