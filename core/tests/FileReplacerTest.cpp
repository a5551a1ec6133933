#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "core/platform/Paths.h"

namespace {

namespace fs = std::filesystem;

class FileReplacerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tx_replacer_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string ReplacerFileText(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void ReplacerPut(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static bool ReplacerWrite(const fs::path& target, const std::string& text) {
        Tellurix::Paths::FileReplacer file;
        bool ok = file.Open(target.string()) && file.Write(text.data(), text.size());
        return file.Commit() && ok;
    }
    size_t FolderEntries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    fs::path dir;
};

TEST_F(FileReplacerTest, LongestLegalNameIsWrittenAndReplaced) {
    // 254 bytes: legal on every Linux file system, but no room for a suffix.
    const fs::path target = dir / (std::string(250, 'n') + ".ter");
    ASSERT_TRUE(ReplacerWrite(target, "first"));
    EXPECT_EQ(ReplacerFileText(target), "first");

    Tellurix::Paths::FileReplacer file;
    ASSERT_TRUE(file.Open(target.string())) << file.Error();
    EXPECT_EQ(Tellurix::Paths::Folder(file.TempPath()), dir.string() + "/");
    EXPECT_LT(Tellurix::Paths::FileName(file.TempPath()).size(), 64u);
    ASSERT_TRUE(file.Write("second", 6));
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_EQ(ReplacerFileText(target), "second");
    EXPECT_EQ(FolderEntries(), 1u);
}

} // namespace
