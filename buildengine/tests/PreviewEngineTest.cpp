// Preview builds: size rules, whole-world previews, target previews through non-previewable
// devices, the preview lock, path resets and quiet failures.
#include "buildengine/PreviewEngine.h"
#include "buildengine/tests/EngineTestSupport.h"

using namespace enginetest;
using namespace Tellurix;

namespace {

class CountingFunctor : public BuildProgressFunctor {
public:
    void DeviceFinished(Device*) override { ++finished; }
    void BuildEnding() override { ++endings; }
    int finished = 0;
    int endings = 0;
};

struct PreviewEngineTest : EngineFixture {
    PreviewEngine& previews() { return doc->previews; }
    HFieldRef Preview(Device* d) { return CastToHField(d->GetPreviewPacket(1)); }
    bool HasPreviewRecord(Device* d) { return set(1).FindDevice(d) != nullptr; }
};

} // namespace

TEST_F(PreviewEngineTest, PreviewSizeFollowsTheExtentAndItsParity) {
    struct Case {
        float x1, y1;
        int resolution, previewSize;
        int width, height;
    };
    const Case cases[] = {
        {1, 1, 512, 128, 128, 128},
        {1, 1, 513, 128, 129, 129},
        {1, 1, 1025, 128, 129, 129},
        {1, 1, 64, 32, 32, 32},
        {2, 1, 513, 128, 258 / 2, 65},   // the shorter side keeps its share
        {1, 0.01f, 512, 64, 64, 2},      // never fewer than 2 cells
    };
    Plain* g = Add<Plain>("G", 0, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.resolution << " " << k.x1 << "x" << k.y1);
        world().fields.extents[0].x1 = k.x1;
        world().fields.extents[0].y1 = k.y1;
        world().fields.extents[0].resolution = k.resolution;
        doc->previewSize = k.previewSize;
        set(1).Clear();
        previews().RequestRebuild();
        HFieldRef h = Preview(g);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->Width(), k.width);
        EXPECT_EQ(h->Height(), k.height);
    }
    BuildContext c = previews().MakeContext(128);
    EXPECT_EQ(c.results, &set(1));
    EXPECT_EQ(c.builder, &previews());
    EXPECT_FALSE(c.tiled || c.keepBuiltMacros || c.finalBuild || c.handOnOutputs);
    EXPECT_TRUE(c.reserved);
}

TEST_F(PreviewEngineTest, BuildAllFillsThePreviewSetOnceAndEndsTwice) {
    Plain* a = Add<Plain>("A", 0, 1);
    Plain* b = Add<Plain>("B", 1, 1);
    ASSERT_TRUE(Link(a, b));
    CountingFunctor f;
    previews().functor = &f;
    previews().RequestRebuild();
    EXPECT_TRUE(world().IsBuilt(b, 1));
    EXPECT_FALSE(world().IsBuilt(b, 0));
    EXPECT_EQ(set(0).RecordCount(), 0u);
    EXPECT_EQ(f.finished, 2);
    EXPECT_EQ(f.endings, 2);   // the builder's and BuildAll's own
    ASSERT_TRUE(Preview(b));
    EXPECT_FLOAT_EQ(Preview(b)->cells[0], 2.0f);

    // Still built: nothing runs again.
    previews().BuildAll();
    EXPECT_EQ(a->activations, 1);
    EXPECT_EQ(b->activations, 1);
    previews().functor = &previews().defaultFunctor;
}

TEST_F(PreviewEngineTest, TargetThroughANonPreviewableDeviceResetsAndBuildsThePath) {
    Param* scalar = Add<Param>("Scalar", 0, 1);
    Plain* filter = Add<Plain>("Filter", 1, 1);
    Plain* unrelated = Add<Plain>("Unrelated", 0, 1);
    ASSERT_TRUE(Link(scalar, filter));
    previews().BuildAll();
    ASSERT_EQ(filter->activations, 1);

    previews().SetTarget(scalar);
    EXPECT_EQ(previews().target, scalar);
    // Both lost their preview results and were built again; the unrelated device was not.
    EXPECT_EQ(scalar->activations, 2);
    EXPECT_EQ(filter->activations, 2);
    EXPECT_EQ(unrelated->activations, 1);
    EXPECT_TRUE(Preview(filter));

    previews().SetTarget(nullptr);
    EXPECT_EQ(previews().target, nullptr);
    EXPECT_EQ(filter->activations, 2);
}

TEST_F(PreviewEngineTest, LockedPreviewKeepsShowingTheLockedDevice) {
    Plain* a = Add<Plain>("A", 0, 1);
    Plain* locked = Add<Plain>("Locked", 1, 1);
    Plain* elsewhere = Add<Plain>("Elsewhere", 0, 1);
    Plain* elsewhereDown = Add<Plain>("ElsewhereDown", 1, 1);
    ASSERT_TRUE(Link(a, locked));
    ASSERT_TRUE(Link(elsewhere, elsewhereDown));
    previews().BuildAll();
    doc->previewLocked = locked;

    // Not upstream of the locked device: its own path keeps its previews; the locked device
    // loses and rebuilds its own.
    previews().SetTarget(elsewhere);
    EXPECT_EQ(elsewhere->activations, 1);
    EXPECT_EQ(elsewhereDown->activations, 1);
    EXPECT_EQ(a->activations, 1);
    EXPECT_EQ(locked->activations, 2);

    // Upstream of it: the chain from the changed device to the locked one is reset.
    previews().SetTarget(a);
    EXPECT_EQ(a->activations, 2);
    EXPECT_EQ(locked->activations, 3);
    doc->previewLocked = nullptr;
}

TEST_F(PreviewEngineTest, NothingPreviewableDownstreamBuildsNothing) {
    Param* scalar = Add<Param>("Scalar", 0, 1);
    Param* second = Add<Param>("Second", 1, 1);
    ASSERT_TRUE(Link(scalar, second));
    previews().SetTarget(scalar);
    EXPECT_EQ(scalar->activations + second->activations, 0);
}

TEST_F(PreviewEngineTest, FailuresEndPreviewsQuietly) {
    Plain* ok = Add<Plain>("Ok", 0, 1);
    Add<Plain>("Foreign", 0, 1, [](Plain&, BuildContext&) -> bool { throw std::runtime_error("boom"); });
    Plain* tx = Add<Plain>("Tx", 0, 1, [](Plain&, BuildContext&) -> bool { throw TXException("bad"); });
    CountingFunctor f;
    previews().functor = &f;
    EXPECT_NO_THROW(previews().BuildAll());
    EXPECT_EQ(f.endings, 1);   // only BuildAll's own end: the builder's was cut short
    EXPECT_TRUE(world().IsBuilt(ok, 1) || ok->activations == 0);
    EXPECT_NO_THROW(previews().SetTarget(tx));
    EXPECT_FALSE(world().IsBuilt(tx, 1));
    previews().functor = &previews().defaultFunctor;

    // Without a preview set nothing is built at all.
    world().SetResultSet(1, nullptr);
    EXPECT_NO_THROW(previews().BuildAll());
    EXPECT_NO_THROW(previews().SetTarget(ok));
    world().SetResultSet(1, &set(1));
}
