// The document's commands with scripted answers: the file commands and their offered names,
// the save question before a world is replaced, failed saves, imports and opens, randomize,
// the colour table, the display switches and the world tabs.
#include "app/tests/AppTestSupport.h"
#include "app/doc/DocumentEdit.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/frame/CommandIds.h"
#include "app/doc/DocumentCommandTable.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/io/BinaryStream.h"
#include "core/platform/Paths.h"

using namespace Tellurix;
using apptest::ReadBytes;
using apptest::WriteBytes;

namespace {

// Boxes as the scripted interface answers them, and file dialogs answered from a queue
// (empty: Cancel), each recording the initial name it was offered.
class DocCmdUI : public ScriptedUI {
public:
    // Both choosers record the offer before they look for an answer, so a cancelled dialog is
    // counted in opens or saves just like an answered one.
    bool ChooseOpenFile(const char* ext, const char* name, const char* filter, bool mustExist,
                        std::string& chosen) override {
        opens.push_back({ext, name, filter, mustExist});
        return Answer(chosen);
    }
    bool ChooseSaveFile(const char* ext, const char* name, const char* filter, bool overwrite,
                        std::string& chosen) override {
        saves.push_back({ext, name, filter, overwrite});
        return Answer(chosen);
    }
    // The flag holds mustExist for an entry of opens and overwrite for an entry of saves.
    struct Offer {
        std::string extension, name, filter;
        bool flag;
    };
    // Open and save dialogs draw on this one queue, front first. The tests assign the whole queue,
    // which also throws away an answer an earlier step did not use.
    std::deque<std::string> files;
    std::vector<Offer> opens, saves;

private:
    // With an empty queue this returns false and leaves chosen as the caller passed it, which is
    // how Cancel is played.
    bool Answer(std::string& chosen) {
        if (files.empty()) return false;
        chosen = files.front();
        files.pop_front();
        return true;
    }
};

// Stands in for the main window: it keeps what the document tells it in plain lists, so a test can
// check both the order and the number of calls.
class DocCmdFrame : public DocumentFrame {
public:
    void ShowView(int kind) override { shown.push_back(kind); }
    void NoteRecentDevice(const char*) override {}
    void ShowDeviceInLayout(Device*) override {}
    void SetTitle(const std::string& t) override { title = t; }
    // Goes through the installed UI services rather than answering here, so the document's open
    // dialogs end up in DocCmdUI::opens. The fixed true is the mustExist value that the tests
    // later read back as the offer's flag.
    bool ChooseOpenFile(const char* ext, const char* name, const char* filter, std::string& chosen) override {
        return GetUIServices()->ChooseOpenFile(ext, name, filter, true, chosen);
    }
    GraphEditorView* GetGraphEditor() override { return nullptr; }
    void AddRecentFile(const std::string& path) override { recent.push_back(path); }
    // Counted here because GetGraphEditor returns null, so there is no view on which a repaint
    // could be observed.
    void RepaintGraphEditor() override { ++repaints; }
    std::vector<int> shown;
    std::vector<std::string> recent;
    std::string title;
    int repaints = 0;
};

class DocumentCommandsTest : public apptest::DocFixture {
protected:
    // The base set-up has to run first, because the lines after it already use doc. The scripted
    // dialogs are installed after it so that they are the services in force during the test.
    void SetUp() override {
        DocFixture::SetUp();
        SetUIServices(&dialogs);
        doc->SetFrame(&frame);
        doc->startupFinished = true;   // new projects start empty (no template in scratch)
    }
    // The frame is a member of this class and is destroyed before the base fixture's own members,
    // so the document must let go of it while both still exist.
    void TearDown() override {
        doc->SetFrame(nullptr);
        DocFixture::TearDown();
    }
    // Adds to whatever the world already holds and leaves the document modified. The devices stand
    // 100 apart in a row: n = 3 gives x = 0, 100 and 200.
    void AddDocCmdDevices(int n) {
        for (int i = 0; i < n; ++i) doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{100 * i, 0});
    }
    // A saved world of n devices at the path, left unmodified.
    void SaveDocCmdWorld(const std::string& path, int n) {
        // The file holds n devices only if the world was empty before; tests that save two worlds
        // call NewProject in between. A failed ASSERT here ends this helper, not the test that
        // called it.
        AddDocCmdDevices(n);
        ASSERT_TRUE(doc->SaveDocument(path));
    }
    DocCmdUI dialogs;
    DocCmdFrame frame;
};

// Builds the question as boxTexts records it: the box title, a bar, then the text. The name is the
// full path for a saved world and the title for a new one.
std::string DocCmdQuestion(const std::string& name) { return "Tellurix|Save changes to " + name + "?"; }

} // namespace

