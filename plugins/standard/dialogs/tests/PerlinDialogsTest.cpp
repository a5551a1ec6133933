// The Perlin dialogs and the file input's "Set in Layout..." driven by their control ids,
// through the devices' EditParameters, on devices of a world.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/platform/MessageBoxCodes.h"
#include "core/tests/ScratchFolder.h"
#include "gui/ExternalOpener.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "plugins/standard/devices/AdvancedPerlin.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/dialogs/AdvancedPerlinDialog.h"
#include "plugins/standard/dialogs/BasicPerlinDialog.h"
#include "plugins/standard/dialogs/FileInputDialog.h"
#include "plugins/standard/formats/TerrainFileType.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

namespace fs = std::filesystem;

// Runs the dialogs of three terrain devices as a user would and checks what reaches the device,
// the document's call log, the preset files and the help opener. EditParameters blocks in a modal
// loop, so a test first queues its steps on a zero timer that fires once that loop runs, then
// calls EditParameters and inspects the device after it returns. The queued steps must close the
// dialog, or the call stays blocked. Controls are found by numeric id, and one id can mean
// different things in different dialogs. The fixture hooks the dialogs in by device tag and
// unhooks them afterwards.
void Drive(std::function<void(QDialog*)> drive) {
    QTimer::singleShot(0, [drive] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        drive(dialog);
    });
}

// Matches both the object name, "id" plus the number, and the widget class, so a control of
// another class counts as missing. A miss is recorded as a failure, yet the caller still gets null
// and runs on.
template <class W>
W* Control(QWidget* dialog, int id) {
    W* w = dialog->findChild<W*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// click() does not move the keyboard focus and does nothing on a disabled button. A value box
// being typed into therefore still has the focus when the button's handler runs.
void Click(QWidget* dialog, int id) {
    if (auto* b = Control<QAbstractButton>(dialog, id)) b->click();
}

std::string Text(QWidget* dialog, int id) {
    auto* e = Control<QLineEdit>(dialog, id);
    return e ? e->text().toStdString() : std::string();
}

// The folder settings and the opener registered in SetUp refer to this fixture's own members, so
// TearDown has to withdraw the opener before the members go.
struct PerlinDialogsTest : WorldFixture {
    void SetUp() override {
        // Qt needs its application object before the first widget is built, so this precedes the
        // rest.
        Tellurix::widgettest::TestApplication();
        WorldFixture::SetUp();
        fs::create_directories(program.Dir() / "help");
        // Each stream is a temporary that closes at the end of the statement, so the page is
        // complete on disk before a dialog can ask for it.
        for (const char* page : {"BPRL", "APRL", "FILI"}) std::ofstream(program.Dir() / "help" / (std::string(page) + ".html")) << "<p>help</p>";
        fs::create_directories(program.Dir() / "presets");
        ASSERT_TRUE(host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, (program.Dir().string() + "/").c_str()));
        ASSERT_TRUE(host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, (program.Dir() / "presets").string().c_str()));
        Tellurix::SetExternalOpener(&opener);
        // EditParameters reaches a dialog through the hook registered for the device's tag, so
        // these must be in place before a test calls it.
        Corvex::SetDialogHook(BasicPerlin::kTag, &BasicPerlinDlg::RunHook);
        Corvex::SetDialogHook(AdvPerlin::kTag, &CAdvPerlinDlg::RunHook);
        Corvex::SetDialogHook(FileInput::kTag, &CFileInDlg::RunHook);
    }
    void TearDown() override {
        // Hooks are global by tag; a null hook keeps one test's dialogs from showing up in later
        // tests.
        for (const char* tag : {BasicPerlin::kTag, AdvPerlin::kTag, FileInput::kTag}) Corvex::SetDialogHook(tag, nullptr);
        Tellurix::SetExternalOpener(nullptr);
        WorldFixture::TearDown();
    }
    int Calls(const char* prefix) {
        // One copy of the log is held, so both iterators belong to the same list. The comparison
        // is by prefix, which counts a call whatever arguments are logged after its name.
        const auto calls = doc.Calls();
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    // Only the file name of the last page opened is compared, since the scratch folder's path
    // varies; an empty result means that no page was opened.
    std::string OpenedPage() const { return opener.opened.empty() ? std::string() : fs::path(opener.opened.back()).filename().string(); }

    coretest::ScratchFolder program{"tx_perlindlg"};
    Tellurix::widgettest::RecordingOpener opener;
};

