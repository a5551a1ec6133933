#include "core/packet/TXPacket.h"
#include "core/packet/PageFileFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/platform/EndSignalFiles.h"
#include "core/platform/Paths.h"
#include "core/platform/ProcessFiles.h"

namespace fs = std::filesystem;

namespace {

// The file in a page-file folder whose lock its process holds while the folder is in use.
constexpr char kPageFolderOwner[] = ".owner";

// Page-file folders this process made, each with its owner file locked; removed with their
// contents at exit.
class PageFolderRegistry {
public:
    ~PageFolderRegistry() {
        std::lock_guard<std::mutex> g(lock);
        for (Folder& f : folders) {
            Tellurix::EndSignalFiles::Forget(f.endSignalSlot);
            std::error_code ec;
            fs::remove_all(f.path, ec);
            f.owner->Release();
        }
    }
    // The folder of this process under `base`: "tellurix-<pid>/", or, when a process of that
    // id in another PID namespace already owns that name, "tellurix-<pid>-<n>/". Empty, with
    // the reason, when it cannot be made.
    std::string FolderIn(const std::string& base, const std::string& stem, std::string& why) {
        std::lock_guard<std::mutex> g(lock);
        for (const Folder& f : folders)
            if (f.base == base) return f.path;
        std::error_code ec;
        if (!Tellurix::Paths::MakeFolders(base, why)) return {};
        for (int n = 0; n < 100; ++n) {
            const std::string path = base + stem + (n == 0 ? std::string() : "-" + std::to_string(n)) + "/";
            if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
                why = "cannot make the page-file folder " + path + ": " + std::strerror(errno);
                return {};
            }
            // A folder of this name left by a run that is gone is taken over; one that another
            // live process holds (or an older program's, without an owner file) is not.
            const std::string ownerPath = path + kPageFolderOwner;
            struct stat st {};
            const bool fresh = ::lstat(ownerPath.c_str(), &st) != 0 && errno == ENOENT && IsEmptyFolder(path);
            if (!fresh) {
                Tellurix::Paths::OwnerLock claim;
                if (!Tellurix::Paths::ClaimAbandoned(ownerPath, claim)) continue;
                fs::remove_all(path, ec);
                claim.Release();
                if (::mkdir(path.c_str(), 0700) != 0) continue;
            }
            auto owner = std::make_unique<Tellurix::Paths::OwnerLock>();
            std::string ownerWhy;
            if (owner->Create(ownerPath, ownerWhy)) {
                folders.push_back({base, path, std::move(owner), Tellurix::EndSignalFiles::RememberFolder(path)});
                return path;
            }
            if (errno != EEXIST) {   // else another process made it first: the next name
                why = ownerWhy;
                return {};
            }
        }
        why = "cannot make a page-file folder in " + base + ": every name of this process id is taken";
        return {};
    }

private:
    static bool IsEmptyFolder(const std::string& path) {
        std::error_code ec;
        return fs::is_empty(path, ec) && !ec;
    }
    struct Folder {
        std::string base, path;
        std::unique_ptr<Tellurix::Paths::OwnerLock> owner;
        int endSignalSlot = -1;   // removed, pages and all, when a signal ends the run
    };
    std::mutex lock;
    std::vector<Folder> folders;
};

PageFolderRegistry& Registry() {
    static PageFolderRegistry registry;
    return registry;
}

// After the record, the page file of an area packet carries its area, so that a packet whose
// record leaves parts of the area out (bitmaps) comes back with all of it.
constexpr const char* kAreaTrailerTag = "TXWA";

void RemoveFile(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
}

} // namespace

namespace Tellurix {

std::string SystemTempFolder() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    return Paths::EnsureTrailingSeparator(ec ? std::string("/tmp") : p.string());
}

namespace {
constexpr char kPageFolderPrefix[] = "tellurix-";

// The folder that holds the page-file folders: the application core's temporary folder, else
// the system's.
std::string PageFileBase() {
    GlobalAccess* ga = GetGlobalAccess();
    if (ga && ga->app) {
        const char* t = ga->app->GetTempFolder();
        if (t && *t) return Paths::EnsureTrailingSeparator(Paths::Normalize(t));
    }
    return SystemTempFolder();
}
} // namespace

int SweepStalePageFileFolders(const std::string& folder) {
    int removed = 0;
    const std::string base = folder.empty() ? PageFileBase() : Paths::EnsureTrailingSeparator(folder);
    std::error_code ec;
    fs::directory_iterator it(base, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int owner = Paths::ProcessIdInName(name, kPageFolderPrefix, "");
        if (owner == 0) {
            // "tellurix-<pid>-<n>": the same id taken by a process of another namespace.
            const size_t dash = name.rfind('-');
            if (dash != std::string::npos && dash + 1 < name.size() && dash + 11 >= name.size() &&
                name.find_first_not_of("0123456789", dash + 1) == std::string::npos)
                owner = Paths::ProcessIdInName(name.substr(0, dash), kPageFolderPrefix, "");
        }
        // The pages are only gone with their owner: nobody holds the folder's owner file.
        if (owner == 0 || !Paths::ProcessGone(owner)) continue;
        std::error_code kind;
        if (!fs::is_directory(it->symlink_status(kind)) || kind) continue;
        Paths::OwnerLock claim;
        if (!Paths::ClaimAbandoned(it->path().string() + "/" + kPageFolderOwner, claim)) continue;
        std::error_code gone;
        fs::remove_all(it->path(), gone);
        if (!gone) ++removed;
    }
    return removed;
}

