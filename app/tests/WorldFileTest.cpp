// World files: the world record and the view block, written and read back, the old block
// versions with the fixtures made here, damaged values, failed loads, imports and new
// projects from the template.
#include "app/tests/AppTestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "core/io/BinaryStream.h"

using namespace Tellurix;
using apptest::ReadBytes;
using apptest::RecordingObserver;
using apptest::WriteBytes;

namespace {

// Stands in for the graph editor and keeps whatever the document pushes into it. The starting
// origin (5, 5) and zoom 3 differ from the values the tests' blocks carry, so an untouched view
// can be told from one that was set.
class FakeGraphView : public GraphEditorView {
public:
    IntPoint GetOrigin() const override { return origin; }
    // Counts the calls as well as keeping the value, so a test can prove that no origin was set at
    // all, which the value alone would not show.
    void SetOrigin(IntPoint o) override {
        origin = o;
        ++sets;
    }
    float GetZoom() const override { return zoom; }
    void SetZoom(float z) override { zoom = z; }
    // Half of this area is what old origins are shifted by. The odd width also pins the rounding:
    // 201 / 2 gives 100 and 100 / 2 gives 50, so a stored (10, 20) becomes (110, 70).
    IntPoint GetDrawingSize() const override { return {201, 100}; }
    void SelectDevices(const std::vector<Device*>& d) override { selected = d; }
    IntPoint origin{5, 5};
    float zoom = 3.0f;
    int sets = 0;
    std::vector<Device*> selected;
};

// A frame whose one working part is its graph editor; the other calls do nothing, and
// ChooseOpenFile answers as if the user had cancelled. The tests create it as a local, so each
// must call SetFrame(nullptr) before it goes out of scope, because the fixture's document lives
// longer.
class GraphFrame : public DocumentFrame {
public:
    void ShowView(int) override {}
    void NoteRecentDevice(const char*) override {}
    void ShowDeviceInLayout(Device*) override {}
    void SetTitle(const std::string&) override {}
    bool ChooseOpenFile(const char*, const char*, const char*, std::string&) override { return false; }
    GraphEditorView* GetGraphEditor() override { return &view; }
    FakeGraphView view;
};

// One view block field list, written as an old program wrote it.
struct BlockFixture {
    int32_t version;
    // When present, this int sits between the version and the origin, so a reader that misses it
    // takes every later field from the wrong place.
    bool extra;          // versions 7 and 8
    bool origin;         // 4 and later
    bool light;          // 3 and later: the flag byte (and the light block when set)
    bool treeMode;       // 5 and later
    bool locked;         // 6 and later
};

// Writes the fields in file order, leaving out those whose flag is false; the version and colour
// row are written in every case. The flags are not derived from the version, so the caller must
// pass a matching set. A version 9 block takes 29 bytes with lightFlag 0, and 49 with the five
// light floats.
std::string Block(const BlockFixture& f, int32_t row, int32_t tree, int32_t locked, IntPoint o, float zoom,
                  uint8_t lightFlag = 1) {
    std::ostringstream s(std::ios::binary);
    BinaryWriter w(s);
    w.Write(f.version);
    if (f.extra) w.Write<int32_t>(1234);
    if (f.origin) {
        w.Write(o.x);
        w.Write(o.y);
        w.Write(zoom);
    }
    w.Write(row);
    if (f.light) {
        w.Write(lightFlag);
        // The floats follow only a non-zero flag byte, so the position of the tree mode and the
        // lock depends on this byte. The tests find the last value, 50, in lightExtra[1].
        if (lightFlag)
            for (float v : {0.1f, 0.2f, 0.3f, 4.0f, 50.0f}) w.Write(v);
    }
    if (f.treeMode) w.Write(tree);
    if (f.locked) w.Write(locked);
    return s.str();
}

class WorldFileTest : public apptest::DocFixture {
protected:
    // Takes the document as a parameter because one test fills a second document with it. The
    // devices keep the order in which they are added, which the tests rely on when they index
    // Devices().
    void AddConstants(CTellurixDoc& d, int n) {
        for (int i = 0; i < n; ++i) d.AddDevice(&d.WorldForTest(), Make("CHGT"), IntPoint{100 * i, 0});
    }
    // The main world's record alone.
    std::string WorldRecord() {
        // Saves the world directly and not through the document, so no view block follows it. A
        // test can then append a block of its own, or none, and pass the result to Read.
        std::ostringstream s(std::ios::binary);
        BinaryWriter w(s);
        EXPECT_TRUE(doc->WorldForTest().Save(w));
        return s.str();
    }
    // Feeds the bytes to the document from memory. The path is just a name handed along with them;
    // no file has to exist there.
    void Read(const std::string& bytes) {
        MemoryInputStream in(bytes.data(), bytes.size());
        doc->ReadWorldFile(in, scratch.path + "world.trd");
    }
};

} // namespace

