// The document: hints to its observers for each operation, previews and results, the
// colour table and its ramps.
#include "app/tests/AppTestSupport.h"
#include "app/doc/DocumentEdit.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/image/Bitmap.h"
#include "core/world/BuildResultSet.h"

using namespace Tellurix;
using apptest::RecordingObserver;

// The numbers are what views have always answered; they must not move.
static_assert(static_cast<int>(ViewHint::WorldLoaded) == 8 && static_cast<int>(ViewHint::DevicesAdded) == 9 &&
              static_cast<int>(ViewHint::GraphEdited) == 10 && static_cast<int>(ViewHint::WorldSettingsChanged) == 11 &&
              static_cast<int>(ViewHint::UndoApplied) == 12 && static_cast<int>(ViewHint::GroupsChanged) == 13 &&
              static_cast<int>(ViewHint::ExtentChanged) == 14 && static_cast<int>(ViewHint::SelectionChanged) == 20 &&
              static_cast<int>(ViewHint::ParametersEdited) == 22 && static_cast<int>(ViewHint::DeviceRenamed) == 23 &&
              static_cast<int>(ViewHint::BuildDone) == 30 && static_cast<int>(ViewHint::PreviewsRestarted) == 31 &&
              static_cast<int>(ViewHint::DeviceChanged) == 32 && static_cast<int>(ViewHint::PreviewLockChanged) == 35 &&
              static_cast<int>(ViewHint::PreferencesRead) == 40 && static_cast<int>(ViewHint::LightDragged) == 41 &&
              static_cast<int>(ViewHint::LightChanged) == 42 && static_cast<int>(ViewHint::ColorTableChanged) == 43 &&
              static_cast<int>(ViewHint::WaterChanged) == 44 && static_cast<int>(ViewHint::StartUp) == 45 &&
              static_cast<int>(ViewHint::ShowPortPacket) == 50 && static_cast<int>(ViewHint::WorldTabsChanged) == 51);

namespace {

// Stands in for the main window: it records the views shown, the recent tags and the title, and
// gives empty answers elsewhere. A test that makes one on its stack must hand the document a null
// frame again before leaving, because the fixture's document outlives it.
class FakeFrame : public DocumentFrame {
public:
    void ShowView(int kind) override { views.push_back(kind); }
    // Takes exactly four characters, so the tag needs no terminator but must have four readable
    // bytes.
    void NoteRecentDevice(const char* tag) override { recent.emplace_back(tag, 4); }
    void ShowDeviceInLayout(Device*) override {}
    void SetTitle(const std::string& t) override { title = t; }
    // Answers as a cancelled dialog would and leaves the path string untouched.
    bool ChooseOpenFile(const char*, const char*, const char*, std::string&) override { return false; }
    GraphEditorView* GetGraphEditor() override { return nullptr; }
    std::vector<int> views;
    std::vector<std::string> recent;
    std::string title;
};

// Reads the chosen colour ramp on its build worker, as the colouring devices do, again and
// again until told to stop.
class RampReadingDevice : public Device {
public:
    RampReadingDevice() {
        SetIdentity("TRMP", &Create, &Destroy);
        SetupPorts(0, 1, PACKET_HEIGHTFIELD);
        SetName("ramp reader");
    }
    static Device* Create() { return new RampReadingDevice; }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "reads the colour ramp"; }
    const char* GetTypeName() const override { return "Ramp Reader"; }
    int GetCategory() const override { return DC_FILTER; }
    // The body runs at least once, even if stop is already set, and then repeats until the test
    // sets stop. A build holding this device cannot end before that.
    bool Activate(BuildContext&) override {
        do {
            const uint32_t* ramp = nullptr;
            int count = 0;
            GetGlobalAccess()->app->GetColorRamp(&ramp, &count);
            std::vector<uint32_t> copy;
            // The row is copied before it is compared, so each pass judges one snapshot. A null
            // ramp gives an empty copy, which counts as a change if the first read had entries.
            if (ramp) copy.assign(ramp, ramp + count);
            // The post-increment yields 0 only on the first pass, which stores the reference;
            // every later pass is compared with it.
            if (reads++ == 0) first = copy;
            else if (copy != first) ++changes;
            // Set after the first row is stored, so a test that has seen it true knows the
            // reference was taken before it publishes other ramps.
            started = true;
        } while (!stop);
        return true;
    }
    // The flags and counters are atomic because the worker and the test thread use them at the
    // same time. The vector below is not, so the test may read it only after waiting for the
    // workers.
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> changes{0};
    std::vector<uint32_t> first;   // read on the worker, looked at once the build is over
};