TEST_F(DocumentCommandsTest, SaveAndSaveAsOfferTheirNamesAndSaveToAKnownPathAsksNothing) {
    AddDocCmdDevices(1);
    // The answer queue is empty, so both calls end in Cancel, yet each leaves its offer behind for
    // the checks on the two different default names.
    EXPECT_FALSE(doc->OnFileSave());   // dialog cancelled
    EXPECT_FALSE(doc->OnFileSaveAs());
    ASSERT_EQ(dialogs.saves.size(), 2u);
    EXPECT_EQ(dialogs.saves[0].name, "project.trd");
    EXPECT_EQ(dialogs.saves[1].name, "New Project.trd");
    for (const DocCmdUI::Offer& o : dialogs.saves) {
        EXPECT_EQ(o.extension, ".trd");
        EXPECT_EQ(o.filter, "Tellurix Datafile (*.trd)|*.trd||");
        EXPECT_TRUE(o.flag);   // overwrite prompt
    }
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(frame.recent.empty());

    const std::string path = scratch.path + "first.trd";
    dialogs.files = {path};
    ASSERT_TRUE(doc->OnFileSave());
    EXPECT_EQ(doc->DocumentPath(), path);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(frame.title, "first.trd");

    apptest::EditTheWorld(*doc);
    ASSERT_TRUE(doc->OnFileSave());   // to the path, no dialog
    // Three offers in all: the two cancelled ones and the one answered with the path. The save
    // just made added none.
    EXPECT_EQ(dialogs.saves.size(), 3u);
    // The document reports the path to the frame on each successful save, and this frame keeps
    // repeats, so two saves give two entries.
    EXPECT_EQ(frame.recent, (std::vector<std::string>{path, path}));

    // Cancelled again, but the offer shows that a document with a path now proposes that path
    // instead of a name made from its title.
    EXPECT_FALSE(doc->OnFileSaveAs());
    EXPECT_EQ(dialogs.saves.back().name, path);
}

// Another writer (a script's <save>, another window) replaced the open file: Save and Save As
// onto it ask before they overwrite; an unchanged file, or another file, is saved as before.
TEST_F(DocumentCommandsTest, ASaveOverAFileChangedOnDiskAsksFirst) {
    const std::string path = scratch.path + "shared.trd";
    SaveDocCmdWorld(path, 2);
    const std::string question = "Tellurix|The file " + path +
                                 " has been changed on disk since it was opened or saved.\n\nDo you want to overwrite it?";
    // Plays the other program: it replaces the bytes and then moves the file time five seconds on,
    // so the change shows even where the clock is too coarse to separate two quick writes.
    auto otherWriter = [&](const std::vector<char>& bytes) {
        WriteBytes(path, bytes);
        // Ahead of the save's own time, whatever the file system's clock granularity.
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    };

    apptest::EditTheWorld(*doc);
    dialogs.boxTexts.clear();
    ASSERT_TRUE(doc->OnFileSave());   // unchanged since saved: nothing asked
    EXPECT_TRUE(dialogs.boxTexts.empty());
    // These are the bytes of the document's own last save. Their length is needed below to build a
    // foreign file that differs in time but not in size.
    const std::vector<char> ours = ReadBytes(path);

    const std::vector<char> theirs = ReadBytes(apptest::BinFolder() + "Examples/Perlin Hills.trd");
    // A precondition of this first case: the foreign file differs in size as well as in time. The
    // next case keeps the size equal so that the time alone has to give the change away.
    ASSERT_NE(theirs.size(), ours.size());
    otherWriter(theirs);
    apptest::EditTheWorld(*doc);
    // No must stop the save altogether: the call returns false, the foreign bytes stay on disk and
    // the edit is still unsaved.
    dialogs.boxAnswers = {TX_IDNO};
    EXPECT_FALSE(doc->OnFileSave());
    EXPECT_EQ(dialogs.boxTexts, (std::vector<std::string>{question}));
    EXPECT_EQ(ReadBytes(path), theirs);
    EXPECT_TRUE(doc->IsModified());

    // The same size, only a newer time: still another writer's file. Save As onto it asks too.
    const std::vector<char> sameSize(ours.size(), 'x');
    otherWriter(sameSize);
    dialogs.boxTexts.clear();
    dialogs.boxAnswers = {TX_IDYES};
    // The Save As dialog is answered with the same path. Its own overwrite prompt belongs to the
    // dialog, so the one box expected below is the document's question about the changed file.
    dialogs.files = {path};
    ASSERT_TRUE(doc->OnFileSaveAs());
    EXPECT_EQ(dialogs.boxTexts, (std::vector<std::string>{question}));
    const std::vector<char> written = ReadBytes(path);
    // The filler is all x, so the leading tag proves that a real world was written over it. The
    // min keeps the string within the buffer if the file were shorter than eight bytes.
    EXPECT_EQ(std::string(written.data(), std::min<size_t>(written.size(), 8)), "SPRWorld");
    EXPECT_FALSE(doc->IsModified());

    // Saved over: the new file is this document's again, and another path is not asked about.
    apptest::EditTheWorld(*doc);
    dialogs.boxTexts.clear();
    // The box list is not cleared again before the final check, so the one emptiness test covers
    // both this save and the later Save As to another path.
    ASSERT_TRUE(doc->OnFileSave());
    otherWriter(theirs);
    dialogs.files = {scratch.path + "elsewhere.trd"};
    ASSERT_TRUE(doc->OnFileSaveAs());
    EXPECT_TRUE(dialogs.boxTexts.empty());
    // The foreign file must survive: the document was saved elsewhere and had no reason to touch
    // its former path.
    EXPECT_EQ(ReadBytes(path), theirs);
}

