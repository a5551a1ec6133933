// The macro device: collapsing a selection into a macro builds what the flat world built
// (threaded, tiled on several threads at once, nested), the inner build's rules (kept
// macros, previews, missing inputs, hand-on), results falling through the boundary, presets,
// names, copies and the set-up dialogs' rows.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "buildengine/tests/MacroTestDevices.h"
#include "core/TXException.h"

using namespace macrotest;
using namespace Tellurix;

namespace {

// Adds a ready-made chain of test devices to the fixture. Tests build it flat first, keep those
// cells as the reference, and then collapse parts of it.
struct MacroBuild : MacroFixture {
    Device *g = nullptr, *s = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;

    // G -> A -> B (with G on B's second input) -> C -> D, the scalar S on A's Offset port.
    void MakeChain() {
        g = Add("MTGN", {0, 0});
        s = Add("MTSC", {0, 100});
        a = Add("MTAD", {100, 0});
        b = Add("MTMX", {200, 0});
        c = Add("MTAD", {300, 0});
        d = Add("MTAD", {400, 0});
        s->GetParameterList().GetParameter(0)->value.f = 0.3f;
        // ASSERT_TRUE returns without a value, so MakeChain has to return void. A failed link ends
        // MakeChain but not the test that called it.
        ASSERT_TRUE(Link(g, 0, a, 0));
        ASSERT_TRUE(Link(g, 0, b, 1));
        ASSERT_TRUE(Link(a, 0, b, 0));
        ASSERT_TRUE(Link(b, 0, c, 0));
        ASSERT_TRUE(Link(c, 0, d, 0));
        ASSERT_TRUE(Link(s, 0, a, 0, PK_PARAMETER));
    }
};

TEST_F(MacroBuild, CollapsedSelectionBuildsLikeTheFlatWorld) {
    MakeChain();
    const WorldArea area = Area(0, 0, 1, 1, 9);
    BuildResultSet flatSet;
    // The flat build has to come first, because Collapse moves the chosen devices out of this
    // world and the reference could not be made afterwards.
    BuildInto(*world, flatSet, area);
    const std::vector<float> flat = OutputCells(flatSet, d);
    // 9 by 9 cells. Without this check two empty results would also compare as equal.
    ASSERT_EQ(flat.size(), 81u);

    MacroDev* m = Collapse(*world, {a, b});
    // One outside output fed two selected devices: one macro input feeding both inside.
    ASSERT_EQ(m->InputCount(), 1);
    EXPECT_EQ(m->GetInputsDevice()->outputs[0]->fanOut.size(), 2u);
    EXPECT_EQ(m->OutputCount(), 1);
    // The scalar's link to a parameter port becomes a macro parameter.
    ASSERT_EQ(m->ParameterCount(), 1);
    EXPECT_STREQ(m->GetParameterList().GetParameter(0)->name, "Dummy Parm");
    EXPECT_STREQ(m->GetParametersDevice()->outputs[0]->name, "Dummy Parm");
    // The two collapsed devices plus the four boundary devices for inputs, outputs, parameters and
    // help.
    EXPECT_EQ(m->innerWorld.DeviceCount(), 6);
    // The scalar keeps a single link, which now ends at the macro, and C reads from the macro
    // where it used to read from B.
    EXPECT_EQ(s->outputs[0]->fanOut.size(), 1u);
    EXPECT_EQ(c->inputs[0]->GetConnectedDevice(), m);

    for (int workers : {1, 4}) {
        if (workers > 1) host.poolImpl.Start(workers, 0);
        // A fresh set holds no results, so each pass has to compute the macro anew and cannot pass
        // on the cells of the pass before.
        BuildResultSet set;
        BuildInto(*world, set, area, true, workers);
        // The vectors are compared exactly, without a tolerance: spreading the work over several
        // workers must not change a single cell.
        EXPECT_EQ(OutputCells(set, d), flat) << workers << " workers";
        EXPECT_EQ(set.FindDevice(m)->GetState(), RESULT_BUILT);
    }
}

TEST_F(MacroBuild, ScalarOutputsBecomeParametersAndMasksOptionalInputs) {
    // A scalar feeding an ordinary input, and a heightfield feeding a mask port.
    Device* scalar = Add("MTSC");
    Device* gen = Add("MTGN");
    Device* inside = Add("MTAD");
    ASSERT_TRUE(Link(scalar, 0, inside, 0));
    ASSERT_TRUE(Link(gen, 0, inside, 0, PK_MASK));
    MacroDev* m = Collapse(*world, {inside});
    // What decides is the kind of the source, not of the port: a scalar on an ordinary input still
    // crosses the boundary as a macro parameter, so only the mask link counts as an input.
    EXPECT_EQ(m->ParameterCount(), 1);
    const Parameter* p = m->GetParameterList().GetParameter(0);
    EXPECT_EQ(p->type, PT_FLOAT);
    // The new parameter takes over the value and the range of the scalar's own parameter.
    EXPECT_FLOAT_EQ(p->value.f, 0.5f);
    EXPECT_FLOAT_EQ(p->maximum.f, 1.0f);
    ASSERT_EQ(m->InputCount(), 1);
    EXPECT_STREQ(m->inputs[0]->name, "Mask Input");
    EXPECT_EQ(m->inputs[0]->style, PORT_STYLE_HIGHLIGHT);
    // The style has to agree on both sides of the boundary, on the macro's input and on the
    // matching output of its inputs device.
    EXPECT_EQ(m->GetInputsDevice()->outputs[0]->style, PORT_STYLE_HIGHLIGHT);
    // Inside the macro the old links are replaced by links to the boundary devices: the mask port
    // reads from the inputs device, the ordinary input from the parameters device.
    EXPECT_EQ(inside->maskPort.GetConnectedDevice(), m->GetInputsDevice());
    EXPECT_EQ(inside->inputs[0]->GetConnectedDevice(), m->GetParametersDevice());
}

TEST_F(MacroBuild, TilesBuildTheSameMacroAtOnce) {
    MakeChain();
    // Four quarters of the unit square, each with its own 9 by 9 cells. They are built one after
    // the other in the flat world to get the references.
    const WorldArea tiles[4] = {Area(0, 0, 0.5f, 0.5f, 9), Area(0.5f, 0, 1, 0.5f, 9), Area(0, 0.5f, 0.5f, 1, 9),
                                Area(0.5f, 0.5f, 1, 1, 9)};
    std::vector<float> flat[4];
    for (int t = 0; t < 4; ++t) {
        BuildResultSet set;
        BuildInto(*world, set, tiles[t]);
        flat[t] = OutputCells(set, d);
    }
    MacroDev* m = Collapse(*world, {a, b});
    m->innerWorld.fields.waterLevel = 0.7f;   // out of step with the outer world: the first build syncs it
    host.poolImpl.Start(8, 0);
    for (int round = 0; round < 3; ++round) {
        // Each tile has its own result set, but all four builds run through the same macro and the
        // same inner world. Anything a build kept in the macro itself would show up here as cells
        // of another tile.
        BuildResultSet tileSets[4];
        std::vector<std::thread> threads;
        // The index is captured by value because the loop changes it while the threads run; the
        // tile sets are captured by reference and must outlive the joins.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] { BuildInto(*world, tileSets[t], tiles[t], true, 2); });
        for (std::thread& th : threads) th.join();
        for (int t = 0; t < 4; ++t) EXPECT_EQ(OutputCells(tileSets[t], d), flat[t]) << "tile " << t;
    }
    EXPECT_FLOAT_EQ(m->innerWorld.fields.waterLevel, world->fields.waterLevel);
    // After the builds the inner world must point at the outer world's own sets. The tile sets are
    // gone by now, so a pointer left to one of them would dangle.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->innerWorld.GetResultSet(i), &sets[i]);
}

TEST_F(MacroBuild, NestedMacrosBuildAndSurviveTheWorldRecord) {
    MakeChain();
    const WorldArea area = Area(0, 0, 1, 1, 9);
    BuildResultSet flatSet;
    BuildInto(*world, flatSet, area);
    const std::vector<float> flat = OutputCells(flatSet, d);

    MacroDev* inner = Collapse(*world, {a, b});
    // The inner macro is collapsed like any other device. The generator, the scalar and D stay
    // outside, which gives one input, one parameter and one output.
    MacroDev* outer = Collapse(*world, {inner, c});
    EXPECT_EQ(outer->InputCount(), 1);
    EXPECT_EQ(outer->OutputCount(), 1);
    EXPECT_EQ(outer->ParameterCount(), 1);
    // Moving the macro must also move its world pointer to the outer macro's inner world.
    EXPECT_EQ(inner->GetWorld(), &outer->innerWorld);
    // A now sits two levels down, and the search by id from the top world still has to reach it.
    EXPECT_EQ(world->FindDeviceById(a->GetId()), a);
    host.poolImpl.Start(4, 0);
    for (int workers : {1, 4}) {
        BuildResultSet set;
        BuildInto(*world, set, area, true, workers);
        EXPECT_EQ(OutputCells(set, d), flat) << workers;
    }

    std::stringstream bytes;
    BinaryWriter out(bytes);
    ASSERT_TRUE(world->Save(out));
    // Loading creates new devices, so D is found again by its place in the list, which the record
    // keeps.
    const int at = world->IndexOf(d);
    BuildResultSet loadedSets[3];   // outlive the world that points at them
    DeviceWorld loaded;
    for (int i = 0; i < 3; ++i) loaded.SetResultSet(i, &loadedSets[i]);
    BinaryReader in(bytes);
    ASSERT_TRUE(loaded.ClearAndLoad(in)) << loaded.GetRecordError();
    BuildResultSet set;
    BuildInto(loaded, set, area);
    // The loaded world has to give the flat cells too, so the links across both boundaries and the
    // scalar's value must survive the record.
    EXPECT_EQ(OutputCells(set, loaded.Devices()[size_t(at)]), flat);
}

TEST_F(MacroBuild, KeptMacrosSkipAndPreviewsRebuildInside) {
    MakeChain();
    MacroDev* m = Collapse(*world, {a, b});
    // Counts the progress calls for one device. A macro that is skipped makes none, so zero calls
    // means that the build passed it over.
    struct Counter : BuildProgressFunctor {
        Device* watched = nullptr;
        int calls = 0;
        bool Progress(Device* dev, int) override {
            if (dev == watched) ++calls;
            return true;
        }
    };
    auto run = [&](bool keep) {
        ThreadedWorldBuilder builder(world);
        Counter counter;
        counter.watched = m;
        builder.functor = &counter;
        // Each run uses the same result set on purpose: the skipping tested below depends on
        // results left by the run before.
        BuildContext context(&builder, &sets[0]);
        context.area = Area(0, 0, 1, 1, 5);
        context.keepBuiltMacros = keep;
        builder.BuildWorld(context);
        return counter.calls;
    };
    // The counter is static and shared with the other tests, so it has to start from zero here.
    TestAdder::activations = 0;
    EXPECT_GT(run(false), 0);
    const int afterFirst = TestAdder::activations;
    // One activation for each of the three MTAD devices: A inside the macro, C and D outside.
    EXPECT_EQ(afterFirst, 3);
    EXPECT_GT(run(false), 0);         // a preview build runs the inner build ...
    EXPECT_EQ(TestAdder::activations, afterFirst);   // ... whose built devices are skipped
    EXPECT_EQ(run(true), 0);          // a normal build skips a built macro
    // Only the macro is marked as changed, and that alone must make a kept build run it again.
    world->Falsify(m);
    EXPECT_GT(run(true), 0);          // ... unless it was changed
}

// A macro made by hand: one input, one output, an adder inside.
struct MacroByHand : MacroFixture {
    MacroDev* m = nullptr;
    Device* inner = nullptr;
    Device* gen = nullptr;
    Device* after = nullptr;