// Checks the saved file in two ways: the tail is decoded by hand, which pins the byte layout, and
// then a second document opens the file. A round trip alone would also pass if writer and reader
// shared the same mistake.
TEST_F(WorldFileTest, SaveAndOpenKeepTheWorldAndTheViewBlock) {
    AddConstants(*doc, 3);
    doc->WorldForTest().Devices()[2]->SetName("Third");
    doc->SetColorRows(2, doc->GetMaskColorRow());
    doc->SetTreeMode(1);
    doc->SetPreviewLockedDevice(doc->WorldForTest().Devices()[1]);
    doc->SetStoredView({12, -7}, 1.5f);
    const std::string path = scratch.path + "round.trd";
    std::string why;
    ASSERT_TRUE(doc->SaveDocument(path, &why)) << why;
    EXPECT_FALSE(doc->IsModified());

    // The file ends with the 29-byte version 9 block.
    std::vector<char> bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), DocumentViewBlock::kSize);
    // The block is found from the end of the file, since the world record before it has no fixed
    // length. Its eight fields are seven of 4 bytes and the flag byte: 7 * 4 + 1 = 29, so nothing
    // may remain after the reads.
    MemoryInputStream tail(bytes.data() + bytes.size() - DocumentViewBlock::kSize, DocumentViewBlock::kSize);
    BinaryReader r(tail);
    int32_t v, x, y, row, tree, locked;
    float zoom;
    uint8_t flag;
    ASSERT_TRUE(r.Read(v) && r.Read(x) && r.Read(y) && r.Read(zoom) && r.Read(row) && r.Read(flag) && r.Read(tree) &&
                r.Read(locked));
    EXPECT_EQ(r.Remaining(), 0u);
    // In order: version, origin x and y, colour row, light flag, tree mode, lock. The locked
    // device is stored as its index in the main world's list, here 1, and turned back into a
    // device on opening.
    EXPECT_EQ(std::vector<int>({v, x, y, row, flag, tree, locked}), std::vector<int>({9, 12, -7, 2, 0, 1, 1}));
    EXPECT_EQ(zoom, 1.5f);

    // A fresh document, so that every value checked below must have come from the file and not
    // from what was set on the first one.
    CTellurixDoc other;
    other.AddObserver(&views);
    // Drops the hints gathered while the first document was being filled, so that the codes
    // compared below come from the open alone.
    views.hints.clear();
    ASSERT_TRUE(other.OpenDocument(path));
    ASSERT_EQ(other.WorldForTest().DeviceCount(), 3);
    EXPECT_STREQ(other.WorldForTest().Devices()[2]->GetName(), "Third");
    EXPECT_STREQ(other.WorldForTest().Devices()[0]->GetTag(), "CHGT");
    EXPECT_EQ(other.GetColorRow(), 2);
    EXPECT_EQ(other.TreeMode(), 1);
    EXPECT_EQ(other.GetPreviewLockedDevice(), other.WorldForTest().Devices()[1]);
    EXPECT_EQ(other.GetStoredView().origin.x, 12);
    EXPECT_EQ(other.GetStoredView().origin.y, -7);
    EXPECT_EQ(other.GetStoredView().zoom, 1.5f);
    EXPECT_EQ(other.WorldForTest().fields.pathFolder, scratch.path);
    EXPECT_EQ(other.DocumentPath(), path);
    EXPECT_EQ(other.Title(), "round.trd");
    // Loaded (8), then the first device selected (20).
    ASSERT_EQ(views.Codes(), (std::vector<int>{8, 20}));
    // The size of hints is already proved by the ASSERT on the codes, which ends the test on a
    // mismatch; without it this index could run past the end.
    EXPECT_EQ(views.hints[1].device, other.WorldForTest().Devices()[0]);
    EXPECT_EQ(other.GetSelectedDevice(), other.WorldForTest().Devices()[0]);
    // Makes the fixture's document the global one before the second document is destroyed at the
    // end of this scope, so that no pointer to a dead document stays behind.
    SetDocument(doc.get());
}

