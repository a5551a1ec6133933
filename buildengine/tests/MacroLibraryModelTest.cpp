// The library dialogs' model: tree rows from a scanned folder, item paths and folder texts,
// the preview of each file version and of a damaged file, and the icon edits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "buildengine/macro/MacroLibraryModel.h"
#include "buildengine/tests/MacroTestDevices.h"
#include "core/tests/ScratchFolder.h"

using namespace macrotest;
using namespace Tellurix;
namespace fs = std::filesystem;

namespace {

// Four bytes, lowest first, as the file headers below need them: 3 becomes 03 00 00 00. The
// unsigned cast keeps the shifts well defined for negative values.
std::string LibraryModelInt(int32_t v) {
    std::string b;
    for (int i = 0; i < 4; ++i) b.push_back(char(uint32_t(v) >> (8 * i)));
    return b;
}

void WriteLibraryModelFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the bytes are on file
    // before the caller loads them.
    std::ofstream(p, std::ios::binary) << bytes;
}

struct MacroLibraryModel : MacroFixture {
    // Declared first because the two members after it are initialised from it.
    coretest::ScratchFolder scratch{"tx_libmodel"};
    const fs::path dir = scratch.Dir();
    const std::string macros = scratch.path;   // the macros folder, ending with its separator
    MacroDev* macro = nullptr;

    void SetUp() override {
        MacroFixture::SetUp();
        // Needs the world, so the base set-up has to come before it. The author, description and
        // icon byte given here are what the preview and icon tests look for.
        macro = Collapse(*world, {Add("MTAD")});
        macro->SetName("Ridge");
        macro->GetHelpDevice()->author = "Ann";
        macro->GetHelpDevice()->description = "Ridges.";
        macro->GetHelpDevice()->icon.data[5] = 77;
    }
    // The bare macro record with no file header; the preview test puts the header of each file
    // version in front of it.
    std::string Record() {
        std::ostringstream os(std::ios::binary);
        BinaryWriter out(os);
        macro->Save(out);
        return os.str();
    }
};

TEST_F(MacroLibraryModel, TreeRowsListFoldersFirstWithPathsAndCheckedState) {
    // The dot in the folder's name must survive in the row's text, while a device file loses its
    // ".dev".
    fs::create_directories(dir / "Rivers.v2" / "deep");
    ASSERT_TRUE(SaveDeviceFile((dir / "Rivers.v2" / "delta.dev").string(), macro));
    ASSERT_TRUE(SaveDeviceFile((dir / "Rivers.v2" / "deep" / "gorge.dev").string(), macro));
    ASSERT_TRUE(SaveDeviceFile((dir / "top.dev").string(), macro));
    const LibraryNode root = ScanMacroLibrary(macros);

    const auto rows = LibraryTreeRows(root, false, [](const std::string& p) { return p == "Rivers.v2/delta.dev"; });
    // Asserted, not just expected, because the loop below indexes the five expected rows by the
    // size of this list.
    ASSERT_EQ(rows.size(), 5u);
    const struct {
        const char* text;
        bool folder;
        // The index of the parent's row in the same list, -1 at the top: gorge points to row 1,
        // deep, which points to row 0, Rivers.v2.
        int parent;
        const char* relativePath;
        bool checked;
    } expected[] = {
        {"Rivers.v2", true, -1, "", false},
        {"deep", true, 0, "", false},
        {"gorge", false, 1, "Rivers.v2/deep/gorge.dev", false},
        {"delta", false, 0, "Rivers.v2/delta.dev", true},
        {"top", false, -1, "top.dev", false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].text, expected[i].text) << i;
        EXPECT_EQ(rows[i].folder, expected[i].folder) << i;
        EXPECT_EQ(rows[i].parent, expected[i].parent) << i;
        EXPECT_EQ(rows[i].relativePath, expected[i].relativePath) << i;
        EXPECT_EQ(rows[i].checked, expected[i].checked) << i;
    }
    // The item's path is the scan's path below the library folder (the macros folder + "/").
    const std::string library = macros + "/";
    EXPECT_EQ(LibraryItemFilePath(library, {"Rivers.v2", "deep"}, "gorge"), library + "Rivers.v2/deep/gorge.dev");
    // Rows 2 to 4 are the device files. The texts run from the outermost folder to the row itself,
    // so for row 2 popping the last leaves Rivers.v2 and deep as folders and gorge as the item.
    for (int r : {2, 3, 4}) {
        std::vector<std::string> texts = LibraryRowTexts(rows, r);
        const std::string text = texts.back();
        texts.pop_back();
        // Compares the files and not the spelling, as the library path has one slash more than the
        // scan's.
        EXPECT_TRUE(fs::equivalent(LibraryItemFilePath(library, texts, text), macros + rows[size_t(r)].relativePath));
        MacroPreview preview;
        EXPECT_TRUE(preview.Load(LibraryItemFilePath(library, texts, text), text)) << preview.why;
    }

    // With folders only, the device rows drop out and deep moves no further than index 1, under
    // Rivers.v2.
    const auto folders = LibraryTreeRows(root, true);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(LibraryRowTexts(folders, 1), (std::vector<std::string>{"Rivers.v2", "deep"}));
}

