// The side panel's device tree over a recording tree control, its navigation and conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/panel/DeviceTree.h"
#include "app/panel/SidePanel.h"
#include "app/tests/AppTestSupport.h"
#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "core/device/Port.h"
#include "core/io/BinaryStream.h"
#include "core/world/DeviceWorld.h"
#include "core/world/RenderExtent.h"

using namespace Tellurix;

namespace {

// A device with one heightfield input and one output that builds nothing. It cannot be loaded or
// saved, so tests that undo a deletion use SavedTreeTestDevice instead.
class TreeTestDevice : public Device {
public:
    explicit TreeTestDevice(const char* name) {
        SetIdentity("TTRE", &Create, &Destroy);
        SetupPorts(1, 1, PACKET_HEIGHTFIELD);
        SetName(name);
    }
    static Device* Create() { return new TreeTestDevice("x"); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "tree test"; }
    const char* GetTypeName() const override { return "Tree Test"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
};

// A tree of nodes that counts what is inserted and deleted.
class RecordingTreeControl : public DeviceTreeControl {
public:
    struct Node {
        DeviceTreeItem data;
        Node* parent = nullptr;
        // The children are held by pointer in a list, so a node's address stays the same while
        // others come and go. The tests rely on that: the address is the item handle, and an equal
        // handle after a refresh proves that the item was kept.
        std::list<std::unique_ptr<Node>> children;
        bool expanded = false;
    };

    Item FirstChild(Item parent) override {
        auto& list = ChildrenOf(parent);
        return list.empty() ? nullptr : list.front().get();
    }
    // Looks the item up in its parent's list, so it must still be in the tree: stepping on from a
    // failed search would run past the end.
    Item NextSibling(Item item) override {
        auto& list = ChildrenOf(AsNode(item)->parent);
        auto it = Find(list, item);
        ++it;
        return it == list.end() ? nullptr : it->get();
    }
    Item Parent(Item item) override { return AsNode(item)->parent; }
    // A null `before` appends, and a null parent means the top level. The raw pointer is taken
    // before the node is moved into the list, because the unique_ptr is empty afterwards.
    Item Insert(Item parent, Item before, const DeviceTreeItem& data) override {
        auto& list = ChildrenOf(parent);
        auto node = std::make_unique<Node>();
        node->data = data;
        node->parent = AsNode(parent);
        Node* raw = node.get();
        list.insert(before ? Find(list, before) : list.end(), std::move(node));
        ++inserts;
        return raw;
    }
    // Takes the whole subtree with it but counts as one deletion, however many children the item
    // had.
    void Delete(Item item) override {
        auto& list = ChildrenOf(AsNode(item)->parent);
        list.erase(Find(list, item));
        ++deletes;
    }
    // Clears without touching the counters, so `deletes` holds single deletions alone.
    void DeleteAll() override { root.clear(); }
    const DeviceTreeItem& Data(Item item) override { return AsNode(item)->data; }
    // Counts each call, even one that sets the text already there, so a test can see whether a
    // refresh touched rows it had no need to.
    void SetText(Item item, const std::string& text) override {
        AsNode(item)->data.text = text;
        ++texts;
    }
    void SetImages(Item item, int image, int selected) override {
        AsNode(item)->data.image = image;
        AsNode(item)->data.selectedImage = selected;
    }
    void Expand(Item item) override { AsNode(item)->expanded = true; }
    void Collapse(Item item) override { AsNode(item)->expanded = false; }
    // Just remembers the item and reports nothing back, unlike a user's click, which the tests act
    // out by calling the panel themselves.
    void Select(Item item) override { selected = item; }

    // "name" for devices, "[group]{child,child}" for groups, roots joined by spaces.
    std::string Outline() const {
        std::string out;
        for (const auto& n : root) {
            if (!out.empty()) out += ' ';
            out += Describe(*n);
        }
        return out;
    }

    int inserts = 0;
    int deletes = 0;
    int texts = 0;
    Item selected = nullptr;

private:
    static Node* AsNode(Item item) { return static_cast<Node*>(item); }
    // A null item stands for the invisible root, so top-level items and children go through the
    // same code.
    std::list<std::unique_ptr<Node>>& ChildrenOf(Item parent) { return parent ? AsNode(parent)->children : root; }
    static std::list<std::unique_ptr<Node>>::iterator Find(std::list<std::unique_ptr<Node>>& list, Item item) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == item) return it;
        return list.end();
    }
    static std::string Describe(const Node& n) {
        // The bold flag is what tells a group from a device here, so an empty group still shows
        // its brackets.
        if (!n.data.bold) return n.data.text;
        std::string out = "[" + n.data.text + "]{";
        bool first = true;
        for (const auto& c : n.children) {
            if (!first) out += ',';
            out += Describe(*c);
            first = false;
        }
        return out + "}";
    }
    std::list<std::unique_ptr<Node>> root;
};

class DeviceTreeTest : public ::testing::Test {
protected:
    // The world keeps the device from here on. One that a test removes again has to be deleted by
    // that test.
    Device* AddAt(const char* name, int x, int y) {
        Device* d = new TreeTestDevice(name);
        d->SetPosition(IntPoint{x, y});
        world.AddDevice(d);
        return d;
    }
    // Groups are appended, and a group's index in this list is what its tree item stores.
    void AddGroup(const char* name, float x0, float y0, float x1, float y1) {
        DeviceGroup g;
        g.name = name;
        g.x0 = x0;
        g.y0 = y0;
        g.x1 = x1;
        g.y1 = y1;
        world.fields.groups.push_back(g);
    }
    // The assertion leaves just this helper when it fails; the calling test goes on.
    void Link(Device* from, Device* to) { ASSERT_TRUE(world.Connect(from->Outputs()[0], to->Inputs()[0], false)); }

    DeviceWorld world;
    RecordingTreeControl tree;
};

} // namespace

