// The output device base: what its build collects and shows, when it builds again, writing
// on every build, and the "Write Output to Disk" command with its messages.
#include "buildengine/tests/EngineTestSupport.h"
#include "core/platform/MessageBoxCodes.h"

using namespace enginetest;
using namespace Tellurix;

namespace {

const char kQuestion[] =
    "Tellurix|The world must be built before you can export your terrain.\n Would you like to do so now?";

struct OutputTest : EngineFixture {
    PacketRef PreviewOf(Device* d, int s = 0) { return d->GetPreviewPacket(s); }
};

} // namespace

TEST_F(OutputTest, AnswersOfTheBase) {
    TestOutput o("Out");
    EXPECT_EQ(o.GetColor(), 0x3030CC);
    EXPECT_EQ(o.GetCategory(), DC_OUTPUT);
    EXPECT_EQ(o.GetCommandCount(), 1);
    EXPECT_STREQ(o.GetCommandName(0), "Write Output to Disk");
    EXPECT_EQ(o.GetInterface(0), nullptr);
    EXPECT_EQ(o.GetLayoutUIClient(), nullptr);
    EXPECT_TRUE(o.BlendAcrossTiles());
    EXPECT_FALSE(o.EditParameters());   // the headless dialog cancels; false either way
}

TEST_F(OutputTest, UnconnectedOutputEndsNotBuiltWithoutPreview) {
    TestOutput* o = Add<TestOutput>("Lonely");
    o->writeEveryBuild = 1;
    BuildAndWait();
    EXPECT_EQ(StateOf(o), TASK_NOT_BUILT);
    EXPECT_FALSE(world().IsBuilt(o, 0));
    EXPECT_FALSE(PreviewOf(o));
    EXPECT_EQ(o->writes, 0);
    EXPECT_FALSE(engine().AnyFailure());
    engine().Stop();
}

TEST_F(OutputTest, BuildShowsTheFirstInputTaggedAndRebuildsInEveryNormalBuild) {
    Plain* g = Add<Plain>("Gen", 0, 1);
    TestOutput* o = Add<TestOutput>("Height Output");
    TestOutput* longName = Add<TestOutput>("A very long output name");   // 23 characters
    // One source each: outputs fed by one source share its packet, and with it the tag.
    Plain* g2 = Add<Plain>("Gen2", 0, 1);
    ASSERT_TRUE(Link(g, o));
    ASSERT_TRUE(Link(g2, longName));
    BuildAndWait();
    EXPECT_EQ(StateOf(o), TASK_BUILT);
    PacketRef p = PreviewOf(o);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->GetTag(), "Height Output OutputView");
    EXPECT_EQ(p, set(0).doGetDevice(o).GetPacket(RESULT_SLOT_INPUT, 0));   // the held input itself
    EXPECT_STREQ(PreviewOf(longName)->GetTag(), std::string("A very long output name OutputView").substr(0, 31).c_str());
    EXPECT_EQ(o->writes, 0);   // not set to write on builds

    // A normal build activates again although the device is built.
    o->writeEveryBuild = 1;
    BuildAndWait(o);
    EXPECT_EQ(StateOf(o), TASK_BUILT);
    EXPECT_EQ(o->activations, 2);
    EXPECT_EQ(o->writes, 1);
    EXPECT_EQ(o->lastCount, 1);
    EXPECT_EQ(engine().tasks[0].percent, 100);
    engine().Stop();
}