TEST_F(MacroLibraryModel, SubfolderTextsAndTheRootLandInTheMacrosFolder) {
    // An empty list still gives a separator, and a list with folders ends with one, so a file name
    // can be appended to either.
    EXPECT_EQ(LibrarySubfolderText({}), "/");
    EXPECT_EQ(LibrarySubfolderText({"Rivers.v2"}), "Rivers.v2/");
    EXPECT_EQ(LibrarySubfolderText({"a", "b c"}), "a/b c/");

    // The root's "/" gives two slashes after the macros folder: the file lies in it.
    std::string path;
    ASSERT_TRUE(MakeLibraryPath(macros, LibrarySubfolderText({}), "Ridge", path));
    EXPECT_NE(path.find("//Ridge.dev"), std::string::npos);
    ASSERT_TRUE(SaveDeviceFile(path, macro));
    EXPECT_TRUE(fs::exists(dir / "Ridge.dev"));
    // The path is made while the folder does not exist yet; the folder is needed only for the
    // save.
    ASSERT_TRUE(MakeLibraryPath(macros, LibrarySubfolderText({"Rivers.v2"}), "Ridge", path));
    fs::create_directories(dir / "Rivers.v2");
    ASSERT_TRUE(SaveDeviceFile(path, macro));
    EXPECT_TRUE(fs::exists(dir / "Rivers.v2" / "Ridge.dev"));
}

TEST_F(MacroLibraryModel, GuidTextOfAFixedIdentifier) {
    MacroGuid id;
    id.data1 = 0x0123abcd;
    id.data2 = 0x0e0f;
    id.data3 = 0xa001;
    // The first two bytes form the fourth group, 0001, and the other six the last one. Values such
    // as 0x00 and 0x0a show that leading zeros are kept.
    id.data4 = {0x00, 0x01, 0xfe, 0x7f, 0x80, 0x0a, 0xb0, 0xff};
    EXPECT_EQ(FormatMacroGuid(id), "0123abcd-0e0f-a001-0001-fe7f800ab0ff");
}

TEST_F(MacroLibraryModel, PreviewShowsEachFileVersionAndTheLoadError) {
    ASSERT_TRUE(SaveDeviceFile((dir / "v4.dev").string(), macro));
    const std::string record = Record();
    const std::string magic = "TXDEVICE";
    // This header carries a text with its length, "Old", which must not show up: the preview's
    // name is the one passed to Load.
    WriteLibraryModelFile(dir / "v1.dev", magic + char(1) + LibraryModelInt(3) + "Old" + LibraryModelInt(0) + record);
    WriteLibraryModelFile(dir / "v2.dev", magic + char(2) + record);
    // Version 3 has one more byte before the record, and its value decides which of two version
    // texts is shown.
    WriteLibraryModelFile(dir / "v3a.dev", magic + char(3) + char(1) + record);
    WriteLibraryModelFile(dir / "v3b.dev", magic + char(3) + char(0) + record);
    const struct {
        const char* file;
        const char* version;
    } cases[] = {
        {"v4", "Tellurix 2"},
        {"v3a", "Tellurix 1 Cendrel"},
        {"v3b", "Tellurix 1 Vessik"},
        {"v2", "V0.99 Pellmar Edition"},
        {"v1", "Unknown Macro Type"},
    };
    // One preview serves all cases, so each Load has to replace what the one before it left.
    MacroPreview preview;
    for (const auto& c : cases) {
        ASSERT_TRUE(preview.Load(macros + c.file + ".dev", c.file)) << c.file << ": " << preview.why;
        EXPECT_EQ(preview.version, c.version) << c.file;
        EXPECT_EQ(preview.name, c.file);
        EXPECT_EQ(preview.author, "Ann");
        EXPECT_EQ(preview.description, "Ridges.");
        EXPECT_EQ(preview.Icon()[5], 77);
        EXPECT_NE(preview.GetDevice(), nullptr);
    }

    // Half a record behind a good header, loaded after five good files: the device, author and
    // version of the last one must be gone.
    WriteLibraryModelFile(dir / "bad.dev", magic + char(4) + char(0) + record.substr(0, record.size() / 2));
    EXPECT_FALSE(preview.Load(macros + "bad.dev", "bad"));
    EXPECT_EQ(preview.GetDevice(), nullptr);
    EXPECT_EQ(preview.description, MacroPreview::kLoadError);
    EXPECT_EQ(preview.author, "");
    EXPECT_EQ(preview.version, "");
    EXPECT_FALSE(preview.why.empty());
    EXPECT_EQ(preview.Take(), nullptr);

    // A failed load does not spoil the preview for the next one.
    ASSERT_TRUE(preview.Load(macros + "v4.dev", "v4"));
    // Take hands the device to the caller, who must destroy it. The preview is then empty and
    // shows the name used for no macro.
    DevicePtr taken(preview.Take());
    ASSERT_TRUE(taken);
    EXPECT_STREQ(taken->GetTag(), "MACR");
    EXPECT_EQ(preview.GetDevice(), nullptr);
    EXPECT_EQ(preview.name, MacroPreview::kNoMacroName);
}

