// The output manager opened from its command over a world with a disabled, an unbuilt and a
// ready output: states before and after a build from the dialog, an exported selection read
// back from its file; and the heightfield copied with Ctrl+Shift+C decoded from the clipboard.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "desktop/QtUIServices.h"
#include "desktop/dialogs/OutputManagerDialog.h"
#include "desktop/tests/MainFrameFixture.h"
#include "app/doc/HeightfieldClipboard.h"
#include "app/frame/CommandIds.h"
#include "app/frame/OutputManagerState.h"
#include "core/device/Output.h"
#include "core/packet/Packets.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/FileOutput.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// Boxes recorded as "title|text" and answered OK, without a window.
class OutMgrWindowUI : public QtUIServices {
public:
    // Either string may be null and then counts as empty, since a std::string must not be built
    // from a null pointer. Text "Done" under the title "Tellurix" is kept as "Tellurix|Done".
    int ShowMessageBox(const char* text, const char* title, unsigned) override {
        boxes.push_back(std::string(title ? title : "") + "|" + (text ? text : ""));
        return TX_IDOK;
    }
    std::vector<std::string> boxes;
};

// A 5 x 3 heightfield whose cells differ.
class OutMgrWindowSource : public Device {
public:
    OutMgrWindowSource() {
        SetIdentity("TOWS", &Create, &Destroy);
        // No input and one heightfield output, which AddFileOutput links to.
        SetupPorts(0, 1, PACKET_HEIGHTFIELD);
        SetName("Ramp");
    }
    static Device* Create() { return new OutMgrWindowSource; }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "ramp"; }
    const char* GetTypeName() const override { return "Ramp"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool Activate(BuildContext& c) override {
        WorldArea a = c.area;
        // The position comes from the build but the size is forced to 5 x 3, so the file and
        // clipboard sizes checked later do not depend on the build's resolution.
        a.SetSize(5, 3);
        HFieldRef h = HField::CreateWithArea(a);
        // Steps of 1/16 are exact in a float, so the tests can compare values with == after a
        // round trip. Cell 7, column 2 of row 1, holds 0.4375; the largest value is 14/16 = 0.875.
        for (int i = 0; i < 15; ++i) h->cells[i] = 0.0625f * float(i);
        SetOutput(h, 0, c);
        return true;
    }
};

// An output whose parameter dialog renames it and counts the edits.
class OutMgrEditedOutput : public Output {
public:
    OutMgrEditedOutput() {
        SetIdentity("TOWE", &Create, &Destroy);
        SetupPorts(1, 0, PACKET_HEIGHTFIELD);
        SetName("Plain");
    }
    static Device* Create() { return new OutMgrEditedOutput; }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "edited output"; }
    const char* GetTypeName() const override { return "Edited"; }
    bool Write(PacketList&) override { return true; }
    // True until the first edit and false from then on, which turns the row from "Not Built" into
    // "Not exporting".
    bool ShouldWrite(int) const override { return edits == 0; }
    bool EditParameters() override {
        ++edits;
        // The new name carries the count, so a row that was not rewritten after an edit still
        // shows the old number.
        SetName(("Edited " + std::to_string(edits)).c_str());
        return true;
    }
    int edits = 0;
};

// The records of a clipboard block by name: the value bytes of each.
std::map<std::string, std::string> OutMgrDecodeRecords(const QByteArray& block) {
    // Walks the block record by record. A record is a 36-byte header followed by its value: the
    // name is in bytes 0 to 15 and the value's length in bytes 16 to 19, low byte first. A name
    // that occurs twice keeps its last value.
    std::map<std::string, std::string> records;
    qsizetype at = 0;
    while (at + 36 <= block.size()) {
        const char* header = block.constData() + at;
        uint32_t length = 0;
        // The cast to uint8_t comes first because char may be signed, and a byte above 127 would
        // otherwise spread its sign into the higher bits. Bytes 60, 0, 0, 0 give 60.
        for (int i = 0; i < 4; ++i) length |= uint32_t(uint8_t(header[16 + i])) << (8 * i);
        // A length that runs past the end stops the walk before anything is read there; the
        // position then falls short of the block's size and the check after the loop fails.
        if (at + 36 + qsizetype(length) > block.size()) break;
        // strnlen, because a name that fills its 16 bytes has no terminating zero.
        records[std::string(header, strnlen(header, 16))] = std::string(header + 36, length);
        at += 36 + qsizetype(length);
    }
    EXPECT_EQ(at, block.size());
    return records;
}

