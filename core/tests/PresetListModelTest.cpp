// The preset list of device dialogs over a temporary presets folder, with scripted boxes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "core/GlobalAccess.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/preset/PresetListModel.h"
#include "core/tests/ScratchFolder.h"

using namespace Tellurix;

namespace {

namespace fs = std::filesystem;
using Outcome = PresetListModel::Outcome;

void DestroyPresetListDevice(Device* d) { delete d; }

// One float, one integer and one text parameter give a preset three kinds of value to carry. The
// tag PLST is also the name of the folder its presets are kept in.
class PresetListDevice : public Device {
public:
    PresetListDevice() {
        SetIdentity("PLST", nullptr, &DestroyPresetListDevice);
        AddParameter(Parameter::Float("Height", 0.5f, 0.0f, 1.0f));
        AddParameter(Parameter::Integer("Seed", 7, 0, 100));
        AddParameter(Parameter::Text("Label", "first"));
    }
    // Reads in the order Save writes, tag first. A foreign tag stops the load before LoadBase
    // runs.
    bool Load(BinaryReader& in) override { return in.ExpectTag(GetTag()) && LoadBase(in); }
    bool Save(BinaryWriter& out) override {
        out.WriteTag(GetTag());
        return SaveBase(out);
    }
    const char* GetDescription() const override { return "preset list"; }
    const char* GetTypeName() const override { return "Preset List Device"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
    // Returns a reference into the parameter itself, so a test writes the value directly, with no
    // clamping to the limits.
    float& Height() { return parameters.Find("Height")->value.f; }
    int32_t& Seed() { return parameters.Find("Seed")->value.i; }
    std::string Label() { return parameters.Find("Label")->GetText(); }
};

// Marks the stream as failed, which imitates a write error without needing a faulty disk.
void FailPresetListStream(std::ostream& out) { out.setstate(std::ios::badbit); }

// The services first: the device's texts come from the packet core.
struct PresetListServices {
    PresetListServices() { SetGlobalAccess(&host); }
    // This body runs before host is destroyed, so the global pointer is cleared while its target
    // still exists.
    ~PresetListServices() { SetGlobalAccess(nullptr); }
    HostGlobalAccess host;
};

class PresetListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUIServices(&ui);
        fs::create_directories(root / "presets");
        ASSERT_TRUE(services.host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, (root / "presets").string()));
        model.SetDevice(&device);
    }
    void TearDown() override {
        // The hook is static and would outlive the test. Resetting it here also covers a test that
        // stops early at an ASSERT.
        PresetLibrary::SetWriteHookForTests(nullptr);
        SetUIServices(nullptr);
    }
    fs::path Folder() const { return root / "presets" / "PLST"; }
    // Counts direct entries. The iterator throws if the folder is missing, so Fill must have made
    // it first.
    size_t FileCount() const { return std::distance(fs::directory_iterator(Folder()), {}); }
    // Hands over the boxes recorded so far, each as "title|text", and leaves the list empty, so a
    // check sees only those shown since the previous call.
    std::vector<std::string> Boxes() {
        std::vector<std::string> b;
        b.swap(ui.boxTexts);
        return b;
    }

    // Members are built in this order and destroyed in reverse: the services exist before the
    // device asks for its texts and outlast it, and root can be taken from scratch.
    PresetListServices services;
    ScriptedUI ui;
    coretest::ScratchFolder scratch{"tx_presetlist"};
    const fs::path root = scratch.Dir();
    PresetListDevice device;
    PresetListModel model;
};

TEST_F(PresetListModelTest, EmptyFolderThenSaveListsTheNameAndSelectsStartingSettings) {
    ASSERT_TRUE(model.Fill());
    EXPECT_TRUE(model.IsEnabled());
    EXPECT_EQ(model.Rows(), std::vector<std::string>{"(Starting Settings)"});
    EXPECT_EQ(model.Selection(), 0);
    EXPECT_EQ(model.Caption(), "Presets... 0 saved presets available");
    EXPECT_TRUE(fs::is_directory(Folder()));

    device.Height() = 0.25f;
    EXPECT_EQ(model.Save("Low"), Outcome::Done);
    device.Height() = 0.75f;
    EXPECT_EQ(model.Save("High"), Outcome::Done);
    // Rows after the first come in name order: High precedes Low although it was saved later. The
    // caption leaves out the starting settings and counts 2 for these 3 rows.
    EXPECT_EQ(model.Rows(), (std::vector<std::string>{"(Starting Settings)", "High", "Low"}));
    EXPECT_EQ(model.Selection(), 0);
    EXPECT_EQ(model.Caption(), "Presets... 2 saved presets available");
    EXPECT_TRUE(Boxes().empty());
    // A whole device record (version 2); saving again under a name replaces the file.
    std::ifstream in(Folder() / "Low.pre", std::ios::binary);
    char head[9] = {};
    // The header is eight characters and one byte for the version, so nine bytes are enough to
    // tell the format.
    in.read(head, 9);
    EXPECT_EQ(std::string(head, 8), "TXPRESET");
    EXPECT_EQ(head[8], 2);
    EXPECT_EQ(model.Save("Low"), Outcome::Done);
    EXPECT_EQ(FileCount(), 2u);
}

