#pragma once
// The messages of one libtiff handle, kept per call so that concurrent reads and writes never
// share state: the first error, with the system's reason when a write failed.
#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace TiffMessages {

struct TiffLog {
    std::string firstError;
    bool failed = false;
};

inline int OnTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    const int err = errno;   // the failed call's, before anything here changes it
    auto* log = static_cast<TiffLog*>(user);
    if (log && !log->failed) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        log->firstError = std::string(module ? module : "TIFF") + ": " + text;
        // "Write error at scanline 16" says nothing of why: a full disk, a file too large.
        if (err == ENOSPC || err == EFBIG || err == EIO || err == EROFS || err == EDQUOT)
            log->firstError += std::string(": ") + std::strerror(err);
        log->failed = true;
    }
    return 1;
}

inline int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

} // namespace TiffMessages