TEST_F(DeviceTreeTest, ModesListGroupsAndDevicesAsTheyOverlap) {
    // a in A only, b in both A and B, c in no group; group C holds nothing.
    Device* a = AddAt("a", 0, 0);
    Device* b = AddAt("b", 300, 0);
    AddAt("c", 2000, 2000);
    Device* d = AddAt("d", 600, 0);
    Link(d, a);   // d feeds a: dependency order puts d before a
    AddGroup("A", -100, -100, 350, 100);
    AddGroup("C", 5000, 5000, 5100, 5100);
    AddGroup("B", 250, -100, 700, 100);

    RebuildDeviceTree(tree, world, 0);
    // Mode 0 is a flat list in the world's order, without groups.
    EXPECT_EQ(tree.Outline(), "a b c d");

    RebuildDeviceTree(tree, world, 1);
    // Mode 1 puts b under both groups, since its box overlaps both. The empty group C gets no
    // item, and c, which is in no group, follows at the end.
    EXPECT_EQ(tree.Outline(), "[A]{a,b} [B]{b,d} c");
    auto* groupA = static_cast<RecordingTreeControl::Node*>(tree.FirstChild(nullptr));
    EXPECT_TRUE(groupA->expanded);
    EXPECT_EQ(groupA->data.group, 0);
    EXPECT_EQ(std::make_pair(groupA->data.image, groupA->data.selectedImage), std::make_pair(0, 1));
    auto* groupB = static_cast<RecordingTreeControl::Node*>(tree.NextSibling(groupA));
    // B is the second item shown but the third group of the world: the stored index counts the
    // empty C as well.
    EXPECT_EQ(groupB->data.group, 2);

    RebuildDeviceTree(tree, world, 2);
    // Because a waits for d, b comes before a under A. Having been listed there, b is left out of
    // B.
    EXPECT_EQ(tree.Outline(), "[A]{b,a} [B]{d} c") << "each device once, under its first group";
    // Mode 2 leaves its groups closed, while mode 1 opens them.
    EXPECT_FALSE(static_cast<RecordingTreeControl::Node*>(tree.FirstChild(nullptr))->expanded);
    // The search starts at the first top-level item and has to go down into the second group to
    // find d.
    EXPECT_EQ(tree.Data(FindItemForDevice(tree, tree.FirstChild(nullptr), d)).device, d);
    // Group items stand for no device, yet a null device must not match one of them.
    EXPECT_EQ(FindItemForDevice(tree, tree.FirstChild(nullptr), nullptr), nullptr);
    (void)b;
}

TEST_F(DeviceTreeTest, ImagesFollowTheDeviceState) {
    Device* d = AddAt("d", 0, 0);
    // The pair is the plain and the selected image. In both states the selected one is four
    // further on: 4 and 8 enabled, 2 and 6 disabled.
    EXPECT_EQ(DeviceTreeImages(world, d), std::make_pair(4, 8));
    d->SetEnabled(false);
    EXPECT_EQ(DeviceTreeImages(world, d), std::make_pair(2, 6));
}

TEST_F(DeviceTreeTest, SyncKeepsMatchingItemsAndRenamesOnRequest) {
    Device* a = AddAt("a", 0, 0);
    AddAt("b", 100, 0);
    Device* c = AddAt("c", 200, 0);
    RebuildDeviceTree(tree, world, 0);
    DeviceTreeControl::Item first = tree.FirstChild(nullptr);
    // The rebuild counted its own three insertions, so the count starts anew for the refresh.
    tree.inserts = 0;

    // A removed device is the caller's to delete; the tree may still point at it until refreshed.
    std::unique_ptr<Device, void (*)(Device*)> removed(world.Devices()[1], [](Device* d) { d->DeleteSelf(); });
    world.RemoveDevice(removed.get());
    Device* e = AddAt("e", 300, 0);
    c->SetName("c2");
    RefreshDeviceTree(tree, world, 0, false);
    // The last argument decides about texts. With false the kept item still shows "c" although the
    // device is called c2 by now; the second refresh, with true, renames it.
    EXPECT_EQ(tree.Outline(), "a c e");
    EXPECT_EQ(tree.FirstChild(nullptr), first) << "a's item kept";
    EXPECT_EQ(tree.inserts, 1);
    // The removed b costs one deletion and the new e one insertion; a and c keep their items.
    EXPECT_EQ(tree.deletes, 1);
    RefreshDeviceTree(tree, world, 0, true);
    EXPECT_EQ(tree.Outline(), "a c2 e");
    EXPECT_EQ(tree.inserts, 1);
    (void)a;
    (void)e;
}

TEST_F(DeviceTreeTest, GroupMergeInsertsAndDeletesGroupItems) {
    AddAt("a", 0, 0);
    AddAt("b", 1000, 0);
    AddAt("c", 2000, 0);
    AddGroup("A", -100, -100, 100, 100);
    AddGroup("B", 900, -100, 1100, 100);
    AddGroup("C", 5000, 5000, 5100, 5100);   // empty for now
    RebuildDeviceTree(tree, world, 1);
    ASSERT_EQ(tree.Outline(), "[A]{a} [B]{b} c");
    DeviceTreeControl::Item groupA = tree.FirstChild(nullptr);

    // B empties, C gains c: B's item goes, C's comes before the ungrouped devices.
    world.fields.groups[1].x0 = 3000;
    // B now spans 3000 to 3100 and no longer reaches b at 1000, while C moves to 1900 to 2100,
    // around c at 2000. So b joins the ungrouped devices and c leaves them.
    world.fields.groups[1].x1 = 3100;
    world.fields.groups[2] = DeviceGroup{1900, -100, 2100, 100, "C", ""};
    RefreshDeviceTree(tree, world, 1, false);
    EXPECT_EQ(tree.Outline(), "[A]{a} [C]{c} b");
    EXPECT_EQ(tree.FirstChild(nullptr), groupA);

    // A new first group with b goes in before A's item; renamed group text follows.
    world.fields.groups.insert(world.fields.groups.begin(), DeviceGroup{900, -100, 1100, 100, "N", ""});
    // The insertion shifted the others up by one, so index 1 is now the former A.
    world.fields.groups[1].name = "A2";
    // The new group's text is expected although renaming is not asked for: that flag holds back
    // device names, not group names.
    RefreshDeviceTree(tree, world, 1, false);
    EXPECT_EQ(tree.Outline(), "[N]{b} [A2]{a} [C]{c}");

    world.fields.groups.clear();
    // With no groups left, mode 1 shows the same as the flat list.
    RefreshDeviceTree(tree, world, 1, false);
    EXPECT_EQ(tree.Outline(), "a b c");
}