    void SetUp() override {
        // The base set-up has to run first, since Add relies on what the fixture prepares.
        MacroFixture::SetUp();
        m = static_cast<MacroDev*>(Add("MACR", {200, 0}));
        // Rows marked as new append a port to the boundary device and the matching port to the
        // macro. Style 0 makes this input a required one.
        m->GetInputsDevice()->ApplyPortRows({MacroPortRow{"Height", 0, 4, MACRO_ROW_NEW}});
        m->GetOutputsDevice()->ApplyPortRows({MacroPortRow{"Result", 0, 4, MACRO_ROW_NEW}});
        // The third argument puts the adder into the macro's inner world, where it can be linked
        // to the boundary devices.
        inner = Add("MTAD", {300, 256}, &m->innerWorld);
        ASSERT_TRUE(Link(m->GetInputsDevice(), 0, inner, 0));
        ASSERT_TRUE(Link(inner, 0, m->GetOutputsDevice(), 0));
        // The generator is left unlinked so that a test can look at the macro without its input;
        // tests that need data link it themselves.
        gen = Add("MTGN");
        after = Add("MTAD");
        ASSERT_TRUE(Link(m, 0, after, 0));
    }
};

TEST_F(MacroByHand, MissingRequiredInputLeavesTheMacroUnbuilt) {
    BuildResultSet& set = sets[0];
    BuildInto(*world, set, Area(0, 0, 1, 1, 5), false);
    // The missing input stops the inputs device, and this carries through the adder and the
    // outputs device to the macro, which has no cells to offer.
    EXPECT_EQ(set.FindDevice(m->GetInputsDevice())->GetState(), RESULT_NOT_BUILT);
    EXPECT_EQ(set.FindDevice(m->GetOutputsDevice())->GetState(), RESULT_NOT_BUILT);
    EXPECT_EQ(set.FindDevice(m)->GetState(), RESULT_NOT_BUILT);
    EXPECT_TRUE(OutputCells(set, m).empty());

    // Optional: MacroIn is built without it; the adder inside still lacks its input.
    m->GetInputsDevice()->outputs[0]->style = 1;
    BuildInto(*world, set, Area(0, 0, 1, 1, 5), false);
    EXPECT_EQ(set.FindDevice(m->GetInputsDevice())->GetState(), RESULT_BUILT);
    EXPECT_EQ(set.FindDevice(m)->GetState(), RESULT_NOT_BUILT);

    ASSERT_TRUE(Link(gen, 0, m, 0));
    // The macro is falsified after linking so that the next build starts it from scratch with the
    // input in place.
    world->Falsify(m);
    BuildInto(*world, set, Area(0, 0, 1, 1, 5), false);
    EXPECT_EQ(set.FindDevice(m)->GetState(), RESULT_BUILT);
    // 5 by 5 cells.
    EXPECT_EQ(OutputCells(set, m).size(), 25u);
}

TEST_F(MacroByHand, UnwiredParameterUsesItsStoredValue) {
    ASSERT_TRUE(Link(gen, 0, m, 0));
    m->GetParametersDevice()->ApplyParameterRows({MacroParameterRow{Parameter::Float("Lift", 0.6f, 0.0f, 1.0f), MACRO_ROW_NEW}});
    ASSERT_EQ(m->parameterPorts.size(), 1u);
    // This link carries the macro's parameter to the adder's parameter port, so the value can be
    // read off the result.
    ASSERT_TRUE(Link(m->GetParametersDevice(), 0, inner, 0, PK_PARAMETER));
    BuildResultSet set;
    BuildInto(*world, set, Area(0, 0, 1, 1, 3));
    std::vector<float> withStored = OutputCells(set, m);
    ASSERT_EQ(withStored.size(), 9u);
    // The first cell is 0.25 plus whatever arrives as the offset; with nothing wired to the
    // macro's port that is the stored 0.6.
    EXPECT_FLOAT_EQ(withStored[0], 0.25f + 0.6f);

    Device* scalar = Add("MTSC");
    scalar->GetParameterList().GetParameter(0)->value.f = 0.2f;
    ASSERT_TRUE(Link(scalar, 0, m, 0, PK_PARAMETER));
    BuildResultSet again;
    BuildInto(*world, again, Area(0, 0, 1, 1, 3));
    // A wired scalar takes the place of the stored value and is not added to it: 0.25 + 0.2, with
    // no trace of the 0.6.
    EXPECT_FLOAT_EQ(OutputCells(again, m)[0], 0.25f + 0.2f);
}

TEST_F(MacroByHand, ParametersDevicePreviewsTheMacroResult) {
    ASSERT_TRUE(Link(gen, 0, m, 0));
    EXPECT_EQ(m->GetParametersDevice()->GetPreviewTarget(), m->GetOutputsDevice());
    // A preview build keeps MacroOut's preview packet.
    BuildInto(*world, sets[0], Area(0, 0, 1, 1, 3), false);
    PacketRef preview = m->GetParametersDevice()->GetPreviewPacket(0);
    ASSERT_TRUE(preview);
    // The pointers are compared, so this must be the same packet and not an equal copy.
    EXPECT_EQ(preview.Get(), m->GetOutputsDevice()->GetPreviewPacket(0).Get());

    // A kept build of a world nobody has open hands the outputs on and drops that preview;
    // with the world open in the document the preview stays.
    struct OpenDoc : MacroDocument {
        // A minimal document with a single flag: it stands for one world being open and ignores
        // which world is asked for.
        bool open = false;
        bool IsWorldOpen(const DeviceWorld*) override { return open; }
        void OpenWorld(DeviceWorld*) override { open = true; }
        void CloseWorld(const DeviceWorld*) override { open = false; }
    } document;
    SetMacroDocument(&document);
    // The macro was built above, and a kept build skips a built macro. Its results have to go
    // first, or the build would not touch the preview.
    world->InvalidateResultSet(-1);
    BuildInto(*world, sets[0], Area(0, 0, 1, 1, 3), true);
    EXPECT_FALSE(m->GetOutputsDevice()->GetPreviewPacket(0));
    // Dropping the preview must not lose the result: the macro itself still delivers its 3 by 3
    // cells.
    EXPECT_EQ(OutputCells(sets[0], m).size(), 9u);
    // Command 0 of the macro opens the inner world through the document, and command 0 of a
    // boundary device closes it again further down.
    m->RunCommand(0);
    EXPECT_TRUE(document.open);
    world->InvalidateResultSet(-1);
    BuildInto(*world, sets[0], Area(0, 0, 1, 1, 3), true);
    EXPECT_TRUE(m->GetOutputsDevice()->GetPreviewPacket(0));
    m->GetInputsDevice()->RunCommand(0);
    EXPECT_FALSE(document.open);
    // The document is a local object, so the global pointer has to be cleared before it goes out
    // of scope.
    SetMacroDocument(nullptr);
}

TEST_F(MacroByHand, InnerChangesFalsifyTheMacroAndKeepWhatIsStillValid) {
    ASSERT_TRUE(Link(gen, 0, m, 0));
    BuildInto(*world, sets[0], Area(0, 0, 1, 1, 3), false);
    ASSERT_EQ(sets[0].FindDevice(m)->GetState(), RESULT_BUILT);
    ASSERT_EQ(sets[0].FindDevice(m->GetInputsDevice())->GetState(), RESULT_BUILT);

    // A change inside spreads out to the macro and to what reads from it. The generator before the
    // macro and the inputs device before the adder do not depend on the adder, so they keep their
    // results.
    inner->Changed();
    EXPECT_EQ(sets[0].FindDevice(m)->GetState(), RESULT_NOT_BUILT);
    EXPECT_EQ(sets[0].FindDevice(after)->GetState(), RESULT_NOT_BUILT);
    EXPECT_EQ(sets[0].FindDevice(gen)->GetState(), RESULT_BUILT);
    EXPECT_EQ(sets[0].FindDevice(m->GetInputsDevice())->GetState(), RESULT_BUILT);

    // A change upstream of the macro throws away everything built inside.
    BuildInto(*world, sets[0], Area(0, 0, 1, 1, 3), false);
    gen->Changed();
    // Here the inner entries are gone from the set altogether, unlike the macro's own entry above,
    // which stayed and was only marked as not built.
    EXPECT_EQ(sets[0].FindDevice(m->GetInputsDevice()), nullptr);
    EXPECT_EQ(sets[0].FindDevice(inner), nullptr);
}

TEST_F(MacroByHand, FailureInsideFailsTheMacroBuild) {
    // A test device with one input and one output whose activation throws, to see how an exception
    // from the inner build reaches the outer one.
    struct Failing : macrotest::TestDevice {
        Failing() : macrotest::TestDevice("MTFL", &Create, 1, 1, 4, DC_FILTER) {}
        static Device* Create() { return new Failing(); }
        bool Activate(BuildContext&) override { throw TXException("inner failure"); }
    };
    ASSERT_TRUE(Link(gen, 0, m, 0));
    Device* bad = new Failing();
    m->innerWorld.AddDevice(bad);
    // The failing device feeds nothing, not even the outputs device. The inner build runs it all
    // the same, so its failure counts although the macro's output does not need it.
    ASSERT_TRUE(Link(m->GetInputsDevice(), 0, bad, 0));
    ThreadedWorldBuilder builder(world);
    BuildContext context(&builder, &sets[0]);
    context.area = Area(0, 0, 1, 1, 3);
    // The exception arrives at the outer caller as a BuildException, not as the TXException that
    // was thrown inside.
    EXPECT_THROW(builder.BuildWorld(context), BuildException);
    EXPECT_NE(sets[0].FindDevice(m)->GetState(), RESULT_BUILT);
}

TEST_F(MacroByHand, PortRowsDeleteAndAddInOrder) {
    MacroIn* in = m->GetInputsDevice();
    // Status 0 refers to the existing first port, which is kept; the two new rows are added after
    // it.
    in->ApplyPortRows({MacroPortRow{"Height", 0, 4, 0}, MacroPortRow{"b", 0, 4, MACRO_ROW_NEW},
                       MacroPortRow{"c", 1, 8, MACRO_ROW_NEW}});
    ASSERT_EQ(m->InputCount(), 3);
    // Linked to the port named c, which moves from place 2 to place 1 when b is deleted.
    ASSERT_TRUE(Link(gen, 0, m, 2));
    std::vector<MacroPortRow> rows = in->CurrentRows();
    rows[1].status = MACRO_ROW_DELETED;
    rows.push_back(MacroPortRow{"d", 0, 64, MACRO_ROW_NEW});
    // A row that was added and deleted before the rows are applied must leave no port behind.
    rows.push_back(MacroPortRow{"gone", 0, 4, MACRO_ROW_NEW_DELETED});
    EXPECT_TRUE(in->ApplyPortRows(rows));
    // Three ports, less b, plus d, makes three again, so the names and masks below are needed to
    // tell the change from no change.
    ASSERT_EQ(in->OutputCount(), 3);
    ASSERT_EQ(m->InputCount(), 3);
    const char* names[] = {"Height", "c", "d"};
    const int masks[] = {4, 8, 64};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(m->GetInputName(i), names[i]);
        EXPECT_STREQ(m->inputs[size_t(i)]->name, names[i]);
        EXPECT_EQ(m->inputs[size_t(i)]->acceptedTypes, masks[i]);
    }
    EXPECT_EQ(m->inputs[1]->style, 1);
    EXPECT_EQ(m->inputs[1]->GetConnectedDevice(), gen);   // the link followed its port
    // An index past the last port gives an empty string, not null, so callers can print the name
    // unchecked.
    EXPECT_STREQ(m->GetInputName(7), "");
}

