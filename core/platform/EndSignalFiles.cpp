#include "core/platform/EndSignalFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace Tellurix::EndSignalFiles {

namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    bool folder = false;
    char path[PATH_MAX];
};

// As many as the writers a run has open at once (one per output being written and worker
// thread), with room to spare; static storage, so nothing is allocated when a signal comes.
constexpr int kSlots = 96;
Slot gSlots[kSlots];

int Remember(const std::string& path, bool folder) {
    if (path.empty() || path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        gSlots[i].folder = folder;
        gSlots[i].state.store(kLive, std::memory_order_release);
        return i;
    }
    return -1;
}

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Empties the folder open as `dir` (its sub-folders too, `depth` levels down). Entries made
// while it runs (another thread still writing pages) are caught by a second pass.
void EmptyFolder(int dir, int depth) {
    alignas(8) char buffer[4096];
    for (int pass = 0; pass < 4; ++pass) {
        bool removed = false;
        if (::lseek(dir, 0, SEEK_SET) != 0) return;
        for (;;) {
            const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                if (::unlinkat(dir, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (errno != EISDIR || depth <= 0) continue;
                const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                EmptyFolder(sub, depth - 1);
                ::close(sub);
                if (::unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = true;
            }
        }
        if (!removed) return;
    }
}

std::atomic<bool> gEnding{false};
std::atomic<int> gMaking{0};
// This thread's makings under way: a handler that interrupted one of them does not wait for it.
// Initial-exec: read in the handler without the loader's help.
__attribute__((tls_model("initial-exec"))) thread_local int tMaking = 0;

} // namespace

bool BeginMaking() {
    gMaking.fetch_add(1);
    ++tMaking;
    if (!gEnding.load()) return true;
    --tMaking;
    gMaking.fetch_sub(1);
    return false;
}

void EndMaking() {
    --tMaking;
    gMaking.fetch_sub(1);
}

int RememberFile(const std::string& path) { return Remember(path, false); }
int RememberFolder(const std::string& path) { return Remember(path, true); }

void Forget(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    gSlots[slot].state.store(kFree, std::memory_order_release);
}

void RemoveAllNow() {
    const int saved = errno;
    gEnding.store(true);
    for (int waited = 0; waited < 200 && gMaking.load() > tMaking; ++waited) {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
    for (Slot& s : gSlots) {
        if (s.state.load(std::memory_order_acquire) != kLive) continue;
        if (!s.folder) {
            ::unlink(s.path);
            continue;
        }
        const int dir = ::open(s.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) continue;
        EmptyFolder(dir, 4);
        ::close(dir);
        ::rmdir(s.path);
    }
    errno = saved;
}

} // namespace Tellurix::EndSignalFiles