// Everything a row shows, item by item: text, images, bold, expanded.
std::string ShownRows(RecordingTreeControl& tree, DeviceTreeControl::Item first, int depth = 0) {
    // Unlike Outline, this also covers images and open groups. The indent grows by one space a
    // level, so a device at the top level and the same one inside a group give different lines.
    std::string out;
    for (DeviceTreeControl::Item item = first; item; item = tree.NextSibling(item)) {
        const DeviceTreeItem& data = tree.Data(item);
        out += std::string(size_t(depth), ' ') + data.text + " " + std::to_string(data.image) + "/" +
               std::to_string(data.selectedImage) + (data.bold ? " bold" : "") +
               (static_cast<RecordingTreeControl::Node*>(item)->expanded ? " open" : "") + "\n";
        out += ShownRows(tree, tree.FirstChild(item), depth + 1);
    }
    return out;
}

TEST_F(DeviceTreeTest, RefreshAndResyncShowWhatARebuildShowsAfterEachKindOfChange) {
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("tree mode " + std::to_string(mode));
        // A copy, because removing devices changes the world's own list while this loop runs.
        const std::vector<Device*> before(world.Devices().begin(), world.Devices().end());
        for (Device* d : before) {
            world.RemoveDevice(d);
            d->DeleteSelf();
        }
        world.fields.groups.clear();
        std::vector<Device*> d;
        // Eight devices 200 apart, from d0 at 0 to d7 at 1400, then linked into one chain in that
        // order.
        for (int i = 0; i < 8; ++i) d.push_back(AddAt(("d" + std::to_string(i)).c_str(), i * 200, 0));
        for (int i = 1; i < 8; ++i) Link(d[size_t(i - 1)], d[size_t(i)]);
        AddGroup("A", -100, -100, 500, 100);    // d0..d2
        AddGroup("B", 900, -100, 1300, 100);    // d5, d6
        // One order object is handed to the first build and to the refreshes after it, so they can
        // share the sorting.
        DependencyOrder order;
        RebuildDeviceTree(tree, world, mode, &order);

        // Removed and put back by the steps below, and not deleted in between, so the same pointer
        // returns to the world.
        Device* taken = d[3];
        Device* added = nullptr;
        // The steps run in this order on one world, each starting from what the one before left,
        // so a new step belongs where its starting state fits.
        const std::vector<std::pair<const char*, std::function<void()>>> steps = {
            {"add", [&] { added = AddAt("new", 400, 0); }},
            {"rename", [&] { d[1]->SetName("renamed"); }},
            {"take out of the middle", [&] { world.RemoveDevice(taken); }},
            {"put back in its place", [&] {
                 // AddDevice puts it at the end of the list, so it has to be moved back to index
                 // 3, after d0, d1 and d2.
                 world.AddDevice(taken);
                 world.MoveDevice(taken, 3);
             }},
            {"move into a group", [&] { taken->SetPosition({1000, 0}); }},
            {"group changed", [&] {
                 // C spans 300 to 700 and takes d2 and the new device, both at 400. The device d3
                 // went to 1000 in the step before and is in B.
                 world.fields.groups[0].x1 = 100;   // d0 only
                 world.fields.groups.push_back(DeviceGroup{300, -100, 700, 100, "C", ""});
             }},
            {"links rerouted", [&] {
                 // Cutting d7 from d6 first keeps the new link from closing a loop down the chain,
                 // and cutting d0 from d1 frees the input that d7 then feeds.
                 world.Disconnect(d[6]->Outputs()[0], d[7]->Inputs()[0]);
                 world.Disconnect(d[0]->Outputs()[0], d[1]->Inputs()[0]);
                 Link(d[7], d[1]);
             }},
            {"order reversed", [&] {
                 // Taking the last device to position 0, then the new last to 1 and so on reverses
                 // the list: a b c becomes c a b, then c b a.
                 for (int i = 0; i < world.DeviceCount(); ++i) world.MoveDevice(world.Devices().back(), i);
             }},
            {"disabled", [&] { d[2]->SetEnabled(false); }},
        };
        for (const auto& [name, change] : steps) {
            SCOPED_TRACE(name);
            change();
            // The order remembers the world as it was. Without this the refresh would sort by
            // links and devices that have changed since.
            order.Invalidate();
            // The reference for this step is an empty control filled from scratch, so it cannot
            // inherit a mistake from the refreshed tree.
            RecordingTreeControl rebuilt;
            RebuildDeviceTree(rebuilt, world, mode);
            RefreshDeviceTree(tree, world, mode, true, &order);
            EXPECT_EQ(ShownRows(tree, tree.FirstChild(nullptr)), ShownRows(rebuilt, rebuilt.FirstChild(nullptr)));
            // A group the user closed (mode 1) or opened (mode 2) is as a rebuild leaves it.
            if (DeviceTreeControl::Item group = tree.FirstChild(nullptr); group && tree.Data(group).bold)
                static_cast<RecordingTreeControl::Node*>(group)->expanded = mode != 1;
            // Resync has to bring the flipped group back as well as agree on the rows.
            ResyncDeviceTree(tree, world, mode, &order);
            EXPECT_EQ(ShownRows(tree, tree.FirstChild(nullptr)), ShownRows(rebuilt, rebuilt.FirstChild(nullptr)));
        }
        (void)added;
    }
}