TEST_F(MacroByHand, ParameterRowsReplaceDeleteAndAdd) {
    MacroParam* par = m->GetParametersDevice();
    par->ApplyParameterRows({MacroParameterRow{Parameter::Float("One", 0.1f, 0, 1), MACRO_ROW_NEW},
                             MacroParameterRow{Parameter::Integer("Two", 2, 0, 5), MACRO_ROW_NEW},
                             MacroParameterRow{Parameter::Button("Push", nullptr), MACRO_ROW_NEW}});
    ASSERT_EQ(m->ParameterCount(), 3);
    ASSERT_EQ(par->OutputCount(), 3);
    EXPECT_EQ(par->outputs[0]->acceptedTypes, 1);
    // The rows come back with their indices as status, so a row left at that status updates its
    // parameter in place.
    std::vector<MacroParameterRow> rows = par->CurrentRows();
    rows[0].parameter.SetName("Renamed");
    rows[1].status = MACRO_ROW_DELETED;
    rows[2].parameter.SetName("NotAButton");   // buttons are not replaced
    par->ApplyParameterRows(rows);
    ASSERT_EQ(m->ParameterCount(), 2);
    // The parameter list, the macro's parameter ports and the outputs of the parameters device
    // have to shrink together, or the names and links would be off by one after a deletion.
    EXPECT_EQ(m->parameterPorts.size(), 2u);
    EXPECT_STREQ(m->GetParameterList().GetParameter(0)->name, "Renamed");
    EXPECT_STREQ(par->GetOutputName(0), "Renamed");
    EXPECT_STREQ(m->GetParameterList().GetParameter(1)->name, "Push");
    EXPECT_STREQ(par->GetOutputName(1), "Push");
    EXPECT_STREQ(par->GetOutputName(-1), "");
}