class DocumentTest : public apptest::DocFixture {
protected:
    // Uses EXPECT because a fatal gtest assertion cannot be used in a function that returns a
    // value. The position 10, 20 is what the edit test checks afterwards.
    Device* Add(const char* tag) {
        Device* d = Make(tag);
        EXPECT_TRUE(d) << tag;
        doc->AddDevice(&doc->WorldForTest(), d, IntPoint{10, 20});
        return d;
    }
};

} // namespace

TEST_F(DocumentTest, ConstructionGivesTheMainWorldItsSetsAndName) {
    EXPECT_STREQ(doc->WorldForTest().GetName(), "(Top-level)");
    EXPECT_TRUE(doc->WorldForTest().GetRootFlag());
    // Three sets of its own, and the one the packet core pages is set 0.
    const DeviceWorld& world = doc->World();
    for (int i = 0; i < 3; ++i) ASSERT_NE(world.GetResultSet(i), nullptr);
    // All three pairs are compared, since two inequalities alone would let the first and last set
    // be the same object.
    EXPECT_NE(world.GetResultSet(0), world.GetResultSet(1));
    EXPECT_NE(world.GetResultSet(1), world.GetResultSet(2));
    EXPECT_NE(world.GetResultSet(0), world.GetResultSet(2));
    EXPECT_EQ(doc->GetPagingStore(), world.GetResultSet(0));
    ASSERT_EQ(doc->WorldStack().size(), 1u);
    EXPECT_EQ(doc->WorldStack().front(), &doc->WorldForTest());
    EXPECT_EQ(doc->GetAutomationEngine()->GetDocument(), doc.get());
    // The build's own colour tables loaded: no box, one ramp row per table row.
    EXPECT_TRUE(ui.boxTexts.empty());
    // More than one row tells the loaded table from the grey replacement, which has a height of 1.
    EXPECT_GT(doc->ColorTable().height, 1);
    EXPECT_EQ(doc->GetColorRamps()->image.width, 4096);
    EXPECT_EQ(doc->GetColorRamps()->Rows(), doc->ColorTable().height);
    // The starting light has unit length: an x of 0.75 divided by the root of the squared length
    // 2.125 gives about 0.5145.
    EXPECT_NEAR(doc->ViewEngine().Light()[0], 0.75f / std::sqrt(2.125f), 1e-6f);
}

TEST_F(DocumentTest, EditsSendTheirHintsAndStampTheWorld) {
    FakeFrame frame;
    doc->SetFrame(&frame);
    // Set before the devices are added, so that adding CHGT is already judged against the
    // favourites.
    doc->prefs.partbarFavorites = {"CHGT"};
    uint64_t stamp = doc->WorldForTest().worldId;
    Device* constant = Add("CHGT");
    Device* gradient = Add("GRAD");
    EXPECT_EQ(views.Codes(), (std::vector<int>{9, 9}));
    EXPECT_EQ(constant->GetPosition().x, 10);
    EXPECT_EQ(constant->GetWorld(), &doc->WorldForTest());
    // Each added device moves the stamp on by one, so two additions give plus 2.
    EXPECT_EQ(doc->WorldForTest().worldId, stamp + 2);
    EXPECT_TRUE(doc->IsModified());
    // A favourite is not noted as recently used.
    EXPECT_EQ(frame.recent, (std::vector<std::string>{"GRAD"}));

    // A graph edit restarts the previews, then tells of the graph.
    views.hints.clear();
    {
        // The inner block ends the edit before the hints are checked.
        DocumentEdit edit(*doc);
        edit.Graph();
        ASSERT_TRUE(doc->WorldForTest().Connect(constant->Outputs()[0], &gradient->MaskPort(), true));
    }
    EXPECT_EQ(views.Codes(), (std::vector<int>{31, 10}));

    views.hints.clear();
    doc->OnDeviceChanged(gradient);   // nothing selected: nothing at all
    EXPECT_TRUE(views.hints.empty());
    doc->SetSelectedDevice(constant);
    doc->SetSelectedDevice(constant);   // unchanged: no second hint
    doc->OnDeviceChanged(gradient);
    ASSERT_EQ(views.Codes(), (std::vector<int>{20, 32}));
    EXPECT_EQ(views.hints[0].device, constant);
    EXPECT_EQ(views.hints[1].device, gradient);
    // The previews follow the device that changed, not the selected one: constant is still
    // selected here.
    EXPECT_EQ(doc->GetPreviewEngine()->target, gradient);

    // The core's services reach the document.
    views.hints.clear();
    host.app->RefreshPreviews();
    host.app->OnDeviceChanged(constant);
    EXPECT_EQ(views.Codes(), (std::vector<int>{31, 32}));
    // The frame is local to this test, so the document must let go of it before it is destroyed.
    doc->SetFrame(nullptr);
}

