#pragma once
// Opens help pages, documents, folders and web pages with the desktop's default handler.
// Only existing local files and folders (absolute paths) and http / https addresses are
// opened, and never through a shell command line.
#include <string>

namespace Tellurix {

class ExternalOpener {
public:
    virtual ~ExternalOpener() = default;
    // An existing local file or folder, by its absolute path.
    virtual bool OpenLocal(const std::string& path) = 0;
    // An http or https address.
    virtual bool OpenWeb(const std::string& url) = 0;
};

// QDesktopServices: the desktop's default handler.
class DesktopOpener : public ExternalOpener {
public:
    bool OpenLocal(const std::string& path) override;
    bool OpenWeb(const std::string& url) override;
};

// The opener in use; null restores the desktop's. Tests install a recording one.
void SetExternalOpener(ExternalOpener* opener);
ExternalOpener& GetExternalOpener();

// Checks `target` and hands it to the opener: an absolute path to an existing file or folder,
// or an http / https address with a host. Anything else (a relative path, a missing file,
// another scheme, "file:" included) opens nothing and answers false with the reason in `why`.
bool OpenExternal(const std::string& target, std::string* why = nullptr);

} // namespace Tellurix
