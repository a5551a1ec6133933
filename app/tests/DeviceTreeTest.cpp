// The side panel's device tree over a recording tree control, its navigation and conversions.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "app/panel/DeviceTree.h"
#include "core/device/Device.h"
#include "core/device/Port.h"
#include "core/world/DeviceWorld.h"
#include "core/world/RenderExtent.h"

using namespace Tellurix;

namespace {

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
        std::list<std::unique_ptr<Node>> children;
        bool expanded = false;
    };

    Item FirstChild(Item parent) override {
        auto& list = ChildrenOf(parent);
        return list.empty() ? nullptr : list.front().get();
    }
    Item NextSibling(Item item) override {
        auto& list = ChildrenOf(AsNode(item)->parent);
        auto it = Find(list, item);
        ++it;
        return it == list.end() ? nullptr : it->get();
    }
    Item Parent(Item item) override { return AsNode(item)->parent; }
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
    void Delete(Item item) override {
        auto& list = ChildrenOf(AsNode(item)->parent);
        list.erase(Find(list, item));
        ++deletes;
    }
    void DeleteAll() override { root.clear(); }
    const DeviceTreeItem& Data(Item item) override { return AsNode(item)->data; }
    void SetText(Item item, const std::string& text) override { AsNode(item)->data.text = text; }
    void SetImages(Item item, int image, int selected) override {
        AsNode(item)->data.image = image;
        AsNode(item)->data.selectedImage = selected;
    }
    void Expand(Item item) override { AsNode(item)->expanded = true; }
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
    Item selected = nullptr;

private:
    static Node* AsNode(Item item) { return static_cast<Node*>(item); }
    std::list<std::unique_ptr<Node>>& ChildrenOf(Item parent) { return parent ? AsNode(parent)->children : root; }
    static std::list<std::unique_ptr<Node>>::iterator Find(std::list<std::unique_ptr<Node>>& list, Item item) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == item) return it;
        return list.end();
    }
    static std::string Describe(const Node& n) {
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
    Device* AddAt(const char* name, int x, int y) {
        Device* d = new TreeTestDevice(name);
        d->position = IntPoint{x, y};
        world.AddDevice(d);
        return d;
    }
    void AddGroup(const char* name, float x0, float y0, float x1, float y1) {
        DeviceGroup g;
        g.name = name;
        g.x0 = x0;
        g.y0 = y0;
        g.x1 = x1;
        g.y1 = y1;
        world.groups.push_back(g);
    }
    void Link(Device* from, Device* to) { ASSERT_TRUE(world.Connect(from->outputs[0], to->inputs[0], false)); }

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
    EXPECT_EQ(tree.Outline(), "a b c d");

    RebuildDeviceTree(tree, world, 1);
    EXPECT_EQ(tree.Outline(), "[A]{a,b} [B]{b,d} c");
    auto* groupA = static_cast<RecordingTreeControl::Node*>(tree.FirstChild(nullptr));
    EXPECT_TRUE(groupA->expanded);
    EXPECT_EQ(groupA->data.group, 0);
    EXPECT_EQ(std::make_pair(groupA->data.image, groupA->data.selectedImage), std::make_pair(0, 1));
    auto* groupB = static_cast<RecordingTreeControl::Node*>(tree.NextSibling(groupA));
    EXPECT_EQ(groupB->data.group, 2);

    RebuildDeviceTree(tree, world, 2);
    EXPECT_EQ(tree.Outline(), "[A]{b,a} [B]{d} c") << "each device once, under its first group";
    EXPECT_FALSE(static_cast<RecordingTreeControl::Node*>(tree.FirstChild(nullptr))->expanded);
    EXPECT_EQ(tree.Data(FindItemForDevice(tree, tree.FirstChild(nullptr), d)).device, d);
    EXPECT_EQ(FindItemForDevice(tree, tree.FirstChild(nullptr), nullptr), nullptr);
    (void)b;
}

