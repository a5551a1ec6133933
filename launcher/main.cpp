// Tellistart: starts the main program with the launcher's arguments and waits for it.
#include <cstdlib>

#include "launcher/Launcher.h"

int main(int argc, char** argv) {
    using namespace Tellurix::launcher;
    return StartAndWait(FindMainProgram(OwnFolder(), std::getenv("PATH")), argc, argv);
}
