#pragma once
// Deriving a tileset specifier from two of its file names (the stream selector's OK): the two
// digit runs nearest before the extension are the column (x) and row (y) numbers.
#include <string>

namespace TileStreamDerivation {

// A name's two numbers as byte ranges [begin, end).
struct NumberRuns {
    size_t xBegin = 0, xEnd = 0;
    size_t yBegin = 0, yEnd = 0;
};

// Scans back from the last '.': the first digit run met is y, the next x; the x run must be
// preceded by some other character. False when the name has no '.' or too few runs.
bool FindNumberRuns(const std::string& name, NumberRuns& runs);

enum class Result { Derived, NotChosen, SameFile, NoPattern };

// The specifier of the tileset that holds both names: the first name with its numbers
// replaced by "%.Nd" where both names give the number N digits, else "%d", and every other
// '%' written "%%". `specifier` is set only on Derived. Equal names derive as any other pair;
// SameFile is answered only when they fail to derive.
Result Derive(const std::string& first, bool firstChosen, const std::string& second, bool secondChosen,
              std::string& specifier);

// The "Parsing Error" text of a failed result (empty for Derived).
const char* FailureText(Result result);

} // namespace TileStreamDerivation