TEST_F(DeviceTreeTest, ADevicePutBackOrMovedCostsOneItem) {
    std::vector<Device*> d;
    for (int i = 0; i < 50; ++i) d.push_back(AddAt(("d" + std::to_string(i)).c_str(), i * 200, 0));
    RebuildDeviceTree(tree, world, 0);
    // The device is out of the world for part of the test, so this pointer owns it and deletes it
    // at the end.
    std::unique_ptr<Device, void (*)(Device*)> taken(d[20], [](Device* x) { x->DeleteSelf(); });
    world.RemoveDevice(taken.get());
    // The counters are not reset after this, so the pairs below are running totals.
    tree.inserts = tree.deletes = 0;
    RefreshDeviceTree(tree, world, 0, false);
    EXPECT_EQ(std::make_pair(tree.inserts, tree.deletes), std::make_pair(0, 1));

    world.AddDevice(taken.get());
    world.MoveDevice(taken.get(), 20);
    RefreshDeviceTree(tree, world, 0, false);
    // Up from 0 and 1: the device put back at index 20 added one insertion, and the 29 rows after
    // it stayed.
    EXPECT_EQ(std::make_pair(tree.inserts, tree.deletes), std::make_pair(1, 1)) << "put back: one insertion";

    // One device moved far back, then far ahead: each one deletion and one insertion.
    world.MoveDevice(world.Devices()[5], 44);
    RefreshDeviceTree(tree, world, 0, false);
    EXPECT_EQ(std::make_pair(tree.inserts, tree.deletes), std::make_pair(2, 2));
    world.MoveDevice(world.Devices()[44], 5);
    RefreshDeviceTree(tree, world, 0, false);
    EXPECT_EQ(std::make_pair(tree.inserts, tree.deletes), std::make_pair(3, 3));
    std::string names;
    for (Device* x : world.Devices()) names += (names.empty() ? "" : " ") + std::string(x->GetName());
    EXPECT_EQ(tree.Outline(), names);
    // `taken` deletes the device when the test ends, and the world outlives the test body, so it
    // has to let go of the device first.
    world.RemoveDevice(taken.get());
}

TEST_F(DeviceTreeTest, NavigationFollowsFirstLinksAndStopsOnACycle) {
    Device* a = AddAt("a", 0, 0);
    Device* b = AddAt("b", 100, 0);
    Device* c = AddAt("c", 200, 0);
    Device* lone = AddAt("lone", 300, 0);
    Link(a, b);
    Link(b, c);
    EXPECT_EQ(UpstreamDevice(b), a);
    EXPECT_EQ(DownstreamDevice(b), c);
    // The walk goes along the links to the last device; one without links is the end of its own
    // chain.
    EXPECT_EQ(EndOfChain(a), c);
    EXPECT_EQ(EndOfChain(lone), lone);
    NavigationEnabling none = NavigationFor(nullptr), first = NavigationFor(a), last = NavigationFor(c);
    // With no device selected, both directions are off.
    EXPECT_FALSE(none.upstream || none.downstream);
    EXPECT_TRUE(!first.upstream && first.downstream);
    EXPECT_TRUE(last.upstream && !last.downstream);

    // A cycle as a crafted file could make it: links bypassing the world's feedback check.
    ASSERT_TRUE(c->Outputs()[0]->Connect(a->Inputs()[0]));
    // From a the walk passes b and c and stops where the next step would return to a. From b it
    // passes c and ends at a. Without that stop it would go round for ever.
    EXPECT_EQ(EndOfChain(a), c);
    EXPECT_EQ(EndOfChain(b), a);
}

TEST_F(DeviceTreeTest, ExtentLabelAndSpinStep) {
    world.fields.extents.clear();
    world.fields.extents.emplace_back("Only", 0.f, 0.f, 1.f, 1.f, 512);
    world.fields.activeExtent = 0;
    ExtentLabel one = MakeExtentLabel(world);
    // A single extent shows its bare name, as there is nothing to step through.
    EXPECT_EQ(one.text, "Only");
    EXPECT_FALSE(one.spinEnabled);

    world.fields.extents.emplace_back("Two", 0.f, 0.f, 1.f, 1.f, 512);
    world.fields.extents.emplace_back("Three", 0.f, 0.f, 1.f, 1.f, 512);
    world.fields.activeExtent = 1;
    ExtentLabel three = MakeExtentLabel(world);
    // The active index 1 is shown as 2, counted from one, out of three.
    EXPECT_EQ(three.text, "Two (2/3)");
    EXPECT_TRUE(three.spinEnabled);

    struct StepCase { int active, delta, expected; };
    // A positive delta steps backwards, and both ends wrap. With three extents, 0 minus 1 gives 2,
    // and 2 with delta -1 gives 3, which wraps to 0.
    for (StepCase s : {StepCase{0, 1, 2}, StepCase{2, -1, 0}, StepCase{1, 1, 0}, StepCase{1, -1, 2}})
        EXPECT_EQ(SteppedExtent(s.active, s.delta, 3), s.expected) << s.active << " " << s.delta;
}

TEST(DeviceTreeWater, SliderConversions) {
    // The slider has 50 steps for a level of 0 to 1, so 0.1 is position 5 and position 25 is 0.5.
    EXPECT_EQ(WaterSliderPosition(0.1f), 5);
    EXPECT_EQ(WaterSliderPosition(1.0f), 50);
    EXPECT_FLOAT_EQ(WaterLevelFromSlider(25), 0.5f);
}