TEST_F(DocumentCommandsTest, OpenAndOpenExampleStartWhereTheyShouldAndShowTheGraphEditor) {
    const std::string path = scratch.path + "w.trd";
    SaveDocCmdWorld(path, 2);
    doc->OnFileOpen();   // cancelled: nothing
    EXPECT_TRUE(frame.shown.empty());
    dialogs.files = {path};
    doc->OnOpenExample();
    // The first entry comes from the cancelled Open, the second from Open Example. The indexes
    // below rely on that order.
    ASSERT_EQ(dialogs.opens.size(), 2u);
    EXPECT_EQ(dialogs.opens[0].name, "");
    // The documents folder's copy of the examples, made for it: worlds and script, and an
    // empty folder for their outputs.
    EXPECT_EQ(dialogs.opens[1].name, scratch.path + "Examples/");
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.path + "Examples/Perlin Hills.trd"));
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.path + "Examples/demo.trs"));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path + "Examples/output"));
    EXPECT_TRUE(dialogs.opens[0].flag);   // must exist
    EXPECT_EQ(dialogs.opens[1].filter, "Tellurix Datafile (*.trd)|*.trd||");
    EXPECT_EQ(doc->DocumentPath(), path);
    // One entry only: the cancelled Open must not reach the recent list, and the world opened
    // through Open Example is listed like any other.
    EXPECT_EQ(frame.recent, (std::vector<std::string>{path}));
    EXPECT_EQ(frame.shown, (std::vector<int>{1}));
}