// Every case is given the same values (row 3, tree mode 2, lock 1, origin (10, 20), zoom 2), and
// the block keeps just the fields of its version. The expectations therefore differ only through
// the version: up to 7 the origin is shifted by half the drawing area, from 8 on it is taken as
// stored.
TEST_F(WorldFileTest, OldBlockVersionsReadTheirFieldsAndShiftOldOrigins) {
    struct Case {
        BlockFixture block;
        IntPoint wantOrigin;   // with a drawing area of 201 x 100
        float wantZoom;
        int wantTree;
        bool wantLocked;
    };
    const Case cases[] = {
        // Version 3: no origin or zoom: (0, 0) shifted by half the area, zoom 1.
        {{3, false, false, true, false, false}, {100, 50}, 1.0f, 0, false},
        {{4, false, true, true, false, false}, {110, 70}, 2.0f, 0, false},
        {{5, false, true, true, true, false}, {110, 70}, 2.0f, 2, false},
        {{6, false, true, true, true, true}, {110, 70}, 2.0f, 2, true},
        // Version 7 carries an extra int; its origin is still shifted.
        {{7, true, true, true, true, true}, {110, 70}, 2.0f, 2, true},
        {{8, true, true, true, true, true}, {10, 20}, 2.0f, 2, true},
        {{9, false, true, true, true, true}, {10, 20}, 2.0f, 2, true},
        // A newer block is read with the version 9 layout.
        {{12, false, true, true, true, true}, {10, 20}, 2.0f, 2, true},
    };
    AddConstants(*doc, 2);
    const std::string world = WorldRecord();
    GraphFrame frame;
    doc->SetFrame(&frame);
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.block.version));
        // Without this reset, mode 2 left by one case could pass for a mode read by the next.
        doc->SetTreeMode(0);
        Read(world + Block(c.block, 3, 2, 1, {10, 20}, 2.0f));
        EXPECT_EQ(frame.view.origin.x, c.wantOrigin.x);
        EXPECT_EQ(frame.view.origin.y, c.wantOrigin.y);
        EXPECT_EQ(frame.view.zoom, c.wantZoom);
        // The row comes after the optional extra int, origin and zoom, so a 3 here also shows that
        // the reader skipped the right number of bytes for this version.
        EXPECT_EQ(doc->GetColorRow(), 3);
        EXPECT_EQ(doc->TreeMode(), c.wantTree);
        EXPECT_EQ(doc->GetPreviewLockedDevice(), c.wantLocked ? doc->WorldForTest().Devices()[1] : nullptr);
        EXPECT_EQ(doc->GetStoredView().lightExtra[1], 50.0f);
        // Reading replaces the world: the count stays 2 through all the cases and does not grow
        // with each pass.
        EXPECT_EQ(doc->WorldForTest().DeviceCount(), 2);
    }
    // The frame is destroyed at the end of this test while the fixture's document lives on, so the
    // document must let go of it first.
    doc->SetFrame(nullptr);
}