namespace {

// Writes each call down as text, so a test compares what was called, with what and in which order
// in one go. A null device is written as "none".
class RecordingPanelPreview : public SidePanelPreview {
public:
    void PreviewDevice(Device* d) override { calls.push_back("preview " + NameOf(d)); }
    void ShowPortPacket(Device* d, int output) override { calls.push_back("packet " + NameOf(d) + " " + std::to_string(output)); }
    void FitView() override { calls.push_back("fit"); }
    void Repaint() override { calls.push_back("repaint"); }
    static std::string NameOf(Device* d) { return d ? d->GetName() : "none"; }
    std::vector<std::string> calls;
};

// Keeps the last value given to each control. The slider and the modes start at -1, which shows
// that nothing has set them yet.
class RecordingPanelControls : public SidePanelControls {
public:
    void SetExtentLabel(const ExtentLabel& l) override { label = l; }
    void SetNavigation(NavigationEnabling e) override { navigation = e; }
    void SetWaterSlider(int p) override { slider = p; }
    void SetWaterVisible(bool on) override { waterVisible = on; }
    void SetWaterText(const std::string& t) override { waterText = t; }
    void SetLockChecked(bool on) override { lockChecked = on; }
    void ShowModes(int tree, int view) override { modes = {tree, view}; }
    ExtentLabel label;
    NavigationEnabling navigation;
    int slider = -1;
    bool waterVisible = false;
    std::string waterText;
    bool lockChecked = false;
    std::pair<int, int> modes{-1, -1};
};

class SidePanelTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        apptest::DocFixture::SetUp();
        // The panel is built over the fixture's document, so the base SetUp has to come first.
        panel = std::make_unique<SidePanel>(*doc, tree, controls, preview);
        doc->AddObserver(panel.get());
    }
    void TearDown() override {
        // The panel refers to the document and goes before the base class takes that down.
        panel.reset();
        apptest::DocFixture::TearDown();
    }
    // Adds through the document, not the bare world as DeviceTreeTest does.
    Device* Add(const char* name, int x) {
        Device* d = new TreeTestDevice(name);
        doc->AddDevice(&doc->WorldForTest(), d, IntPoint{x, 0});
        return d;
    }
    RecordingTreeControl tree;
    RecordingPanelControls controls;
    RecordingPanelPreview preview;
    std::unique_ptr<SidePanel> panel;
};

} // namespace

TEST_F(SidePanelTest, HintTableDrivesThePreview) {
    Device* a = Add("a", 0);
    Device* b = Add("b", 200);
    ASSERT_TRUE(doc->WorldForTest().Connect(a->Outputs()[0], b->Inputs()[0], false));
    HintObject aObject;
    aObject.device = a;
    doc->UpdateAllViews(nullptr, ViewHint::DeviceChanged, &aObject);
    EXPECT_TRUE(preview.calls.empty()) << "ignored before the initial update";
    // From here on the panel answers hints; until then it ignored them, having shown nothing yet.
    panel->OnInitialUpdate();
    EXPECT_EQ(tree.Outline(), "a b");

    struct HintCase { ViewHint hint; Device* device; int portIndex, portKind; std::vector<std::string> calls; };
    // The port rows show how a port finds its packet. An output shows its own, and an input shows
    // the output that feeds it, so b's input leads to a's output 0. An unconnected input or a
    // parameter port clears the preview with no device and index -1. An output change of a device
    // that is not being shown does nothing.
    const std::vector<HintCase> cases = {
        {ViewHint::DeviceChanged, a, -1, -1, {"preview a"}},
        {ViewHint::WaterChanged, nullptr, -1, -1, {"repaint"}},
        {ViewHint::ShowPortPacket, b, 0, PK_INPUT, {"packet a 0", "repaint"}},
        {ViewHint::ShowPortPacket, a, 0, PK_INPUT, {"packet none -1", "repaint"}},
        {ViewHint::ShowPortPacket, b, 0, PK_OUTPUT, {"packet b 0", "repaint"}},
        {ViewHint::ShowPortPacket, b, 0, PK_PARAMETER, {"packet none -1", "repaint"}},
        {ViewHint::DeviceOutputChanged, a, -1, -1, {}},
        {ViewHint::WorldSettingsChanged, nullptr, -1, -1, {"fit"}},
        {ViewHint::ParametersEdited, a, -1, -1, {}},
    };
    for (const HintCase& c : cases) {
        preview.calls.clear();
        HintObject o;
        o.device = c.device;
        o.portIndex = c.portIndex;
        o.portKind = c.portKind;
        doc->UpdateAllViews(nullptr, c.hint, &o);
        EXPECT_EQ(preview.calls, c.calls) << static_cast<int>(c.hint);
    }
    // The locked device wins over the hint's device; 34 previews it when it is the one shown.
    doc->SetPreviewLockedDevice(b);
    preview.calls.clear();
    doc->UpdateAllViews(nullptr, ViewHint::DeviceChanged, &aObject);
    HintObject bObject;
    bObject.device = b;
    doc->UpdateAllViews(nullptr, ViewHint::DeviceOutputChanged, &bObject);
    // First entry: the hint named a, but the locked b is previewed. Second entry: b's output
    // changed while b was the one shown.
    EXPECT_EQ(preview.calls, (std::vector<std::string>{"preview b", "preview b"}));
}

