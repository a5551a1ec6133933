#pragma once
// A fresh folder under the system's temporary folder for the running test, removed at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace coretest {

class ScratchFolder {
public:
    // "<temp>/<name>_<test>_<process id>/".
    explicit ScratchFolder(const std::string& name) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = (std::filesystem::temp_directory_path() /
                (name + "_" + (info ? std::string(info->name()) : std::string("x")) + "_" + std::to_string(::getpid())))
                   .string() +
               "/";
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder without its final separator.
    std::filesystem::path Dir() const { return std::filesystem::path(path).parent_path(); }

    std::string path;   // ends with '/'
};

} // namespace coretest
