/*
 * Registers the .trd document type in a scratch data folder and reads back the desktop entry, the
 * MIME description and the icon. Register takes the tool runner and the test for installed tools
 * as arguments, so a test can record the command lines or act as if no tool were there. The last
 * test leaves both at their defaults and lets the desktop's own tools judge the result. The data
 * folder lookup is tested apart from this, through the environment variables it reads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell/ShellFileTypes.h"
#include "app/tests/AppTestSupport.h"

using namespace Tellurix;
namespace fs = std::filesystem;
namespace sft = Tellurix::ShellFileTypes;

namespace {

// Binary, so the icon's bytes come back unchanged. A file that cannot be opened gives an empty
// string, which then fails the caller's search or comparison.
std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps an environment variable as it was.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char* name) : name(name) {
        // The value is copied because a later setenv may invalidate the pointer from getenv. The
        // flag keeps a variable that was set but empty apart from one that was not set.
        if (const char* v = std::getenv(name)) old = v, had = true;
    }
    ~EnvironmentGuard() { had ? ::setenv(name, old.c_str(), 1) : ::unsetenv(name); }

private:
    const char* name;
    std::string old;
    bool had = false;
};

class ShellFileTypesTest : public ::testing::Test {
protected:
    // Every tool counts as installed and every run as successful; the command lines end up in runs
    // in the order they were issued.
    sft::Outcome Register(const std::string& program) {
        return sft::Register(data, program, icon, [this](const std::vector<std::string>& argv) {
            runs.push_back(argv);
            return 0;
        }, [](const std::string&) { return true; });
    }
    apptest::ScratchFolder scratch{"shelltypes"};
    // Built from scratch.path, so it has to stay declared after scratch. Nothing here creates the
    // folder; that is left to Register.
    const std::string data = scratch.path + "data/";
    const std::vector<uint8_t> icon{0x89, 'P', 'N', 'G', 1, 2, 3};
    std::vector<std::vector<std::string>> runs;
};

TEST_F(ShellFileTypesTest, WritesWhatIsMissingOrNamesAnotherProgramAndRefreshesTheCaches) {
    const std::string program = "/opt/tellurix/bin/Tellurix64";
    sft::Outcome first = Register(program);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.written, (std::vector<std::string>{sft::kDesktopFile, sft::kMimeFile, sft::kIconFile}));
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"update-mime-database", data + "mime"},
                                                           {"update-desktop-database", data + "applications"}}));
    const std::string entry = Text(data + sft::kDesktopFile);
    // The line breaks on both sides make this match the whole Exec line. The desktop puts the
    // opened file's path where %f stands.
    EXPECT_NE(entry.find("\nExec=\"/opt/tellurix/bin/Tellurix64\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=application/x-tellurix.document;\n"), std::string::npos);
    EXPECT_NE(Text(data + sft::kMimeFile).find("<glob pattern=\"*.trd\"/>"), std::string::npos);
    const std::string png = Text(data + sft::kIconFile);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.end()), icon);

    // Everything in place: nothing written, no tool run.
    runs.clear();
    sft::Outcome again = Register(program);
    EXPECT_TRUE(again.written.empty());
    EXPECT_TRUE(runs.empty());

    // The program moved: the entry follows, the type and icon stay.
    sft::Outcome moved = Register("/home/me/my $tools/Tellurix64");
    EXPECT_EQ(moved.written, std::vector<std::string>{sft::kDesktopFile});
    // Only the desktop entry was rewritten, so only its cache is refreshed and the MIME database
    // is left alone.
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"update-desktop-database", data + "applications"}}));
    // A dollar sign inside a quoted Exec argument needs a backslash, and the desktop entry's
    // string rules double that backslash, so the file holds two of them before the $. The space
    // needs nothing beyond the quotes.
    EXPECT_NE(Text(data + sft::kDesktopFile).find("Exec=\"/home/me/my \\\\$tools/Tellurix64\" %f\n"), std::string::npos);
}

TEST_F(ShellFileTypesTest, MissingToolsAndAnUnwritableFolderNeverFailTheStart) {
    sft::Outcome without = sft::Register(data, "/usr/bin/Tellurix64", icon, [this](const std::vector<std::string>& argv) {
        runs.push_back(argv);
        return 0;
    }, [](const std::string&) { return false; });
    EXPECT_EQ(without.error, "");
    EXPECT_EQ(without.written.size(), 3u);
    EXPECT_TRUE(runs.empty());

    // A file where the applications folder should be: reported, the rest still done.
    const std::string blocked = scratch.path + "blocked/";
    fs::create_directories(blocked);
    // A plain file in the folder's place blocks the write even for root, which removed permissions
    // would not.
    std::ofstream(blocked + "applications") << "not a folder";
    const sft::Outcome outcome = sft::Register(blocked, "/usr/bin/Tellurix64", icon, sft::RunTool,
                                               [](const std::string&) { return false; });
    EXPECT_NE(outcome.error, "");
    // The desktop entry comes first in the order of writing, so its failure must not end the
    // registration early.
    EXPECT_EQ(outcome.written, (std::vector<std::string>{sft::kMimeFile, sft::kIconFile}));
    // DataHome returns an empty string when it finds no folder, so Register has to report that as
    // an error.
    EXPECT_NE(sft::Register("", "/usr/bin/Tellurix64", icon).error, "");
}

TEST_F(ShellFileTypesTest, TheDataFolderComesFromXdgDataHomeElseHome) {
    // Both variables belong to the whole process. The guards put them back at the end of the test,
    // also when it fails, so later tests see the real ones.
    EnvironmentGuard xdg("XDG_DATA_HOME"), home("HOME");
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    ::setenv("HOME", "/home/me", 1);
    EXPECT_EQ(sft::DataHome(), "/x/data/");
    ::setenv("XDG_DATA_HOME", "relative/data", 1);   // not absolute: ignored
    EXPECT_EQ(sft::DataHome(), "/home/me/.local/share/");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(sft::DataHome(), "/home/me/.local/share/");
    ::unsetenv("HOME");
    EXPECT_EQ(sft::DataHome(), "");
}

// With the desktop's own tools: the entry validates and the MIME cache learns "*.trd".
TEST_F(ShellFileTypesTest, TheDesktopToolsAcceptTheFiles) {
    // Space, dollar sign and double quotes in one path, to put the Exec quoting before a real
    // validator.
    const sft::Outcome outcome = sft::Register(data, "/home/me/my $tools/Tellurix \"64\"", icon);
    EXPECT_EQ(outcome.error, "");
    if (sft::ToolInstalled("desktop-file-validate")) {
        std::string output;
        // With the error stream joined in, the output has to be empty too, so a mere warning fails
        // the test as well.
        EXPECT_EQ(apptest::RunCommand("desktop-file-validate '" + data + sft::kDesktopFile + "' 2>&1", output), 0) << output;
        EXPECT_EQ(output, "");
    }
    if (sft::ToolInstalled("update-mime-database")) {
        // update-mime-database writes globs2 itself, one "weight:type:pattern" per line, so
        // finding the entry shows that the tool ran and understood the file. The search leaves out
        // the weight.
        EXPECT_NE(Text(data + "mime/globs2").find("application/x-tellurix.document:*.trd"), std::string::npos);
    }
}

} // namespace