TEST_F(DocumentCommandsTest, TheSaveQuestionGoesOnOrKeepsTheWorldByItsAnswer) {
    const std::string path = scratch.path + "asked.trd";
    SaveDocCmdWorld(path, 1);
    EXPECT_TRUE(doc->SaveModified());   // unmodified: nothing asked
    EXPECT_TRUE(dialogs.boxTexts.empty());

    // goesOn is what SaveModified returns, meaning the caller may replace the world. saved tells
    // whether the file was written. No is the answer for which the two differ.
    struct Case {
        int answer;
        bool goesOn;
        bool saved;
    };
    for (const Case c : {Case{TX_IDCANCEL, false, false}, Case{TX_IDNO, true, false}, Case{TX_IDYES, true, true}}) {
        SCOPED_TRACE(c.answer);
        // Each pass adds a device, so the world is modified again and its count never matches an
        // older file. Memory goes 2, 3, 4 devices, while the file stays at 1 through Cancel and No
        // and reaches 4 only after Yes.
        doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{0, 300});
        const int devices = doc->WorldForTest().DeviceCount();
        dialogs.boxTexts.clear();
        dialogs.boxAnswers = {c.answer};
        EXPECT_EQ(doc->SaveModified(), c.goesOn);
        EXPECT_EQ(dialogs.boxTexts, (std::vector<std::string>{DocCmdQuestion(path)}));
        EXPECT_EQ(doc->IsModified(), !c.saved);
        // A second document reads the file back from disk, so the check does not depend on what
        // the first one believes it saved. SetDocument then names the test's own document again
        // before the loop goes on.
        CTellurixDoc reader;
        ASSERT_TRUE(reader.OpenDocument(path));
        EXPECT_EQ(reader.WorldForTest().DeviceCount() == devices, c.saved);
        SetDocument(doc.get());
    }

    // A new project is named by its title; Yes whose save dialog is cancelled keeps it.
    doc->NewProject();
    AddDocCmdDevices(1);
    dialogs.boxTexts.clear();
    dialogs.boxAnswers = {TX_IDYES};
    // Yes leads to a save dialog because the project has no path. The empty queue cancels it, and
    // that must count as a refusal: returning true here would let the caller discard unsaved
    // devices.
    EXPECT_FALSE(doc->SaveModified());
    EXPECT_EQ(dialogs.boxTexts, (std::vector<std::string>{DocCmdQuestion("New Project")}));
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(DocumentCommandsTest, AFailedSaveIsReportedKeepsTheOldFileAndStaysModified) {
    const std::string path = scratch.path + "kept.trd";
    SaveDocCmdWorld(path, 2);
    const std::vector<char> before = ReadBytes(path);
    doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{0, 300});

    // The disk fills half way through.
    doc->forTest.saveWrite = [](Paths::FileReplacer& file, const void* data, size_t size) {
        // Half of the data really goes into the replacement before the error is set, so the test
        // covers a partly written file and not just a write that never began. The error text set
        // here is what the box must show.
        file.Write(data, size / 2);
        file.SetError("No space left on device");
        return false;
    };
    dialogs.boxTexts.clear();
    EXPECT_FALSE(doc->OnFileSave());
    EXPECT_EQ(dialogs.boxTexts, (std::vector<std::string>{"Tellurix|No space left on device"}));
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->DocumentPath(), path);
    // Takes the failing writer away so that the next failure comes from the target path itself.
    doc->forTest.saveWrite = nullptr;
    // Kept for comparison after the failed Save As, which must not leave the world pointing at the
    // folder of a file that was never written.
    const std::string folder = doc->WorldForTest().fields.pathFolder;
    std::error_code ec;
    // Counts the entries of the scratch folder; only the world file may be there, so a temporary
    // file left by the failed save would make it 2. With the error code the iterator does not
    // throw when the folder can't be read, but gives a count of 0, which fails as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path, ec), {}), 1);   // no leftovers

    // A target below a regular file.
    dialogs.boxTexts.clear();
    // The existing world file stands where a folder would have to be, so nothing can be created
    // below it.
    dialogs.files = {path + "/below.trd"};
    EXPECT_FALSE(doc->OnFileSaveAs());
    ASSERT_EQ(dialogs.boxTexts.size(), 1u);
    // The reason comes from the system and its wording may vary, so only the title and the
    // presence of some text after it are checked.
    EXPECT_EQ(dialogs.boxTexts[0].rfind("Tellurix|", 0), 0u);
    EXPECT_GT(dialogs.boxTexts[0].size(), std::string("Tellurix|").size());
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->DocumentPath(), path);
    EXPECT_EQ(doc->WorldForTest().fields.pathFolder, folder) << "relative names stay where the world is";
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(DocumentCommandsTest, NewAndOpenAskTheSaveQuestionFirst) {
    const std::string path = scratch.path + "current.trd";
    const std::string other = scratch.path + "other.trd";
    SaveDocCmdWorld(other, 3);
    // Empties the world first; without this the second file would hold 4 devices instead of 1.
    doc->NewProject();
    SaveDocCmdWorld(path, 1);
    // Each call marks the document modified and adds one device, which the counts below build on:
    // the world saved with 1 device has 2 after the first call.
    auto edit = [&] { doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{0, 300}); };
    edit();

    // Cancel keeps the world, for New and for every way of opening one (a recent or dropped
    // file comes through OpenWorldFile).
    dialogs.boxAnswers = {TX_IDCANCEL, TX_IDCANCEL, TX_IDCANCEL};
    // Three commands follow, each using up one of the three Cancel answers, hence three boxes and
    // a world that still has its 2 devices.
    doc->OnFileNew();
    dialogs.files = {other};
    doc->OnFileOpen();
    EXPECT_FALSE(doc->OpenWorldFile(other));
    EXPECT_EQ(dialogs.boxTexts.size(), 3u);
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 2);
    EXPECT_EQ(doc->DocumentPath(), path);
    EXPECT_TRUE(doc->IsModified());

    // Yes saves first, then opens.
    dialogs.boxAnswers = {TX_IDYES};
    EXPECT_TRUE(doc->OpenWorldFile(other));
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 3);
    {
        // Reads back the world that was replaced: 2 devices rather than the 1 first saved proves
        // that Yes wrote the edit before the other file was opened.
        CTellurixDoc reader;
        ASSERT_TRUE(reader.OpenDocument(path));
        EXPECT_EQ(reader.WorldForTest().DeviceCount(), 2);
        SetDocument(doc.get());
    }

    // No goes on without saving.
    edit();
    dialogs.boxAnswers = {TX_IDNO};
    doc->OnFileNew();
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 0);
    EXPECT_TRUE(doc->DocumentPath().empty());
    EXPECT_FALSE(doc->IsModified());
    {
        // The discarded edit had brought the world to 4 devices; the file still has 3, so No did
        // not write it.
        CTellurixDoc reader;
        ASSERT_TRUE(reader.OpenDocument(other));
        EXPECT_EQ(reader.WorldForTest().DeviceCount(), 3);
        SetDocument(doc.get());
    }
}

