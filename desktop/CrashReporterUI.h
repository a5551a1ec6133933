#pragma once
// The crash reporter's boxes with a display: the question and the result as message boxes
// titled for crash reporting, the crash page through the desktop's opener.
#include "app/crash/CrashReport.h"

namespace Tellurix {

crash::CrashReporterUI DesktopCrashReporterUI();

} // namespace Tellurix
