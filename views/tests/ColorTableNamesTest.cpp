// The colour-table names file: as many names as rows, CRLF or LF, a too-long line ending it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "views/engine/ColorTableNames.h"

using namespace Tellurix;

TEST(ColorTableNames, ReadsAsManyNamesAsRows) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("txviews_names_" + std::to_string(::getpid()) + ".txt")).string();
    struct NamesCase { std::string file; int rows; std::vector<std::string> names; };
    const std::string longLine(256, 'x');
    const std::string fullLine(255, 'y');
    const NamesCase cases[] = {
        {"Alpine\nDesert\n", 5, {"Alpine", "Desert"}},                         // fewer lines than rows
        {"A\nB\nC\nD\n", 2, {"A", "B"}},                                      // more lines than rows
        {"Snow & Rock (2)\r\n  Sea, deep.\r\nlast", 3, {"Snow & Rock (2)", "  Sea, deep.", "last"}},
        {"one\n" + longLine + "\nthree\n", 3, {"one"}},                       // a long line ends it
        {fullLine + "\r\nnext\n", 2, {fullLine, "next"}},
        {"", 3, {}},
    };
    for (const NamesCase& c : cases) {
        std::ofstream(path, std::ios::binary) << c.file;
        std::vector<std::string> names{"stale"};
        EXPECT_TRUE(ReadColorTableNames(path, c.rows, names));
        EXPECT_EQ(names, c.names) << c.file.substr(0, 20);
    }
    std::filesystem::remove(path);
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(ReadColorTableNames(path, 3, names));
    EXPECT_TRUE(names.empty());
}