TEST_F(PresetListModelTest, RefusedAndFailedSavesWriteNothing) {
    ASSERT_TRUE(model.Fill());
    const std::string missing = "Save Error|You must give this preset a name before you can save";
    // Refused and Failed differ: a name that is empty or equal to the first row is treated as
    // missing, while the other cases are reported as a save that did not succeed.
    struct Case {
        const char* name;
        bool failWrite;
        Outcome outcome;
        std::string box;   // the expected box, or its title and the start of its text
    } cases[] = {
        {"", false, Outcome::Refused, missing},
        {"(Starting Settings)", false, Outcome::Refused, missing},
        {"../Escaped", false, Outcome::Failed, "Save Error|This preset could not be saved: "},
        {"..", false, Outcome::Failed, "Save Error|This preset could not be saved: "},
        {"Broken", true, Outcome::Failed, "Save Error|This preset could not be saved: "},
    };
    for (const Case& c : cases) {
        PresetLibrary::SetWriteHookForTests(c.failWrite ? &FailPresetListStream : nullptr);
        EXPECT_EQ(model.Save(c.name), c.outcome) << c.name;
        const std::vector<std::string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        // Only the start is compared; the reason that follows the colon is left open.
        EXPECT_EQ(boxes[0].substr(0, c.box.size()), c.box) << c.name;
        EXPECT_EQ(FileCount(), 0u) << c.name;
    }
    // From presets/PLST, "../Escaped" would land one folder up, in presets. The file count above
    // looks only inside PLST, so this path is checked by itself.
    EXPECT_FALSE(fs::exists(root / "presets" / "Escaped.pre"));
    EXPECT_EQ(model.Rows().size(), 1u);
}

TEST_F(PresetListModelTest, DeleteAsksAndKeepsTheFileOnNo) {
    ASSERT_TRUE(model.Fill());
    ASSERT_EQ(model.Save("Keep"), Outcome::Done);
    // Typed text (no selection), then the starting settings (nothing at all).
    EXPECT_EQ(model.Delete(-1), Outcome::Refused);
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Deletion Error|This preset cannot be deleted, because it has not yet been saved."});
    EXPECT_EQ(model.Delete(0), Outcome::Nothing);
    EXPECT_TRUE(Boxes().empty());

    // Queues the answer the scripted box gives. Row 1 is Keep, as row 0 holds the starting
    // settings.
    ui.boxAnswers = {TX_IDNO};
    EXPECT_EQ(model.Delete(1), Outcome::Declined);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Deletion Confirmation|Are you SURE you want to delete the preset: Keep"});
    EXPECT_TRUE(fs::exists(Folder() / "Keep.pre"));
    EXPECT_EQ(model.Rows().size(), 2u);

    ui.boxAnswers = {TX_IDYES};
    EXPECT_EQ(model.Delete(1), Outcome::Done);
    EXPECT_FALSE(fs::exists(Folder() / "Keep.pre"));
    EXPECT_EQ(model.Rows(), std::vector<std::string>{"(Starting Settings)"});
    EXPECT_EQ(model.Caption(), "Presets... 0 saved presets available");
}