class OutputManagerDialogTest : public desktoptest::MainFrameFixture<OutMgrWindowUI> {
protected:
    // Adds an output that writes RAW32 into the scratch folder under its own name. With linked
    // set, source must already be made and added to the world.
    FileOutput* AddFileOutput(const char* name, bool linked) {
        auto* out = static_cast<FileOutput*>(Make(FileOutput::kTag));
        // An ASSERT cannot be used in a function that returns a pointer, so a failure is recorded
        // here without leaving the function.
        EXPECT_NE(out, nullptr);
        out->SetName(name);
        out->format = HOF_RAW32;
        out->absolutePath = 1;
        // A full path, in keeping with the flag set above. snprintf cuts a path that is too long
        // for the buffer instead of writing past it.
        std::snprintf(out->fileName, sizeof out->fileName, "%s%s.r32", scratch.path.c_str(), name);
        doc->AddDevice(&doc->WorldForTest(), out, IntPoint{200, 0});
        if (linked) {
            EXPECT_TRUE(doc->WorldForTest().Connect(source->outputs[0], out->inputs[0], false));
        }
        return out;
    }
    // One string per row in list order, name and state joined, as in "Ready: Not Built", so a
    // single comparison covers rows, order and states.
    std::vector<std::string> OutMgrStates(QTreeWidget* list) {
        std::vector<std::string> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows.push_back(list->topLevelItem(i)->text(0).toStdString() + ": " +
                           list->topLevelItem(i)->text(1).toStdString());
        return rows;
    }
    // Null until a test assigns it, which must happen before a linked output is added.
    OutMgrWindowSource* source = nullptr;
};

TEST_F(OutputManagerDialogTest, BuildsExportsTheSelectionAndReadsTheFileBack) {
    source = new OutMgrWindowSource;
    doc->AddDevice(&doc->WorldForTest(), source, IntPoint{0, 0});
    // Linked like "Ready", so its state can come from nothing but the switch on the next line.
    // "Unbuilt" is the opposite case: enabled, but with no input to build from.
    FileOutput* disabled = AddFileOutput("Disabled", true);
    disabled->enabled = 0;
    AddFileOutput("Unbuilt", false);
    AddFileOutput("Ready", true);

    bool ran = false;
    // Queued before the command is triggered, because the trigger runs the modal dialog's own
    // event loop and returns once that is closed. The lambda runs inside that loop. A failed
    // ASSERT in it leaves just the lambda, which is why ran is checked afterwards.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "id312");
        auto* list = dialog->findChild<QTreeWidget*>("id1080");
        ASSERT_NE(list, nullptr);
        // The buttons are found by object name, "id" plus number: 1016 exports the selection, 1018
        // edits, 1019 builds and 1 closes.
        auto click = [dialog](int id) {
            auto* b = dialog->findChild<QPushButton*>(QString("id%1").arg(id));
            ASSERT_NE(b, nullptr);
            QTest::mouseClick(b, Qt::LeftButton);
        };
        EXPECT_EQ(list->headerItem()->text(0), "Device");
        EXPECT_EQ(list->headerItem()->text(1), "Export Ready");
        EXPECT_EQ(OutMgrStates(list),
                  (std::vector<std::string>{"Disabled: Disabled", "Unbuilt: Not Built", "Ready: Not Built"}));

        // With no row selected, export and edit each answer with their own box and leave the
        // dialog open.
        click(1016);   // nothing selected
        EXPECT_EQ(windowUI.boxes.back(),
                  std::string("Select a Device|") + OutputManagerState::kSelectToExport);
        click(1018);
        EXPECT_EQ(windowUI.boxes.back(), std::string("Select a Device|") + OutputManagerState::kSelectToEdit);

        // After the build just the linked and enabled output is ready; the one without an input
        // stays "Not Built".
        click(1019);
        EXPECT_EQ(OutMgrStates(list),
                  (std::vector<std::string>{"Disabled: Disabled", "Unbuilt: Not Built", "Ready: Ready"}));
        desktoptest::SaveShot(dialog, "output_manager.png");

        // Two rows are selected at once, one ready and one not. The last box must name the failed
        // one alone.
        list->topLevelItem(2)->setSelected(true);
        list->topLevelItem(1)->setSelected(true);
        click(1016);
        EXPECT_EQ(windowUI.boxes.back(), std::string("Tellurix|") + OutputManagerState::kFailedPrefix + "Unbuilt");
        // With the unbuilt row out of the selection the same button reports success and gives the
        // path of the file.
        list->topLevelItem(1)->setSelected(false);
        click(1016);
        EXPECT_EQ(windowUI.boxes.back(), std::string("Tellurix|") + OutputManagerState::kExportedPrefix + "Ready" +
                                             "\n\nFile: " + scratch.path + "Ready.r32");   // where it went
        // Ends the dialog's loop, so that the trigger below can return.
        click(1);
        ran = true;
    });
    frame->findChild<QAction*>(QString("id%1").arg(Cmd::OutputManager))->trigger();
    ASSERT_TRUE(ran);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // RAW32 holds the rows from the top one down.
    EXPECT_FALSE(fs::exists(scratch.path + "Disabled.r32"));
    EXPECT_FALSE(fs::exists(scratch.path + "Unbuilt.r32"));
    std::ifstream in(scratch.path + "Ready.r32", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 15 cells of 4 bytes and nothing else: the file has no header.
    ASSERT_EQ(bytes.size(), 15u * 4u);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) {
            float v;
            // The file starts with row 2, so row 0 comes last: column 1 of row 0 is float 2 * 5 +
            // 1 = 11, at byte 44, and holds 0.0625. memcpy is used because a char buffer need not
            // be aligned for float.
            std::memcpy(&v, bytes.data() + (size_t(2 - row) * 5 + size_t(col)) * 4, 4);
            EXPECT_EQ(v, 0.0625f * float(row * 5 + col)) << col << ", " << row;
        }
}