TEST_F(SidePanelTest, SelectionNavigationAndWater) {
    Device* a = Add("a", 0);
    Add("lone", 5000);
    doc->WorldForTest().fields.groups.push_back(DeviceGroup{-100, -100, 100, 100, "G", ""});
    doc->SetTreeMode(1);
    panel->OnInitialUpdate();
    ASSERT_EQ(tree.Outline(), "[G]{a} lone");
    EXPECT_EQ(controls.modes, std::make_pair(1, 0));

    DeviceTreeControl::Item group = tree.FirstChild(nullptr);
    // Picking a device's item sets the document's selection, and the panel then selects the item
    // in the tree in answer to that.
    panel->OnSelectionChanging(nullptr, tree.FirstChild(group));
    EXPECT_EQ(doc->GetSelectedDevice(), a);
    EXPECT_EQ(tree.selected, tree.FirstChild(group)) << "the document's selection is followed";
    panel->OnSelectionChanging(tree.FirstChild(group), group);
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr) << "a group item clears the selection";

    doc->SetSelectedDevice(a);
    views.hints.clear();
    // The device a has no link, so it is the end of its own chain and the selection stays where it
    // is.
    panel->OnEndOfChain();
    EXPECT_EQ(doc->GetSelectedDevice(), a);
    EXPECT_TRUE(views.hints.empty()) << "no connected output: no hint";

    // The slider's moves and the typed level are one edit.
    doc->StartUndoHistory();
    // Undo history and saved state both start here, so the modified flag and the step count below
    // belong to the water edits alone.
    doc->MarkSaved();
    panel->OnWaterSlider(5);
    panel->OnWaterSlider(10);
    EXPECT_TRUE(doc->IsModified());
    // Remembered, because neither typing a level nor leaving the field may move the slider, and
    // typing must not rewrite the text under the user's cursor.
    const int slider = controls.slider;
    const std::string before = controls.waterText;
    // A world in world units (a new project's) shows the level in metres all the same:
    // range 1 world unit of 8 km, level 0.5.
    ASSERT_EQ(doc->WorldForTest().fields.settings.unitSystem, 0);
    panel->OnWaterTextChanged("4000 m");
    EXPECT_NEAR(doc->WorldForTest().fields.waterLevel, 0.5f, 1e-3f);
    EXPECT_EQ(controls.slider, slider);
    EXPECT_EQ(controls.waterText, before) << "typing leaves the text alone";
    views.hints.clear();
    // Leaving the field closes the edit: the text is written anew from the level, one hint goes to
    // the views, and slider moves and typing together make one undo step.
    panel->OnWaterEditFocusLost();
    EXPECT_EQ(controls.waterText, "4000 m");
    EXPECT_EQ(controls.slider, slider);
    ASSERT_EQ(views.hints.size(), 1u);
    EXPECT_EQ(views.hints[0].hint, ViewHint::WaterChanged);
    EXPECT_EQ(doc->UndoStepCount(), 1u);

    // A world in kilometres with real elevations: the same metres, from its base and range.
    doc->WorldForTest().fields.settings.unitSystem = 1;
    doc->WorldForTest().fields.settings.realElevationUnits = 1;
    doc->WorldForTest().fields.settings.elevationBase = 0.0125f;    // 100 m
    doc->WorldForTest().fields.settings.elevationRange = 0.125f;    // 1000 m
    panel->OnWaterTextChanged("350 m");
    // 350 m less the base of 100 m is 250 m, a quarter of the 1000 m range.
    EXPECT_NEAR(doc->WorldForTest().fields.waterLevel, 0.25f, 1e-4f);
    // Texts on the way to a height, or junk, are no level: the water stays where it was.
    const size_t steps = doc->UndoStepCount();
    // "350 m" is a full height and sets the level it already has. The other three must be passed
    // over, not read as far as they make sense.
    for (const char* text : {"350 m", "350 ma", "-", "abc"}) panel->OnWaterTextChanged(text);
    EXPECT_NEAR(doc->WorldForTest().fields.waterLevel, 0.25f, 1e-4f);
    // However many texts were typed, they may add one undo step at most.
    EXPECT_LE(doc->UndoStepCount(), steps + 1);
    panel->OnWaterEditFocusLost();
    // The junk text is replaced by the height worked out from the level: 0.25 of 1000 m plus 100
    // m.
    EXPECT_EQ(controls.waterText, "350 m");

    panel->OnTreeMode(0);
    EXPECT_EQ(tree.Outline(), "a lone");
    EXPECT_EQ(controls.modes, std::make_pair(0, 0));
}

// Its dialog always reports a change.
class EditedTreeTestDevice : public TreeTestDevice {
public:
    using TreeTestDevice::TreeTestDevice;
    bool EditParameters() override { return true; }
};

TEST_F(SidePanelTest, AnEditRebuildsThePreviewsOnlyWhileTheDocumentAllowsThem) {
    Device* d = new EditedTreeTestDevice("edited");
    doc->AddDevice(&doc->WorldForTest(), d, IntPoint{0, 0});
    panel->OnInitialUpdate();
    for (bool enabled : {false, true}) {
        // With previews off, the forced refresh drops what was built, so both rounds start from a
        // device without results. Without this the check after the edit could pass on old ones.
        doc->window.previewsEnabled = false;
        doc->RefreshPreviews(true);   // no results left
        ASSERT_FALSE(doc->WorldForTest().IsBuilt(d, 1));
        doc->window.previewsEnabled = enabled;
        views.hints.clear();
        panel->OnEdit(tree.FirstChild(nullptr));
        // The edit counts and is announced either way; the setting decides just whether the device
        // is built again.
        EXPECT_EQ(doc->WorldForTest().IsBuilt(d, 1), enabled);
        EXPECT_TRUE(doc->IsModified());
        ASSERT_FALSE(views.hints.empty());
        EXPECT_EQ(views.hints[0].hint, ViewHint::ParametersEdited);
    }
    doc->window.previewsEnabled = false;
}

TEST_F(SidePanelTest, SpinStepsTheActiveExtent) {
    DeviceWorld& w = doc->WorldForTest();
    w.fields.extents.clear();
    // Three extents make the wrap visible, and all have the same area, so the name alone tells
    // them apart in the label.
    for (const char* n : {"One", "Two", "Three"}) w.fields.extents.emplace_back(n, 0.f, 0.f, 1.f, 1.f, 64);
    w.fields.activeExtent = 0;
    panel->OnInitialUpdate();
    EXPECT_EQ(controls.label.text, "One (1/3)");
    views.hints.clear();
    // A positive spin steps backwards, so the first extent wraps round to the third.
    panel->OnSpin(1);
    EXPECT_EQ(w.fields.activeExtent, 2);
    EXPECT_EQ(controls.label.text, "Three (3/3)");
    ASSERT_FALSE(views.hints.empty());
    EXPECT_EQ(views.hints[0].hint, ViewHint::WorldSettingsChanged);
    panel->OnSpin(-1);
    EXPECT_EQ(w.fields.activeExtent, 0);

    // The active extent is stored with the world: each step of the spin marks it and is one
    // undo step.
    doc->StartUndoHistory();
    doc->MarkSaved();
    panel->OnSpin(1);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->UndoStepCount(), 1u);
    // One undo brings back the extent and, through the panel, its label. The document is then
    // again as it was saved, so it no longer counts as modified.
    doc->OnUndo();
    EXPECT_EQ(w.fields.activeExtent, 0);
    EXPECT_EQ(controls.label.text, "One (1/3)");
    EXPECT_FALSE(doc->IsModified());
}

namespace {
// One whose record holds its name and place, as an undo step needs.
class SavedTreeTestDevice : public TreeTestDevice {
public:
    // The base constructor has already set the tag TTRE. This replaces it, so a record is tied to
    // the type that can read it.
    explicit SavedTreeTestDevice(const char* name) : TreeTestDevice(name) { SetIdentity("TTRS", &Create, &Destroy); }
    static Device* Create() { return new SavedTreeTestDevice("x"); }
    // Reads in the order Save writes, tag first. On a wrong tag the rest is not read and the load
    // fails.
    bool Load(BinaryReader& in) override { return in.ExpectTag(GetTag()) && LoadBase(in); }
    bool Save(BinaryWriter& out) override {
        out.WriteTag(GetTag());
        return SaveBase(out);
    }
};

} // namespace