TEST_F(DocumentCommandsTest, AWorldWithAnUnknownTypeOpensAsANewProjectOutsideTheRecentList) {
    AddDocCmdDevices(2);
    std::ostringstream record(std::ios::binary);
    BinaryWriter w(record);
    // Saved to memory rather than through the document, so the bytes can be altered before they
    // reach a file and the document gets no path from it.
    ASSERT_TRUE(doc->WorldForTest().Save(w));
    std::string bytes = record.str();
    // Changes the first match only, and for a tag of the same length, so everything after it keeps
    // its offset. If the tag were not found, replace would throw and the test would stop here.
    bytes.replace(bytes.find("CHGT"), 4, "ZZZZ");
    const std::string path = scratch.path + "unknown.trd";
    WriteBytes(path, std::vector<char>(bytes.begin(), bytes.end()));
    doc->NewProject();

    dialogs.files = {path};
    doc->OnFileOpen();
    ASSERT_EQ(dialogs.boxTexts.size(), 1u);
    // rfind from position 0 is a test for the start of the text. The cause in the middle is left
    // open, and the fixed closing text is looked for separately after a blank line.
    EXPECT_EQ(dialogs.boxTexts[0].rfind("Tellurix|World file " + path + ": ", 0), 0u) << dialogs.boxTexts[0];
    EXPECT_NE(dialogs.boxTexts[0].find(std::string("\n\n") + WorldLoadFailure::kNotOpenedText), std::string::npos);
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 0);
    EXPECT_EQ(doc->Title(), "New Project");
    EXPECT_TRUE(doc->DocumentPath().empty());
    EXPECT_TRUE(frame.recent.empty());
    // The command still turns to the graph editor, although the result is an empty new project.
    EXPECT_EQ(frame.shown.back(), 1);

    // A following save asks for a name instead of writing over the file.
    doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{0, 0});
    // The queue is empty, so the dialog is cancelled and the save fails. What matters is that a
    // name was asked for at all, which shows the unreadable file is not the target.
    EXPECT_FALSE(doc->OnFileSave());
    EXPECT_EQ(dialogs.saves.back().name, "project.trd");
    EXPECT_EQ(ReadBytes(path), std::vector<char>(bytes.begin(), bytes.end()));
}

// The file is read twice on opening (once to see that it loads whole): a link it cannot make is
// still reported once.
TEST_F(DocumentCommandsTest, ALinkThatClosesACycleIsReportedOnceOnOpen) {
    Device* a = Make("IVRT");
    Device* b = Make("IVRT");
    doc->AddDevice(&doc->WorldForTest(), a, IntPoint{0, 0});
    doc->AddDevice(&doc->WorldForTest(), b, IntPoint{200, 0});
    // Makes the lawful link through the world; the one that closes the ring is then made directly
    // between the ports. Both are saved, so loading meets a link it must refuse.
    ASSERT_TRUE(doc->WorldForTest().Connect(a->outputs[0], b->inputs[0], false));
    ASSERT_TRUE(b->outputs[0]->Connect(a->inputs[0]));   // a ring, made by the ports
    const std::string path = scratch.path + "ring.trd";
    ASSERT_TRUE(doc->SaveDocument(path));
    doc->NewProject();

    dialogs.boxTexts.clear();
    dialogs.files = {path};
    doc->OnFileOpen();
    EXPECT_EQ(dialogs.boxTexts, (std::vector<std::string>{"Error|Error reconstructing Device Linkages; Will attempt to continue"}));
    EXPECT_EQ(doc->DocumentPath(), path);
    ASSERT_EQ(doc->WorldForTest().DeviceCount(), 2);
    // Devices come back in the order they were added. The first link is made again, while the one
    // that would close the ring is dropped and its input stays unconnected.
    EXPECT_EQ(doc->WorldForTest().Devices()[1]->inputs[0]->GetConnectedDevice(), doc->WorldForTest().Devices()[0]);
    EXPECT_EQ(doc->WorldForTest().Devices()[0]->inputs[0]->GetConnectedPort(), nullptr);
}

