/*
 * Checks how Tellurix::Paths::FileReplacer swaps a whole new file for an old one, and what
 * Paths::OpenForReading and IsReadableFile refuse to open. A write runs Open, Write, Commit: the
 * bytes gather in a temporary file in the target's folder, and the commit gives it the target's
 * name. Every test works in a scratch folder that SetUp makes and TearDown removes, so leftovers
 * can be counted. Where a writer has to die midway, a forked child reports through a pipe that its
 * temporary exists, then waits for SIGKILL. Later writes in the same folder then show which
 * temporaries get swept.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/platform/Paths.h"
#include "core/tests/SpecialFiles.h"

namespace {

namespace fs = std::filesystem;

// The helpers carry the class's name as a prefix and are static where they need no scratch folder,
// so a forked child or a loop can use them freely.
class FileReplacerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs that run at the same time out of
        // each other's folders.
        dir = fs::temp_directory_path() / ("tx_replacer_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run with the same process id may have left files here, which would upset the
        // counts from FolderEntries.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file that cannot be opened reads as the empty string, so comparing with "" does not tell a
    // missing file from an empty one.
    static std::string ReplacerFileText(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the caller's next step.
    static void ReplacerPut(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // Commit stands before ok on purpose: it runs even after a failed Open or Write, and the
    // result is true only if all three steps succeeded.
    static bool ReplacerWrite(const fs::path& target, const std::string& text) {
        Tellurix::Paths::FileReplacer file;
        bool ok = file.Open(target.string()) && file.Write(text.data(), text.size());
        return file.Commit() && ok;
    }
    // Counts the direct entries, not those in subfolders. A temporary file left behind shows up as
    // one entry too many.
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
    // The temporary must be in the target's own folder, since a rename cannot cross file systems.
    EXPECT_EQ(Tellurix::Paths::Folder(file.TempPath()), dir.string() + "/");
    // The temporary's name is not built from the target's; otherwise 254 bytes plus a suffix would
    // pass the usual limit of 255.
    EXPECT_LT(Tellurix::Paths::FileName(file.TempPath()).size(), 64u);
    ASSERT_TRUE(file.Write("second", 6));
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_EQ(ReplacerFileText(target), "second");
    // One entry means that the temporary became the target and no second file stayed.
    EXPECT_EQ(FolderEntries(), 1u);
}

// A process id that belonged to a process which has ended.
pid_t ReplacerDeadPid() {
    pid_t child = ::fork();
    // _exit skips the exit handlers and the flushing of buffers copied from the parent, so the
    // child prints no test output a second time.
    if (child == 0) ::_exit(0);
    // Until it is waited for, an ended child remains a zombie and its id still counts as in use.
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
        // The flush pushes the bytes out of the stdio buffer, so the temporary really holds part
        // of the data when the child dies.
        bool ok = file.Open(target.string()) && file.Write(part.data(), part.size()) &&
                  std::fflush(file.Stream()) == 0;
        char c = ok ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();   // killed here, mid-write
    }
    ::close(ready[1]);
    char c = 0;
    // Blocks until the child reports. The parent has closed its own write end, so a child that
    // dies early gives 0 bytes here instead of an endless wait.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    // Looked at after the kill and the wait, so a failure here leaves no child pausing.
    ASSERT_EQ(c, '1');
    EXPECT_EQ(ReplacerFileText(target), "old contents");
    ASSERT_EQ(FolderEntries(), 2u);   // the target and the killed writer's temporary file

    // Only our own pattern and only ended processes: a live writer's file (this process's own,
    // or a live other process's) and names that merely look alike stay.
    const std::string dead = std::to_string(ReplacerDeadPid());
    // The parent process is alive for as long as it waits for this test, which makes it the live
    // other process.
    const std::string parent = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    // The first two names fit the pattern but hold live ids. The others each break it in one
    // place: the ending, the leading dot, the missing counter, a letter before the id, a negative
    // id.
    const std::string kept[] = {
        ".tellurix-" + self + "-7.tmp",   ".tellurix-" + parent + "-0.tmp", ".tellurix-" + dead + "-1.txt",
        "tellurix-" + dead + "-1.tmp",    ".tellurix-" + dead + ".tmp",     ".tellurix-x" + dead + "-1.tmp",
        ".tellurix--1-1.tmp",
    };
    for (const std::string& name : kept) ReplacerPut(dir / name, "keep");
    ReplacerPut(dir / (".tellurix-" + dead + "-3.tmp"), "stale");
    fs::create_directory(dir / "other");
    // The name alone would qualify for removal, but the sweep covers the target's folder and does
    // not go down into subfolders.
    ReplacerPut(dir / "other" / (".tellurix-" + dead + "-4.tmp"), "another folder");

    ASSERT_TRUE(ReplacerWrite(target, "new contents"));
    EXPECT_EQ(ReplacerFileText(target), "new contents");
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_FALSE(fs::exists(dir / (".tellurix-" + dead + "-3.tmp")));
    EXPECT_TRUE(fs::exists(dir / "other" / (".tellurix-" + dead + "-4.tmp")));
    // 1 + 7 + 1 = 9 entries: both the killed writer's temporary and the stale "-3" file are gone.
    EXPECT_EQ(FolderEntries(), 1u + std::size(kept) + 1u);   // target, kept names, "other"
}

// A writer whose process id this process cannot see (another PID namespace on a shared folder:
// here a live writer's temporary renamed to a dead process's id) keeps its temporary while it
// holds it, whether it writes through the stream or reserved the name for a library; once that
// writer is gone, the next write sweeps it.
TEST_F(FileReplacerTest, ALiveWritersTemporaryIsKeptWhateverItsProcessIdSays) {
    const fs::path target = dir / "height.png";
    for (const bool reserve : {false, true}) {
        SCOPED_TRACE(reserve ? "Reserve" : "Open");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            Tellurix::Paths::FileReplacer file;
            // The conditional takes in the whole Open && Write chain as its second branch; Reserve
            // has nothing to write.
            bool ok = reserve ? file.Reserve(target.string()) : file.Open(target.string()) && file.Write("part", 4);
            // Only the child knows the name it was given. On failure it sends just the terminating
            // zero, one byte, which the parent's check for more than 1 rejects.
            const std::string name = ok ? Tellurix::Paths::FileName(file.TempPath()) : std::string();
            (void)!::write(ready[1], name.c_str(), name.size() + 1);
            for (;;) ::pause();   // holds the temporary until killed
        }
        ::close(ready[1]);
        char name[256] = {};
        ASSERT_GT(::read(ready[0], name, sizeof name), 1);
        ::close(ready[0]);
        const fs::path held = dir / (".tellurix-" + std::to_string(ReplacerDeadPid()) + "-1.tmp");
        // A rename changes the name and not the file, so the child still holds it while the id in
        // the name belongs to an ended process.
        fs::rename(dir / name, held);

        EXPECT_TRUE(ReplacerWrite(target, "another writer's file"));
        EXPECT_TRUE(fs::exists(held));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        // The writer has been reaped by now, so nothing holds the file any more and this write may
        // sweep it.
        EXPECT_TRUE(ReplacerWrite(target, "the next write"));
        EXPECT_FALSE(fs::exists(held));
    }
}

// rfind with position 0 can match at the start only, so it serves as a starts-with test.
bool HasTemporaryFile(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".tellurix-", 0) == 0) return true;
    return false;
}

TEST_F(FileReplacerTest, DevicesAndPipesAreWrittenInPlaceNeverReplaced) {
    const std::string null = (dir / "null").string(), full = (dir / "full").string(), zero = (dir / "zero").string();
    const std::string pipe = (dir / "pipe").string();
    ASSERT_TRUE(coretest::MakeDeviceLike(null, "/dev/null"));
    ASSERT_TRUE(coretest::MakeDeviceLike(full, "/dev/full"));
    ASSERT_TRUE(coretest::MakeDeviceLike(zero, "/dev/zero"));
    ASSERT_TRUE(coretest::MakePipe(pipe));
    const std::string bytes(5000, 'h');

    struct Case {
        std::string target;
        bool written;
        std::string error;
    } cases[] = {
        {null, true, ""},
        {zero, true, ""},
        {full, false, "cannot write " + full + ": No space left on device"},
        {pipe, false, "cannot write " + pipe + ": no process reads the pipe"},
    };
    for (const Case& c : cases) {
        Tellurix::Paths::FileReplacer file;
        // The chain stops at the first step that fails; the test leaves open which step reports
        // the error.
        const bool ok = file.Open(c.target) && file.Write(bytes.data(), bytes.size()) && file.Commit();
        EXPECT_EQ(ok, c.written) << c.target;
        EXPECT_EQ(file.Error(), c.error) << c.target;
        // A replacement by rename would have turned the device or pipe into a regular file.
        EXPECT_EQ(coretest::FileKind(c.target), c.target == pipe ? 'p' : 'c') << c.target;
    }
    EXPECT_EQ(ReplacerFileText(null), "");   // still a device that keeps nothing
    EXPECT_FALSE(HasTemporaryFile(dir));

    // A pipe that a process reads takes the bytes; a writer by name is not handed a pipe.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK lets the read end open at once although no writer exists yet.
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(ReplacerWrite(pipe, "through the pipe"));
    char got[64] = {};
    // The text is 16 bytes long; the zeroed buffer ends it as a string.
    EXPECT_EQ(::read(reader, got, sizeof got), 16);
    EXPECT_STREQ(got, "through the pipe");
    ::close(reader);
    Tellurix::Paths::FileReplacer byName;
    EXPECT_FALSE(byName.Reserve(pipe));
    EXPECT_EQ(byName.Error(), "cannot write " + pipe + ": it is a pipe or socket, not a regular file");
    ASSERT_TRUE(byName.Reserve(null)) << byName.Error();
    // A device has no temporary: the name handed out is the target itself, so neither Commit nor
    // Discard may rename or delete it.
    EXPECT_EQ(byName.TempPath(), null);
    EXPECT_TRUE(byName.Commit()) << byName.Error();
    byName.Discard();
    EXPECT_EQ(coretest::FileKind(null), 'c');
    EXPECT_EQ(coretest::FileKind(pipe), 'p');

    // A folder is refused as before.
    Tellurix::Paths::FileReplacer folder;
    EXPECT_FALSE(folder.Open(dir.string()));
    // "sub" does not exist yet: the trailing slash alone is enough for a refusal.
    EXPECT_FALSE(folder.Open((dir / "sub").string() + "/"));
    fs::create_directory(dir / "sub");
    EXPECT_FALSE(folder.Open((dir / "sub").string()));
    EXPECT_EQ(folder.Error(), "cannot write " + (dir / "sub").string() + ": it is a folder");
}

TEST_F(FileReplacerTest, SymbolicLinkIsFollowedAndTheFileItNamesReplaced) {
    fs::create_directories(dir / "output");
    fs::create_directories(dir / "shared");
    ReplacerPut(dir / "shared" / "h.png", "old");
    fs::create_symlink("../shared/h.png", dir / "output" / "h.png");   // relative to the link's folder
    fs::create_symlink(dir / "output" / "h.png", dir / "chain.png");   // a link to a link
    fs::create_symlink("../shared/new.png", dir / "output" / "new.png");   // names no file yet
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");

    Tellurix::Paths::FileReplacer file;
    ASSERT_TRUE(file.Open((dir / "output" / "h.png").string())) << file.Error();
    // The link's text is joined to the link's folder without tidying the "..", and the temporary
    // lies beside the real file, not beside the link.
    EXPECT_EQ(Tellurix::Paths::Folder(file.TempPath()), (dir / "output").string() + "/../shared/");
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_TRUE(fs::is_symlink(dir / "output" / "h.png"));
    EXPECT_EQ(ReplacerFileText(dir / "shared" / "h.png"), "new");

    ASSERT_TRUE(ReplacerWrite(dir / "chain.png", "newer"));
    EXPECT_TRUE(fs::is_symlink(dir / "chain.png"));
    EXPECT_EQ(ReplacerFileText(dir / "shared" / "h.png"), "newer");
    // The link names a file that does not exist; the write creates that file and leaves the link
    // in place.
    ASSERT_TRUE(ReplacerWrite(dir / "output" / "new.png", "made"));
    EXPECT_TRUE(fs::is_symlink(dir / "output" / "new.png"));
    EXPECT_EQ(ReplacerFileText(dir / "shared" / "new.png"), "made");

    // loop1 and loop2 name each other, so following them must end in an error and not in an
    // endless loop.
    Tellurix::Paths::FileReplacer loop;
    EXPECT_FALSE(loop.Open((dir / "loop1").string()));
    EXPECT_EQ(loop.Error(), "cannot follow the link " + (dir / "loop1").string() + ": Too many levels of symbolic links");
    EXPECT_FALSE(HasTemporaryFile(dir / "output"));
    EXPECT_FALSE(HasTemporaryFile(dir / "shared"));
}

TEST_F(FileReplacerTest, OpenForReadingRefusesPipesDevicesAndFoldersWithoutWaiting) {
    const std::string pipe = (dir / "pipe").string(), null = (dir / "null").string();
    const std::string file = (dir / "world.trd").string(), missing = (dir / "missing.trd").string();
    ASSERT_TRUE(coretest::MakePipe(pipe));   // no writer: a blocking open would wait for ever
    ASSERT_TRUE(coretest::MakeDeviceLike(null, "/dev/null"));
    ReplacerPut(file, "data");
    fs::create_symlink(file, dir / "link.trd");
    // An empty why marks a path that must open; a link to a regular file counts as one.
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {pipe, "cannot read " + pipe + ": it is a pipe, not a regular file"},
        {null, "cannot read " + null + ": it is a device, not a regular file"},
        {dir.string(), "cannot read " + dir.string() + ": it is a folder"},
        {missing, "cannot open " + missing + ": No such file or directory"},
        {file, ""},
        {(dir / "link.trd").string(), ""},
    };
    for (const auto& c : cases) {
        std::string why;
        FILE* f = Tellurix::Paths::OpenForReading(c.path, why);
        EXPECT_EQ(f != nullptr, c.why.empty()) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        if (f) {
            char text[8] = {};
            // Asks for 8 bytes and gets the 4 of "data".
            EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);
            std::fclose(f);
        }
        std::ifstream in;
        // Cleared so that a message from the call before cannot pass for this one's.
        why.clear();
        EXPECT_EQ(Tellurix::Paths::OpenForReading(in, c.path, why), c.why.empty()) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        EXPECT_EQ(in.is_open(), c.why.empty()) << c.path;
        why.clear();
        EXPECT_EQ(Tellurix::Paths::IsReadableFile(c.path, why), c.why.empty()) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
}

} // namespace