// Contrasts a missing block with a broken one. With no block the view and the colour row stay as
// they were; once a block has begun, the fields that could not be read fall back to defaults.
TEST_F(WorldFileTest, AFileWithoutABlockLeavesTheViewAndSelectsTheFirstDevice) {
    AddConstants(*doc, 2);
    const std::string world = WorldRecord();
    GraphFrame frame;
    doc->SetFrame(&frame);
    // Row 4 is not the default, so finding it again after the read shows that it was kept and not
    // reset.
    doc->SetColorRows(4, doc->GetMaskColorRow());
    views.hints.clear();
    Read(world);
    // The zoom of 3 checked next is the fake view's own starting value, so together they show that
    // neither setter changed the view.
    EXPECT_EQ(frame.view.sets, 0);
    EXPECT_EQ(frame.view.zoom, 3.0f);
    EXPECT_EQ(doc->GetColorRow(), 4);
    EXPECT_EQ(views.Codes(), (std::vector<int>{8, 20}));
    EXPECT_EQ(doc->GetSelectedDevice(), doc->WorldForTest().Devices()[0]);
    EXPECT_EQ(doc->GetColorRamps()->Rows(), doc->ColorTable().height);

    // A block that ends inside the colour row: the origin and zoom read, the rest defaults.
    std::string cut = Block({9, false, true, true, true, true}, 3, 2, 1, {10, 20}, 2.0f);
    // 4 bytes of version, 12 of origin and zoom, and 2 of the colour row's 4: the block stops at
    // byte 18, in the middle of a field.
    cut.resize(4 + 12 + 2);
    Read(world + cut);
    EXPECT_EQ(frame.view.origin.x, 10);
    EXPECT_EQ(frame.view.zoom, 2.0f);
    // The row was 4 before this read. It becomes 0 and does not stay, unlike in the read without a
    // block above.
    EXPECT_EQ(doc->GetColorRow(), 0);
    EXPECT_EQ(doc->GetPreviewLockedDevice(), nullptr);
    doc->SetFrame(nullptr);
}

// Rows are clamped to the table, while a bad lock or tree mode is replaced by none or 0. With
// three devices the valid locks are 0 to 2, and -1 is the stored form of no lock.
TEST_F(WorldFileTest, OutOfRangeRowsLocksAndModesFromAFileAreNotTaken) {
    AddConstants(*doc, 3);
    const std::string world = WorldRecord();
    const BlockFixture v9{9, false, true, true, true, true};
    const int lastRow = doc->ColorTable().height - 1;
    struct Case {
        int32_t row, tree, locked;
        int wantRow, wantTree, wantLocked;   // wantLocked: device index or -1
    } cases[] = {
        {50, 1, 2, lastRow, 1, 2},   // a row past the table: its last row
        {-3, 1, 0, 0, 1, 0},         // a negative row: the first
        {1, 9, 3, 1, 0, -1},         // lock at the device count: none; unknown tree mode: 0
        {1, -1, -5, 1, 0, -1},       // lock below -1: none
        {1, 2, -1, 1, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + std::to_string(c.tree) + " " + std::to_string(c.locked));
        // The light flag is 0 here, so the tree mode follows the flag byte directly; the reader
        // has to cope with both forms of the block.
        Read(world + Block(v9, c.row, c.tree, c.locked, {0, 0}, 1.0f, 0));
        EXPECT_EQ(doc->GetColorRow(), c.wantRow);
        EXPECT_EQ(doc->TreeMode(), c.wantTree);
        EXPECT_EQ(doc->GetPreviewLockedDevice(), c.wantLocked < 0 ? nullptr : doc->WorldForTest().Devices()[c.wantLocked]);
    }
    // A non-positive version is no block at all.
    doc->SetColorRows(2, doc->GetMaskColorRow());
    Read(world + Block({0, false, true, true, true, true}, 7, 1, 1, {0, 0}, 1.0f));
    EXPECT_EQ(doc->GetColorRow(), 2);
    EXPECT_FALSE(doc->GetLastOpen().message.empty());
}

