/*
 * Turns a folder of shared libraries into registered device types, next to the types built into
 * the program. A library passes gates in a fixed order: a look at the folder entry, a read of its
 * ELF structures that runs none of its code, a run in a test process, and last the real dlopen,
 * whose exports are judged again before its types are asked for. LoadPlugins resets the loader's
 * lists, picks the guard folder and registers the built-in types before it binds a library, so a
 * built-in tag counts as the first one. While a library binds, a guard file on disk names it; a
 * start that dies there leaves the file behind, and the next start skips that library. Refusals
 * gather in `skipped`, repeated tags in `doubled`, and `binding` tells RegisterType whose types
 * are arriving.
 */
#include "app/loader/PluginLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/image/Bitmap.h"
#include "core/platform/EndSignalFiles.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"

namespace Tellurix {

namespace {

constexpr const char* kStripSuffix = ".IDB_TOOLBAR_GFX.bmp";

// `tag` must hold at least four characters, as exactly four bytes are copied. The record starts
// zeroed and the name copy leaves its last byte alone, so both texts end in a null even when the
// name is cut.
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

// Stands in every record from BuiltInRecord beside its `create`, so those create functions must
// return objects made with new.
void DestroyBuiltInDevice(Device* device) { delete device; }

// The last extension is replaced, not added to: "/plugins/Synth.so" gives
// "/plugins/Synth.IDB_TOOLBAR_GFX.bmp".
std::string IconStripPathFor(const std::string& libraryPath) {
    std::filesystem::path p(libraryPath);
    return (p.parent_path() / p.stem()).string() + kStripSuffix;
}

// The strip is emptied first, so a false return leaves it with no icons from an earlier use. `why`
// may be null when the caller has no use for the reason, as in LoadFolder.
bool LoadIconStrip(const std::string& path, IconStripImage& strip, std::string* why) {
    strip = IconStripImage{};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (why) *why = "no icon strip";
        return false;
    }
    Bitmap bitmap;
    if (!bitmap.LoadBMP(path, why)) return false;
    // The height is the side of one icon, so the strip must be at least as wide as it is high: 160
    // × 16 has room for ten icons, 8 × 16 for none.
    if (bitmap.format != Bitmap::Format32 || bitmap.height <= 0 || bitmap.width < bitmap.height) {
        if (why) *why = "the icon strip is not a row of square icons";
        return false;
    }
    // Widened before multiplying, so the product is not formed in the bitmap's own number type. A
    // 160 × 16 strip needs 160 × 16 × 4 = 10240 bytes.
    const size_t bytes = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 4;
    // The copy below reads `bytes` bytes from the bitmap; with a smaller buffer it would run past
    // the end.
    if (!bitmap.data || bitmap.dataSize < static_cast<int64_t>(bytes)) {
        if (why) *why = "the icon strip has no pixels";
        return false;
    }
    strip.width = bitmap.width;
    strip.height = bitmap.height;
    strip.bgra.assign(bitmap.data, bitmap.data + bytes);
    return true;
}

// No value means the file could not be opened; an empty list means it was opened and names
// nothing. LoadPlugins turns to the program's own favourites in the first case alone, so a user's
// empty file stays in force.
std::optional<std::vector<std::string>> ReadFavoriteMacroFiles(const std::string& path) {
    std::ifstream in;
    std::string why;
    if (!Paths::OpenForReading(in, path, why)) return std::nullopt;
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        // getline strips the line feed but leaves the carriage return of a file with Windows line
        // ends, which would become part of the file name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

namespace {
// [offset, offset + count × size) lies within `fileSize` (no overflow).
bool WithinFile(uint64_t offset, uint64_t count, uint64_t size, uint64_t fileSize) {
    // Tested first, because the subtraction below would wrap round for an offset past the end.
    if (offset > fileSize) return false;
    // Dividing the room left avoids a product that could overflow. With a file of 1000 bytes,
    // offset 900 and size 40, 100 / 40 gives 2, so a count of 3 is refused (it would end at 1020).
    // Size 0 takes no room and must not reach the division.
    if (size != 0 && count > (fileSize - offset) / size) return false;
    return true;
}

// Class, byte order and machine of this very build, fixed when it is compiled. A library must
// match all three to be loaded into the process.
constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kOwnData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
constexpr uint16_t kOwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kOwnMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kOwnMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kOwnMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kOwnMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t kOwnMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr uint16_t kOwnMachine = EM_S390;
#else
#error "the machine of this program's libraries is not known here"
#endif

// For messages only; a number not listed still shows up, so 43 gives "machine 43".
std::string MachineName(unsigned machine) {
    switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_386: return "i386";
    case EM_AARCH64: return "aarch64";
    case EM_ARM: return "arm";
    case EM_RISCV: return "riscv";
    case EM_PPC64: return "ppc64";
    case EM_PPC: return "ppc";
    case EM_S390: return "s390";
    case EM_MIPS: return "mips";
    default: return "machine " + std::to_string(machine);
    }
}

// The cast matches the argument to %llx, since uint64_t is plain unsigned long on some platforms.
std::string Hex(uint64_t v) { return Numbers::Format("0x%llx", static_cast<unsigned long long>(v)); }

// Checks one file: Run gathers the loaded segments into `loads`, and CheckDynamic then uses them
// to tell whether an address belongs to the library. Structures are read straight from the file
// into memory, so the caller must already have matched class and byte order to this program. The
// file stays the caller's to close.
template <class Header, class ProgramHeader, class Dynamic>
class ElfCheck {
public:
    ElfCheck(FILE* f, uint64_t fileSize) : f(f), fileSize(fileSize) {}

    bool Run(std::string& why) {
        Header h;
        // CheckLibraryFile has already read the identification bytes, so the position must go back
        // to the start.
        if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(&h, sizeof h, 1, f) != 1)
            return Fail(why, "the file is shorter than an ELF header");
        if (h.e_machine != kOwnMachine)
            return Fail(why, "it is built for " + MachineName(h.e_machine) + ", not for " + MachineName(kOwnMachine) +
                                 " (ELF e_machine " + std::to_string(h.e_machine) + ")");
        if (h.e_type != ET_DYN)
            return Fail(why, "it is no shared library (ELF e_type " + std::to_string(h.e_type) + ", not ET_DYN)");
        // The loop below reads a whole ProgramHeader at each entry, so entries may not be smaller.
        // Larger ones are accepted, as the step from entry to entry uses the size the file gives.
        if (h.e_phnum != 0 && h.e_phentsize < sizeof(ProgramHeader))
            return Fail(why, "its program headers are damaged (entry size " + std::to_string(h.e_phentsize) + ", at least " +
                                 std::to_string(sizeof(ProgramHeader)) + " expected)");
        if (!WithinFile(h.e_phoff, h.e_phnum, h.e_phentsize, fileSize))
            return Fail(why, "the file is cut short: its program headers end past its end");
        // ELF allows a count of 0 beside an existing table, when the real count is too large for
        // the field and stands in the first section header. At least that one header must then be
        // in the file.
        if (h.e_shoff != 0 && !WithinFile(h.e_shoff, h.e_shnum ? h.e_shnum : 1, h.e_shentsize, fileSize))
            return Fail(why, "the file is cut short: its section headers end past its end");
        std::vector<ProgramHeader> dynamics;
        for (uint32_t i = 0; i < h.e_phnum; ++i) {
            ProgramHeader p;
            // The index is widened before the product. With the table at 64 and entries of 56
            // bytes, entry 2 is read at 64 + 2 × 56 = 176.
            if (std::fseek(f, static_cast<long>(h.e_phoff + uint64_t(i) * h.e_phentsize), SEEK_SET) != 0 ||
                std::fread(&p, sizeof p, 1, f) != 1)
                return Fail(why, "its program headers cannot be read");
            // Asked of every segment, whatever its type, before the type decides what else is
            // checked.
            if (!WithinFile(p.p_offset, 1, p.p_filesz, fileSize))
                return Fail(why, "the file is cut short: a segment ends past its end");
            if (p.p_type == PT_LOAD) {
                // Memory beyond the file bytes is filled with zeros, so it may be larger than the
                // file part but not smaller.
                if (p.p_filesz > p.p_memsz)
                    return Fail(why, "a loaded segment at " + Hex(p.p_vaddr) + " holds more file bytes (" +
                                         std::to_string(p.p_filesz) + ") than memory (" + std::to_string(p.p_memsz) + ")");
                loads.push_back(p);
            } else if (p.p_type == PT_DYNAMIC) {
                dynamics.push_back(p);
            }
        }
        if (loads.empty()) return Fail(why, "it has no loaded segment (PT_LOAD)");
        // CheckDynamic needs exactly one dynamic section: without one there are no symbols to look
        // up, and with several it would be unclear which one counts.
        if (dynamics.size() != 1)
            return Fail(why, "it has " + std::to_string(dynamics.size()) + " dynamic sections (PT_DYNAMIC), not 1");
        return CheckDynamic(dynamics.front(), why);
    }

private:
    static bool Fail(std::string& why, const std::string& text) {
        why = text;
        return false;
    }
    // The loaded segment that holds [address, address + size) in memory, or null.
    const ProgramHeader* LoadHolding(uint64_t address, uint64_t size) const {
        // Compares distances instead of adding address and size, which could wrap round. In a
        // segment at 0x1000 with 0x500 bytes, address 0x1400 with size 0x100 just fits (0x400 <=
        // 0x400) and size 0x101 does not. The test `size <= p_memsz` must come before the
        // subtraction that relies on it.
        for (const ProgramHeader& l : loads)
            if (address >= l.p_vaddr && size <= l.p_memsz && address - l.p_vaddr <= l.p_memsz - size) return &l;
        return nullptr;
    }
    // Run must have filled `loads` before this is called. The section is first tied to a loaded
    // segment, then read as a table, and last the addresses it names are looked up among the
    // loaded segments.
    bool CheckDynamic(const ProgramHeader& d, std::string& why) {
        const ProgramHeader* home = LoadHolding(d.p_vaddr, d.p_filesz);
        // The entries are read here by file offset but used in memory by address, so both must
        // point at the same bytes. In a segment at address 0x3000 and offset 0x2000, a section at
        // 0x3e00 must stand at offset 0x2e00. Its end must also lie within the segment's file
        // bytes, not in the part filled with zeros.
        if (!home || d.p_offset < home->p_offset || d.p_vaddr - home->p_vaddr != d.p_offset - home->p_offset ||
            d.p_offset - home->p_offset + d.p_filesz > home->p_filesz)
            return Fail(why, "its dynamic section (PT_DYNAMIC at " + Hex(d.p_vaddr) + ") lies outside its loaded segments");
        const uint64_t count = d.p_filesz / sizeof(Dynamic);
        // Run has found p_filesz to lie within the file, so a damaged size cannot ask for more
        // memory than the file is long.
        std::vector<Dynamic> entries(static_cast<size_t>(count));
        if (count == 0 || std::fseek(f, static_cast<long>(d.p_offset), SEEK_SET) != 0 ||
            std::fread(entries.data(), sizeof(Dynamic), entries.size(), f) != entries.size())
            return Fail(why, "its dynamic section cannot be read");
        uint64_t strtab = 0, strsz = 0, symtab = 0, hash = 0;
        bool ended = false, hasStrtab = false, hasStrsz = false, hasSymtab = false, hasHash = false;
        // These entries hold offsets into the string table, whose size may come in a later entry,
        // so they are kept and compared after the loop.
        std::vector<uint64_t> names;
        for (const Dynamic& e : entries) {
            // DT_NULL ends the table; whatever follows is padding and must not count as an entry.
            if (e.d_tag == DT_NULL) {
                ended = true;
                break;
            }
            const uint64_t v = static_cast<uint64_t>(e.d_un.d_val);
            switch (e.d_tag) {
            case DT_STRTAB: strtab = v; hasStrtab = true; break;
            case DT_STRSZ: strsz = v; hasStrsz = true; break;
            case DT_SYMTAB: symtab = v; hasSymtab = true; break;
            case DT_HASH:
            case DT_GNU_HASH: hash = v; hasHash = true; break;
            case DT_NEEDED:
            case DT_SONAME:
            case DT_RPATH:
            case DT_RUNPATH: names.push_back(v); break;
            default: break;
            }
        }
        if (!ended) return Fail(why, "its dynamic section has no end (no DT_NULL within its " + std::to_string(count) + " entries)");
        if (!hasStrtab || !hasStrsz) return Fail(why, "its dynamic section names no string table (DT_STRTAB, DT_STRSZ)");
        if (!hasSymtab) return Fail(why, "its dynamic section names no symbol table (DT_SYMTAB)");
        if (!hasHash) return Fail(why, "its dynamic section names no symbol hash table (DT_HASH or DT_GNU_HASH)");
        // The value is a memory address, not a file offset, hence the search through the loaded
        // segments.
        if (!LoadHolding(strtab, strsz))
            return Fail(why, "its string table (DT_STRTAB " + Hex(strtab) + ", " + std::to_string(strsz) +
                                 " bytes) lies outside its loaded segments");
        // The dynamic section gives no number of symbols, so the check covers the start of the
        // table and not its full length.
        if (!LoadHolding(symtab, sizeof(Dynamic)))
            return Fail(why, "its symbol table (DT_SYMTAB " + Hex(symtab) + ") lies outside its loaded segments");
        if (!LoadHolding(hash, 8))
            return Fail(why, "its symbol hash table (" + Hex(hash) + ") lies outside its loaded segments");
        // Offsets count from 0, so in a table of 100 bytes 99 is the last one allowed.
        for (uint64_t n : names)
            if (n >= strsz)
                return Fail(why, "a library name in its dynamic section (string " + std::to_string(n) +
                                     ") lies past its string table's " + std::to_string(strsz) + " bytes");
        return true;
    }

    FILE* f;
    uint64_t fileSize;
    std::vector<ProgramHeader> loads;
};
} // namespace