TEST_F(PresetListModelTest, SelectingLoadsWholeDevicePresetsAndRestoresStartingSettings) {
    device.AssignNewId();
    const int32_t id = device.GetId();
    device.SetName("Mine");
    device.Height() = 0.125f;
    device.Seed() = 42;
    device.Parameters().Find("Label")->SetText("saved");
    ASSERT_TRUE(model.Fill());
    ASSERT_EQ(model.Save("Saved"), Outcome::Done);

    // The save retook the snapshot: the starting settings are now the saved values.
    device.Height() = 0.9f;
    device.Seed() = 3;
    device.Parameters().Find("Label")->SetText("typed");
    EXPECT_EQ(model.Select(0), Outcome::Done);
    EXPECT_EQ(device.Height(), 0.125f);
    EXPECT_EQ(device.Seed(), 42);
    EXPECT_EQ(device.Label(), "saved");

    device.Height() = 0.9f;
    device.Seed() = 3;
    // The preset was saved while the device was called "Mine", yet loading it leaves the current
    // name and id in place while the parameter values come back.
    device.SetName("Renamed");
    EXPECT_EQ(model.Select(1), Outcome::Done);
    EXPECT_EQ(device.Height(), 0.125f);
    EXPECT_EQ(device.Seed(), 42);
    EXPECT_EQ(device.GetId(), id);   // its build results are keyed by it
    EXPECT_STREQ(device.GetName(), "Renamed");

    // There are two rows, so -1 and 2 both fall outside them and load nothing.
    EXPECT_EQ(model.Select(-1), Outcome::Nothing);
    EXPECT_EQ(model.Select(2), Outcome::Nothing);
}

TEST_F(PresetListModelTest, ParameterListPresetReachesOnlyTheScratchList) {
    // A version 1 preset, as a library without a device writes it.
    PresetLibrary old;
    old.Open(nullptr, "PLST", (root / "presets").string());
    PresetListDevice source;
    source.Height() = 0.0625f;
    PresetFileEntry entry;
    std::memcpy(entry.tag, "PLST", 4);
    entry.name = "Old";
    ASSERT_TRUE(old.SavePreset(entry, source.Parameters()));

    ASSERT_TRUE(model.Fill());
    ASSERT_EQ(model.Rows().size(), 2u);
    // Select answers Done although the device keeps its default of 0.5; the stored 0.0625 arrives
    // in the list that Scratch() returns.
    EXPECT_EQ(model.Select(1), Outcome::Done);
    EXPECT_EQ(device.Height(), 0.5f);
    ASSERT_NE(model.Scratch().GetParameter(0), nullptr);
    EXPECT_EQ(model.Scratch().GetParameter(0)->value.f, 0.0625f);
}

TEST(PresetListCaption, NothingListedCountsNoSavedPreset) {
    PresetListModel model;
    EXPECT_EQ(model.Caption(), "Presets... 0 saved presets available");
    // No device has been set, so Fill answers false, and the caption reads the same before and
    // after.
    EXPECT_FALSE(model.Fill());
    EXPECT_EQ(model.Caption(), "Presets... 0 saved presets available");
}

TEST_F(PresetListModelTest, FolderThatCannotBeMadeDisablesTheList) {
    // A plain file stands where the presets folder should be, so no PLST folder can be made inside
    // it.
    std::ofstream(root / "file") << "x";
    ASSERT_TRUE(services.host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, (root / "file").string()));
    EXPECT_FALSE(model.Fill());
    EXPECT_FALSE(model.IsEnabled());
    EXPECT_EQ(model.Rows(), std::vector<std::string>{"(Starting Settings)"});
    EXPECT_EQ(model.Caption(), "Presets... 0 saved presets available");
}

TEST(PresetListApply, NamesakesTakeValuesButtonsSkippedValuesClamped) {
    PresetListServices services;
    ParameterList source, target;
    source.parameters = {Parameter::Float("A", 5.0f, 0.0f, 10.0f), Parameter::Integer("B", 250, 0, 1000),
                         Parameter::Integer("B", 1, 0, 1000), Parameter::Text("T", "new"),
                         Parameter::Integer("Press", 9, 0, 10)};
    target.parameters = {Parameter::Float("A", 1.0f, 0.0f, 2.0f), Parameter::Integer("B", 3, 0, 100),
                         Parameter::Text("T", "old"), Parameter::Button("Press", nullptr),
                         Parameter::Float("Alone", 0.5f, 0.0f, 1.0f)};
    // Matching goes by name, not position: T is fourth in the source and third in the target. Of
    // the two B entries, 250 is used and the later 1 ignored. Press is an integer in the source
    // but a button in the target, so its 9 is dropped. Alone has no counterpart and keeps its
    // value.
    PresetListModel::ApplyByName(source, target);
    EXPECT_EQ(target.Find("A")->value.f, 2.0f);     // clamped to the target's range
    EXPECT_EQ(target.Find("B")->value.i, 100);      // the first namesake, clamped
    EXPECT_STREQ(target.Find("T")->GetText(), "new");
    EXPECT_EQ(target.Find("Press")->value.button, nullptr);
    EXPECT_EQ(target.Find("Alone")->value.f, 0.5f);
}

} // namespace