// Find's result is used unchecked, so the name must be one of the device's float parameters.
float F(Device* d, const char* name) { return d->Parameters().Find(name)->value.f; }

} // namespace

TEST_F(PerlinDialogsTest, BasicLiveEditsHelpAndTheDistortionInput) {
    BasicPerlin* d = Add<BasicPerlin>();
    // Scale 128 belongs to slider position 18: 256 * 2^((18 - 24) / 6) = 256 / 2 = 128. Six steps
    // double the scale.
    d->Parameters().Find("Scale")->value.f = 128.0f;
    ASSERT_EQ(d->InputCount(), 0);
    Drive([this](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Perlin Noise Generator");
        EXPECT_EQ(Text(dlg, 1009), "3.84km");
        // The origin's up-down boxes hold their arrows and a few digits, not one character.
        for (int id : {1034, 1035}) {
            auto* spin = Control<QSpinBox>(dlg, id);
            EXPECT_GE(spin->width(), spin->fontMetrics().horizontalAdvance(QStringLiteral("-888")) + 24) << id;
        }
        auto* scale = Control<QSlider>(dlg, 1013);
        ASSERT_EQ(scale->value(), 18);
        // Both sliders start disabled and depend on another control: 1016 on the style chosen in
        // 1033, 1024 on the distortion button 1064.
        EXPECT_FALSE(Control<QSlider>(dlg, 1016)->isEnabled());
        EXPECT_FALSE(Control<QSlider>(dlg, 1024)->isEnabled());
        // One arrow key is one step.
        scale->setFocus();
        QTest::keyClick(scale, Qt::Key_Right);
        EXPECT_EQ(scale->value(), 19);
        // The page step is one as well, so Page Up goes from 19 to 20 and not further.
        QTest::keyClick(scale, Qt::Key_PageUp);
        EXPECT_EQ(scale->value(), 20);
        // Two key presses gave two notifications, so edits reach the document while the dialog is
        // still open, one for each step.
        EXPECT_EQ(Calls("OnDeviceChanged"), 2);
        Control<QComboBox>(dlg, 1033)->setCurrentIndex(4);
        EXPECT_TRUE(Control<QSlider>(dlg, 1016)->isEnabled());
        Click(dlg, 1064);
        EXPECT_TRUE(Control<QSlider>(dlg, 1024)->isEnabled());
        // A typed name saved joins the list.
        auto* presets = Control<QComboBox>(dlg, 1089);
        presets->lineEdit()->setText("Mine");
        Click(dlg, 1090);
        // The device had no presets before, so the saved one is the only entry.
        ASSERT_EQ(presets->count(), 1);
        EXPECT_EQ(presets->itemText(0), "Mine");
        Click(dlg, 3);
        Tellurix::widgettest::SaveShot(dlg, "perlin-noise-dialog.png");
        Click(dlg, 1);
    });
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(OpenedPage(), "BPRL.html");
    EXPECT_TRUE(fs::exists(program.Dir() / "presets" / "BPRL" / "Mine.pre"));
    // The slider was left at 20, four steps below 24, which makes the scale about 161.3.
    EXPECT_FLOAT_EQ(F(d, "Scale"), 256.0f * std::pow(2.0f, -4.0f / 6.0f));
    EXPECT_EQ(d->Parameters().Find("Style")->value.i, 4);
    // The input did not exist at opening; accepting the dialog with distortion switched on creates
    // it.
    ASSERT_EQ(d->InputCount(), 1);
    EXPECT_EQ(d->Inputs()[0]->style, PORT_STYLE_HIGHLIGHT);

    // Off again: OK removes the input and its link, as it was on at opening.
    FieldSource* guide = Source(FieldOf(Area(4, 4), [](int, int) { return 0.5f; }));
    // A link on the new input lets the next run show that removing the input also frees the
    // source's output.
    ASSERT_TRUE(Link(guide, d, 0));
    Drive([](QDialog* dlg) {
        Click(dlg, 1064);
        Click(dlg, 1);
    });
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(d->InputCount(), 0);
    EXPECT_FALSE(guide->Outputs()[0]->GetConnectedPort());
}