TEST_F(OutputManagerDialogTest, EditAndDoubleClickRewriteTheRows) {
    auto* edited = new OutMgrEditedOutput;
    doc->AddDevice(&doc->WorldForTest(), edited, IntPoint{0, 0});
    // History and saved mark are set after the device is added, so the modified flag and the step
    // count at the end come from the edits alone.
    doc->StartUndoHistory();
    doc->MarkSaved();
    // Built directly and shown without a modal loop, so the test can click and check in sequence
    // with no timer.
    COutputManagerDlg dialog(doc->WorldForTest(), frame, doc);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* list = dialog.findChild<QTreeWidget*>("id1080");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(OutMgrStates(list), (std::vector<std::string>{"Plain: Not Built"}));
    list->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(dialog.findChild<QPushButton*>("id1018"), Qt::LeftButton);
    EXPECT_EQ(OutMgrStates(list), (std::vector<std::string>{"Edited 1: Not exporting"}));
    // visualItemRect gives viewport coordinates, so the clicks go to the viewport and not to the
    // list itself.
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    // A single click must not edit. The count of 2 below is one edit from the button and one from
    // the double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(edited->edits, 2);
    EXPECT_EQ(OutMgrStates(list), (std::vector<std::string>{"Edited 2: Not exporting"}));
    // Each edit is one of the world's: the document is modified and Undo reaches it.
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->UndoStepCount(), 2u);
}

TEST_F(OutputManagerDialogTest, CtrlShiftCCopiesTheSelectedHeightfield) {
    source = new OutMgrWindowSource;
    doc->AddDevice(&doc->WorldForTest(), source, IntPoint{0, 0});
    // Leaves nothing from earlier on the clipboard that could pass for the copy made here.
    QGuiApplication::clipboard()->clear();

    QTest::keyClick(frame, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_FALSE(windowUI.boxes.empty());
    EXPECT_EQ(windowUI.boxes.back(), std::string("Tellurix|") + CTellurixDoc::kNoDeviceToCopy);
    // Second stage: a device is selected but has no result yet, so the answer is a different box
    // from the one for no selection.
    doc->SetSelectedDevice(source);
    QTest::keyClick(frame, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(windowUI.boxes.back(), std::string("Tellurix|") + CTellurixDoc::kBuildBeforeCopy);

    doc->BuildWorld(nullptr, true);
    // Emptied so that the check after the key proves the successful copy silent.
    windowUI.boxes.clear();
    QTest::keyClick(frame, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(windowUI.boxes.empty());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasFormat(kHeightfieldClipboardMimeType));
    const QByteArray block = data->data(kHeightfieldClipboardMimeType);
    // The 15 cells take 60 bytes. The other 620 are 16 headers of 36 bytes, 576 together, plus 44
    // bytes of values in the remaining records.
    ASSERT_EQ(block.size(), 620 + 15 * 4);
    std::map<std::string, std::string> records = OutMgrDecodeRecords(block);
    int32_t width = 0, breadth = 0;
    // operator[] adds an empty record for a missing name, so the size is asserted before memcpy
    // reads four bytes from it.
    ASSERT_EQ(records["width"].size(), 4u);
    ASSERT_EQ(records["breadth"].size(), 4u);
    std::memcpy(&width, records["width"].data(), 4);
    std::memcpy(&breadth, records["breadth"].data(), 4);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(breadth, 3);
    ASSERT_EQ(records["data"].size(), 60u);
    HFieldRef built = CastToHField(source->GetPreviewPacket(0));
    ASSERT_TRUE(built);
    // The cells are compared in memory order, row 0 first. The clipboard does not turn the rows
    // over as the RAW32 file does.
    EXPECT_EQ(std::memcmp(records["data"].data(), built->cells, 60), 0);
    EXPECT_EQ(records.size(), 16u);
}

} // namespace
} // namespace Tellurix

