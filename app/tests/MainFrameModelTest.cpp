/*
 * Checks the main frame's logic without opening a window: view switching, command routing, the
 * menus and the closing sequence. Fakes take the place of the pane, the floating windows and the
 * document, and record the calls they get, so the tests can compare order as well as results. The
 * view model keeps a current and a previous kind and moves views between pane and hosts. Commands
 * pass through tables in a fixed target order. The menu bar is built with placeholders first and
 * then filled from a device catalogue.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "app/frame/FrameClosing.h"
#include "app/frame/MainMenu.h"
#include "app/frame/ViewKinds.h"

namespace Tellurix {
namespace {

// A right pane whose views are flags: which kinds exist and which one is shown.
struct MainFramePaneFake : ViewPane {
    // Removing a kind from this set simulates a view that has no window.
    std::set<int> kinds{1, 2, 3, 4, 5};
    int shown = 0;
    std::vector<std::string> calls;
    bool HasView(int kind) const override { return kinds.count(kind) != 0; }
    bool IsShownInPane(int kind) const override { return shown == kind; }
    // Showing changes the state and is logged, while returning a view to the splitter is logged
    // alone, so the log is what proves the order of the two.
    void ShowInPane(int kind) override {
        shown = kind;
        calls.push_back("show " + std::to_string(kind));
    }
    void ReturnToSplitter(int kind) override { calls.push_back("return " + std::to_string(kind)); }
    void ClearStatusText() override {}
};

// Records the last kind it was asked to release or take; 0 means it was not asked. It accepts
// whatever it is offered.
struct MainFrameHostFake : ViewHost {
    int released = 0;
    int taken = 0;
    void ReleaseView(int kind) override { released = kind; }
    bool TakeView(int kind) override {
        taken = kind;
        return true;
    }
};

TEST(ViewKindModelTest, SwitchingRemembersThePreviousKindAndZeroReturnsToIt) {
    MainFramePaneFake pane;
    ViewKindModel model(pane);
    EXPECT_EQ(model.CurrentKind(), 1);
    EXPECT_EQ(model.PreviousKind(), 2);
    EXPECT_EQ(model.LastGraphicalKind(), 2);
    ASSERT_TRUE(model.SwitchView(3));
    EXPECT_EQ(pane.shown, 3);
    // 0 twice in a row comes back to the first kind.
    model.SwitchView(0);
    EXPECT_EQ(pane.shown, 1);
    model.SwitchView(0);
    EXPECT_EQ(pane.shown, 3);
    EXPECT_EQ(model.CurrentKind(), 3);
    EXPECT_EQ(model.PreviousKind(), 1);
}

TEST(ViewKindModelTest, CyclingWrapsBetweenFiveAndOne) {
    MainFramePaneFake pane;
    ViewKindModel model(pane);
    model.SwitchView(5);
    // False steps forward, from 5 round to 1; true steps back, from 1 round to 5 and then to 4.
    model.CycleView(false);
    EXPECT_EQ(model.CurrentKind(), 1);
    model.CycleView(true);
    EXPECT_EQ(model.CurrentKind(), 5);
    model.CycleView(true);
    EXPECT_EQ(model.CurrentKind(), 4);
    EXPECT_EQ(pane.shown, 4);
}

TEST(ViewKindModelTest, AKindWithoutAWindowChangesOnlyTheRememberedKinds) {
    MainFramePaneFake pane;
    pane.kinds.erase(2);
    ViewKindModel model(pane);
    model.SwitchView(4);
    pane.calls.clear();
    // The switch fails, but the model still moves to kind 2 with 4 behind it, while the pane goes
    // on showing 4. After a failed switch the current kind and the shown kind can therefore
    // differ.
    EXPECT_FALSE(model.SwitchView(2));
    EXPECT_EQ(model.CurrentKind(), 2);
    EXPECT_EQ(model.PreviousKind(), 4);
    EXPECT_EQ(pane.shown, 4);
    EXPECT_TRUE(pane.calls.empty());
}

TEST(ViewKindModelTest, SwitchingToABorrowedViewTakesItBack) {
    MainFramePaneFake pane;
    ViewKindModel model(pane);
    MainFrameHostFake host;
    // Marks kind 2 as held by a separate window, so the switch has to fetch it before the pane can
    // show it.
    model.SetHost(2, &host);
    model.SwitchView(2);
    EXPECT_EQ(host.released, 2);
    EXPECT_EQ(model.HostOf(2), nullptr);
    // The view goes back into the splitter before it is shown.
    EXPECT_EQ(pane.calls, (std::vector<std::string>{"return 2", "show 2"}));
    // The window takes the view the pane gave up.
    EXPECT_EQ(host.taken, 1);
    // Reclaiming the shown view for a window moves the pane to the first other free kind.
    model.SetHost(1, &host);
    // Kind 2 is being given up and kind 1 belongs to the host, which leaves 3 as the lowest kind
    // the pane can show.
    model.ReclaimView(2, false);
    EXPECT_EQ(pane.shown, 3);
}

TEST(ViewKindTableTest, NamesCommandsAndSwitchingCommands) {
    EXPECT_STREQ(ViewKindName(1), "Device Workview");
    EXPECT_STREQ(ViewKindName(5), "Explorer View");
    EXPECT_STREQ(ViewKindName(6), "");
    for (int kind = kFirstViewKind; kind <= kLastViewKind; ++kind)
        EXPECT_EQ(ViewKindForCommand(ViewKindCommand(kind)), kind);
    // These two are second commands for kinds that already have one in the round trip above.
    EXPECT_EQ(ViewKindForCommand(Cmd::ViewLayoutKey), 4);
    EXPECT_EQ(ViewKindForCommand(Cmd::ViewExplorerAlt), 5);
    // 0 means the command does not switch views. To SwitchView the same 0 means going back to the
    // previous kind, so a caller has to test for it first.
    EXPECT_EQ(ViewKindForCommand(Cmd::Build), 0);
}

TEST(CommandRouterTest, TheFirstTargetInRoutingOrderHandlesTheCommand) {
    std::vector<std::string> ran;
    CommandTable view, frame, doc, app;
    frame.On(Cmd::FileOpen, [&](int) { ran.push_back("frame"); });
    doc.On(Cmd::FileOpen, [&](int) { ran.push_back("doc"); });
    app.On(Cmd::FileOpen, [&](int) { ran.push_back("app"); });
    app.On(Cmd::FileNew, [&](int) { ran.push_back("app new"); });
    // A range entry passes on the id that was sent, so one handler can tell its commands apart:
    // the first id plus 3 arrives as 34404.
    doc.OnRange(Cmd::RecentSessionFirst, Cmd::RecentSessionLast, [&](int id) { ran.push_back(std::to_string(id)); });
    CommandRouter router;
    router.SetTable(CommandTarget::ActiveView, &view);
    router.SetTable(CommandTarget::MainFrame, &frame);
    router.SetTable(CommandTarget::Document, &doc);
    router.SetTable(CommandTarget::Application, &app);

    EXPECT_TRUE(router.Dispatch(Cmd::FileOpen));
    EXPECT_TRUE(router.Dispatch(Cmd::FileNew));
    EXPECT_TRUE(router.Dispatch(Cmd::RecentSessionFirst + 3));
    // The router refers to the table itself, so a handler added after SetTable takes effect at
    // once, and the active view now comes ahead of the frame.
    view.On(Cmd::FileOpen, [&](int) { ran.push_back("view"); });
    EXPECT_TRUE(router.Dispatch(Cmd::FileOpen));
    EXPECT_EQ(ran, (std::vector<std::string>{"frame", "app new", "34404", "view"}));
    EXPECT_EQ(router.HandlerOf(Cmd::FileNew), CommandTarget::Application);
    // Nothing handles it: nothing happens, and it stays enabled.
    EXPECT_FALSE(router.Dispatch(Cmd::SystemInfo));
    EXPECT_EQ(router.HandlerOf(Cmd::SystemInfo), CommandTarget::Count);
    EXPECT_EQ(router.Update(Cmd::SystemInfo), (CommandState{true, false}));
}

TEST(CommandRouterTest, TheFirstUpdateStepDecidesTheState) {
    CommandTable view, doc;
    // The second function is the update step, which adjusts a state that starts as enabled and
    // unchecked.
    doc.On(Cmd::Undo, [](int) {}, [](int, CommandState& s) { s.enabled = false; });
    doc.OnUpdate(Cmd::ViewWorkview, [](int, CommandState& s) { s.checked = true; });
    CommandRouter router;
    router.SetTable(CommandTarget::ActiveView, &view);
    router.SetTable(CommandTarget::Document, &doc);
    EXPECT_EQ(router.Update(Cmd::Undo), (CommandState{false, false}));
    EXPECT_EQ(router.Update(Cmd::ViewWorkview), (CommandState{true, true}));
    // An update-only entry is no handler.
    EXPECT_FALSE(router.Dispatch(Cmd::ViewWorkview));
    // The view's step runs first and ends the search. If the document's step ran after it, the
    // command would end up disabled again.
    view.OnUpdate(Cmd::Undo, [](int, CommandState& s) { s.enabled = true; });
    EXPECT_EQ(router.Update(Cmd::Undo), (CommandState{true, false}));
}

// The record starts zeroed and the name copy stops one short of the field, so a long name is cut
// and still ends in a zero. The tag is copied as exactly four bytes without a terminator, so it
// must have at least four characters.
DevPluginRecord MainFrameRecord(const char* tag, const char* name, int category, bool hidden = false) {
    DevPluginRecord r{};
    std::memcpy(r.tag, tag, 4);
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.category = category;
    r.hidden = hidden ? 1 : 0;
    return r;
}

// Returns the first command item with this text, or null. The pointer leads into the menu passed
// in, so it is good until that menu changes.
const MenuItem* MainFrameFindMenuItem(const std::vector<MenuItem>& menu, const std::string& text) {
    for (const MenuItem* item : CommandItems(menu))
        if (item->text == text) return item;
    return nullptr;
}

TEST(MainMenuTest, TheBarHasItsMenusInOrderAndPlaceholdersUntilFilled) {
    std::vector<MenuItem> bar = BuildMainMenu();
    std::vector<std::string> titles;
    for (const MenuItem& m : bar) titles.push_back(m.text);
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Project", "&Build", "&Devices",
                                                "P&arameters", "&Help"}));
    ASSERT_EQ(bar[kDeviceMenuIndex].items.size(), 8u);
    ASSERT_EQ(bar[kParameterDeviceMenuIndex].items.size(), 2u);
    for (int menu : {kDeviceMenuIndex, kParameterDeviceMenuIndex})
        for (const MenuItem& sub : bar[size_t(menu)].items) {
            ASSERT_EQ(sub.kind, MenuItem::Submenu);
            ASSERT_EQ(sub.items.size(), 1u);
            EXPECT_EQ(sub.items[0].kind, MenuItem::Placeholder);
        }
    // Every command appears once, and every accelerator's command is in a menu.
    std::set<int> seen;
    // Inserting reports false for a command already in the set, which is how a duplicate shows up.
    for (const MenuItem* item : CommandItems(bar)) EXPECT_TRUE(seen.insert(item->command).second) << item->text;
    // The graph editor's keys have their items in its device menu instead.
    const std::set<int> editorKeys{Cmd::EditorBypass, Cmd::EditorToggleEnabled, Cmd::EditorDisconnect,
                                   Cmd::EditorDelete, Cmd::EditorDeleteNow, Cmd::EditorSelectAll,
                                   Cmd::EditorCopy, Cmd::EditorCut, Cmd::EditorPaste,
                                   Cmd::EditorMakeMacro, Cmd::EditorGroup,
                                   // the layout view's rotate, scale and translate: no menu items
                                   Cmd::LayoutRotate, Cmd::LayoutScale, Cmd::LayoutTranslate};
    // An accelerator must match a menu item, be the layout view's extra key, or belong to the
    // editor's set above.
    for (const Accelerator& a : MainAccelerators())
        EXPECT_TRUE(seen.count(a.command) || a.command == Cmd::ViewLayoutKey || editorKeys.count(a.command)) << a.keys;
}

TEST(MainMenuTest, TheAcceleratorTableSendsTheGraphEditorsKeys) {
    std::map<std::string, int> keys;
    // Emplacing fails on a key already present, so two commands on one key are caught here, before
    // the map is used.
    for (const Accelerator& a : MainAccelerators()) EXPECT_TRUE(keys.emplace(a.keys, a.command).second) << a.keys;
    // The commands are written as plain numbers, so a changed constant shows up here. Keys beyond
    // these are not checked.
    const std::map<std::string, int> editor{{"B", 206},          {"D", 173},      {"X", 205},
                                            {"Delete", 32805},   {"Shift+Delete", 32799},
                                            {"Ctrl+A", 180},     {"Ctrl+C", 57634}, {"Ctrl+X", 57635},
                                            {"Ctrl+V", 57637},   {"Ctrl+M", 193}, {"Ctrl+G", 32839},
                                            {"R", 249},          {"S", 250},      {"T", 251}};
    for (const auto& [key, command] : editor) {
        // The presence check has to come first, because indexing the map with an absent key would
        // insert it with command 0.
        ASSERT_TRUE(keys.count(key)) << key;
        EXPECT_EQ(keys[key], command) << key;
    }
}

TEST(MainMenuTest, CatalogueItemsGoWhereTheirCategorySaysAndPlaceholdersGo) {
    DeviceCatalogue catalogue;
    catalogue.AddType(MainFrameRecord("MACR", "Empty Macro", 7), nullptr, 0, false, nullptr);
    catalogue.AddType(MainFrameRecord("PERL", "Perlin", 1), nullptr, 0);
    catalogue.AddType(MainFrameRecord("HIDE", "Hidden One", 1, true), nullptr, 0);
    catalogue.AddType(MainFrameRecord("ODD_", "Odd Category", 40), nullptr, 0);
    catalogue.AddType(MainFrameRecord("SCAL", "Scalar Op", 16), nullptr, 0);
    catalogue.AddType(MainFrameRecord("MISC", "Misc", 8), nullptr, 0);
    // An explicit slot overrides the category: this macro goes to the end of the Devices menu,
    // although its category 7 would put it in a submenu.
    const MenuSlot end{DeviceMenu::Devices, 0};
    catalogue.AddType(MainFrameRecord("MAC2", "Macro Two", 7), nullptr, 0, false, &end);

    std::vector<MenuItem> bar = BuildMainMenu();
    FillDeviceMenus(bar, catalogue);
    ASSERT_EQ(bar.size(), 9u);
    // Category 40: an item of the menu bar itself.
    EXPECT_EQ(bar.back().kind, MenuItem::Command);
    EXPECT_EQ(bar.back().text, "Odd Category");
    // Commands are numbered in the order of registration, and the hidden type uses up a number
    // too: macro 0, Perlin 1, hidden 2, this one 3.
    EXPECT_EQ(bar.back().command, kFirstDeviceTypeCommand + 3);
    const MenuItem& devices = bar[kDeviceMenuIndex];
    ASSERT_EQ(devices.items[0].items.size(), 1u);   // the placeholder went
    EXPECT_EQ(devices.items[0].items[0].text, "Perlin");
    EXPECT_EQ(devices.items[7].items[0].text, "Empty Macro");
    // A submenu that received no device loses its placeholder as well and is left empty.
    EXPECT_EQ(devices.items[1].items.size(), 0u);
    // Eight submenus, then the category 8 device and the one with the explicit slot, both placed
    // directly in the menu.
    ASSERT_EQ(devices.items.size(), 10u);
    EXPECT_EQ(devices.items[8].text, "Misc");
    EXPECT_EQ(devices.items[9].text, "Macro Two");
    EXPECT_EQ(bar[kParameterDeviceMenuIndex].items[1].items[0].text, "Scalar Op");
    EXPECT_EQ(MainFrameFindMenuItem(bar, "Hidden One"), nullptr);
    EXPECT_EQ(MainFrameFindMenuItem(bar, kDeviceMenuPlaceholder), nullptr);
}

// A document that answers the save question as told and records what the close did.
struct MainFrameCloseFakeDoc {
    bool goOn = true;
    bool writes = true;
    std::vector<std::string> log;
    std::set<int> idle{1, 2};
    // The steps capture this object by pointer, so it must outlive them. Answers are read when a
    // step runs, not when the steps are made.
    FrameCloseSteps Steps() {
        FrameCloseSteps s;
        s.saveModified = [this] { log.push_back("save?"); return goOn; };
        s.clearIdleCallbacks = [this] { log.push_back("idle cleared"); idle.clear(); };
        s.writePreferences = [this](std::string& why) {
            // The entry tells whether the idle callbacks were already gone at the time of writing,
            // so the log shows the state as well as the order.
            log.push_back(idle.empty() ? "world.ini (no idle)" : "world.ini");
            if (!writes) why = "cannot write world.ini: Permission denied";
            return writes;
        };
        s.reportFailure = [this](const std::string& text) { log.push_back("box: " + text); };
        s.closeFrame = [this] { log.push_back("document destroyed"); };
        return s;
    }
};

TEST(FrameCloseTest, ASaveQuestionAnsweredNoLeavesEverything) {
    MainFrameCloseFakeDoc doc;
    doc.goOn = false;
    // False tells the caller to keep the window open. Nothing after the question runs, so both
    // idle callbacks survive.
    EXPECT_FALSE(RunFrameClose(doc.Steps()));
    EXPECT_EQ(doc.log, (std::vector<std::string>{"save?"}));
    EXPECT_EQ(doc.idle.size(), 2u);
}

TEST(FrameCloseTest, OtherwiseIdleGoesThenPreferencesThenTheDocument) {
    MainFrameCloseFakeDoc doc;
    EXPECT_TRUE(RunFrameClose(doc.Steps()));
    EXPECT_EQ(doc.log, (std::vector<std::string>{"save?", "idle cleared", "world.ini (no idle)", "document destroyed"}));
}

TEST(FrameCloseTest, APreferencesFileThatCannotBeWrittenIsReportedAndTheWindowStillCloses) {
    MainFrameCloseFakeDoc doc;
    doc.writes = false;
    EXPECT_TRUE(RunFrameClose(doc.Steps()));
    // Question, idle, preferences, box, document: the failure adds one entry between writing and
    // destroying, and the result is still true.
    ASSERT_EQ(doc.log.size(), 5u);
    // The box text is matched in parts, so words placed around the reason do not matter.
    EXPECT_NE(doc.log[3].find("box: "), std::string::npos);
    EXPECT_NE(doc.log[3].find("Permission denied"), std::string::npos);
    EXPECT_EQ(doc.log[4], "document destroyed");
}

} // namespace
} // namespace Tellurix