// A preset saved takes what the dialog shows: a seed typed and not yet left is saved, and
// the preset loads it back; a seed that is no integer saves nothing.
TEST_F(PerlinDialogsTest, BasicPresetSaveTakesTheSeedAsTyped) {
    BasicPerlin* d = Add<BasicPerlin>();
    d->Parameters().Find("Seed")->value.i = 1207;
    // The name is set by code and Save is pressed with click(), so the focus never leaves the seed
    // box and its edit is still pending when the save starts. selectAll makes the second seed
    // replace the refused "12ab" instead of adding to it.
    auto typeAndSave = [](QDialog* dlg, const char* seed, const char* name) {
        auto* box = Control<QLineEdit>(dlg, 1006);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, seed);
        Control<QComboBox>(dlg, 1089)->lineEdit()->setText(name);
        Click(dlg, 1090);
    };
    Drive([&](QDialog* dlg) {
        typeAndSave(dlg, "12ab", "Refused");
        typeAndSave(dlg, "4242", "GameHills");
        Click(dlg, 2);   // Cancel
    });
    EXPECT_FALSE(d->EditParameters());
    EXPECT_FALSE(fs::exists(program.Dir() / "presets" / "BPRL" / "Refused.pre")) << "a refused seed saves nothing";
    ASSERT_TRUE(fs::exists(program.Dir() / "presets" / "BPRL" / "GameHills.pre"));
    // Cancel undoes the device's seed only; the preset file written before it stays on disk.
    EXPECT_EQ(d->Parameters().Find("Seed")->value.i, 1207) << "Cancel gives the seed back";

    std::string shown;
    Drive([&](QDialog* dlg) {
        auto* presets = Control<QComboBox>(dlg, 1089);
        const int row = presets->findText("GameHills");
        ASSERT_GE(row, 0);
        presets->setCurrentIndex(row);
        // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so
        // the signal is sent by hand to trigger the load.
        emit presets->activated(row);
        shown = Text(dlg, 1006);
        Click(dlg, 1);
    });
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(shown, "4242");
    EXPECT_EQ(d->Parameters().Find("Seed")->value.i, 4242);
}

TEST_F(PerlinDialogsTest, BasicCancelRestoresEveryParameter) {
    BasicPerlin* d = Add<BasicPerlin>();
    // A copy, not a reference, as the dialog writes its edits into the device's own list.
    const ParameterList before = d->Parameters();
    // Sliders, buttons and the style list are all touched, so the restore has to cover more than
    // one kind of value.
    Drive([](QDialog* dlg) {
        Control<QSlider>(dlg, 1013)->setValue(40);
        Control<QSlider>(dlg, 1015)->setValue(20);
        Control<QSlider>(dlg, 1023)->setValue(7);
        Click(dlg, 1038);
        Click(dlg, 1007);
        Control<QComboBox>(dlg, 1033)->setCurrentIndex(6);
        Click(dlg, 2);
    });
    EXPECT_FALSE(d->EditParameters());
    ASSERT_EQ(d->Parameters().parameters.size(), before.parameters.size());
    // The raw value is compared, so one loop serves float and integer parameters alike.
    for (size_t i = 0; i < before.parameters.size(); ++i)
        EXPECT_EQ(d->Parameters().parameters[i].value.raw, before.parameters[i].value.raw) << before.parameters[i].GetName();
}