// The lock is saved as an index into the main world's list, so a device that is not in that list
// has no index to save and must become -1, not some other device's number.
TEST_F(WorldFileTest, ALockOutsideTheMainWorldIsSavedAsNone) {
    AddConstants(*doc, 2);
    Device* outside = Make("CHGT");   // in no world, as a device inside a macro is not in the list
    doc->SetPreviewLockedDevice(outside);
    std::ostringstream out(std::ios::binary);
    ASSERT_TRUE(doc->WriteWorldFile(out, ""));
    std::string bytes = out.str();
    int32_t locked = 0;
    // The lock is the last field of the block and so the last 4 bytes of the file. It is copied
    // out with memcpy because that place need not be aligned for an int32_t.
    std::memcpy(&locked, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(locked, -1);
    // The order matters: the lock is released before the device is deleted, so the document does
    // not keep a pointer to it. No world took this device over, so the test has to delete it
    // itself.
    doc->SetPreviewLockedDevice(nullptr);
    outside->DeleteSelf();
}

// LoadWorld fails in two ways, and callers must handle both: it returns false when the stream does
// not hold a world, and throws WorldLoadFailure when a world has begun but one of its devices
// cannot be made.
TEST_F(WorldFileTest, LoadWorldRefusesNonWorldsAndRaisesForPartialWorlds) {
    std::istringstream junk("not a world at all");
    EXPECT_FALSE(doc->LoadWorld(junk, ""));
    std::istringstream empty("");
    EXPECT_FALSE(doc->LoadWorld(empty, ""));

    AddConstants(*doc, 2);
    std::string world = WorldRecord();
    size_t tag = world.find("CHGT");
    ASSERT_NE(tag, std::string::npos);
    // The replacement has the same length as the tag, so all the bytes after it keep their places
    // and the unknown type is the only thing wrong with the record.
    world.replace(tag, 4, "ZZZZ");   // a type no library provides
    std::istringstream partial(world);
    try {
        doc->LoadWorld(partial, "");
        FAIL() << "no WorldLoadFailure";
    } catch (const WorldLoadFailure& e) {
        EXPECT_STREQ(e.what(), WorldLoadFailure::kText);
    }
}

// Opens files that fail for different reasons and compares the message of each. The state noted
// beforehand (device pointers, title, path, undo steps) must be the same after all of them, so a
// failed open may not clear the current world first.
TEST_F(WorldFileTest, AnOpenThatFailsSaysWhyAndKeepsTheOpenWorld) {
    AddConstants(*doc, 2);
    std::string world = WorldRecord();
    world.replace(world.find("CHGT"), 4, "ZZZZ");
    const std::string missing = scratch.path + "missing.trd", other = scratch.path + "picture.png";
    WriteBytes(missing, std::vector<char>(world.begin(), world.end()));
    // The eight signature bytes of a PNG file and the length of its first chunk: real content of
    // another kind, not merely an empty file.
    WriteBytes(other, {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13});
    doc->SetDocumentPathForTest(scratch.path + "two.trd");
    // Copies the pointers, so the comparison at the end asks for the very same device objects; a
    // world reloaded with equal devices would not pass.
    const std::vector<Device*> devices(doc->WorldForTest().Devices().begin(), doc->WorldForTest().Devices().end());
    const size_t undoItems = doc->UndoStepCount();

    // A device type no library provides: the reason first, then what it means.
    ui.boxTexts.clear();
    EXPECT_FALSE(doc->OpenDocument(missing));
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    const std::string& box = ui.boxTexts[0];
    // rfind with position 0 can match only at the start, so this asks whether the box begins with
    // the text.
    EXPECT_EQ(box.rfind("Tellurix|World file " + missing + ": ", 0), 0u) << box;
    EXPECT_NE(box.find("Could not identify a device"), std::string::npos) << box;
    EXPECT_NE(box.find("no device type \"ZZZZ\" is installed (a plug-in library may be missing)"), std::string::npos)
        << box;
    const std::string tail = std::string("\n\n") + WorldLoadFailure::kNotOpenedText;
    // The size is compared first because the subtraction is unsigned: for a box shorter than the
    // tail it would wrap round to a huge position, and compare would throw.
    EXPECT_TRUE(box.size() > tail.size() && box.compare(box.size() - tail.size(), tail.size(), tail) == 0) << box;

    // No world at all: said plainly, without the record's tag or plug-ins.
    ui.boxTexts.clear();
    EXPECT_FALSE(doc->OpenDocument(other));
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|The file " + other + " is not a Tellurix world file.");

    // A file that cannot be read says why: missing, a folder, a pipe (refused, not waited on).
    const std::string folder = scratch.path + "folder.trd", pipe = scratch.path + "pipe.trd";
    std::filesystem::create_directory(folder);
    // Nothing writes to this pipe, so an ordinary blocking open for reading would wait for ever.
    // The document has to look at the file's type first, or the test hangs here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    const std::pair<std::string, std::string> unreadable[] = {
        {scratch.path + "absent.trd", "Cannot open " + scratch.path + "absent.trd: No such file or directory."},
        {folder, "Cannot read " + folder + ": it is a folder."},
        {pipe, "Cannot read " + pipe + ": it is a pipe, not a regular file."},
    };
    for (const auto& [file, text] : unreadable) {
        ui.boxTexts.clear();
        EXPECT_FALSE(doc->OpenDocument(file));
        EXPECT_EQ(ui.boxTexts, (std::vector<std::string>{"Tellurix|" + text}));
    }
    // Nothing of the open world changed.
    EXPECT_TRUE(std::ranges::equal(doc->WorldForTest().Devices(), devices));
    EXPECT_EQ(doc->Title(), "two.trd");
    EXPECT_EQ(doc->DocumentPath(), scratch.path + "two.trd");
    EXPECT_EQ(doc->UndoStepCount(), undoItems);
}

