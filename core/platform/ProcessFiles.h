#pragma once
// Files and folders that carry the process id of the process that made them
// ("<prefix><pid><suffix>"), and whether that process is gone (core/platform/Paths.cpp).
#include <string>

namespace Tellurix::Paths {
// The process id of `name` when it is exactly prefix, 1 to 10 digits of a positive id and
// suffix; else 0.
int ProcessIdInName(const std::string& name, const std::string& prefix, const std::string& suffix);
// Whether what process `pid` made is left over: the process is gone (ESRCH) and is not this one.
bool ProcessGone(int pid);
} // namespace Tellurix::Paths