TEST_F(OutputTest, BuildIfNeededByKindOfBuild) {
    Plain* g = Add<Plain>("Gen", 0, 1);
    TestOutput* o = Add<TestOutput>("Out");
    ASSERT_TRUE(Link(g, o));
    doc->previews.BuildAll();
    ASSERT_EQ(o->activations, 1);
    ASSERT_TRUE(world().IsBuilt(o, 1));

    struct Case {
        const char* name;
        bool tiled, finalBuild, built;
        int result;
        int activations;   // added by the call
    };
    const Case cases[] = {
        {"tile", true, false, true, BUILD_NOT_BUILT, 0},
        {"tile of a final build", true, true, false, BUILD_NOT_BUILT, 0},
        {"preview, built", false, false, true, BUILD_ALREADY, 0},
        {"preview, not built", false, false, false, BUILD_DONE, 1},
        {"normal, built", false, true, true, BUILD_DONE, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BuildContext c = doc->previews.MakeContext(16);
        c.tiled = k.tiled;
        c.finalBuild = k.finalBuild;
        set(1).doGetDevice(o).SetState(k.built ? RESULT_BUILT : RESULT_NOT_BUILT);
        int before = o->activations;
        EXPECT_EQ(o->BuildIfNeeded(c), k.result);
        EXPECT_EQ(o->activations - before, k.activations);
    }
    // A preview build of a built output answers "already built" through the whole protocol.
    set(1).doGetDevice(o).SetState(RESULT_BUILT);
    BuildContext c = doc->previews.MakeContext(16);
    EXPECT_EQ(o->Build(c), BUILD_ALREADY);
}

TEST_F(OutputTest, FailedWritesOnBuildsAreLoggedAndTheBuildGoesOn) {
    Plain* g = Add<Plain>("Gen", 0, 1);
    TestOutput* refuse = Add<TestOutput>("Refuser");
    TestOutput* file = Add<TestOutput>("FileOut");
    TestOutput* fine = Add<TestOutput>("FineOut");
    for (TestOutput* o : {refuse, file, fine}) {
        ASSERT_TRUE(Link(g, o));
        o->writeEveryBuild = 1;
    }
    refuse->failure = TestOutput::Refuse;
    file->failure = TestOutput::FileAccess;
    BuildAndWait();
    EXPECT_FALSE(engine().AnyFailure());
    for (TestOutput* o : {refuse, file, fine}) {
        EXPECT_EQ(StateOf(o), TASK_BUILT);
        EXPECT_EQ(o->writes, 1);
    }
    EXPECT_EQ(log->Count("Output Refuser FAILED to export."), 1);
    EXPECT_TRUE(log->Contains("Output FileOut FAILED to export. FileAccessException: "
                              "The filename specified could not be accessed. (/nowhere/out.ter)"));
    EXPECT_FALSE(log->Contains("Output FineOut FAILED"));

    // Preview builds never write.
    doc->previews.BuildAll();
    EXPECT_EQ(fine->writes, 1);
    engine().Stop();
}

TEST_F(OutputTest, WriteCommandMessages) {
    Plain* g = Add<Plain>("Gen", 0, 1);
    TestOutput* o = Add<TestOutput>("Out");
    ASSERT_TRUE(Link(g, o));

    // Not built, and the user declines: false, no other message, nothing built.
    ui.boxAnswers = {TX_IDNO};
    EXPECT_FALSE(o->RunCommand(0));
    EXPECT_EQ(ui.boxTexts, std::vector<std::string>{kQuestion});
    EXPECT_EQ(g->activations, 0);

    // Yes builds the world, then writes.
    ui.boxTexts.clear();
    ui.boxAnswers = {TX_IDYES};
    EXPECT_TRUE(o->RunCommand(0));
    EXPECT_EQ(ui.boxTexts, (std::vector<std::string>{kQuestion, "Tellurix|File written successfully!"}));
    EXPECT_TRUE(world().IsBuilt(o, 0));
    EXPECT_EQ(o->writes, 1);

    // Built: no question; each failure says what it was.
    struct Case {
        TestOutput::Failure failure;
        const char* text;
    };
    const Case cases[] = {
        {TestOutput::None, "File written successfully!"},
        {TestOutput::Refuse, "Error saving the File: File Exporter Error"},
        {TestOutput::OutOfMemory, "Error during export:\nNot enough system memory remaining to form output file."},
        {TestOutput::FileAccess, "Error during export:\nFileAccessException: The filename specified could not be "
                                 "accessed. (/nowhere/out.ter)"},
    };
    for (const Case& k : cases) {
        ui.boxTexts.clear();
        o->failure = k.failure;
        EXPECT_TRUE(o->RunCommand(3));   // any index is the command
        EXPECT_EQ(ui.boxTexts, std::vector<std::string>{std::string("Tellurix|") + k.text});
    }
}

TEST_F(OutputTest, WriteCommandWithoutBuiltInputs) {
    Plain* g = Add<Plain>("Gen", 0, 1);
    TestOutput* o = Add<TestOutput>("Out");
    ASSERT_TRUE(Link(g, o));
    // A document that does not build: the command goes on and finds nothing to write.
    HeadlessDocument idle;
    SetDocument(&idle);
    ui.boxAnswers = {TX_IDYES};
    EXPECT_TRUE(o->RunCommand(0));
    EXPECT_EQ(ui.boxTexts, (std::vector<std::string>{
                               kQuestion, "Tellurix|Error saving the File: Device built but no output buffer contents found"}));
    EXPECT_EQ(o->writes, 0);
    SetDocument(doc.get());
}