// The file holds the same devices as the open world, so the import must add new ones behind them:
// the originals stay at 0 and 1, and the copies at 2 and 3 become the selection.
TEST_F(WorldFileTest, ImportingAWorldIntoItselfDoublesTheDevicesAndSelectsTheCopies) {
    AddConstants(*doc, 2);
    const std::string path = scratch.path + "self.trd";
    ASSERT_TRUE(doc->SaveDocument(path));
    GraphFrame frame;
    doc->SetFrame(&frame);
    views.hints.clear();
    ASSERT_TRUE(doc->ImportDevices(path));
    ASSERT_EQ(doc->WorldForTest().DeviceCount(), 4);
    EXPECT_EQ(frame.view.selected,
              (std::vector<Device*>{doc->WorldForTest().Devices()[2], doc->WorldForTest().Devices()[3]}));
    EXPECT_EQ(views.Codes(), (std::vector<int>{8, 31}));
    // The save above left the document unmodified, so the flag can only come from the import.
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(doc->ImportDevices(scratch.path + "absent.trd"));
    doc->SetFrame(nullptr);
}

// Goes through NewProject in four states: during start-up, with a good template, with a broken one
// and with none. The steps build on each other, since each changes startup.trd or the document for
// the next.
TEST_F(WorldFileTest, NewProjectReadsTheTemplateOnlyAfterStartUp) {
    // The template in the documents folder.
    {
        CTellurixDoc maker;
        AddConstants(maker, 2);
        ASSERT_TRUE(maker.SaveDocument(scratch.path + "startup.trd"));
    }
    SetDocument(doc.get());
    // The template file already exists at this point, so the empty result comes from
    // startupFinished and not from a missing file.
    doc->NewProject();   // during start-up: no template
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 0);

    doc->startupFinished = true;
    doc->NewProject();
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 2);
    EXPECT_EQ(doc->Title(), "New Project");
    // The template supplies the devices but not the identity: title and path do not name
    // startup.trd, so the new project is not tied to the template's file.
    EXPECT_TRUE(doc->DocumentPath().empty());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->WorldForTest().fields.pathFolder, scratch.path);

    // A template that fails inside is shown once and gives an empty project (no loop).
    std::vector<char> bytes = ReadBytes(scratch.path + "startup.trd");
    std::string text(bytes.begin(), bytes.end());
    text.replace(text.find("CHGT"), 4, "ZZZZ");
    WriteBytes(scratch.path + "startup.trd", std::vector<char>(text.begin(), text.end()));
    ui.boxTexts.clear();
    doc->NewProject();
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 0);
    EXPECT_EQ(ui.boxTexts.size(), 1u);

    // No template: an empty project without a message.
    std::filesystem::remove(scratch.path + "startup.trd");
    // The broken template left the world empty, so a device is added first; otherwise a count of 0
    // would not show that NewProject had cleared anything.
    doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{0, 0});
    ui.boxTexts.clear();
    doc->NewProject();
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 0);
    EXPECT_TRUE(ui.boxTexts.empty());
}

