#include <gtest/gtest.h>

#include "gui/FileFilters.h"

namespace Tellurix {
namespace {

struct FileFilterCase {
    const char* text;
    std::vector<std::string> expected;
};

TEST(FileFilters, StoredFilterTextsBecomeQtEntries) {
    const FileFilterCase cases[] = {
        {"Tellurix Datafile (*.trd)|*.trd||", {"Tellurix Datafile (*.trd)"}},
        // The label shows the patterns the filter applies, once; the second is kept as written,
        // without its dot.
        {"Tellurix Script Files (*.trs;*.xml)|*.trs;*xml||", {"Tellurix Script Files (*.trs *xml)"}},
        {"Windows BMP File (*.bmp)|*.bmp||", {"Windows BMP File (*.bmp)"}},
        {"Terragen terrain(*.ter)|*.ter||", {"Terragen terrain (*.ter)"}},
        {"Leveller format(*.ter)|*.ter||", {"Leveller format (*.ter)"}},
        {"BT format terrain(*.bt)|*.bt||", {"BT format terrain (*.bt)"}},
        {"Portable Gray Map(*.pgm)|*.pgm||", {"Portable Gray Map (*.pgm)"}},
        {"8bit RAW data(*.raw)|*.raw||", {"8bit RAW data (*.raw)"}},
        {"16bit RAW data(*.r16)|*.r16||", {"16bit RAW data (*.r16)"}},
        {"32bit-RAW data(*.r32)|*.r32||", {"32bit-RAW data (*.r32)"}},
        {"Windows BMP(*.bmp)|*.bmp||", {"Windows BMP (*.bmp)"}},
        {"TGA graphic file(*.tga)|*.tga||", {"TGA graphic file (*.tga)"}},
        {"Portable Network Graphic (*.png)|*.png||", {"Portable Network Graphic (*.png)"}},
        {"TIFF File(*.tif;*.tiff)|*.tif;*.tiff||", {"TIFF File (*.tif *.tiff)"}},
        {"HFZ terrain(*.hfz;*.hf2)|*.hfz;*.hf2||", {"HFZ terrain (*.hfz *.hf2)"}},
        // Parentheses without a pattern, and a description that is only a pattern list, stay.
        {"Heights (16 bit)|*.r16||", {"Heights (16 bit) (*.r16)"}},
        {"(*.raw)|*.raw||", {"(*.raw) (*.raw)"}},
        // The load filter: the first entry's trailing ';' gives an empty pattern, which is
        // dropped.
        {"All data files|*.ter;*.bt;*.hfz;*.hf2;*.hf2.gz;*.tga;*.bmp;*.png;*.tif;*.tiff;*.r32;*.r16;*.raw;|"
         "Terragen terrain(*.ter)|*.ter|VTP BT(*.bt)|*.bt|HF2/HFZ terrain(*.hfz;*.hf2,*.hf2.gz)|*.hfz;*.hf2|"
         "PNG bitmap(*.png)|*.png|TIFF bitmap(*.tiff;*.tif)|*.tif;*.tiff|BMP bitmap(*.bmp)|*.bmp|"
         "TGA bitmap(*.tga)|*.tga|32bit-FP RAW(*.r32)|*.r32|16bit RAW(*.r16)|*.r16|8bit RAW(*.raw)|*.raw||",
         {"All data files (*.ter *.bt *.hfz *.hf2 *.hf2.gz *.tga *.bmp *.png *.tif *.tiff *.r32 *.r16 *.raw)",
          "Terragen terrain (*.ter)", "VTP BT (*.bt)", "HF2/HFZ terrain (*.hfz *.hf2)", "PNG bitmap (*.png)",
          "TIFF bitmap (*.tif *.tiff)", "BMP bitmap (*.bmp)", "TGA bitmap (*.tga)", "32bit-FP RAW (*.r32)",
          "16bit RAW (*.r16)", "8bit RAW (*.raw)"}},
    };
    for (const FileFilterCase& c : cases) EXPECT_EQ(QtFileFilters(c.text), c.expected) << c.text;
}

TEST(FileFilters, ListEndsAtDoubleBarAndEmptyPairsGo) {
    EXPECT_TRUE(QtFileFilters("").empty());
    EXPECT_TRUE(QtFileFilters("||").empty());
    // Nothing after the "||" end is read; a pair without patterns is no entry.
    EXPECT_EQ(QtFileFilters("A|*.a||B|*.b||"), std::vector<std::string>{"A (*.a)"});
    EXPECT_EQ(QtFileFilters("None|;;|A|*.a"), std::vector<std::string>{"A (*.a)"});
    EXPECT_EQ(QtFileFilterString("A|*.a|B|*.b;*.c||"), "A (*.a);;B (*.b *.c)");
}

} // namespace
} // namespace Tellurix