TEST_F(DocumentCommandsTest, ImportingATruncatedWorldShowsWhyAndKeepsTheDevicesRead) {
    const std::string path = scratch.path + "whole.trd";
    SaveDocCmdWorld(path, 4);
    std::vector<char> cut = ReadBytes(path);
    // Two thirds of a four-device file: enough to yield at least one complete device, but not the
    // whole set.
    cut.resize(cut.size() * 2 / 3);
    const std::string truncated = scratch.path + "cut.trd";
    WriteBytes(truncated, cut);
    doc->NewProject();
    AddDocCmdDevices(1);

    dialogs.boxTexts.clear();
    dialogs.files = {truncated};
    // Returns true in spite of the damage, because some devices did arrive; the box alone tells
    // the user that the rest is missing.
    EXPECT_TRUE(doc->ImportDevices());
    ASSERT_EQ(dialogs.boxTexts.size(), 1u);
    EXPECT_EQ(dialogs.boxTexts[0].rfind("Tellurix|World file " + truncated + ": ", 0), 0u) << dialogs.boxTexts[0];
    // Cut short: damaged, with no word of plug-ins.
    EXPECT_NE(dialogs.boxTexts[0].find(std::string("\n\n") + WorldLoadFailure::kDamagedText), std::string::npos)
        << dialogs.boxTexts[0];
    // The world had 1 device of its own, so the allowed totals 2 to 4 mean that between 1 and 3 of
    // the file's 4 devices were imported.
    EXPECT_GT(doc->WorldForTest().DeviceCount(), 1);
    EXPECT_LT(doc->WorldForTest().DeviceCount(), 5);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(DocumentCommandsTest, RandomizeAsksUnlessShiftIsHeld) {
    // Devices with seeds: randomizing changes them.
    for (int i = 0; i < 2; ++i) doc->AddDevice(&doc->WorldForTest(), Make("CELL"), IntPoint{100 * i, 0});
    // An answer of 0 stands for no box expected. In that case nothing is put in the answer queue.
    struct Case {
        bool shift;
        int answer;
        bool asked;
        bool randomized;
    };
    for (const Case c : {Case{true, 0, false, true}, Case{false, TX_IDNO, true, false},
                         Case{false, TX_IDYES, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.shift << " " << c.answer);
        // Seeds that randomizing changes (two runs in one tick would give the same ones).
        {
            // The edit object lives only in this block, so it is finished before MarkSaved.
            // IsModified afterwards speaks for OnRandomize alone.
            DocumentEdit edit(*doc);
            for (Device* d : doc->WorldForTest().Devices()) d->RandomizeSeed(54321);
        }
        doc->MarkSaved();
        // Randomizing must raise this number by exactly one; a refused command must leave it alone
        // and send no hints to the views.
        const int64_t stamp = doc->WorldForTest().worldId;
        dialogs.boxTexts.clear();
        views.hints.clear();
        if (c.answer) dialogs.boxAnswers = {c.answer};
        doc->OnRandomize(c.shift);
        EXPECT_EQ(dialogs.boxTexts.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(dialogs.boxTexts[0], std::string("Tellurix|") + CTellurixDoc::kRandomizeQuestion);
        }
        EXPECT_EQ(doc->IsModified(), c.randomized);
        EXPECT_EQ(doc->WorldForTest().worldId, stamp + (c.randomized ? 1 : 0));
        EXPECT_EQ(views.Codes(), (c.randomized ? std::vector<int>{22, 31} : std::vector<int>{}));
    }

    // Through the command table, Shift comes from the window layer.
    CommandTable table;
    bool shift = true;
    // Shift is passed as a function that is asked when the command runs. With it returning true
    // the command must go ahead without a box.
    AddDocumentCommands(table, *doc, [&] { return shift; });
    dialogs.boxTexts.clear();
    EXPECT_TRUE(table.Execute(Cmd::Randomize));
    EXPECT_TRUE(dialogs.boxTexts.empty());
}

TEST_F(DocumentCommandsTest, TheDisplaySwitchesToggleAndTheNoOpCommandsShowAsTheyShould) {
    CommandTable table;
    AddDocumentCommands(table, *doc, {});
    // The switch goes between zero and non-zero instead of counting up: 0 becomes 1, and 3 becomes
    // 0 rather than 4. Each use also shows view 0.
    doc->prefs.previewType = 0;
    table.Execute(Cmd::TogglePreviewType);
    EXPECT_EQ(doc->prefs.previewType, 1);
    doc->prefs.previewType = 3;
    table.Execute(Cmd::TogglePreviewType);
    EXPECT_EQ(doc->prefs.previewType, 0);
    EXPECT_EQ(frame.shown, (std::vector<int>{0, 0}));

    // The setting lives in two places, the application and the document's preferences. Both start
    // equal here and have to move together, with one repaint for each toggle.
    host.appImpl.showParamPorts = false;
    doc->prefs.showParamPorts = false;
    table.Execute(Cmd::ToggleParamPorts);
    EXPECT_TRUE(host.appImpl.showParamPorts);
    EXPECT_TRUE(doc->prefs.showParamPorts);
    table.Execute(Cmd::ToggleParamPorts);
    EXPECT_FALSE(host.appImpl.showParamPorts);
    EXPECT_FALSE(doc->prefs.showParamPorts);
    EXPECT_EQ(frame.repaints, 2);

    // These four ids are all accepted by Execute, but the state update greys out two of them.
    // Accepting a command and showing it as enabled are separate answers from the table.
    for (int id : {195, 57602, 32852, 32872}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(table.Execute(id));
        CommandState state;
        table.UpdateState(id, state);
        EXPECT_EQ(state.enabled, id != 57602 && id != 32852);
    }
}

TEST_F(DocumentCommandsTest, TheColourTableKeepsRowsOnOkAndPutsThemBackOnCancel) {
    // As a world file read sets them.
    doc->SetColorRows(1, 2);
    // Starts the history after the rows are set, so 1 and 2 are the state that undo returns to and
    // not a step of their own.
    doc->StartUndoHistory();
    // Cancel comes first: it has to leave rows 1 and 2, no undo step and an unmodified document,
    // which is the state the OK pass then starts from.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        views.hints.clear();
        // The chooser both changes the document as it goes and returns its rows through the
        // references. Cancel therefore has to put back rows that are already in force, not just
        // ignore the returned ones.
        doc->dialogs.colorTable = [ok](CTellurixDoc& d, int32_t& terrain, int32_t& mask) {
            // Tried other tables while open.
            d.SetColorRows(terrain = 5, mask = 6);
            return ok;
        };
        doc->OnColorTable();
        EXPECT_EQ(doc->GetColorRow(), ok ? 5 : 1);
        EXPECT_EQ(doc->GetMaskColorRow(), ok ? 6 : 2);
        EXPECT_EQ(views.Codes(), (std::vector<int>{43}));
        // The terrain row is stored with the world: a kept change is an edit, undone as one.
        EXPECT_EQ(doc->IsModified(), ok);
        EXPECT_EQ(doc->UndoStepCount(), ok ? 1u : 0u);
    }
    // Steps back from 5 to 1 and then forward to 5, so the kept change is one reversible step.
    doc->OnUndo();
    EXPECT_EQ(doc->GetColorRow(), 1);
    doc->OnRedo();
    EXPECT_EQ(doc->GetColorRow(), 5);
    doc->dialogs.colorTable = nullptr;   // no chooser: Cancel
    doc->OnColorTable();
    EXPECT_EQ(doc->GetColorRow(), 5);
}

TEST_F(DocumentCommandsTest, TheInformationPopUpShowsOnlyWhenTheWorldAsksAndThePreferenceAllows) {
    struct Case {
        bool worldFlag;
        bool showStartInfo;
        bool shown;
    };
    const std::string path = scratch.path + "info.trd";
    doc->WorldForTest().fields.author = "A. Author";
    doc->WorldForTest().fields.description = "Hills";
    for (const Case c : {Case{false, true, false}, Case{false, false, false}, Case{true, false, false},
                         Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.worldFlag << c.showStartInfo);
        // The flag travels in the file, so it is set before each save; the preference belongs to
        // the program and is set after it.
        doc->WorldForTest().fields.showInfoOnOpen = c.worldFlag;
        ASSERT_TRUE(doc->SaveDocument(path));
        doc->prefs.showStartInfo = c.showStartInfo;
        std::vector<std::string> shown;
        doc->dialogs.worldInfo = [&](const std::string& author, const std::string& text, const std::string& stamp,
                                     bool& again) {
            shown = {author, text, stamp};
            // The box starts with its option to show it again switched on. Clearing it here is the
            // user's refusal, which must end up in the preference.
            EXPECT_TRUE(again);
            again = false;
        };
        views.hints.clear();
        ASSERT_TRUE(doc->OnOpenDocument(path));
        EXPECT_EQ(shown.empty(), !c.shown);
        if (c.shown) {
            EXPECT_EQ(shown, (std::vector<std::string>{"A. Author", "Hills", "(none)"}));
        }
        // Only a box that was shown may change the preference. With both flags on, true becomes
        // false; with the world flag off, the preference stays as it was set.
        EXPECT_EQ(doc->prefs.showStartInfo, c.showStartInfo && !c.shown);
        EXPECT_EQ(views.Codes().back(), 31);
    }
}

TEST_F(DocumentCommandsTest, TheWorldTabsClearTheSelectionAndTellTheViews) {
    AddDocCmdDevices(1);
    DeviceWorld inner;
    doc->OpenWorld(&inner);
    doc->SetSelectedDevice(doc->WorldForTest().Devices()[0]);
    views.hints.clear();
    // Closing is asked for the world at the bottom of the stack. Both worlds stay open, and the
    // effect is that tab 0 becomes active and the selection is dropped.
    doc->CloseWorld(&doc->WorldForTest());   // the main world stays
    EXPECT_TRUE(std::ranges::equal(doc->WorldStack(), std::vector<const DeviceWorld*>{&doc->World(), &inner}));
    EXPECT_EQ(doc->ActiveWorldIndex(), 0);
    ASSERT_EQ(views.Codes(), (std::vector<int>{20, 51}));
    // The first hint carries an object whose device is null, which is how the views learn that
    // nothing is selected any more.
    EXPECT_TRUE(views.hints[0].hasObject);
    EXPECT_EQ(views.hints[0].device, nullptr);
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);

    views.hints.clear();
    doc->SelectWorld(1);
    EXPECT_EQ(doc->GetActiveWorld(), &inner);
    // Two worlds are open, with indexes 0 and 1, so 2 is out of range. The selection itself goes
    // through; the exception comes when the active world is asked for.
    doc->SelectWorld(2);
    try {
        doc->GetActiveWorld();
        ADD_FAILURE() << "no throw";
    } catch (const TXException& e) {
        EXPECT_STREQ(e.what(), "GetActiveWorld() called with invalid world selected!");
    }
    doc->ResetWorldTabs();
    EXPECT_TRUE(std::ranges::equal(doc->WorldStack(), std::vector<const DeviceWorld*>{&doc->World()}));
    EXPECT_EQ(doc->GetActiveWorld(), &doc->WorldForTest());
    // One code for each call since the hints were cleared: the two SelectWorld calls and the
    // reset. The failed lookup sends none.
    EXPECT_EQ(views.Codes(), (std::vector<int>{51, 51, 51}));

    // The macro devices reach the tabs through the document.
    SetMacroDocument(doc.get());
    GetMacroDocument()->OpenWorld(&inner);
    EXPECT_TRUE(doc->IsWorldOpen(&inner));
    EXPECT_EQ(doc->ActiveWorldIndex(), 1);
    // The inner world is a local of this test, so the document must drop its tab before the test
    // body ends and the world is destroyed.
    doc->ResetWorldTabs();
    SetMacroDocument(nullptr);
}