// One selection: a device chosen alone is the list and the primary; the editor's list may
// grow and shrink under a primary that stays; choosing none empties both. None of
// it is an edit: no undo step, no modified mark, no new revision.
TEST_F(DocumentTest, TheSelectionIsOneObjectAndNoEdit) {
    Device* a = Add("CHGT");
    Device* b = Add("GRAD");
    // Clears the modified mark left by the two additions, so the check at the end sees only what
    // the selection calls do.
    doc->MarkSaved();
    const size_t steps = doc->UndoStepCount();
    const uint64_t revision = doc->WorldForTest().worldId;
    views.hints.clear();

    doc->SetSelectedDevice(a);
    EXPECT_EQ(doc->Selection().Devices(), std::vector<Device*>{a});
    EXPECT_EQ(doc->Selection().Primary(), a);
    // Changes made through EditSelection touch the list and send no hint; the primary device stays
    // a.
    doc->EditSelection().Add(b);
    doc->EditSelection().Add(b);   // once
    EXPECT_EQ(doc->Selection().Devices(), (std::vector<Device*>{a, b}));
    EXPECT_FALSE(doc->SetPrimaryDevice(a));   // unchanged: no hint
    EXPECT_TRUE(doc->SetPrimaryDevice(b));
    EXPECT_EQ(doc->Selection().Devices(), (std::vector<Device*>{a, b}));
    EXPECT_EQ(doc->GetSelectedDevice(), b);
    // Toggle removes a because it is already in the list, leaving b, which is also the primary.
    doc->EditSelection().Toggle(a);
    EXPECT_EQ(doc->Selection().Devices(), std::vector<Device*>{b});
    doc->EditSelection().Clear();
    EXPECT_EQ(doc->GetSelectedDevice(), b);   // a click on nothing keeps the previews
    // Fills the list again so that choosing none has something to empty.
    doc->EditSelection().Assign({a, b});
    doc->SetSelectedDevice(nullptr);
    EXPECT_TRUE(doc->Selection().Devices().empty());
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);

    // One hint each for selecting a, making b the primary and selecting none. The repeated primary
    // and the list edits add nothing.
    EXPECT_EQ(views.Codes(), (std::vector<int>{20, 20, 20}));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->UndoStepCount(), steps);
    EXPECT_EQ(doc->WorldForTest().worldId, revision);
}

TEST_F(DocumentTest, RefreshPreviewsDropsResultsOnlyWhenAsked) {
    Device* constant = Add("CHGT");
    // Asks the world for its sets at every call instead of keeping pointers across a refresh.
    auto sets = [&] {
        std::vector<BuildResultSet*> all;
        for (int i = 0; i < 3; ++i) all.push_back(doc->World().GetResultSet(i));
        return all;
    };
    // Gives the device an entry in each set; the lookups below show whether a refresh kept or
    // dropped it.
    for (BuildResultSet* set : sets()) set->doGetDevice(constant);
    views.hints.clear();
    doc->RefreshPreviews(false);
    for (BuildResultSet* set : sets()) EXPECT_TRUE(set->FindDevice(constant));
    EXPECT_EQ(views.Codes(), (std::vector<int>{31}));
    doc->RefreshPreviews(true);
    for (BuildResultSet* set : sets()) EXPECT_FALSE(set->FindDevice(constant));
}