TEST_F(MacroByHand, NamesAndCommands) {
    m->SetName("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The first 23 of the 26 letters remain.
    EXPECT_STREQ(m->GetName(), "ABCDEFGHIJKLMNOPQRSTUVW");
    // Boundary names use the first 16 letters and a suffix. With the longest one, Params and its
    // space, that makes 16 + 7 = 23, the same length as the macro's own cut name.
    EXPECT_STREQ(m->GetInputsDevice()->GetName(), "ABCDEFGHIJKLMNOP In");
    EXPECT_STREQ(m->GetOutputsDevice()->GetName(), "ABCDEFGHIJKLMNOP Out");
    EXPECT_STREQ(m->GetParametersDevice()->GetName(), "ABCDEFGHIJKLMNOP Params");
    EXPECT_STREQ(m->GetHelpDevice()->GetName(), "ABCDEFGHIJKLMNOP Help");
    EXPECT_EQ(m->GetCommandCount(), 2);
    EXPECT_STREQ(m->GetCommandName(1), "View Macro Documentation");
    EXPECT_STREQ(m->GetCommandName(2), "");
    m->GetHelpDevice()->description = "How to use it";
    EXPECT_FALSE(m->RunCommand(0));
    // Running the open command also gives the inner world the macro's name, even with no document
    // there to show it.
    EXPECT_STREQ(m->innerWorld.GetName(), "ABCDEFGHIJKLMNOPQRSTUVW");
    EXPECT_TRUE(m->RunCommand(1));
    // A command number beyond the two that exist is answered with true, like the documentation
    // command; only the open command returned false.
    EXPECT_TRUE(m->RunCommand(5));
    EXPECT_EQ(GetContainerInterface(m)->GetInnerWorld(), &m->innerWorld);
    EXPECT_EQ(GetContainerInterface(m)->GetOuterWorld(), world);
    EXPECT_EQ(m->GetInterface(2), nullptr);
    for (Device* boundary : {static_cast<Device*>(m->GetInputsDevice()), static_cast<Device*>(m->GetHelpDevice())}) {
        EXPECT_TRUE(boundary->IsPermanent());
        EXPECT_EQ(boundary->GetCategory(), DC_MACRO);
        EXPECT_EQ(boundary->GetColor(), 0xBAD6C8);
    }
}

TEST_F(MacroByHand, PresetsApplyByNameAndClamp) {
    m->GetParametersDevice()->ApplyParameterRows({MacroParameterRow{Parameter::Float("A", 0.2f, 0, 1), MACRO_ROW_NEW},
                                                  MacroParameterRow{Parameter::Integer("B", 3, 0, 10), MACRO_ROW_NEW}});
    ASSERT_TRUE(m->AddPreset("first"));
    MacroPreset& p = m->presets[0];
    // The preset has its own copies of the parameters, so A can be removed here without touching
    // the macro. Applying then has to match B by name, since its place has changed.
    p.parameters.Remove(p.parameters.IndexOf("A"));
    p.parameters.Find("B")->value.i = 25;
    m->GetParameterList().Find("A")->value.f = 0.9f;
    EXPECT_TRUE(m->ApplyPreset(0));
    // A is missing from the preset and keeps the 0.9 set just above.
    EXPECT_FLOAT_EQ(m->GetParameterList().Find("A")->value.f, 0.9f);
    // The stored 25 is cut to the parameter's maximum of 10.
    EXPECT_EQ(m->GetParameterList().Find("B")->value.i, 10);
    EXPECT_FALSE(m->ApplyPreset(1));

    ASSERT_TRUE(m->AddPreset(std::string(300, 'n').c_str()));
    // Names are cut to 255 bytes, and the list below stops at 255 presets.
    EXPECT_EQ(m->presets.back().name.size(), 255u);
    while (m->PresetCount() < 255) ASSERT_TRUE(m->AddPreset("more"));
    EXPECT_FALSE(m->AddPreset("one too many"));

    // Any stored preset can go, the first included; the others keep their order.
    EXPECT_TRUE(m->RemovePreset(0));
    EXPECT_EQ(m->PresetCount(), 254);
    // The preset with the long name was second and has moved to the front, which shows that the
    // first one was removed.
    EXPECT_EQ(m->presets[0].name.size(), 255u);
    // With 254 presets left, index 254 is one past the last.
    EXPECT_FALSE(m->RemovePreset(254));
    EXPECT_FALSE(m->RemovePreset(-1));
    // Removing a preset frees a place in the full list.
    EXPECT_TRUE(m->AddPreset("one more"));
}

TEST_F(MacroByHand, CopiesBuildLikeTheOriginal) {
    ASSERT_TRUE(Link(gen, 0, m, 0));
    m->AddPreset("kept");
    // Given distinct values so that a copy which merely set defaults would be noticed.
    m->reserved = 77;
    m->identifier = NewMacroGuid();
    BuildResultSet set;
    BuildInto(*world, set, Area(0, 0, 1, 1, 4));
    const std::vector<float> original = OutputCells(set, after);

    BuildResultSet otherSets[3];   // outlive the world that points at them
    DeviceWorld other;
    for (int i = 0; i < 3; ++i) other.SetResultSet(i, &otherSets[i]);
    other.CopyFrom(*world);
    for (int i = 0; i < 3; ++i) other.SetResultSet(i, &otherSets[i]);
    // The copied devices are new objects, so each is looked up by the place its original has in
    // the first world.
    auto* copy = static_cast<MacroDev*>(other.Devices()[size_t(world->IndexOf(m))]);
    ASSERT_NE(copy, m);
    // Every pointer back has to lead to the copy: the owner of the inner world, and the owner and
    // world of the inputs device. One left on the original would make the two macros share state.
    EXPECT_EQ(copy->innerWorld.GetOwner(), copy);
    EXPECT_EQ(copy->GetInputsDevice()->GetOwner(), copy);
    EXPECT_EQ(copy->GetInputsDevice()->GetWorld(), &copy->innerWorld);
    // The copy's inner world starts without a result set and does not take over the one used by
    // the original.
    EXPECT_EQ(copy->innerWorld.GetResultSet(0), nullptr);
    EXPECT_EQ(copy->reserved, 77);
    // The copy keeps the identifier and is not given a new one.
    EXPECT_EQ(copy->identifier, m->identifier);
    EXPECT_EQ(copy->PresetCount(), 1);
    EXPECT_STREQ(copy->GetInputName(0), "Height");
    BuildResultSet copySet;
    BuildInto(other, copySet, Area(0, 0, 1, 1, 4));
    // Compared at the device after the macro, so the copied outer link is tested along with the
    // inner build.
    EXPECT_EQ(OutputCells(copySet, other.Devices()[size_t(world->IndexOf(after))]), original);
}

} // namespace