// Reads the file without running any of it. A false return has to come with a reason: LoadLibrary
// looks at `why` alone, and an empty text there would send the library on to dlopen.
bool CheckLibraryFile(const std::string& path, std::string& why) {
    std::string reason;
    FILE* f = Paths::OpenForReading(path, reason);
    if (!f) {
        why = reason;
        return false;
    }
    // Closes the file on each of the returns below, including those that hand over to ElfCheck.
    struct Close {
        FILE* f;
        ~Close() { std::fclose(f); }
    } close{f};
    struct stat st;
    unsigned char ident[EI_NIDENT] = {};
    // The identification bytes have the same layout in 32-bit and 64-bit files, so class and byte
    // order can be read before it is known which header structure applies.
    if (::fstat(::fileno(f), &st) != 0 || std::fread(ident, 1, sizeof ident, f) != sizeof ident ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        why = "not an ELF library (no ELF signature at its start)";
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (ident[EI_CLASS] != kOwnClass) {
        why = std::string("it is a ") + (ident[EI_CLASS] == ELFCLASS32 ? "32-bit" : ident[EI_CLASS] == ELFCLASS64 ? "64-bit" : "unknown-class") +
              " ELF library, not " + (kOwnClass == ELFCLASS64 ? "64-bit" : "32-bit") + " as this program";
        return false;
    }
    if (ident[EI_DATA] != kOwnData) {
        why = std::string("it is a ") + (ident[EI_DATA] == ELFDATA2MSB ? "big-endian" : ident[EI_DATA] == ELFDATA2LSB ? "little-endian" : "unknown byte order") +
              " ELF library, not " + (kOwnData == ELFDATA2LSB ? "little-endian" : "big-endian") + " as this program";
        return false;
    }
    if constexpr (kOwnClass == ELFCLASS64) return ElfCheck<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(f, size).Run(why);
    else return ElfCheck<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(f, size).Run(why);
}

namespace {
// Why the folder entry at `path` is no file to open as a library; empty for a regular file
// (links followed).
std::string NotALibraryFile(const std::string& path) {
    // Asked before CheckLibraryFile opens the path, since a plain open of a pipe for reading can
    // block until something writes to it.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Paths::WhyNotThere(path);
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a library file";
    if (S_ISFIFO(st.st_mode)) return "it is a pipe, not a library file";
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a library file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a library file";
    return "it is not a regular file";
}

// Every entry of the folder named "*.so", in name order.
std::vector<std::string> LibraryPaths(const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    // An error ends the walk and keeps what was found so far; a folder that does not exist gives
    // an empty list. Only the last extension counts, so "libx.so.1" is left out.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".so") paths.push_back(it->path().string());
    // The folder is listed in no particular order. Sorting goes by byte value, so "B.so" comes
    // before "a.so".
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// Runs no library code and starts no process, which lets PluginPreloader do it at once and leave
// the waiting for later. Every path ends up in exactly one of the two lists.
PluginFolderCheck ScreenPluginFolder(const std::string& folder) {
    PluginFolderCheck check;
    for (const std::string& path : LibraryPaths(folder)) {
        std::string why = NotALibraryFile(path);
        if (why.empty() && CheckLibraryFile(path, why)) check.libraries.push_back(path);
        else check.refused.push_back({path, why});
    }
    return check;
}

namespace {
// The screened libraries that the probe did not refuse; the refused join the rest.
void ApplyProbe(PluginFolderCheck& check, const std::vector<std::string>& verdicts) {
    // Verdicts belong to libraries by index, so `check.libraries` must still be the list the probe
    // was given. The order of those kept stays the same, and a library without a verdict counts as
    // passed.
    std::vector<std::string> usable;
    for (size_t i = 0; i < check.libraries.size(); ++i) {
        if (i >= verdicts.size() || verdicts[i].empty()) usable.push_back(check.libraries[i]);
        else check.refused.push_back({check.libraries[i], verdicts[i]});
    }
    check.libraries = std::move(usable);
}
} // namespace

// Screens and then waits for the test processes in one go; PluginPreloader spreads the same two
// steps over start-up.
PluginFolderCheck CheckPluginFolder(const std::string& folder) {
    PluginFolderCheck check = ScreenPluginFolder(folder);
    ApplyProbe(check, ProbeLibraries(check.libraries));
    return check;
}

// The probe is started from `check.libraries`, so `check` must be declared before `probe` in the
// class: members are built in the order of their declaration.
PluginPreloader::PluginPreloader(const std::string& folder)
    : check(ScreenPluginFolder(folder)), probe(std::make_unique<LibraryProbe>(check.libraries)) {}

// Waits on the first call and answers from the stored result afterwards. The verdicts may be
// applied just once: if B of A, B, C is refused, A and C remain, and a second round would give C
// the verdict of B.
const PluginFolderCheck& PluginPreloader::Checked() {
    if (!checked) {
        ApplyProbe(check, probe->Collect());
        checked = true;
    }
    return check;
}

namespace {

// ---- binding guards ----

constexpr char kGuardPrefix[] = "plugin-binding-";
// A full name reads "plugin-binding-4711-0.guard": the process, then a number that tells its
// guards apart. LeftGuards gets the process back from it, so writer and reader must keep to one
// pattern.
constexpr char kGuardSuffix[] = ".guard";

// Which file a library is: the same path holding another build is another library.
struct LibraryIdentity {
    unsigned long long device = 0, inode = 0;
    long long size = 0, mtimeSeconds = 0, mtimeNanoseconds = 0;

    // On false the fields keep their former values, so callers must not use them then.
    bool Of(const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return false;
        device = st.st_dev;
        inode = st.st_ino;
        size = st.st_size;
        mtimeSeconds = st.st_mtim.tv_sec;
        mtimeNanoseconds = st.st_mtim.tv_nsec;
        return true;
    }
    // This text is the first line of a guard file and is compared as a whole by LeftGuards. If its
    // form changes, guards written before no longer match and are removed.
    std::string Text() const {
        return Numbers::Format("%llu %llu %lld %lld %lld", device, inode, size, mtimeSeconds, mtimeNanoseconds);
    }
    // All five values must agree, and the path is not among them: a guard also matches its library
    // under another name, such as a second link to the same file.
    bool operator==(const LibraryIdentity&) const = default;
};

// A guard left by a start that died while binding a library.
struct LeftGuard {
    std::string guardPath, libraryPath;
    LibraryIdentity library;
    int process = 0;
};

// The guards in `folder` whose start is gone (nobody holds their lock) and whose library is
// still the file it was; a guard whose library has changed or gone is removed: the new file
// is tried. Guards of starts still running (another instance binding now) are left alone.
std::vector<LeftGuard> LeftGuards(const std::string& folder) {
    std::vector<LeftGuard> left;
    // No guard folder means no guards, and every library is tried.
    if (folder.empty()) return left;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const int process = Paths::ProcessIdInNumberedName(name, kGuardPrefix, kGuardSuffix);
        // 0 marks a name that does not follow the guard pattern; such files are left untouched.
        if (process == 0) continue;
        const std::string path = it->path().string();
        Paths::OwnerLock claim;
        // The claim lasts until the end of this round, so it is still held while the guard is read
        // and perhaps removed.
        if (!Paths::ClaimAbandoned(path, claim)) continue;
        std::ifstream in(path);
        LeftGuard guard{path, {}, {}, process};
        std::string identity;
        std::getline(in, identity);
        std::getline(in, guard.libraryPath);
        LibraryIdentity now;
        // A guard without a library path, such as one cut off while it was written, fails here and
        // is removed with the outdated ones.
        if (!guard.libraryPath.empty() && now.Of(guard.libraryPath) && now.Text() == identity) {
            // The file itself stays on disk, so the library is skipped at later starts too, until
            // it changes or the guard is deleted.
            guard.library = now;
            left.push_back(guard);
        } else {
            ::unlink(path.c_str());
        }
    }
    return left;
}

// Names the library being opened and bound, from before its dlopen until its types are
// registered. An end signal removes it (that end is not the library's doing); a crash, a
// library that ends the process, or a kill leaves it.
class BindingGuard {
public:
    // The guard is an extra: where it cannot be made, `path` stays empty, Remove does nothing and
    // the library is bound without one.
    BindingGuard(const std::string& folder, const std::string& library) {
        LibraryIdentity identity;
        if (folder.empty() || !identity.Of(library)) return;
        const std::string stem = folder + kGuardPrefix + std::to_string(static_cast<long>(::getpid())) + "-";
        std::string why;
        // A number can be taken, for instance by a guard left from an earlier process with the
        // same id, so up to 100 are tried. Any other error would meet the next number as well and
        // ends the search.
        for (int n = 0; n < 100 && path.empty(); ++n) {
            const std::string candidate = stem + std::to_string(n) + kGuardSuffix;
            if (lock.Create(candidate, why)) path = candidate;
            else if (errno != EEXIST) return;
        }
        if (path.empty()) return;
        // The file exists already through the lock, so there is no O_CREAT. O_NOFOLLOW refuses a
        // link put in its place, and O_CLOEXEC keeps the descriptor out of programs started
        // meanwhile.
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        const std::string text = identity.Text() + "\n" + library + "\n";
        // A short write counts as a failure, since LeftGuards could make nothing of half a guard.
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        if (!written) {
            Remove();
            return;
        }
        slot = EndSignalFiles::RememberFile(path);
    }
    ~BindingGuard() { Remove(); }
    BindingGuard(const BindingGuard&) = delete;
    BindingGuard& operator=(const BindingGuard&) = delete;

private:
    void Remove() {
        // The file goes first, while the lock is still held; released earlier, it could look
        // abandoned to another instance. Clearing `path` at the end makes a second call harmless,
        // as when the destructor runs after a failed write.
        if (path.empty()) return;
        ::unlink(path.c_str());
        EndSignalFiles::Forget(slot);
        slot = -1;
        lock.Release();
        path.clear();
    }
    std::string path;
    Paths::OwnerLock lock;
    int slot = -1;
};

} // namespace

PluginLoader::PluginLoader(DeviceCatalogue& c, GlobalAccess& a) : catalogue(c), access(a) {}

void PluginLoader::LoadPlugins(const std::string& folder, const BuiltInDeviceTypes& builtIns,
                               PluginPreloader* preload) {
    catalogue.Clear();
    libraries.clear();
    skipped.clear();
    doubled.clear();
    registeredBy.clear();
    uncatalogued.clear();
    capacityWarned = false;
    // The guards go to the user folder once it exists (a first start has none yet).
    guardFolder.clear();
    // Left empty, `guardFolder` switches the guards off. The separator at its end is needed
    // because BindingGuard appends the file name directly.
    std::error_code ec;
    if (access.app && access.app->GetUserFolder() && *access.app->GetUserFolder() &&
        std::filesystem::is_directory(access.app->GetUserFolder(), ec))
        guardFolder = Paths::EnsureTrailingSeparator(access.app->GetUserFolder());
    // Comes before the folder so that the device core keeps the built-in type when a library
    // brings the same tag. `binding` is empty here, which marks these tags as the program's own in
    // `registeredBy`.
    RegisterBuiltInTypes(builtIns);
    LoadFolder(folder, preload ? &preload->Checked() : nullptr);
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
    // These types go to the device core alone and get no catalogue entry, hence no menu slot or
    // image. Their tags are still noted, so a library that brings "MACI" is reported as doubling a
    // type.
    for (const auto& t : coreOnly) {
        DevPluginRecord r = BuiltInRecord(t.tag, "", 0, 0, t.create);
        if (access.devices) access.devices->RegisterType(r.Entry());
        registeredBy.emplace(t.tag, std::string());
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

// Returns how many libraries were bound, not how many types they brought. With `checked` given,
// the folder is not looked at again.
int PluginLoader::LoadFolder(const std::string& folder, const PluginFolderCheck* checked) {
    // Name order, so every run binds the libraries (and numbers their commands) alike.
    const PluginFolderCheck own = checked ? PluginFolderCheck{} : CheckPluginFolder(folder);
    const PluginFolderCheck& check = checked ? *checked : own;
    skipped.insert(skipped.end(), check.refused.begin(), check.refused.end());
    const std::vector<std::string>& paths = check.libraries;

    // The icon strips are read and decoded on a helper thread while the libraries load here,
    // one after another as before; each binding waits for its own strip only.
    std::vector<std::promise<StripLoad>> strips(paths.size());
    std::vector<std::future<StripLoad>> ready;
    // All futures are taken before the reader starts, and `strips` is not resized afterwards, so
    // the reader can fill its elements while this thread waits on others.
    for (auto& s : strips) ready.push_back(s.get_future());
    std::thread reader;
    try {
        reader = std::thread([&paths, &strips] {
            for (size_t i = 0; i < paths.size(); ++i) {
                // An exception leaving the thread's function would end the program. Stored in the
                // promise, it comes out of `strip->get()` on the loading thread instead.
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
    // Declared after `strips` and `ready`, so it is destroyed before them: the reader has finished
    // by the time its promises go, also when an exception leaves this function. Destroying a
    // thread not yet joined would end the program.
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } join{reader};

    // Read before the loop makes guards of its own, so these all come from earlier starts.
    const std::vector<LeftGuard> guards = LeftGuards(guardFolder);
    int accepted = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        LibraryIdentity identity;
        // A file that cannot be examined matches no guard and goes on to dlopen, which gives the
        // reason if it fails.
        const auto guard = identity.Of(paths[i]) ? std::find_if(guards.begin(), guards.end(), [&](const LeftGuard& g) {
            return g.library == identity;
        })
                                                 : guards.end();
        if (guard != guards.end()) {
            Skip(paths[i], Numbers::Format("a start of the program (process %d) ended while binding it; it is skipped "
                                           "until the library file changes or %s is removed",
                                           guard->process, guard->guardPath.c_str()));
            continue;
        }
        // Without a reader nothing would fulfil the promises and waiting would block for good, so
        // null tells LoadCheckedLibrary to read the strip itself. A reader that has finished its
        // work still counts as joinable until it is joined.
        accepted += LoadCheckedLibrary(paths[i], reader.joinable() ? &ready[i] : nullptr) ? 1 : 0;
    }
    return accepted;
}

// The same gates as for a folder, for one file: each is tried only while `why` is still empty. The
// probe gives one verdict per path, so `front()` exists.
bool PluginLoader::LoadLibrary(const std::string& path) {
    std::string why = NotALibraryFile(path);
    if (why.empty() && CheckLibraryFile(path, why)) why = ProbeLibraries({path}).front();
    if (!why.empty()) {
        Skip(path, why);
        return false;
    }
    return LoadCheckedLibrary(path, nullptr);
}

bool PluginLoader::LoadCheckedLibrary(const std::string& path, std::future<StripLoad>* strip) {
    // Made before dlopen, because a library's start-up code already runs there. As the first local
    // it is destroyed last, so the guard covers the whole binding and goes on every return.
    const BindingGuard guard(guardFolder, path);
    // RTLD_NOW makes a missing symbol fail here instead of at some later call; RTLD_LOCAL keeps
    // the library's symbols from being used to resolve those of others.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // Fetched once and kept, because dlerror clears its message when read.
        const char* error = dlerror();
        Skip(path, error ? error : "cannot be loaded");
        return false;
    }
    // The same file again (a second link to it): the system hands back the library loaded.
    for (const Library& loaded : libraries)
        if (loaded.module == module) {
            // dlopen counted the library a second time; this takes back that count and leaves the
            // first loading in place.
            dlclose(module);
            Skip(path, "it is the library " + loaded.path + " again, which is loaded already");
            return false;
        }
    const PluginExports exports = FindExports(module);
    // Its test process refused it already when this says no; said again for a library that
    // changed between the two.
    if (const std::string reason = WhyExportsRefused(exports); !reason.empty()) {
        // Nothing of the library has been used beyond GetHeaderVersion.
        dlclose(module);
        Skip(path, reason);
        return false;
    }
    StripLoad loaded;
    if (strip) {
        // Waits for this library's strip if the reader has not reached it yet. A future gives its
        // value once, which suffices as LoadFolder visits each index once.
        loaded = strip->get();
    } else {
        loaded.loaded = LoadIconStrip(IconStripPathFor(path), loaded.strip);
    }
    Library library;
    library.path = path;
    library.module = module;
    library.iconCount = loaded.loaded ? loaded.strip.IconCount() : 0;
    // Set just for the time of BindLibrary, where it is noted as the origin of every tag. Cleared
    // afterwards, so that later built-in types are not put down to this library.
    binding = path;
    library.typeCount = BindLibrary(exports, module, loaded.loaded ? &loaded.strip : nullptr);
    binding.clear();
    libraries.push_back(library);
    return true;
}

// Returns the number of types registered, which is also the index at which the list ended. The
// access is handed over before the first type is asked for, in the order the test process used.
int PluginLoader::BindLibrary(const PluginExports& exports, void* module, const IconStripImage* strip) {
    if (!exports.setupGlobalAccess || !exports.getDevPlugin) return 0;
    exports.setupGlobalAccess(&access);

    int32_t icon = -1, iconsLeft = 0;
    if (strip) {
        icon = catalogue.AddStrip(*strip);
        // A negative index means the catalogue did not take the strip; the types then get the
        // generic images of their categories.
        iconsLeft = icon >= 0 ? strip->IconCount() : 0;
    }
    DoubledTypes twice{binding, {}, {}};
    int j = 0;
    for (; j < kMaxTypesPerLibrary; ++j) {
        DevPluginRecord record{};
        if (!AskDevPlugin(exports, j, record)) break;
        // The library filled this record, so nothing guarantees that its texts end; both are used
        // as C strings from here on.
        record.tag[4] = 0;
        record.name[DevPluginRecord::kNameSize - 1] = 0;
        // Both are catalogued; the device core keeps the first. Said once per library.
        if (auto first = registeredBy.find(record.tag); first != registeredBy.end()) {
            // Keeps the origin of the first repeated tag only. It is empty for a built-in type,
            // and it is this library's own path when the library lists a tag twice.
            if (twice.tags.empty()) twice.firstPath = first->second;
            twice.tags.emplace_back(record.tag);
        }
        // Icons are dealt out by position: a strip of three whose first index is 40 gives types 0
        // to 2 the images 40, 41 and 42, and type 3 a generic one.
        const bool ownIcon = iconsLeft > 0;
        const int32_t image = ownIcon ? icon : GenericImageForCategory(record.category);
        // Must follow the look-up above, because RegisterType notes the tag and every type would
        // otherwise find itself. The module goes along with the first type alone.
        RegisterType(record, j == 0 ? module : nullptr, image, true, nullptr);
        // Hidden types use up an icon too, so icons stay with their table rows.
        if (ownIcon) {
            ++icon;
            --iconsLeft;
        }
    }
    if (!twice.tags.empty()) doubled.push_back(std::move(twice));
    // Reached only when the loop ran through all its indices; a list that ends earlier leaves `j`
    // smaller.
    if (j == kMaxTypesPerLibrary && access.app)
        access.app->Log(0, Numbers::Format("Plug-in library reports more than %d device types; the rest are ignored",
                                           kMaxTypesPerLibrary).c_str());
    return j;
}

void PluginLoader::RegisterType(const DevPluginRecord& record, void* module, int32_t image, bool partsBar,
                                const MenuSlot* menu) {
    // The device core keeps the first registration of a tag; its answer is not needed.
    if (access.devices) access.devices->RegisterType(record.Entry());
    // emplace leaves an existing entry as it is, so the first origin of a tag stays on record,
    // matching what the device core keeps.
    registeredBy.emplace(record.tag, binding);
    // A negative answer means no command was given. The type is already known to the device core
    // by then, so it is listed and logged as one without a command.
    if (catalogue.AddType(record, module, image, partsBar, menu) >= 0) return;
    uncatalogued.emplace_back(record.tag);
    if (access.app)
        access.app->Log(0, Numbers::Format("Device type \"%s\" (%s) registered without a command: the %d command ids "
                                           "of device types are used up", record.tag, record.name, kDeviceTypeCapacity).c_str());
    // Each type left over is logged, but the message box appears once per LoadPlugins, or a large
    // folder would bring up one box after another.
    if (!capacityWarned) {
        capacityWarned = true;
        GetUIServices()->ShowMessageBox(
            Numbers::Format("Warning. The number of plugins has exceed the maximum capacity (of %d)", kDeviceTypeCapacity).c_str(),
            "Warning", TX_MB_OK);
    }
}

void PluginLoader::Skip(const std::string& path, const std::string& reason) { skipped.push_back({path, reason}); }

} // namespace Tellurix
