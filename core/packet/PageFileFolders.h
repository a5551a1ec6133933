#pragma once
// The page-file folders of processes that are gone (core/packet/TXPacket.cpp).
#include <string>

namespace Tellurix {
// Removes the page-file folders ("tellurix-<pid>/", exactly) in `folder` (the one that
// PageFileFolder uses when empty) whose process is gone: a killed run's pages. Never this
// process's, a live one's, or anything of another name. Answers how many went.
int SweepStalePageFileFolders(const std::string& folder = {});
// The system's temporary folder ($TMPDIR, else /tmp), ending in '/'.
std::string SystemTempFolder();
} // namespace Tellurix