namespace {
// Overwrites 4 bytes in the machine's own byte order. There is no bounds check: at + 4 must not
// exceed the size of the string.
void PutInt32(std::string& bytes, size_t at, int32_t v) { std::memcpy(&bytes[at], &v, sizeof v); }
} // namespace

// A damaged world is refused with the record that failed and the reason (what field, what
// value), wherever the damage lies: in a device's record, in a record inside it, in a macro's
// inner world, in an extent. No message begins with a program's class name, and only a device
// type that no library gives brings up missing plug-ins.
TEST_F(WorldFileTest, DamagedWorldsAreRefusedNamingTheRecordAndTheReason) {
    AddConstants(*doc, 1);
    doc->AddDevice(&doc->WorldForTest(), Make("TFLI"), IntPoint{100, 0});
    doc->AddDevice(&doc->WorldForTest(), Make("MACR"), IntPoint{200, 0});
    const std::string whole = WorldRecord();
    // The tags are found by searching, so the test does not depend on the length of the records
    // before them. REXT is searched from the end, because the extent comes after the devices.
    const size_t tfli = whole.find("TFLI"), macr = whole.find("MACR"), rext = whole.rfind("REXT");
    ASSERT_NE(tfli, std::string::npos);
    ASSERT_NE(macr, std::string::npos);
    ASSERT_NE(rext, std::string::npos);
    const size_t tfliTcds = whole.find("TCDS", tfli), tfliTcnt = whole.find("TCNT", tfli);
    // The search starts at the macro because the outer world opens with the same SPRWorld tag;
    // from the beginning it would find that one.
    const size_t inner = whole.find("SPRWorld", macr), rextTcnt = whole.find("TCNT", rext), rextTbds = whole.find("TBDS", rext);
    // Shows that the TCNT found belongs to the TFLI record and not to a later one. A failed search
    // gives npos, the largest size_t, and so fails here too.
    ASSERT_LT(tfliTcnt, macr);
    ASSERT_LT(inner, rext);
    // The three helpers each return a damaged copy and leave the good record alone, so every case
    // has exactly one fault. This one keeps the first `at` bytes.
    auto cut = [&](size_t at) { return whole.substr(0, at); };
    // The offsets count from a tag. In TCNT the first count follows the 4 tag bytes, so -3 at +4
    // is reported as "-3 x 1"; the second is 4 bytes further, so -5 at +8 gives "0 x -5". In TCDS
    // one more byte stands before the counts, hence +5.
    auto with = [&](size_t at, int32_t v) {
        std::string b = whole;
        PutInt32(b, at, v);
        return b;
    };
    // Used for one-byte fields, such as the version right after the TFLI tag, and for spoiling the
    // first letter of a tag.
    auto byte = [&](size_t at, char v) {
        std::string b = whole;
        b[at] = v;
        return b;
    };
    // Device records are counted from 1 in the messages, so TFLI, the second device added, is "2
    // of 3".
    const std::string tfliRecord = "World record damaged: device record 2 of 3: the Tiled File Input record \"TFLI\" is damaged: ";
    const std::string macroRecord = "World record damaged: device record 3 of 3: the Macro record \"MACR\" is damaged: ";
    const struct {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"cut in the TFLI block", cut(tfli + 600), tfliRecord + "unexpected end of input"},
        {"TFLI version", byte(tfli + 4, 9), tfliRecord + "its record version is 9, not 0 to 3"},
        {"TFLI tileset block version", byte(tfli + 5, 0), tfliRecord + "its tileset block has version 0, not 1 or later"},
        {"cut in its TCDS", cut(tfliTcds + 10),
         tfliRecord + "the tiled settings record \"TCDS\" is damaged: unexpected end of input"},
        {"its TCDS tile counts", with(tfliTcds + 5, 70000),
         tfliRecord + "the tiled settings record \"TCDS\" is damaged: its tile counts 70000 x 1 are outside"},
        {"its TCNT counts", with(tfliTcnt + 4, -3),
         tfliRecord + "the tile selection record \"TCNT\" is damaged: its tile counts -3 x 1 are negative"},
        {"cut in the macro's inner world", cut(inner + 30), macroRecord + "unexpected end of input"},
        {"cut in an inner device", cut(whole.find("MACO", inner) + 6), macroRecord + "unexpected end of input"},
        {"the macro's inner world's tag", byte(inner, 'X'),
         macroRecord + "its inner world: Not a world record (the \"SPRWorld\" tag is missing)."},
        {"cut in the extent", cut(rext + 12),
         "World record damaged: extent 1 of 1: the render extent record \"REXT\" is damaged: unexpected end of input"},
        {"the extent's TCNT counts", with(rextTcnt + 8, -5),
         "World record damaged: extent 1 of 1: the tile selection record \"TCNT\" is damaged: its tile counts 0 x -5 "
         "are negative"},
        {"the extent's TBDS tag", byte(rextTbds, 'X'),
         "World record damaged: extent 1 of 1: the tiled-build settings record \"TBDS\" is damaged: its \"TBDS\" tag is "
         "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch.path + "damaged.trd";
        WriteBytes(path, std::vector<char>(c.bytes.begin(), c.bytes.end()));
        ui.boxTexts.clear();
        EXPECT_FALSE(doc->OpenDocument(path));
        ASSERT_EQ(ui.boxTexts.size(), 1u);
        const std::string& box = ui.boxTexts[0];
        // The reason is looked for inside the box and need not be the whole text, as some cases
        // give just the beginning of a longer sentence.
        EXPECT_NE(box.find("World file " + path + ": " + c.reason), std::string::npos) << box;
        // A double colon would betray a qualified C++ name in a text meant for the user.
        EXPECT_EQ(box.find("::"), std::string::npos) << box;
        EXPECT_EQ(box.find("Could not identify"), std::string::npos) << box;
        EXPECT_EQ(box.find("plugins"), std::string::npos) << box;
        EXPECT_NE(box.find(WorldLoadFailure::kDamagedNotOpenedText), std::string::npos) << box;
        // Nothing of the file was loaded: no word of missing devices.
        EXPECT_EQ(box.find("may be missing"), std::string::npos) << box;
    }
    // A type that no library gives: that headline, and the plug-ins that may be missing.
    std::string unknown = whole;
    // The CHGT record comes first, so this damages the type of the first device. Unlike the cases
    // above, the record is sound and just its type is unknown, which is why the headline and the
    // closing text differ.
    unknown.replace(whole.find("CHGT"), 4, "ZZZZ");
    WriteBytes(scratch.path + "unknown.trd", std::vector<char>(unknown.begin(), unknown.end()));
    ui.boxTexts.clear();
    EXPECT_FALSE(doc->OpenDocument(scratch.path + "unknown.trd"));
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("Could not identify a device"), std::string::npos) << ui.boxTexts[0];
    EXPECT_NE(ui.boxTexts[0].find(WorldLoadFailure::kNotOpenedText), std::string::npos) << ui.boxTexts[0];
    EXPECT_EQ(ui.boxTexts[0].find("Some devices may be missing"), std::string::npos) << ui.boxTexts[0];
}
