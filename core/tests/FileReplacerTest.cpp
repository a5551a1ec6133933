#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <csignal>
#include <sys/wait.h>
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

// A process id that belonged to a process which has ended.
pid_t ReplacerDeadPid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(FileReplacerTest, KilledWriterKeepsTheOldFileAndItsTemporaryFileIsSweptLater) {
    const fs::path target = dir / "world.trd";
    ReplacerPut(target, "old contents");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        Tellurix::Paths::FileReplacer file;
        const std::string part(1 << 16, 'x');
        bool ok = file.Open(target.string()) && file.Write(part.data(), part.size()) &&
                  std::fflush(file.Stream()) == 0;
        char c = ok ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();   // killed here, mid-write
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_EQ(c, '1');
    EXPECT_EQ(ReplacerFileText(target), "old contents");
    ASSERT_EQ(FolderEntries(), 2u);   // the target and the killed writer's temporary file

    // Only our own pattern and only ended processes: a live writer's file (this process's own,
    // or a live other process's) and names that merely look alike stay.
    const std::string dead = std::to_string(ReplacerDeadPid());
    const std::string parent = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    const std::string kept[] = {
        ".tellurix-" + self + "-7.tmp",   ".tellurix-" + parent + "-0.tmp", ".tellurix-" + dead + "-1.txt",
        "tellurix-" + dead + "-1.tmp",    ".tellurix-" + dead + ".tmp",     ".tellurix-x" + dead + "-1.tmp",
        ".tellurix--1-1.tmp",
    };
    for (const std::string& name : kept) ReplacerPut(dir / name, "keep");
    ReplacerPut(dir / (".tellurix-" + dead + "-3.tmp"), "stale");
    fs::create_directory(dir / "other");
    ReplacerPut(dir / "other" / (".tellurix-" + dead + "-4.tmp"), "another folder");

    ASSERT_TRUE(ReplacerWrite(target, "new contents"));
    EXPECT_EQ(ReplacerFileText(target), "new contents");
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_FALSE(fs::exists(dir / (".tellurix-" + dead + "-3.tmp")));
    EXPECT_TRUE(fs::exists(dir / "other" / (".tellurix-" + dead + "-4.tmp")));
    EXPECT_EQ(FolderEntries(), 1u + std::size(kept) + 1u);   // target, kept names, "other"
}

} // namespace
