#pragma once
// A user folder of a run's own for the benchmarks that start the program's window, so that the
// run is no first start and no update check is due. The folder holds the shipped world.ini
// with those two keys cleared; the data, config and home folders of the process point into it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/userfolder/UserFolder.h"

namespace benchwindow {

// Makes `work` anew (a folder of the temporary folder named after `prefix` and the process)
// and answers it; `bin` is the program folder, ending with '/'.
inline std::filesystem::path MakeScratchUserFolder(const std::string& prefix, const std::string& bin) {
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
    const fs::path user = work / "data" / Tellurix::UserFolder::kUserFolderName;
    std::error_code gone;
    fs::remove_all(work, gone);
    fs::create_directories(user);
    fs::create_directories(work / "home");
    {
        std::ifstream shipped(bin + "world.ini");
        std::ofstream ini(user / "world.ini");
        for (std::string line; std::getline(shipped, line);) {
            if (line.rfind("Upgrade_check=", 0) == 0) line = "Upgrade_check=0";
            if (line.rfind("First Run=", 0) == 0) line = "First Run=0";
            ini << line << "\n";
        }
    }
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    setenv("HOME", (work / "home").c_str(), 1);
    return work;
}

} // namespace benchwindow