TEST_F(PerlinDialogsTest, AdvancedLiveEditsProfileHelpAndSetInLayout) {
    AdvPerlin* d = Add<AdvPerlin>();
    // The multiscale list is usable only because the custom profile is on before the dialog opens.
    d->customProfile = 1;
    Drive([this](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Advanced Fractal Perlin Generator");
        EXPECT_EQ(Text(dlg, 1033), "(READY)");
        for (int octavesAndPersistence : {1001, 1000})
            Tellurix::widgettest::ExpectReadOnlyLook(Control<QLineEdit>(dlg, octavesAndPersistence));
        EXPECT_FALSE(Control<QSlider>(dlg, 1024)->isEnabled());
        auto* list = Control<QTreeWidget>(dlg, 1080);
        ASSERT_TRUE(list->isEnabled());
        EXPECT_EQ(list->headerItem()->text(3), "Multiscale Type");
        // Here 1018 adds a level. Two clicks give two level rows plus the "*" row, which stays
        // last and is no level: three rows, but levelCount 2.
        Click(dlg, 1018);
        Click(dlg, 1018);
        ASSERT_EQ(list->topLevelItemCount(), 3);
        EXPECT_EQ(list->topLevelItem(2)->text(0), "*");
        const QRect row = list->visualItemRect(list->topLevelItem(1));
        // visualItemRect is in viewport coordinates, so the click must go to the viewport.
        // Selecting the row enables the strength slider for that level.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        auto* strength = Control<QSlider>(dlg, 1031);
        ASSERT_TRUE(strength->isEnabled());
        strength->setValue(32);
        EXPECT_EQ(list->topLevelItem(1)->text(2), "200%");
        EXPECT_EQ(Text(dlg, 1002), "200%");
        Control<QSlider>(dlg, 1032)->setValue(8);
        // A lower bound, covering the two added levels, the strength and the elevation.
        EXPECT_GE(Calls("OnDeviceChanged"), 4);
        Click(dlg, 1097);
        Tellurix::widgettest::SaveShot(dlg, "advanced-perlin-dialog.png");
        Click(dlg, 1204);
    });
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(OpenedPage(), "APRL.html");
    // Button 1204 closes the dialog as accepted, so the edits stay and the layout is asked for
    // once.
    EXPECT_EQ(Calls("ShowDeviceInLayout"), 1);
    EXPECT_EQ(d->levelCount, 2);
    EXPECT_FLOAT_EQ(d->levels[1].strength, 2.0f);
    // Slider position 8 gives 8 / 32 = 0.25.
    EXPECT_FLOAT_EQ(F(d, "Elevation"), 0.25f);
}

TEST_F(PerlinDialogsTest, AdvancedCancelRefreshesPreviewsAfterANewSeedElseNotifies) {
    AdvPerlin* d = Add<AdvPerlin>();
    const float gain = F(d, "Gain");
    for (bool newSeed : {true, false}) {
        // Far from the tick count, so that New gives a different seed.
        d->Parameters().Find("Seed")->value.i = (Corvex::SeedTick() + 30000) & 0xFFFF;
        const int32_t seed = d->Parameters().Find("Seed")->value.i;
        // Clearing the log on each pass makes the counts below belong to that pass alone.
        doc.ClearCalls();
        Drive([newSeed](QDialog* dlg) {
            if (newSeed) Click(dlg, 1203);
            Control<QSlider>(dlg, 1030)->setValue(0);
            Click(dlg, 2);
        });
        EXPECT_FALSE(d->EditParameters());
        EXPECT_EQ(d->Parameters().Find("Seed")->value.i, seed);
        EXPECT_FLOAT_EQ(F(d, "Gain"), gain);
        const auto calls = doc.Calls();
        ASSERT_FALSE(calls.empty());
        // Both passes change the gain, so only the new seed accounts for the rebuild. The last
        // logged call shows how Cancel finished.
        if (newSeed) EXPECT_EQ(Calls("RequestPreviewRebuild"), 1);
        else EXPECT_EQ(Calls("RequestPreviewRebuild"), 0);
        EXPECT_EQ(calls.back().rfind(newSeed ? "UpdateAllViews 31" : "OnDeviceChanged", 0), 0u) << calls.back();
    }
}

TEST_F(PerlinDialogsTest, FileInputSetInLayoutClosesAsOk) {
    FileInput* d = Add<FileInput>();
    // In this dialog 1018 is the layout button, and it closes the dialog itself, so no OK click
    // follows.
    Drive([](QDialog* dlg) { Click(dlg, 1018); });
    d->EditParameters();
    EXPECT_EQ(Calls("ShowDeviceInLayout"), 1);
}