// In each tree mode, over groups that share a device, leave one empty and hold devices in
// dependency order.
class SidePanelModeTest : public SidePanelTest, public ::testing::WithParamInterface<int> {
protected:
    // Runs after the base SetUp, which provides the document. The tree mode is set before a test
    // calls OnInitialUpdate, so the first fill is already in the right mode.
    void SetUp() override {
        SidePanelTest::SetUp();
        // An undo of a delete makes the device anew from its record, by its type.
        GetGlobalAccess()->devices->RegisterType({"TTRS", &SavedTreeTestDevice::Create, &SavedTreeTestDevice::Destroy});
        w = &doc->WorldForTest();
        // G and H overlap between 150 and 300, so a device there is listed twice in mode 1 and
        // once in mode 2. E lies far from the devices and stays empty.
        w->fields.groups = {DeviceGroup{-100, -100, 300, 100, "G", ""}, DeviceGroup{150, -100, 500, 100, "H", ""},
                            DeviceGroup{5000, 5000, 5100, 5100, "E", ""}};
        doc->SetTreeMode(GetParam());
    }
    Device* AddSaved(const char* name, int x) {
        Device* d = new SavedTreeTestDevice(name);
        doc->AddDevice(w, d, IntPoint{x, 0});
        return d;
    }
    // Everything the panel shows, against a tree filled anew from the world in the mode.
    void ExpectFresh(const std::string& step) {
        // The fresh tree is made from the world alone and knows nothing of the hints that the
        // panel worked from, so a change the panel missed shows as a difference.
        RecordingTreeControl fresh;
        Tellurix::RebuildDeviceTree(fresh, *doc->GetActiveWorld(), GetParam());
        ASSERT_EQ(ShownRows(tree, tree.FirstChild(nullptr)), ShownRows(fresh, fresh.FirstChild(nullptr))) << step;
    }
    // The change is made on the device the edit hands out as writable, not directly on `d`. The
    // caller picks the hint, because the hint is part of what the panel goes by when it syncs its
    // rows.
    void Edit(const Device* d, const std::function<void(Device&)>& change, ViewHint hint) {
        DocumentEdit e(*doc, d);
        change(*e.Writable(d));
        e.Hint(hint).RestartPreviews().End();
    }
    // Moving a device can change which groups hold it, so the hint is the one for groups.
    // Positions do not affect results, and the previews are not restarted.
    void Move(Device* d, int x) {
        DocumentEdit e(*doc);
        d->SetPosition({x, 0});
        e.Hint(ViewHint::GroupsChanged).End();
    }
    // Links `from` into the input of `to` (none: takes its input's link away).
    void Relink(Device* from, Device* to) {
        DocumentEdit e(*doc);
        // The edit is told that links are about to change before they do.
        e.Graph();
        // The result is not checked: a random pair may be refused, for example because the link
        // would close a loop, and the tree must match then too. Taking away a link that is not
        // there does nothing.
        if (from) w->Connect(from->Outputs()[0], to->Inputs()[0], true);
        else if (Port* source = to->Inputs()[0]->GetConnectedPort()) w->Disconnect(source, to->Inputs()[0]);
    }
    // The selection is cleared first, so it cannot point at a deleted device. The device is
    // detached from its links, taken out of the world and then deleted. The caller's pointer is
    // dead afterwards: an undo makes a new object.
    void Delete(Device* d) {
        doc->SetSelectedDevice(nullptr);
        DocumentEdit e(*doc);
        Device* const list[] = {d};
        w->DetachDevices(list);
        w->RemoveDevices(list);
        d->DeleteSelf();
        e.Hint(ViewHint::DevicesAdded).RestartPreviews();
    }
    // Previews are on just for the refresh and off again after it, so the edits that follow do not
    // build results by themselves. With false, the forced refresh drops the results there are.
    void Results(bool built) {
        doc->window.previewsEnabled = built;
        doc->RefreshPreviews(true);
        doc->window.previewsEnabled = false;
    }
    DeviceWorld* w = nullptr;
};

// The three tree modes: a flat list, devices under each of their groups, and devices once in
// dependency order.
INSTANTIATE_TEST_SUITE_P(TreeModes, SidePanelModeTest, ::testing::Values(0, 1, 2));

