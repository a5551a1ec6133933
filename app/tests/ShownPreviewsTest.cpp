// Previews of a world too large to keep every device's: made for the devices the views show,
// with what is built only on the way to them let go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/AppTestSupport.h"
#include "core/device/Device.h"
#include "core/device/Port.h"
#include "core/packet/HField.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

using namespace Tellurix;

namespace {

// Puts a small heightfield on its output, counting its builds.
class ShownTestDevice : public Device {
public:
    ShownTestDevice() {
        SetIdentity("TSHN", &Create, &Destroy);
        SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    }
    static Device* Create() { return new ShownTestDevice(); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "shown test"; }
    const char* GetTypeName() const override { return "Shown Test"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext& context) override {
        ++builds;
        SetOutput(HField::Create(), 0, context);
        return true;
    }
    int builds = 0;
};

class ShownPreviewsTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        apptest::DocFixture::SetUp();
        // A chain a preview size this large could not keep whole: previews go lazy.
        doc->prefs.previewSize = 4096;
        DeviceWorld& w = doc->WorldForTest();
        for (int i = 0; i < 6; ++i) {
            auto* d = new ShownTestDevice();
            d->SetName(("d" + std::to_string(i)).c_str());
            d->SetPosition({i * 200, 0});
            w.AddDevice(d);
            chain.push_back(d);
            if (i > 0) {
                EXPECT_TRUE(w.Connect(chain[size_t(i - 1)]->outputs[0], d->inputs[0], false));
            }
        }
        doc->window.previewsEnabled = true;
    }
    void TearDown() override {
        doc->window.previewsEnabled = false;
        apptest::DocFixture::TearDown();
    }
    // Which devices of the chain are built for the previews, as 0s and 1s.
    std::string Built() {
        std::string out;
        for (Device* d : chain) out += doc->WorldForTest().IsBuilt(d, 1) ? '1' : '0';
        return out;
    }
    bool HoldsPacket(Device* d) {
        DeviceBuildResult* r = doc->WorldForTest().GetResultSet(1)->FindDevice(d);
        return r && r->GetPacket(RESULT_SLOT_OUTPUT, 0);
    }
    size_t PreviewsBuiltHints() const {
        size_t n = 0;
        for (const auto& h : views.hints) n += h.hint == ViewHint::PreviewsBuilt;
        return n;
    }
    std::vector<ShownTestDevice*> chain;
};

TEST_F(ShownPreviewsTest, ShownDevicesAreBuiltAndWhatFedThemOnlyIsLetGo) {
    ASSERT_TRUE(doc->LazyPreviews());
    doc->RequestPreviewRebuild();   // nothing shown yet: nothing built
    EXPECT_EQ(Built(), "000000");

    // Two views: the editor shows d3 and d4, the tree d1.
    int editor = 0, tree = 0;
    doc->ShowDevices(&editor, {chain[3], chain[4]});
    doc->ShowDevices(&tree, {chain[1]});
    EXPECT_EQ(Built(), "010110");
    EXPECT_FALSE(HoldsPacket(chain[0]));
    EXPECT_FALSE(HoldsPacket(chain[2]));
    EXPECT_TRUE(HoldsPacket(chain[3]));
    EXPECT_EQ(PreviewsBuiltHints(), 2u);
    // What fed a shown device only is built again for the next one that needs it.
    EXPECT_EQ(chain[0]->builds, 2);
    EXPECT_EQ(chain[2]->builds, 1);

    // The same again builds nothing and says nothing; the view scrolled on builds what is new.
    doc->ShowDevices(&editor, {chain[3], chain[4]});
    EXPECT_EQ(PreviewsBuiltHints(), 2u);
    doc->ShowDevices(&editor, {chain[5]});
    EXPECT_EQ(Built(), "010111");
    EXPECT_EQ(chain[4]->builds, 1);

    // An edit above them: the previews restart for what is shown now (d1, d5).
    doc->WorldForTest().Falsify(chain[0]);
    EXPECT_EQ(Built(), "000000");
    doc->RequestPreviewRebuild();
    EXPECT_EQ(Built(), "010001");

    // A view that shows more than an overview's worth shows none for the previews.
    doc->ForgetShownDevices(&tree);
    doc->WorldForTest().Falsify(chain[0]);
    std::vector<const Device*> many(CTellurixDoc::kMostShownDevices + 1, chain[2]);
    doc->ShowDevices(&editor, many);
    doc->RequestPreviewRebuild();
    EXPECT_EQ(Built(), "000000");
}

TEST_F(ShownPreviewsTest, AWorldThatFitsHasEveryPreviewAndSelectingKeepsWhatTheViewsShow) {
    doc->prefs.previewSize = 128;
    ASSERT_FALSE(doc->LazyPreviews());
    doc->RequestPreviewRebuild();
    EXPECT_EQ(Built(), "111111");

    // Lazy: the preview of a selected device is built, what fed it only is let go, and what
    // a view shows stays.
    doc->prefs.previewSize = 4096;
    doc->WorldForTest().Falsify(chain[0]);
    int editor = 0;
    doc->ShowDevices(&editor, {chain[2]});
    ASSERT_EQ(Built(), "001000");
    doc->WorldForTest().Falsify(chain[0]);
    doc->SetSelectedDevice(chain[4]);
    doc->PreviewSelectedDevice();
    EXPECT_EQ(Built(), "001010");
    doc->RequestPreviewRebuild();
    EXPECT_EQ(Built(), "001010");
}

} // namespace