TEST_F(PerlinDialogsTest, FileInputShowsTheReadersReasonAndAsksUnderItsOwnCaption) {
    // A file that does not read: the dialog says why, as the log does.
    const std::string bad = (program.Dir() / "bad.ter").string();
    std::ofstream(bad) << "not a terrain";
    FileInput* d = Add<FileInput>();
    d->SetFileName(bad.c_str());
    EXPECT_FALSE(d->ReadFile());
    // The reason is taken before the dialog opens, to compare its label with what the reader
    // reported.
    const std::string reason = d->GetReadError();
    ASSERT_FALSE(reason.empty());
    Drive([reason](QDialog* dlg) {
        auto* details = Control<QLabel>(dlg, 1073);
        EXPECT_EQ(details->text().toStdString(), "Error reading input file: " + reason);
        EXPECT_TRUE(details->wordWrap());
        Click(dlg, 2);
    });
    d->EditParameters();

    // A file that reads: "Create new Extents from File" asks under "Project Modification".
    const std::string good = (program.Dir() / "good.r32").string();
    {
        // The inner block closes the stream, so all 64 bytes, a 4 by 4 grid of floats, are on disk
        // before ReadFile.
        std::ofstream out(good, std::ios::binary);
        const float cells[16] = {0.0f, 0.5f, 1.0f, 0.25f, 0.0f, 0.5f, 1.0f, 0.25f, 0.0f, 0.5f, 1.0f, 0.25f, 0.0f, 0.5f, 1.0f, 0.25f};
        out.write(reinterpret_cast<const char*>(cells), sizeof cells);
    }
    d->SetFileName(good.c_str());
    ASSERT_TRUE(d->ReadFile()) << d->GetReadError();
    ui.boxTexts.clear();
    // Answering No leaves the dialog open, so Cancel is still needed to end it.
    ui.boxAnswers = {Tellurix::TX_IDNO};
    Drive([](QDialog* dlg) {
        Click(dlg, 1020);
        Click(dlg, 2);
    });
    d->EditParameters();
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0].rfind("Project Modification|This action will create a new Render Extent", 0), 0u) << ui.boxTexts[0];
}

// A small DEM with voids: the dialog names the voids, and "Create new Extents from File" then
// "Place from Current" place it at its own size, below the least size a user may type.
TEST_F(PerlinDialogsTest, FileInputNamesVoidsAndPlacesASmallFileAtItsOwnSize) {
    const std::string dem = (program.Dir() / "small.bt").string();
    {
        WorldArea a;
        a.SetExtents(0.0f, 0.0f, 0.004f, 0.002f);   // 32 m x 16 m at 8 km per world unit
        a.SetSize(9, 5);
        a.elevationRange = 1.0f;
        HFieldRef f = HField::CreateWithArea(a);
        // Cells with i + j equal to 3 or 10 are voids. On the 9 by 5 grid the first sum occurs
        // four times and the second three times, (8,2), (7,3) and (6,4), which gives the seven
        // expected below.
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 9; ++i) f->At(i, j) = (i + j) % 7 == 3 ? -32768.0f : 0.1f * float(i + j);
        TerrainFileWriter writer(f);
        ASSERT_TRUE(writer.WriteBT(dem)) << writer.GetLastError();
    }
    FileInput* d = Add<FileInput>();
    d->SetFileName(dem.c_str());
    ASSERT_TRUE(d->ReadFile()) << d->GetReadError();
    ASSERT_EQ(d->GetVoidCells(), 7u);
    ui.boxAnswers = {Tellurix::TX_IDYES};
    Drive([](QDialog* dlg) {
        EXPECT_EQ(Control<QLabel>(dlg, 1073)->toolTip().toStdString(),   // the text without its wrap points
                  "Original size: 9 by 5; 7 void cells (NoData -32768) take the lowest valid height");
        // The order matters: the new extents must be accepted before "Place from Current" can take
        // them over.
        Click(dlg, 1020);
        Click(dlg, 1017);
        Click(dlg, 1);
    });
    d->EditParameters();
    const FileInput::Placement p = d->GetPlacement();
    EXPECT_FLOAT_EQ(p.width, 0.004f);
    EXPECT_FLOAT_EQ(p.height, 0.002f);
}
