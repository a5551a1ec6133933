#pragma once
// The file-name specifier of a tileset: a file name holding exactly two integer fields, the
// first for the tile column number, the second for the row number ("tiles/t%.3d_%.3d.png").
//
// The text is never handed to the C library's formatter: an explicit parser accepts fields
// "%" [flags "-+ 0#"] [width] ["." precision] "d" and "%%" as a literal '%'. Any other
// conversion, or another number of fields, names no tile.
#include <cstdint>
#include <string>
#include <vector>

class TileSpecifier {
public:
    // Formatted names longer than this are refused.
    static constexpr size_t kMaxNameChars = 4095;

    TileSpecifier() = default;
    explicit TileSpecifier(const std::string& text);

    // Exactly two well-formed integer fields and nothing else after a '%'.
    bool IsValid() const { return valid; }
    // The tile file name for the numbers (x, y) as they appear in file names; false for an
    // invalid specifier or a name longer than kMaxNameChars.
    bool Format(int32_t x, int32_t y, std::string& name) const;
    // The literal text before the first field ("%%" read as '%'); the listing is of the files
    // whose path starts with it. Empty for an invalid specifier.
    const std::string& Prefix() const { return prefix; }
    // Reads the two numbers from a path made by this specifier: the literal parts must match
    // character for character, each field takes what an integer scan takes (leading blanks,
    // a sign, digits); the whole path must be consumed.
    bool Scan(const std::string& path, int32_t& x, int32_t& y) const;

private:
    struct Field {
        bool left = false;    // '-'
        bool plus = false;    // '+'
        bool space = false;   // ' '
        bool zero = false;    // '0'
        int width = 0;
        int precision = -1;   // none
    };
    bool Parse(const std::string& text);
    static void AppendNumber(std::string& out, const Field& f, int32_t value);

    bool valid = false;
    std::string prefix;
    std::string middle;   // between the two fields
    std::string suffix;   // after the second
    Field fields[2];
};

// Format code of the specifier's extension (without regard to case): ".ter" 1, ".raw" 2,
// ".r16" 3, ".r32" 4, ".bt" 5, ".bmp" 6, ".tga" 7, ".tif"/".tiff" 8, ".png" 9, ".hf2"/".hfz"
// 10; anything else 0.
int GetTileFileType(const std::string& specifier);

// Appends the full path of every entry that is not a folder and whose path starts with the
// pattern's text before a trailing '*' (the only wildcard; no other character has a wildcard
// meaning), in the order the file system gives. A folder that cannot be listed adds nothing.
void ListMatchingFiles(const std::string& pattern, std::vector<std::string>& paths);
