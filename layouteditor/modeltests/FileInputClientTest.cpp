// The file input's layout client as the program meets it: made inside Corvex64.so, called only
// through the program's declaration of the protocol, and driven through the handle manager.
#include <cstring>

#include "core/device/ParameterList.h"
#include "layouteditor/modeltests/LayoutModelTestSupport.h"

using namespace Tellurix;
using namespace layouttest;

namespace {

class FileInputClientTest : public ManagerFixture {
protected:
    float Param(const char* name) { return input->GetParameterList().Find(name)->value.f; }
    void SetUp() override {
        ManagerFixture::SetUp();
        input = Make("FILI");
        ASSERT_NE(input, nullptr) << "Corvex64.so was not loaded";
        std::strcpy(input->name, "Quarry");
        input->originX = 1.0f;
        input->originY = 2.0f;
        Add(input, true);
    }
    Device* input = nullptr;
};

} // namespace

TEST_F(FileInputClientTest, TheLibrarysClientThroughTheProtocol) {
    LayoutUIClient* client = input->GetLayoutUIClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetClientType(), LayoutUIClient::kTypeDevice);
    EXPECT_EQ(static_cast<DeviceLayoutUIClient*>(client)->device, input);
    EXPECT_STREQ(client->GetName(), "Quarry");
    EXPECT_TRUE(client->DrawsHandleMarkers());
    EXPECT_TRUE(client->ReservedQueryA());
    EXPECT_TRUE(client->ReservedQueryB());
    EXPECT_TRUE(client->Draw(LayoutDrawState{}));   // no drawing registered headless
    ASSERT_EQ(client->GetHandleCount(), 5);
    const LayoutHandle body = client->GetHandle(0);
    EXPECT_EQ(body.kind, LayoutHandle::Rectangle);
    EXPECT_EQ(body.x0, 1.0f);
    EXPECT_EQ(body.y1, 3.0f);   // Height 1
    const LayoutHandle corner = client->GetHandle(3);
    EXPECT_EQ(corner.kind, LayoutHandle::Point);
    EXPECT_EQ(corner.flags, 3);
    EXPECT_EQ(corner.x, 2.0f);
    EXPECT_EQ(corner.y, 3.0f);
}

TEST_F(FileInputClientTest, DraggedThroughTheManager) {
    manager->SetMode(HandleMode::DeviceEdit);
    ASSERT_EQ(manager->Handles().size(), 5u);
    EXPECT_EQ(manager->Clients()[0].client, input->GetLayoutUIClient());

    // The body: moved by the cursor's movement; the release reports the device changed.
    MarkBuilt(input);
    manager->PickHandle(Ray(1.5f, 2.5f));
    EXPECT_EQ(manager->Current(), 0);
    EXPECT_EQ(manager->hints.Top(), "Drag to move the file input extents, or Double-click to edit");
    manager->changed = true;
    view.movement = {2.0f, 1.0f};
    manager->OnDrag(Ray(3.5f, 3.5f), 0);
    EXPECT_EQ(input->originX, 3.0f);
    EXPECT_EQ(input->originY, 3.0f);
    manager->OnButtonUp(Ray(3.5f, 3.5f));
    ASSERT_EQ(views.Codes(), (std::vector<int>{22, 32}));
    EXPECT_EQ(views.hints[0].device, input);
    EXPECT_EQ(BuiltState(input), RESULT_NOT_BUILT);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(manager->Handles()[0].handle.x0, 3.0f);   // rebuilt from the moved device

    // A corner takes the cursor's position; a new file input keeps its aspect, so it squares.
    manager->PickHandle(Ray(4.0f, 4.0f));
    EXPECT_EQ(manager->Current(), 3);
    EXPECT_EQ(manager->hints.Top(), "Drag manipulator to adjust extents. +SHIFT constrains to square");
    manager->changed = true;
    manager->OnDrag(Ray(6.0f, 5.0f), 0);
    manager->OnButtonUp(Ray(6.0f, 5.0f));
    EXPECT_EQ(input->originX, 3.0f);
    EXPECT_EQ(input->originY, 3.0f);
    EXPECT_FLOAT_EQ(Param("Width"), 3.0f);
    EXPECT_FLOAT_EQ(Param("Height"), 3.0f);
}