TEST_F(DeviceTreeTest, ImagesFollowTheDeviceState) {
    Device* d = AddAt("d", 0, 0);
    EXPECT_EQ(DeviceTreeImages(world, d), std::make_pair(4, 8));
    d->enabled = 0;
    EXPECT_EQ(DeviceTreeImages(world, d), std::make_pair(2, 6));
}

TEST_F(DeviceTreeTest, SyncKeepsMatchingItemsAndRenamesOnRequest) {
    Device* a = AddAt("a", 0, 0);
    AddAt("b", 100, 0);
    Device* c = AddAt("c", 200, 0);
    RebuildDeviceTree(tree, world, 0);
    DeviceTreeControl::Item first = tree.FirstChild(nullptr);
    tree.inserts = 0;

    world.RemoveDevice(world.devices[1]);
    Device* e = AddAt("e", 300, 0);
    c->SetName("c2");
    RefreshDeviceTree(tree, world, 0, false);
    EXPECT_EQ(tree.Outline(), "a c e");
    EXPECT_EQ(tree.FirstChild(nullptr), first) << "a's item kept";
    EXPECT_EQ(tree.inserts, 1);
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
    world.groups[1].x0 = 3000;
    world.groups[1].x1 = 3100;
    world.groups[2] = DeviceGroup{1900, -100, 2100, 100, "C"};
    RefreshDeviceTree(tree, world, 1, false);
    EXPECT_EQ(tree.Outline(), "[A]{a} [C]{c} b");
    EXPECT_EQ(tree.FirstChild(nullptr), groupA);

    // A new first group with b goes in before A's item; renamed group text follows.
    world.groups.insert(world.groups.begin(), DeviceGroup{900, -100, 1100, 100, "N"});
    world.groups[1].name = "A2";
    RefreshDeviceTree(tree, world, 1, false);
    EXPECT_EQ(tree.Outline(), "[N]{b} [A2]{a} [C]{c}");

    world.groups.clear();
    RefreshDeviceTree(tree, world, 1, false);
    EXPECT_EQ(tree.Outline(), "a b c");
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
    EXPECT_EQ(EndOfChain(a), c);
    EXPECT_EQ(EndOfChain(lone), lone);
    NavigationEnabling none = NavigationFor(nullptr), first = NavigationFor(a), last = NavigationFor(c);
    EXPECT_FALSE(none.upstream || none.downstream);
    EXPECT_TRUE(!first.upstream && first.downstream);
    EXPECT_TRUE(last.upstream && !last.downstream);

    // A cycle as a crafted file could make it: links bypassing the world's feedback check.
    ASSERT_TRUE(c->outputs[0]->Connect(a->inputs[0]));
    EXPECT_EQ(EndOfChain(a), c);
    EXPECT_EQ(EndOfChain(b), a);
}

TEST_F(DeviceTreeTest, ExtentLabelAndSpinStep) {
    world.extents.clear();
    world.extents.emplace_back("Only", 0.f, 0.f, 1.f, 1.f, 512);
    world.activeExtent = 0;
    ExtentLabel one = MakeExtentLabel(world);
    EXPECT_EQ(one.text, "Only");
    EXPECT_FALSE(one.spinEnabled);

    world.extents.emplace_back("Two", 0.f, 0.f, 1.f, 1.f, 512);
    world.extents.emplace_back("Three", 0.f, 0.f, 1.f, 1.f, 512);
    world.activeExtent = 1;
    ExtentLabel three = MakeExtentLabel(world);
    EXPECT_EQ(three.text, "Two (2/3)");
    EXPECT_TRUE(three.spinEnabled);

    struct StepCase { int active, delta, expected; };
    for (StepCase s : {StepCase{0, 1, 2}, StepCase{2, -1, 0}, StepCase{1, 1, 0}, StepCase{1, -1, 2}})
        EXPECT_EQ(SteppedExtent(s.active, s.delta, 3), s.expected) << s.active << " " << s.delta;
}

TEST(DeviceTreeWater, SliderConversions) {
    EXPECT_EQ(WaterSliderPosition(0.1f), 5);
    EXPECT_EQ(WaterSliderPosition(1.0f), 50);
    EXPECT_FLOAT_EQ(WaterLevelFromSlider(25), 0.5f);
}