TEST_P(SidePanelModeTest, RowsSyncedByWhatChangedEqualAFreshTreeAfterEachStep) {
    Device* a = AddSaved("a", 0);
    Device* b = AddSaved("b", 200);   // in G and H
    Device* c = AddSaved("c", 400);
    ASSERT_TRUE(w->Connect(a->Outputs()[0], b->Inputs()[0], false));
    ASSERT_TRUE(w->Connect(b->Outputs()[0], c->Inputs()[0], false));
    panel->OnInitialUpdate();
    // Starts after the set-up, so no undo can take away the first three devices or their links.
    doc->StartUndoHistory();
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"build", [&] { Results(true); }},
        {"rename", [&] {
             tree.texts = 0;
             Edit(b, [](Device& d) { d.SetName("renamed"); }, ViewHint::DeviceRenamed);
             // In mode 1 b has a row under G and another under H, and both need the new name. In
             // the other modes it has one row.
             EXPECT_EQ(tree.texts, GetParam() == 1 ? 2 : 1) << "only the renamed device's rows";
         }},
        {"undo of the rename", [&] { doc->OnUndo(); }},
        {"redo of the rename", [&] { doc->OnRedo(); }},
        {"build again", [&] {
             doc->window.previewsEnabled = true;
             doc->RefreshPreviews(false);
             doc->window.previewsEnabled = false;
         }},
        {"disable", [&] {
             Edit(c, [](Device& d) { d.SetEnabled(false); d.Changed(); }, ViewHint::ParametersEdited);
         }},
        {"edit upstream, dropping results below", [&] { Edit(a, [](Device& d) { d.Changed(); }, ViewHint::ParametersEdited); }},
        {"undo, giving the results back", [&] { doc->OnUndo(); }},
        {"results dropped", [&] { Results(false); }},
        {"undo of the disable", [&] { doc->OnUndo(); }},
        {"move within its groups", [&] { Move(c, 420); }},
        {"move onto G's edge", [&] { Move(c, 332); }},   // its box 64 wide: left edge on G's right
        {"move off the edge", [&] { Move(c, 333); }},
        {"move out of H into G", [&] { Move(c, 100); }},
        {"undo of the move", [&] { doc->OnUndo(); }},
        {"relink, c before b", [&] {
             Relink(nullptr, b);
             Relink(c, b);
         }},
        {"undo of the relink", [&] { doc->OnUndo(); }},
        {"group renamed and widened", [&] {
             // Widening H2 to 700 makes room for the device added next at 600.
             DocumentEdit e(*doc);
             w->fields.groups[1].name = "H2";
             w->fields.groups[1].x1 = 700;
             e.Hint(ViewHint::GroupsChanged).End();
         }},
        // Into H2, at the end: no row but its own changes (in mode 2 the order is sorted again).
        {"add", [&] {
             tree.texts = 0;
             AddSaved("d", 600);
             if (GetParam() != 2) {
                 // The new row is inserted with its text, so no existing row should have its text
                 // set.
                 EXPECT_EQ(tree.texts, 0);
             }
         }},
        {"undo of the add", [&] {
             tree.texts = 0;
             doc->OnUndo();
             if (GetParam() != 2) {
                 EXPECT_EQ(tree.texts, 0);
             }
         }},
        {"redo of the add", [&] { doc->OnRedo(); }},
        {"undo of the group edit", [&] {
             // The first undo takes back the redone add and the second the group edit before it.
             doc->OnUndo();
             doc->OnUndo();
         }},
    };
    for (const auto& [name, step] : steps) {
        step();
        ExpectFresh(name);
    }
}

// Seeded sequences of edits, undos and redos: after each, the tree the panel keeps is the one
// a rebuild makes.
TEST_P(SidePanelModeTest, SeededEditsAndUndosLeaveTheTreeARebuildMakes) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // The test framework has set the fixture up for the first seed. Later seeds take it down
        // and set it up again by hand, which leaves the last one for the framework to take down.
        if (seed > 1) {
            TearDown();
            SetUp();
        }
        // The same seed gives the same sequence again with the same standard library, so a failure
        // can be repeated from the seed in its message.
        std::mt19937 random(seed);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        // Needs at least one device. Deletes happen only while there are more than three, so three
        // or more remain.
        auto any = [&] { return w->Devices()[size_t(pick(w->DeviceCount()))]; };
        // Places from 0 to 700 in steps of 100, so devices can share a place and fall in G, in H,
        // in both or in neither.
        for (int i = 0; i < 6; ++i) AddSaved(("s" + std::to_string(i)).c_str(), pick(8) * 100);
        panel->OnInitialUpdate();
        doc->StartUndoHistory();
        int made = 0;
        for (int step = 0; step < 40; ++step) {
            // Mode 2 mixes in more undos, adds, deletes and links: each may move the order.
            const int what = pick(GetParam() == 2 ? 18 : 12);
            switch (what) {
            case 0: {
                const std::string name = "n" + std::to_string(step);
                Edit(any(), [&](Device& d) { d.SetName(name.c_str()); }, ViewHint::DeviceRenamed);
                break;
            }
            // Shifting by half a box puts box edges exactly on group edges: 300 plus 32 has its
            // left edge at 300, the right side of G.
            case 1: Move(any(), pick(8) * 100 - 100 + (pick(3) - 1) * 32); break;   // boxes 64 wide: edges meet
            case 2: Edit(any(), [](Device& d) { d.SetEnabled(!d.IsEnabled()); d.Changed(); }, ViewHint::ParametersEdited); break;
            case 3: Relink(any(), any()); break;
            case 4: Relink(nullptr, any()); break;
            // The running number keeps names apart, so two rows cannot be swapped without the
            // comparison noticing.
            case 5: AddSaved(("m" + std::to_string(made++)).c_str(), pick(8) * 100); break;
            case 6:
                if (w->DeviceCount() > 3) Delete(any());
                break;
            case 7: {
                DocumentEdit e(*doc);
                DeviceGroup& g = w->fields.groups[size_t(pick(3))];
                // The width runs from 0 to 500, so a group can shrink to a line and lose its
                // devices or grow to take in others.
                g.x1 = g.x0 + float(pick(6) * 100);
                if (pick(2)) g.name += "'";
                e.Hint(ViewHint::GroupsChanged).End();
                break;
            }
            case 9: doc->OnRedo(); break;
            case 10: Results(pick(2) != 0); break;
            case 12:
            case 13: doc->OnUndo(); break;
            case 14: {
                // Two at once, one of them maybe beyond every group.
                const int x = pick(9) * 100;
                DocumentEdit e(*doc);
                // Both devices are added inside one edit, so two new rows may have to find their
                // places in a single sync.
                doc->AddDevice(w, new SavedTreeTestDevice(("p" + std::to_string(made++)).c_str()), IntPoint{x, 0});
                doc->AddDevice(w, new SavedTreeTestDevice(("q" + std::to_string(made++)).c_str()), IntPoint{x + 100, 0});
                break;
            }
            case 15:
                if (w->DeviceCount() > 3) Delete(any());
                break;
            case 16: Relink(any(), any()); break;
            case 17: AddSaved(("m" + std::to_string(made++)).c_str(), pick(9) * 100); break;
            default: Edit(any(), [](Device& d) { d.Changed(); }, ViewHint::ParametersEdited);
            }
            // The seed, step and operation in the message are what is needed to find the failing
            // edit again.
            ExpectFresh("seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " + std::to_string(what));
            // The assertion in ExpectFresh leaves that helper alone. Without this line the
            // remaining steps would run on a tree that is already wrong and bury the first
            // failure.
            if (HasFatalFailure()) return;
        }
    }
}
