// The colour-table names file: as many names as the table has rows, lines as they stand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "views/engine/ColorTableNames.h"

using namespace Tellurix;

namespace {

// Binary mode keeps the CRLF cases as written. The process id in the name keeps parallel runs
// apart. The temporary stream closes at the end of its statement, so the text is on disk before
// the path is returned; the caller removes the file.
std::string WriteColorNamesFile(const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("txcolornames-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// A short file, an overlong line or zero rows still count as a successful read; false is for a
// file that cannot be opened. The two long strings sit on either side of the limit of 255
// characters.
TEST(ColorTableNamesTest, NamesByRows) {
    const std::string longLine(256, 'x');
    const std::string longest(255, 'y');
    const struct {
        const char* what;
        std::string text;
        int rows;
        std::vector<std::string> names;
    } cases[] = {
        {"fewer lines than rows", "Alpine\nDesert\n", 5, {"Alpine", "Desert"}},
        {"more lines than rows", "A\nB\nC\nD\n", 2, {"A", "B"}},
        {"CRLF, no end on the last line", "Snow, Ice & Rock\r\n  Deep (blue) sea \r\nLast", 9,
         {"Snow, Ice & Rock", "  Deep (blue) sea ", "Last"}},
        {"an empty line is a name", "A\n\nC\n", 3, {"A", "", "C"}},
        {"a line over 255 characters ends the reading", "A\n" + longLine + "\nC\n", 9, {"A"}},
        {"255 characters are kept", longest + "\r\nB\n", 9, {longest, "B"}},
        {"no rows", "A\n", 0, {}},
    };
    for (const auto& c : cases) {
        // The old entry must vanish in each case, which shows that the reader replaces the list
        // and does not append to it.
        std::vector<std::string> names{"stale"};
        const std::string path = WriteColorNamesFile(c.text);
        EXPECT_TRUE(ReadColorTableNames(path, c.rows, names)) << c.what;
        EXPECT_EQ(names, c.names) << c.what;
        std::filesystem::remove(path);
    }
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(ReadColorTableNames("/nonexistent/colors.txt", 4, names));
    EXPECT_TRUE(names.empty());
}

} // namespace
