#pragma once
// A fixture with the packet core set and a scratch folder of the test's own: the packets of a test
// are gone by TearDown, while the core that frees their cells is still set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"

struct ScratchFolderTest : ::testing::Test {
    HostGlobalAccess host;
    std::filesystem::path folder;
    explicit ScratchFolderTest(const char* prefix) : prefix(prefix) {}
    void SetUp() override {
        Tellurix::SetGlobalAccess(&host);
        folder = std::filesystem::path(::testing::TempDir()) / (prefix + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        Tellurix::SetGlobalAccess(nullptr);
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }

private:
    std::string prefix;
};
