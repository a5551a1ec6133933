/*
 * Sorts a target into web address or local path by its scheme, checks it, and passes it to the
 * installed opener or, without one, to the desktop's. A target that fails a check never reaches an
 * opener.
 */
#include "gui/ExternalOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/platform/Paths.h"

namespace Tellurix {

namespace {

// Not owned: an installed opener must outlive its use. The release store and acquire load let
// another thread that sees the pointer also see the opener's finished construction.
std::atomic<ExternalOpener*> gOpener{nullptr};

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The scheme of an address ("http" for "http://..."), lower case; empty when there is none.
std::string SchemeOf(const std::string& target) {
    size_t colon = target.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(target[i]);
        // A character no scheme may hold means the colon belongs to a path: "/tmp/a:b" stops at
        // the slash and gives no scheme.
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
        scheme += static_cast<char>(std::tolower(c));
    }
    // A scheme starts with a letter. Index 0 exists because a colon at position 0 has already
    // returned.
    return std::isalpha(static_cast<unsigned char>(scheme[0])) ? scheme : std::string();
}

bool Refuse(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

} // namespace

bool DesktopOpener::OpenLocal(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path)));
}

bool DesktopOpener::OpenWeb(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(ToQString(url), QUrl::StrictMode));
}

void SetExternalOpener(ExternalOpener* opener) { gOpener.store(opener, std::memory_order_release); }

ExternalOpener& GetExternalOpener() {
    static DesktopOpener desktop;
    ExternalOpener* opener = gOpener.load(std::memory_order_acquire);
    return opener ? *opener : desktop;
}

bool OpenExternal(const std::string& target, std::string* why) {
    if (target.empty()) return Refuse(why, "nothing to open");
    const std::string scheme = SchemeOf(target);
    if (scheme == "http" || scheme == "https") {
        QUrl url(ToQString(target), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || target.find_first_of(" \t\r\n") != std::string::npos)
            return Refuse(why, "not a valid web address: " + target);
        return GetExternalOpener().OpenWeb(target);
    }
    if (!scheme.empty()) return Refuse(why, "the address scheme \"" + scheme + "\" is not opened: " + target);
    const std::string path = Paths::Normalize(target);
    if (!Paths::IsAbsolute(path)) return Refuse(why, "not an absolute path: " + target);
    std::error_code ec;
    // Follows symbolic links, so a link counts as what it points to; with the error code, a failed
    // lookup is refused instead of throwing.
    const auto status = std::filesystem::status(path, ec);
    if (ec || !(std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status)))
        return Refuse(why, "no such file or folder: " + target);
    return GetExternalOpener().OpenLocal(path);
}

} // namespace Tellurix
