/*
 * Runs FileInput inside a test world, first through its parameter dialog and then through real
 * builds. A hook stands in for the dialog: it edits the device and returns gAnswer, so a test sets
 * gAnswer before calling EditParameters. The build tests write small files, point devices at them,
 * build, and read the packets from the result slots. They cover flipping, bitmap output, and when
 * a cached file is read again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/packet/BMPacket.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/formats/TerrainFileType.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

// A consumer whose one input takes heightfields only.
class HeightSink : public Device {
public:
    HeightSink() {
        SetIdentity("TSNK", nullptr, nullptr);
        SetupPorts(1, 0, PACKET_HEIGHTFIELD);
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "sink"; }
    const char* GetTypeName() const override { return "Sink"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
};

// What the scripted dialog does: turn RGB on and rename the file, then answer.
int gAnswer = 1;
// The cast holds because the hook is registered under FILI only, the identity the FileInput test
// uses. The edits are made before answering, so a cancel has something to undo.
int ScriptedFileInputDialog(Device* device, bool* changed) {
    auto* d = static_cast<FileInput*>(device);
    d->SetInterpretAsRGB(true);
    d->SetFileName("changed.png");
    d->SetPlacement(0.0f, 0.0f, 3.0f, 3.0f);
    *changed = true;
    return gAnswer;
}

// The destructor clears the hook even when a failed ASSERT leaves the test early, so later tests
// do not meet the scripted dialog.
struct HookScope {
    HookScope() { Corvex::SetDialogHook("FILI", &ScriptedFileInputDialog); }
    ~HookScope() { Corvex::SetDialogHook("FILI", nullptr); }
};

struct FileInputDialogWorld : WorldFixture {
    PacketRef Slot(Device* d, int i) { return results().doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, i); }
};

} // namespace

TEST_F(FileInputDialogWorld, CancelRestoresSettingsOkDisconnectsAHeightOnlyInput) {
    HookScope hooks;
    FileInput* d = Add<FileInput>();
    HeightSink* sink = Add<HeightSink>();
    d->SetFileName("kept.ter");
    ASSERT_TRUE(world().Connect(d->Outputs()[0], sink->Inputs()[0], false));

    // Cancel is tried first because OK breaks the link that this part expects to survive.
    gAnswer = 0;
    EXPECT_FALSE(d->EditParameters());
    EXPECT_STREQ(d->GetSettings().fileName, "kept.ter");
    EXPECT_FALSE(d->GetInterpretAsRGB());
    EXPECT_EQ(d->Outputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    EXPECT_EQ(d->GetPlacement().width, 3.0f);   // parameters keep the dialog's edits
    EXPECT_TRUE(sink->Inputs()[0]->GetConnectedPort());

    gAnswer = 1;
    EXPECT_TRUE(d->EditParameters());
    EXPECT_STREQ(d->GetSettings().fileName, "changed.png");
    EXPECT_TRUE(d->GetInterpretAsRGB());
    // Turning RGB on makes the output a bitmap, which the sink's heightfield input does not take,
    // so accepting the dialog drops the connection.
    EXPECT_EQ(d->Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    EXPECT_FALSE(sink->Inputs()[0]->GetConnectedPort());
}

TEST_F(FileInputDialogWorld, BitmapsAndFlippedFiles) {
    const WorldArea area = Area(4, 4);
    // Heights run from 0 to 0.25 * 3 + 0.0625 * 3 = 0.9375, the divisor in the stretched values
    // below. Flipped, cell (0, 0) is 0.75 / 0.9375 = 0.8 and cell (3, 3) is 0.1875 / 0.9375 = 0.2.
    HFieldRef field = FieldOf(area, [](int i, int j) { return 0.25f * j + 0.0625f * i; });
    const std::string png = TempPath("rows.png");
    {
        TerrainFileWriter writer(field);
        ASSERT_TRUE(writer.WritePNG(png)) << writer.GetLastError();
    }
    FileInput* flipped = Add<FileInput>();
    flipped->SetFileName(png.c_str());
    FileInputSettings s = flipped->GetSettings();
    s.flags = FileInput::kFlagFlipY;
    s.elevationMode = FileInput::ElevationFull;
    flipped->SetSettings(s);

    FileInput* colour = Add<FileInput>();
    colour->SetFileName(png.c_str());
    colour->SetInterpretAsRGB(true);
    colour->SetPlacement(0.0f, 0.0f, 0.5f, 0.5f);
    // The copied settings still carry the same PNG name and the full elevation mode; only the flip
    // is cleared.
    s.flags = 0;
    colour->SetSettings(s);

    ASSERT_TRUE(BuildWorld(area, false));
    HFieldRef out = CastToHField(Slot(flipped, 0));
    ASSERT_TRUE(out);
    // Row 0 of the output is the file's last row (stretched to 0..1 by mode 1).
    EXPECT_NEAR(out->At(0, 0), 1.0f - 0.0625f * 3.0f / 0.9375f, 2e-4f);
    EXPECT_NEAR(out->At(3, 3), 3.0f * 0.0625f / 0.9375f, 2e-4f);

    BMPacketRef bitmap = CastToBMPacket(Slot(colour, 0));
    ASSERT_TRUE(bitmap);
    // The file covers the lower-left half: the far corner is blank (black).
    EXPECT_EQ(bitmap->At(3, 3).r, 0.0f);
    EXPECT_EQ(bitmap->At(3, 3).g, 0.0f);
    EXPECT_EQ(bitmap->At(3, 3).b, 0.0f);
    EXPECT_GE(bitmap->At(1, 1).r, 0.0f);
}

TEST_F(FileInputDialogWorld, AutoRefreshRereadsOnFullBuilds) {
    const std::string path = TempPath("refresh.r32");
    // A constant field lets a single cell tell which version of the file was read. A failed ASSERT
    // in here leaves only the lambda, not the test.
    auto write = [&](float v) {
        HFieldRef f = FieldOf(Area(3, 3), [v](int, int) { return v; });
        TerrainFileWriter writer(f);
        ASSERT_TRUE(writer.WriteRaw32(path));
    };
    write(0.25f);
    FileInput* d = Add<FileInput>();
    d->SetFileName(path.c_str());
    ASSERT_TRUE(BuildWorld(Area(3, 3), false));
    EXPECT_NEAR(CastToHField(Slot(d, 0))->At(1, 1), 0.25f, 1e-6f);
    // The file changes on disk while the device still holds the 0.25 it read before.
    write(0.5f);
    // Without auto-refresh the cache holds.
    ASSERT_TRUE(BuildWorld(Area(3, 3), false));
    EXPECT_NEAR(CastToHField(Slot(d, 0))->At(1, 1), 0.25f, 1e-6f);
    FileInputSettings s = d->GetSettings();
    s.autoRefresh = 1;
    d->SetSettings(s);
    BuildContext context(nullptr, &results());
    context.area = Area(3, 3);
    context.finalBuild = true;
    // Marking the result as built removes the ordinary reason to build, so BUILD_DONE must come
    // from the auto-refresh.
    results().doGetDevice(d).SetState(RESULT_BUILT);
    EXPECT_EQ(d->BuildIfNeeded(context), BUILD_DONE);
    EXPECT_NEAR(CastToHField(Slot(d, 0))->At(1, 1), 0.5f, 1e-6f);
    // With the same settings but no final build, the refresh does not apply and the existing
    // result stands.
    context.finalBuild = false;
    EXPECT_EQ(d->BuildIfNeeded(context), BUILD_ALREADY);
}