TEST_F(DocumentTest, BuildWorldRunsHeadlessToItsEndAndSaysSo) {
    Device* constant = Add("CHGT");
    views.hints.clear();
    doc->BuildWorld(nullptr, true);
    EXPECT_TRUE(doc->WorldForTest().IsBuilt(constant, 0));
    EXPECT_EQ(views.Codes(), (std::vector<int>{30}));
    EXPECT_TRUE(doc->IsBuildEngineFinished());
}

TEST_F(DocumentTest, WorldTabsOpenAndCloseWithHint51) {
    // Lives on this test's stack, so it has to be closed in the document before the test returns.
    DeviceWorld inner;
    Device* constant = Add("CHGT");
    doc->SetSelectedDevice(constant);
    views.hints.clear();
    doc->OpenWorld(&inner);
    EXPECT_TRUE(doc->IsWorldOpen(&inner));
    EXPECT_EQ(doc->ActiveWorldIndex(), 1);
    EXPECT_EQ(views.Codes(), (std::vector<int>{20, 51}));   // the selection goes first
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
    // Closing the main world is ignored, so both worlds remain on the stack.
    doc->CloseWorld(&doc->WorldForTest());   // tab 0 stays
    EXPECT_EQ(doc->WorldStack().size(), 2u);
    doc->CloseWorld(&inner);
    EXPECT_FALSE(doc->IsWorldOpen(&inner));
    EXPECT_EQ(doc->ActiveWorldIndex(), 0);
}

// Ramp rows from small tables written by the test: a single column, a black-to-white pair,
// and a world whose elevation scale and offset are 0.
TEST_F(DocumentTest, ColorRampsFollowTheTableAndTheElevationRange) {
    // Writes a table one row high, loads it through the document and rebuilds the ramps. The
    // assertions inside leave only the lambda, so the caller carries on after a failure.
    auto table = [&](int w, std::vector<uint32_t> bgr) {
        Bitmap b;
        b.Create(w, 1);
        for (int i = 0; i < w; ++i) {
            // Pixels are stored as blue, green, red, so 0x123456 becomes the bytes 0x56, 0x34,
            // 0x12.
            b.data[i * 4 + 0] = static_cast<uint8_t>(bgr[i]);
            b.data[i * 4 + 1] = static_cast<uint8_t>(bgr[i] >> 8);
            b.data[i * 4 + 2] = static_cast<uint8_t>(bgr[i] >> 16);
        }
        std::string path = scratch.path + "table.tga";
        ASSERT_TRUE(b.SaveTGA(path));
        ASSERT_TRUE(doc->LoadColorTable(path));
        doc->BuildColorRamps();
    };
    table(1, {0x123456});
    const uint32_t* row = doc->GetColorRampRow();
    ASSERT_TRUE(row);
    // With a single column there is nothing to blend, so every entry has the same colour. The mask
    // leaves the top byte out of the comparison.
    for (int j : {0, 1, 2048, 4095}) EXPECT_EQ(row[j] & 0xFFFFFF, 0x123456u) << j;

    table(2, {0x000000, 0xFFFFFF});
    // The row is fetched again after each rebuild, because a rebuild publishes a new set of ramps.
    row = doc->GetColorRampRow();
    // The blend runs over j / 4096 and is cut to a whole number: 1024 gives 63, 2048 gives 127 and
    // 4095 gives 254, so the last entry stops just short of white.
    for (int j : {0, 1024, 2048, 4095})
        EXPECT_EQ(row[j] & 0xFF, static_cast<uint32_t>(255.0f * j / 4096.0f)) << j;

    // With scale and offset both 0, every entry falls on the start of the table, which is black in
    // the pair loaded above.
    doc->WorldForTest().fields.settings.elevationRange = 0.0f;
    doc->WorldForTest().fields.settings.elevationBase = 0.0f;
    doc->BuildColorRamps();
    row = doc->GetColorRampRow();
    for (int j : {0, 2048, 4095}) EXPECT_EQ(row[j] & 0xFFFFFF, 0u) << j;
}

