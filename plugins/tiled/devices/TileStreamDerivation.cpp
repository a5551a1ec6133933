/*
 * Works out a tileset specifier from two file names by locating the column and row digits in each
 * and requiring the rest of the names to agree. Derive builds the text from the first name and
 * takes only the digit counts from the second; FailureText gives the message for a result that
 * produced no specifier. Nothing is stored between calls.
 */
#include "plugins/tiled/devices/TileStreamDerivation.h"

#include <cctype>

namespace TileStreamDerivation {

namespace {

// The cast matters because isdigit is undefined for negative char values.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Escapes '%' so that the specifier's parser reads the text literally.
void AppendLiteral(std::string& out, const std::string& text, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
        if (text[i] == '%') out += '%';
        out += text[i];
    }
}

// Two numbers of 3 digits give "%.3d", which keeps leading zeros; 1 digit against 2 gives "%d".
std::string FieldFor(size_t digitsA, size_t digitsB) {
    return digitsA == digitsB ? "%." + std::to_string(digitsA) + "d" : std::string("%d");
}

// Cuts both runs out of the name, which relies on the x run lying before the y run.
std::string Stripped(const std::string& name, const NumberRuns& r) {
    return name.substr(0, r.xBegin) + name.substr(r.xEnd, r.yBegin - r.xEnd) + name.substr(r.yEnd);
}

} // namespace

bool FindNumberRuns(const std::string& name, NumberRuns& runs) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    // i counts characters before the position looked at, so that 0 is the start of the name.
    size_t i = dot;
    // Both calls share `i`, so the second goes on to the left of the first. In "t012_003.png" the
    // dot is at 8, y becomes [5, 8) and x becomes [1, 4).
    auto run = [&](size_t& begin, size_t& end) {
        while (i > 0 && !IsDigit(name[i - 1])) --i;
        if (i == 0) return false;
        end = i;
        while (i > 0 && IsDigit(name[i - 1])) --i;
        begin = i;
        return i > 0;   // a run must be closed by another character before it
    };
    size_t yb = 0, ye = 0, xb = 0, xe = 0;
    if (!run(yb, ye) || !run(xb, xe)) return false;
    runs = NumberRuns{xb, xe, yb, ye};
    return true;
}

Result Derive(const std::string& first, bool firstChosen, const std::string& second, bool secondChosen,
              std::string& specifier) {
    if (!firstChosen || !secondChosen) return Result::NotChosen;
    NumberRuns a, b;
    const bool parsed = FindNumberRuns(first, a) && FindNumberRuns(second, b);
    // Digits are left out of the comparison, so "t1_2.png" and "t10_3.png" agree while "a1_2.png"
    // and "b1_2.png" do not.
    if (!parsed || Stripped(first, a) != Stripped(second, b))
        return first == second ? Result::SameFile : Result::NoPattern;
    std::string out;
    AppendLiteral(out, first, 0, a.xBegin);
    out += FieldFor(a.xEnd - a.xBegin, b.xEnd - b.xBegin);
    AppendLiteral(out, first, a.xEnd, a.yBegin);
    out += FieldFor(a.yEnd - a.yBegin, b.yEnd - b.yBegin);
    AppendLiteral(out, first, a.yEnd, first.size());
    specifier = out;
    return Result::Derived;
}

const char* FailureText(Result result) {
    switch (result) {
    case Result::Derived: return "";
    case Result::NotChosen: return "You must select two files to compute the specification string";
    case Result::SameFile: return "You must select two DIFFERENT files to compute a tiled input stream";
    // Leaves the switch for the general message below, which also serves a value outside the
    // enumeration.
    case Result::NoPattern: break;
    }
    return "Unable to determine a specification string from the two above files.\nThey may not be part of the "
           "same tileset, or the numbering system used may be too complicated to be allowed.";
}

} // namespace TileStreamDerivation