TEST_F(MacroLibraryModel, StockIconKeepsTheStoredIconWhereTransparent) {
    // The images lie side by side in one strip, so a strip row is 7 x 32 = 224 pixels long and
    // image n starts at column 32 x n.
    std::vector<uint32_t> strip(size_t(kMacroIconSide) * kMacroIconSide * kStockIconCount, kStockIconTransparent);
    // Image 2 has one opaque pixel at (3, 1); image 1 is opaque everywhere.
    strip[1 * 224 + 2 * 32 + 3] = 0x112233;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) strip[size_t(y) * 224 + 32 + size_t(x)] = 0x445566;

    std::vector<uint8_t> pixels = MacroIconPixels(macro->GetHelpDevice()->icon);
    ASSERT_EQ(pixels.size(), 4096u);
    DrawStockIconOver(pixels, strip, 2);
    EXPECT_EQ(pixels[5], 77);   // pixel (1, 0) kept
    // Four bytes a pixel: (32 + 3) x 4 = 140. The colour's lowest byte comes first, so 0x112233 is
    // stored as 33, 22, 11.
    const size_t at = (1 * 32 + 3) * 4;
    EXPECT_EQ(pixels[at + 0], 0x33);
    EXPECT_EQ(pixels[at + 1], 0x22);
    EXPECT_EQ(pixels[at + 2], 0x11);
    // One below and one above the valid images 0 to 6; either must leave the pixels as they were.
    for (int bad : {-1, 7}) {
        std::vector<uint8_t> same = pixels;
        DrawStockIconOver(same, strip, bad);
        EXPECT_EQ(same, pixels) << bad;
    }
    DrawStockIconOver(pixels, strip, 1);
    // Byte 5 is the second byte of pixel (1, 0). Image 1 is opaque there, so the middle byte of
    // 0x445566 replaces the 77.
    EXPECT_EQ(pixels[5], 0x55);

    Bitmap& icon = macro->GetHelpDevice()->icon;
    StoreMacroIcon(icon, pixels);
    EXPECT_EQ(icon.format, Bitmap::Format32);
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    ASSERT_EQ(icon.dataSize, 4096);
    EXPECT_EQ(MacroIconPixels(icon), pixels);

    // A smaller or 16-bit icon gives what it has and zeros after it.
    Bitmap small;
    small.Create(4, 4);
    small.data[0] = 9;
    EXPECT_EQ(MacroIconPixels(small)[0], 9);
    // The 4 x 4 icon has 4 x 4 x 4 = 64 bytes, so byte 64 is the first one past its data.
    EXPECT_EQ(MacroIconPixels(small)[64], 0);
    // Only the format changes and the 9 is still in the data, yet all 4096 bytes come back zero:
    // pixels of this format are not converted.
    small.format = Bitmap::Format16;
    EXPECT_EQ(MacroIconPixels(small), std::vector<uint8_t>(4096, 0));
}

} // namespace
