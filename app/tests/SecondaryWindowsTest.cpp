// Secondary view windows borrowing the main frame's views, the status-bar hint stack and the
// name dialog's values.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/frame/CommandPrompts.h"
#include "app/frame/NameDialogState.h"
#include "app/frame/SecondaryWindows.h"
#include "app/frame/StatusHintStack.h"

namespace Tellurix {
namespace {

// Where each kind's view is: 0 in the main frame's pane, else the number of a window.
struct SecondaryPaneFake : ViewPane {
    std::map<int, int> place{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    std::map<int, bool> hidden;
    int shown = 1;
    bool HasView(int kind) const override { return place.count(kind) != 0; }
    bool IsShownInPane(int kind) const override { return shown == kind && place.at(kind) == 0; }
    void ShowInPane(int kind) override {
        shown = kind;
        hidden[kind] = false;
    }
    void ReturnToSplitter(int kind) override {
        place[kind] = 0;
        hidden[kind] = true;
    }
    void ClearStatusText() override {}
};

struct SecondaryWindowFake : SecondaryViewWindow {
    SecondaryWindowFake(SecondaryPaneFake& pane, int number) : pane(pane), number(number) {}
    void AdoptView(int kind) override { pane.place[kind] = number; }
    void ViewGone() override { ++emptied; }
    SecondaryPaneFake& pane;
    int number;
    int emptied = 0;
};

struct SecondaryHostingFixture : ::testing::Test {
    SecondaryPaneFake pane;
    ViewKindModel kinds{pane};
    SecondaryWindowFake windowA{pane, 1};
    SecondaryWindowFake windowB{pane, 2};
    SecondaryViewSlot a{kinds, windowA};
    SecondaryViewSlot b{kinds, windowB};
};

TEST(SecondaryWindowRulesTest, OpeningStopsAtTwoAndScreensAreTakenInOrder) {
    EXPECT_TRUE(CanOpenSecondaryWindow(0));
    EXPECT_TRUE(CanOpenSecondaryWindow(1));
    EXPECT_FALSE(CanOpenSecondaryWindow(2));
    // {open windows, non-primary screens, index}
    const int cases[][3] = {{0, 0, -1}, {1, 0, -1}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 1},
                            {0, 3, 0},  {1, 3, 1},  {2, 3, 2}};
    for (const auto& c : cases) EXPECT_EQ(SecondaryScreenIndex(c[0], c[1]), c[2]) << c[0] << " of " << c[1];
    EXPECT_EQ(SecondaryWindowTitle(1), "Tellurix Secondary Window 2");
    EXPECT_EQ(SecondaryFallbackRect({100, 50, 801, 600}), (ScreenRect{500, 50, 401, 600}));
    // The toolbar's order and the kinds its buttons show.
    std::vector<int> shownKinds;
    for (int command : kSecondaryToolbarCommands) shownKinds.push_back(SecondaryKindForCommand(command));
    EXPECT_EQ(shownKinds, (std::vector<int>{1, 4, 5, 2, 3}));
    EXPECT_EQ(SecondaryCommandForKind(2), 32890);
}

TEST(SecondaryWindowRulesTest, WindowsAreClampedIntoTheWorkAreaWithTheirTitleBarOnIt) {
    const ScreenRect area{0, 30, 1920, 1050};
    struct Case {
        ScreenRect window, expected;
    } cases[] = {
        {{100, 100, 800, 600}, {100, 100, 800, 600}},      // inside: unchanged
        {{0, 0, 960, 768}, {0, 54, 960, 768}},             // title bar above the area: moved down
        {{-400, 900, 800, 600}, {0, 480, 800, 600}},       // off the left and the bottom
        {{3000, 100, 800, 600}, {1120, 100, 800, 600}},    // on a screen that is gone
        {{0, 0, 4000, 3000}, {0, 54, 1920, 1026}},         // larger than the area: shrunk
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampToArea(c.window, area, 24), c.expected) << c.window.x << "," << c.window.y;
    // Leaving the maximised state: smaller than the area, centred, the title bar on it.
    const ScreenRect restored = RestoredMainRect(area, 24);
    EXPECT_EQ(restored, (ScreenRect{192, 135, 1536, 840}));
    EXPECT_EQ(RestoredMainRect({0, 0, 1920, 1080}, 200).y, 200);
}

TEST_F(SecondaryHostingFixture, ARestoredWindowTakesTheFirstKindNeitherShownNorHosted) {
    EXPECT_EQ(FreeKindForWindow(1, kinds), 2);
    ASSERT_TRUE(a.ShowKind(2));
    EXPECT_EQ(FreeKindForWindow(1, kinds), 3);
    EXPECT_EQ(FreeKindForWindow(3, kinds), 1);
}

TEST_F(SecondaryHostingFixture, TheMainPanesKindMovesAndThePaneTakesTheFirstFreeKind) {
    ASSERT_TRUE(b.ShowKind(2));
    ASSERT_TRUE(kinds.SwitchView(1));
    ASSERT_TRUE(a.ShowKind(1));
    EXPECT_EQ(pane.place[1], 1);
    EXPECT_EQ(kinds.HostOf(1), &a);
    // Kind 2 is held by the other window: the pane goes to 3.
    EXPECT_EQ(pane.shown, 3);
    EXPECT_EQ(kinds.CurrentKind(), 3);
    EXPECT_EQ(a.HostedKind(), 1);
}

TEST_F(SecondaryHostingFixture, TakingAnotherWindowsKindLeavesThatWindowEmpty) {
    ASSERT_TRUE(a.ShowKind(4));
    ASSERT_TRUE(b.ShowKind(5));
    ASSERT_TRUE(b.ShowKind(4));
    EXPECT_EQ(a.HostedKind(), 0);
    EXPECT_EQ(windowA.emptied, 1);
    EXPECT_EQ(b.HostedKind(), 4);
    EXPECT_EQ(pane.place[4], 2);
    // What the window held before went back to the main frame, hidden.
    EXPECT_EQ(pane.place[5], 0);
    EXPECT_TRUE(pane.hidden[5]);
    EXPECT_EQ(kinds.HostOf(5), nullptr);
    // The check mark follows the hosted kind.
    CommandTable table;
    b.AddCommands(table);
    CommandState state;
    ASSERT_TRUE(table.UpdateState(SecondaryCmd::ShowLayout, state));
    EXPECT_TRUE(state.checked);
    table.UpdateState(SecondaryCmd::ShowExplorer, state = {});
    EXPECT_FALSE(state.checked);
    table.Execute(SecondaryCmd::Show2D);
    EXPECT_EQ(b.HostedKind(), 3);
}

TEST_F(SecondaryHostingFixture, ClosingReturnsTheViewHiddenAndTheMainPaneKeepsItsKind) {
    kinds.SwitchView(5);
    ASSERT_TRUE(a.ShowKind(3));
    a.Close();
    EXPECT_EQ(a.HostedKind(), 0);
    EXPECT_EQ(pane.place[3], 0);
    EXPECT_TRUE(pane.hidden[3]);
    EXPECT_EQ(pane.shown, 5);
    EXPECT_EQ(kinds.HostOf(3), nullptr);
    // The main pane takes a kind back from a window, which gets the pane's view in trade.
    ASSERT_TRUE(b.ShowKind(2));
    ASSERT_TRUE(kinds.SwitchView(2));
    EXPECT_EQ(pane.place[2], 0);
    EXPECT_EQ(pane.shown, 2);
    EXPECT_EQ(b.HostedKind(), 5);
    EXPECT_EQ(kinds.HostOf(5), &b);
    // Back: the trade again, each view in one place.
    ASSERT_TRUE(kinds.SwitchView(5));
    EXPECT_EQ(pane.shown, 5);
    EXPECT_EQ(b.HostedKind(), 2);
    // With two windows: each trade leaves every view in one place.
    ASSERT_TRUE(a.ShowKind(4));
    ASSERT_TRUE(kinds.SwitchView(3));
    ASSERT_TRUE(kinds.SwitchView(2));
    EXPECT_EQ(b.HostedKind(), 3);
    ASSERT_TRUE(kinds.SwitchView(4));
    EXPECT_EQ(a.HostedKind(), 2);
    EXPECT_EQ(kinds.HostOf(2), &a);
    EXPECT_EQ(kinds.HostOf(3), &b);
    EXPECT_EQ(kinds.HostOf(4), nullptr);
}

TEST(SecondaryWindowRulesTest, RestoredWindowsKeepTheirKindsAndNewOnesCascade) {
    struct NoPane : ViewPane {
        bool HasView(int) const override { return true; }
        bool IsShownInPane(int) const override { return false; }
        void ShowInPane(int) override {}
        void ReturnToSplitter(int) override {}
        void ClearStatusText() override {}
    } pane;
    ViewKindModel kinds(pane);
    // The kind of the last run, unless the main pane shows it or another window holds it.
    EXPECT_EQ(RestoredKindForWindow(3, 1, kinds), 3);
    EXPECT_EQ(RestoredKindForWindow(1, 1, kinds), 2);
    EXPECT_EQ(RestoredKindForWindow(0, 1, kinds), 2);
    EXPECT_EQ(RestoredKindForWindow(9, 1, kinds), 2);
    // Over the right half of the main window: the second one a title bar lower, its
    // bottom-right corner where the first one's is.
    const ScreenRect first{960, 0, 960, 1050};
    EXPECT_EQ(CascadedRect(first, {}, 24), first);
    EXPECT_EQ(CascadedRect(first, {first}, 24), (ScreenRect{984, 24, 936, 1026}));
    EXPECT_EQ(CascadedRect(first, {{984, 24, 936, 1026}, first}, 24), (ScreenRect{1008, 48, 912, 1002}));
    EXPECT_EQ(CascadedRect(first, {{0, 0, 10, 10}}, 24), first);
    // Too small to step: left as it is.
    EXPECT_EQ(CascadedRect({0, 0, 40, 40}, {{0, 0, 40, 40}}, 24), (ScreenRect{0, 0, 40, 40}));
}

TEST_F(SecondaryHostingFixture, AKindWithoutAViewLeavesTheWindowEmpty) {
    pane.place.erase(3);
    ASSERT_TRUE(a.ShowKind(4));
    EXPECT_FALSE(a.ShowKind(3));
    EXPECT_EQ(a.HostedKind(), 0);
    EXPECT_EQ(pane.place[4], 0);
}

TEST(StatusHintStackTest, PushPopAndTheDefaultText) {
    std::vector<std::string> written;
    StatusHintStack stack([&](const std::string& t) { written.push_back(t); });
    stack.defaultText = "Ready";
    stack.Pop();   // empty: still refreshes
    stack.Push("drag");
    stack.Push("hover");
    EXPECT_EQ(stack.Top(), "hover");
    stack.Pop();
    EXPECT_EQ(written, (std::vector<std::string>{"Ready", "drag", "hover", "drag"}));

    written.clear();
    stack.active = false;
    stack.Push("quiet");
    stack.Pop();
    stack.Push("kept");
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(stack.Size(), 2u);
    stack.Show();
    EXPECT_EQ(written, (std::vector<std::string>{"kept"}));
}

TEST(NameDialogStateTest, ModesAndNamesCutOnACharacterBoundary) {
    NameDialogState state;
    state.mode = NameDialogState::GroupName;
    EXPECT_STREQ(state.Prompt(), "Enter a new name to describe this group.");
    EXPECT_STREQ(state.Title(), "Set Group Name");
    state.mode = NameDialogState::RenderExtentName;
    EXPECT_STREQ(state.Prompt(), "Enter a name for this saved render extent");
    EXPECT_STREQ(state.Title(), "Set Render Extent Name");

    const std::string ascii(23, 'a');
    EXPECT_EQ(state.Accepted(ascii), std::string(22, 'a'));
    // 21 bytes then a two-byte character: the character does not fit and is dropped whole.
    const std::string accented = std::string(21, 'a') + "\xC3\xA9";
    EXPECT_EQ(state.Accepted(accented), std::string(21, 'a'));
    const std::string fits = std::string(20, 'a') + "\xC3\xA9";
    EXPECT_EQ(state.Accepted(fits), fits);
    // A three-byte character across the limit.
    EXPECT_EQ(CutUtf8(std::string(20, 'b') + "\xE2\x82\xAC", 22), std::string(20, 'b'));
}

TEST(CommandPromptsTest, StatusTextBeforeTheNewlineAndATooltipOfAtMost79After) {
    EXPECT_EQ(PromptStatusText(CommandPrompt(32809)), "Create a new random terrain while retaining all other settings");
    EXPECT_EQ(PromptToolTip(CommandPrompt(32809)), "Randomize");
    EXPECT_EQ(PromptToolTip(CommandPrompt(32800)), "Build to Current Device");
    EXPECT_EQ(CommandPrompt(1), nullptr);
    EXPECT_EQ(PromptToolTip(nullptr), "");
    EXPECT_EQ(PromptToolTip("no newline"), "");
    const std::string longTip = "status\n" + std::string(90, 't') + "\nmore";
    EXPECT_EQ(PromptToolTip(longTip.c_str()), std::string(79, 't'));
}

} // namespace
} // namespace Tellurix