namespace Tellurix {
namespace {

// Boxes answered OK; the open dialog answered with a file of the folder it offers.
class ExampleWindowUI : public OutMgrWindowUI {
public:
    // Picks a file in whatever folder the caller proposes, so the path opened later depends on
    // that proposal. The folder must end in a slash, as the name is simply appended; null counts
    // as empty.
    bool ChooseOpenFile(const char*, const char* name, const char*, bool, std::string& chosen) override {
        offered = name ? name : "";
        chosen = offered + "Perlin Hills.trd";
        return true;
    }
    std::string offered;
};

// The UI type is what matters here: with it the open command gets its answer without a dialog
// appearing.
class ExampleExportWindowTest : public desktoptest::MainFrameFixture<ExampleWindowUI> {};

// Every file under a folder with its size and time: what a run may not change.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> ExampleTreeState(const std::string& folder) {
    // Two of these maps are equal when no entry was added, removed, resized or rewritten in
    // between. Directories get size 0, since file_size has no portable meaning for them, but their
    // write time still counts.
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> state;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        state[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    return state;
}

// File > Open Example then File > Export Terrains > Build and Export All: the example opens
// from the documents folder's copy and writes there; the program folder stays as it was.
TEST_F(ExampleExportWindowTest, AnExampleWritesIntoTheDocumentsFolderNeverTheProgramFolder) {
    const std::string program = scratch.path + "program/";
    const std::string docs = scratch.path + "documents/";
    fs::create_directories(program + "Examples/output");
    fs::copy_file(apptest::BinFolder() + "Examples/Perlin Hills.trd", program + "Examples/Perlin Hills.trd");
    {
        // The stale file has the name of an output this world writes, so an export into the wrong
        // folder would change its size or time. The enclosing braces close the stream before the
        // state is recorded.
        std::ofstream stale(program + "Examples/output/perlin_hills_height.png");
        stale << "a stale output of an earlier run";
    }
    // Set while the frame is already running, so the command has to look the folders up when it is
    // triggered.
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, program);
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, docs);
    // Taken once the program folder is complete and before the first command, so a difference
    // later can come from the run alone.
    const auto before = ExampleTreeState(program);

    frame->findChild<QAction*>(QString("id%1").arg(Cmd::OpenExample))->trigger();
    // The test does not create the documents folder; opening the example has to make it and put
    // the copy there.
    EXPECT_EQ(windowUI.offered, docs + "Examples/");
    ASSERT_EQ(doc->DocumentPath(), docs + "Examples/Perlin Hills.trd");

    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The order matters: before the build there is nothing to export, and Close comes last
        // because it ends the loop this lambda runs in.
        for (int id : {1019, 1017, 1}) {   // Build, Export All, Close
            auto* b = dialog->findChild<QPushButton*>(QString("id%1").arg(id));
            ASSERT_NE(b, nullptr);
            QTest::mouseClick(b, Qt::LeftButton);
        }
        ran = true;
    });
    frame->findChild<QAction*>(QString("id%1").arg(Cmd::OutputManager))->trigger();
    ASSERT_TRUE(ran);

    EXPECT_EQ(ExampleTreeState(program), before);
    std::vector<std::string> written;
    for (const fs::directory_entry& e : fs::directory_iterator(docs + "Examples/output")) written.push_back(e.path().filename().string());
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(fs::is_regular_file(docs + "Examples/output/perlin_hills_height.png"));
    // The boxes name the paths written, so one that mentions the program folder would give away a
    // wrong target even if the files looked right.
    for (const std::string& box : windowUI.boxes) EXPECT_EQ(box.find(program), std::string::npos) << box;
}

} // namespace
} // namespace Tellurix
