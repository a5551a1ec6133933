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
        {"Tellurix Datafile (*.trd)|*.trd||", {"Tellurix Datafile (*.trd) (*.trd)"}},
        // The second pattern is kept as written, without its dot.
        {"Tellurix Script Files (*.trs;*.xml)|*.trs;*xml||", {"Tellurix Script Files (*.trs;*.xml) (*.trs *xml)"}},
        {"Windows BMP File (*.bmp)|*.bmp||", {"Windows BMP File (*.bmp) (*.bmp)"}},
        {"Terragen terrain(*.ter)|*.ter||", {"Terragen terrain(*.ter) (*.ter)"}},
        {"Leveller format(*.ter)|*.ter||", {"Leveller format(*.ter) (*.ter)"}},
        {"BT format terrain(*.bt)|*.bt||", {"BT format terrain(*.bt) (*.bt)"}},
        {"Portable Gray Map(*.pgm)|*.pgm||", {"Portable Gray Map(*.pgm) (*.pgm)"}},
        {"8bit RAW data(*.raw)|*.raw||", {"8bit RAW data(*.raw) (*.raw)"}},
        {"16bit RAW data(*.r16)|*.r16||", {"16bit RAW data(*.r16) (*.r16)"}},
        {"32bit-RAW data(*.r32)|*.r32||", {"32bit-RAW data(*.r32) (*.r32)"}},
        {"Windows BMP(*.bmp)|*.bmp||", {"Windows BMP(*.bmp) (*.bmp)"}},
        {"TGA graphic file(*.tga)|*.tga||", {"TGA graphic file(*.tga) (*.tga)"}},
        {"Portable Network Graphic (*.png)|*.png||", {"Portable Network Graphic (*.png) (*.png)"}},
        {"TIFF File(*.tif;*.tiff)|*.tif;*.tiff||", {"TIFF File(*.tif;*.tiff) (*.tif *.tiff)"}},
        {"HFZ terrain(*.hfz;*.hf2)|*.hfz;*.hf2||", {"HFZ terrain(*.hfz;*.hf2) (*.hfz *.hf2)"}},
        // The load filter: the first entry's trailing ';' gives an empty pattern, which is
        // dropped; "*.hf2,*.hf2.gz" inside a description stays part of it.
        {"All data files|*.ter;*.bt;*.hfz;*.hf2;*.hf2.gz;*.tga;*.bmp;*.png;*.tif;*.tiff;*.r32;*.r16;*.raw;|"
         "Terragen terrain(*.ter)|*.ter|VTP BT(*.bt)|*.bt|HF2/HFZ terrain(*.hfz;*.hf2,*.hf2.gz)|*.hfz;*.hf2|"
         "PNG bitmap(*.png)|*.png|TIFF bitmap(*.tiff;*.tif)|*.tif;*.tiff|BMP bitmap(*.bmp)|*.bmp|"
         "TGA bitmap(*.tga)|*.tga|32bit-FP RAW(*.r32)|*.r32|16bit RAW(*.r16)|*.r16|8bit RAW(*.raw)|*.raw||",
         {"All data files (*.ter *.bt *.hfz *.hf2 *.hf2.gz *.tga *.bmp *.png *.tif *.tiff *.r32 *.r16 *.raw)",
          "Terragen terrain(*.ter) (*.ter)", "VTP BT(*.bt) (*.bt)",
          "HF2/HFZ terrain(*.hfz;*.hf2,*.hf2.gz) (*.hfz *.hf2)", "PNG bitmap(*.png) (*.png)",
          "TIFF bitmap(*.tiff;*.tif) (*.tif *.tiff)", "BMP bitmap(*.bmp) (*.bmp)", "TGA bitmap(*.tga) (*.tga)",
          "32bit-FP RAW(*.r32) (*.r32)", "16bit RAW(*.r16) (*.r16)", "8bit RAW(*.raw) (*.raw)"}},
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
