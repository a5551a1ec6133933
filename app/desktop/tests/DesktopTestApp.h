#pragma once
// The one application object of the desktop test programs, made on first use under a
// comma-decimal locale (as a user's environment may set it).
#include <cstdlib>

#include "app/desktop/DesktopApplication.h"

namespace Tellurix::desktoptest {

inline DesktopApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "txdesktop_tests";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<DesktopApplication> app = [] {
        ::setenv("LC_ALL", "de_DE.UTF-8", 1);
        return DesktopApplication::Create(argc, argv);
    }();
    return *app;
}

} // namespace Tellurix::desktoptest