TEST_F(DocumentCommandsTest, ClosingDropsTheResultsOnlyAfterStartUp) {
    AddDocCmdDevices(2);
    doc->BuildWorld(nullptr, false);
    ASSERT_TRUE(doc->WorldForTest().IsBuilt(doc->WorldForTest().Devices()[1], 0));
    // While start-up is unfinished, closing must leave the results alone, so the same device is
    // still built. The second close, with the flag set, clears each device in each result set.
    doc->startupFinished = false;
    doc->OnCloseDocument();
    EXPECT_TRUE(doc->WorldForTest().IsBuilt(doc->WorldForTest().Devices()[1], 0));
    doc->startupFinished = true;
    doc->OnCloseDocument();
    for (Device* d : doc->WorldForTest().Devices())
        for (int set = 0; set < DeviceWorld::kResultSets; ++set) EXPECT_FALSE(doc->WorldForTest().IsBuilt(d, set));
}

TEST_F(DocumentCommandsTest, TheScriptCommandAsksFirstAndKeepsTheWorldUntilAScriptRuns) {
    const std::string script = scratch.path + "run.trs";
    std::vector<std::string> ran;
    // The -1 values cannot be real counts, so a dialog that was never called cannot pass for one
    // that saw an empty world.
    int devicesBefore = -1, devicesSeen = -1;
    bool run = false;
    // The dialog as the window's: Run holds the world for the script thread.
    doc->dialogs.automation = [&](CTellurixDoc& d, const std::string& path) {
        ran.push_back(path);
        devicesBefore = d.WorldForTest().DeviceCount();
        EXPECT_EQ(d.GetAutomationEngine()->GetDocument(), &d);
        if (!run) return;
        // Taking hold of the world is what clears it: the count is 2 just before this call and 0
        // just after it. Merely opening the dialog must not have that effect.
        d.HoldWorldForScript(true);
        devicesSeen = d.WorldForTest().DeviceCount();
        d.AddDevice(&d.WorldForTest(), Make("CHGT"), IntPoint{0, 0});   // what the script left
        d.HoldWorldForScript(false);
    };
    AddDocCmdDevices(2);
    // Gives the document a path and title without saving, so the devices remain unsaved and the
    // save question is still due.
    doc->SetDocumentPathForTest(scratch.path + "two.trd");

    // Cancel at the save question: no dialog, the world untouched.
    dialogs.files = {script};
    dialogs.boxAnswers = {TX_IDCANCEL};
    doc->OnRunScript();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 2);
    EXPECT_TRUE(doc->IsModified());
    // The script file was asked for even though the save question then ended the command.
    ASSERT_EQ(dialogs.opens.size(), 1u);
    EXPECT_EQ(dialogs.opens[0].extension, ".trs");
    EXPECT_EQ(dialogs.opens[0].filter, CTellurixDoc::kScriptFilter);
    EXPECT_TRUE(dialogs.opens[0].flag);

    // No, and the dialog closed without a run: the world, its title and its path stay.
    dialogs.files = {script};
    dialogs.boxAnswers = {TX_IDNO};
    doc->OnRunScript();
    EXPECT_EQ(ran, std::vector<std::string>{script});
    EXPECT_EQ(devicesBefore, 2);
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 2);
    EXPECT_EQ(doc->Title(), "two.trd");
    EXPECT_EQ(doc->DocumentPath(), scratch.path + "two.trd");

    // A run: on a cleared world; the world it left is a new project afterwards.
    run = true;
    dialogs.files = {script};
    dialogs.boxAnswers = {TX_IDNO};
    doc->OnRunScript();
    // The dialog still saw the old 2 devices when it opened. The one device left afterwards is the
    // script's, in a project with neither the former path nor unsaved changes.
    EXPECT_EQ(devicesBefore, 2);
    EXPECT_EQ(devicesSeen, 0);
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 1);
    EXPECT_FALSE(doc->ScriptHoldsWorld());
    EXPECT_EQ(doc->Title(), "New Project");
    EXPECT_TRUE(doc->DocumentPath().empty());
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocumentCommandsTest, TheScriptCommandStopsRunningTileWorkersAndStartsThemAgain) {
    // Short waits here and in the sleep hook let the background threads notice a stop request
    // quickly.
    doc->explorer.core.pollInterval = std::chrono::milliseconds(1);
    doc->forTest.backgroundPollSleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    doc->explorer.core.StartThreads();
    // Without a worker running beforehand, the last check could not show that the command started
    // it again.
    ASSERT_TRUE(doc->explorer.core.IsWorkerRunning(0));
    // Starts as true so that the test fails if the dialog is never called; only the dialog itself
    // can set it to false.
    bool runningDuringScript = true;
    doc->dialogs.automation = [&](CTellurixDoc& d, const std::string&) {
        runningDuringScript = d.explorer.core.IsWorkerRunning(0);
    };
    dialogs.files = {scratch.path + "run.trs"};
    doc->OnRunScript();
    EXPECT_FALSE(runningDuringScript);
    EXPECT_TRUE(doc->explorer.core.IsWorkerRunning(0));
}