// New ramps are published while a build reads them: the build keeps reading the set it
// started with, and the ramps asked for after the build are the new ones.
TEST_F(DocumentTest, ABuildKeepsTheColorRampsItStartedWith) {
    auto* reader = static_cast<RampReadingDevice*>(RampReadingDevice::Create());
    ASSERT_TRUE(doc->AddDevice(&doc->WorldForTest(), reader, IntPoint{0, 0}));
    // A copy of the values, not a pointer, since the ramps are replaced during the build.
    const std::vector<uint32_t> atStart(doc->GetColorRampRow(), doc->GetColorRampRow() + 4096);

    doc->GetBuildEngine()->workerLimit = 1;
    doc->GetBuildEngine()->StartBuild(&doc->WorldForTest(), nullptr, nullptr);
    while (!reader->started) std::this_thread::yield();
    // Moves the offset from 0.05 to 1.0 in twenty steps, publishing a set at each one while the
    // worker keeps reading.
    for (int i = 1; i <= 20; ++i) {
        doc->WorldForTest().fields.settings.elevationBase = 0.05f * static_cast<float>(i);
        doc->BuildColorRamps();
    }
    // One read may already be under way when the count is taken, so only the second one after it
    // is sure to have begun after the last ramps were published.
    const int readsBefore = reader->reads;
    while (reader->reads < readsBefore + 2) std::this_thread::yield();   // at least one after
    // Must come before the wait, or the device would keep reading and the wait would not end.
    reader->stop = true;
    doc->GetBuildEngine()->WaitForWorkers();
    doc->GetBuildEngine()->Stop();
    host.appImpl.ProcessRunFunctions();

    EXPECT_EQ(reader->first, atStart);
    EXPECT_EQ(reader->changes, 0);
    const std::vector<uint32_t> now(doc->GetColorRampRow(), doc->GetColorRampRow() + 4096);
    // Shows that the ramps really changed; without this, the unchanged reads above would prove
    // nothing.
    EXPECT_NE(now, atStart);
    EXPECT_EQ(now, std::vector<uint32_t>(doc->GetColorRamps()->Row(doc->GetColorRow()),
                                         doc->GetColorRamps()->Row(doc->GetColorRow()) + 4096));
}

TEST_F(DocumentTest, AnUnreadableColorTableIsReportedAndReplacedByGrey) {
    // Points the program folder at the scratch directory, where the colour table is not found,
    // before the second document is constructed.
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, scratch.path);
    ui.boxTexts.clear();
    CTellurixDoc plain;
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "ERROR|Could not load colortable (file: resources/colors.tga)");
    EXPECT_EQ(plain.ColorTable().width, 256);
    EXPECT_EQ(plain.ColorTable().height, 1);
    // Column 200, green byte: the replacement's grey level equals its column number.
    EXPECT_EQ(plain.ColorTable().data[200 * 4 + 1], 200);
    EXPECT_EQ(plain.GetColorRamps()->Rows(), 1);
    // Makes the fixture's document the current one again after the second document was
    // constructed.
    SetDocument(doc.get());
}

TEST_F(DocumentTest, SunAngleFromThePreferencesLightsTheMainWorldToo) {
    const std::string ini = scratch.path + "world.ini";
    {
        // The block closes the stream, so the text is written out before the preferences are read.
        std::ofstream out(ini, std::ios::binary);
        out << "System_thread_max=2\nSun_angle=0.25,-0.5,2\nEND\n";   // taken as it is, not normalised
    }
    ASSERT_TRUE(doc->ReadPreferences(ini, host, 1u << 30));
    // These values are exact in binary, so plain equality works. A normalised vector would have an
    // x of about 0.12 instead of 0.25.
    const float expected[3] = {0.25f, -0.5f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(doc->ViewEngine().Light()[size_t(i)], expected[i]) << i;
        EXPECT_EQ(doc->WorldForTest().fields.lightDirection[i], expected[i]) << i;
    }
}