std::string PageFileFolder(std::string* why) {
    std::string reason;
    const std::string folder =
        Registry().FolderIn(PageFileBase(), kPageFolderPrefix + std::to_string(static_cast<long>(::getpid())), reason);
    if (why) *why = reason;
    return folder;
}

} // namespace Tellurix

// Holds the packet's paging lock, when one is installed, for the length of a paging step.
class TXPacket::PagingGuard {
public:
    explicit PagingGuard(const TXPacket& p) : lock(p.pagingLock.load()) {
        if (lock) lock->lock();
    }
    ~PagingGuard() {
        if (lock) lock->unlock();
    }
    PagingGuard(const PagingGuard&) = delete;
    PagingGuard& operator=(const PagingGuard&) = delete;
private:
    std::recursive_mutex* lock;
};

TXPacket::TXPacket() {
    std::memset(tag, 0, sizeof tag);
    std::strcpy(tag, "UnTagged");
}

TXPacket::~TXPacket() {
    // No lock here: the lock's owner may be gone, and nobody else can reach a dying packet.
    if (pagedOut.load()) RemoveFile(pageFilePath);
}

void TXPacket::Kill() {
    SetTag("Killed");
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->packets) ga->packets->ReleasePacket(this);
    else delete this;
}

namespace {
// Consumers share their input packets, and two of them may retag or copy the tag of one packet
// at once (two outputs showing the same input): tag writes and copies take this lock.
std::mutex& TagLock() {
    static std::mutex lock;
    return lock;
}
} // namespace

void TXPacket::SetTag(const char* text) {
    std::lock_guard<std::mutex> g(TagLock());
    std::memset(tag, 0, sizeof tag);
    if (text) std::strncpy(tag, text, sizeof tag - 1);
}

void TXPacket::CopyTagFrom(const TXPacket& src) {
    std::lock_guard<std::mutex> g(TagLock());
    std::memcpy(tag, src.tag, sizeof tag);
    tag[sizeof tag - 1] = 0;
    displayHint = src.displayHint;
}

std::string TXPacket::GetPageFilePath() const {
    PagingGuard g(*this);
    return pagedOut.load() ? pageFilePath : std::string();
}

bool TXPacket::PageOut() {
    PagingGuard g(*this);
    if (!pageable.load() || pinCount.load() != 0 || pagedOut.load()) return false;

    char name[sizeof pageFileName];
    std::snprintf(name, sizeof name, "packet%p.tmp", static_cast<void*>(this));
    std::string folderWhy;
    const std::string folder = Tellurix::PageFileFolder(&folderWhy);
    if (folder.empty()) throw Tellurix::FileAccessException(folderWhy);
    std::string path = folder + name;

    bool ok;
    errno = 0;
    {
        std::ofstream out;
        {
            // Made only while no end signal is being handled, which empties this folder.
            Tellurix::EndSignalFiles::Making making;
            if (making) out.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
        }
        ok = out.is_open() && Save(out);
        if (ok) {
            if (const TXAreaPacket* ap = dynamic_cast<const TXAreaPacket*>(this)) {
                Tellurix::BinaryWriter w(out);
                ok = w.WriteTag(kAreaTrailerTag) && ap->area.Write(w);
            }
        }
        if (ok) {
            out.flush();
            ok = out.good();
        }
        if (out.is_open()) out.close();
        ok = ok && !out.fail();
    }
    if (!ok) {
        // The data stays in memory; a partial file is not left behind.
        const int err = errno ? errno : EIO;
        RemoveFile(path);
        throw Tellurix::FileAccessException("cannot write the page file " + path + ": " + std::strerror(err));
    }
    std::memcpy(pageFileName, name, sizeof pageFileName);
    pageFilePath = path;
    pagedOut.store(true);
    FreeData();
    return true;
}

bool TXPacket::PageIn() {
    PagingGuard g(*this);
    if (!pagedOut.load()) return false;
    const std::string path = pageFilePath;
    try {
        bool ok;
        {
            std::ifstream in(path, std::ios::binary | std::ios::in);
            ok = in.is_open() && Load(in);
            if (ok) {
                if (TXAreaPacket* ap = dynamic_cast<TXAreaPacket*>(this)) {
                    Tellurix::BinaryReader r(in);
                    WorldArea a;
                    ok = r.ExpectTag(kAreaTrailerTag) && a.Read(r) && a.width == ap->area.width &&
                         a.height == ap->area.height;
                    if (ok) ap->area = a;
                }
            }
        }
        if (!ok) throw Tellurix::FileAccessException(path);
    } catch (const Tellurix::TXException&) {
        FreeData();
        throw;
    }
    RemoveFile(path);
    pagedOut.store(false);
    std::memset(pageFileName, 0, sizeof pageFileName);
    pageFilePath.clear();
    return true;
}

bool TXPacket::SetPageable(bool on) {
    PagingGuard g(*this);
    bool p = IsPageable() && on;
    pageable.store(p);
    if (!p && pagedOut.load()) PageIn();
    return p;
}

void TXPacket::DiscardPageFile() {
    PagingGuard g(*this);
    if (pagedOut.load()) RemoveFile(pageFilePath);
    pageable.store(false);
    std::memset(pageFileName, 0, sizeof pageFileName);
    pageFilePath.clear();
    pagedOut.store(false);
}

void TXAreaPacket::AssignArea(const TXAreaPacket& src) {
    if (&src == this) return;
    DiscardPageFile();
    SetPagingLock(nullptr);
    CopyTagFrom(src);
    area = src.area;
}

void TXAreaPacket::SetArea(const WorldArea& a) { area = a; }
