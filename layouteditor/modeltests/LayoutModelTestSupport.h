#pragma once
// The layout models' test bench: a started document with the plug-in libraries bound and its
// hints recorded, a fake layout view (camera, press point, cursor movement, extent rectangle,
// scripted context menus), and small devices with an origin and with a scripted client.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/AppTestSupport.h"
#include "core/device/LayoutUIClient.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "core/world/RenderExtent.h"
#include "layouteditor/model/LayoutViewWindow.h"
#include "layouteditor/model/OVM_RQManager.h"

namespace layouttest {

// The view as the manager sees it. Ground points follow the camera: a canvas pixel's ground
// point is the camera plus its offset from the centre at `unitsPerPixel`.
class FakeLayoutView : public Tellurix::LayoutViewWindow {
public:
    FloatPoint GetCamera() const override { return camera; }
    void SetCamera(FloatPoint target) override { camera = target; }
    float GetZoom() const override { return zoom; }
    void FlyTo(FloatPoint target, float z) override {
        flying = true;
        flyTarget = target;
        flyZoom = z;
    }
    void StopFlyTo() override {
        flying = false;
        ++stops;
    }
    FloatPoint GetPressPoint() const override { return press; }
    FloatPoint GetCursorMovement() const override { return movement; }
    IntPoint GetCursorPixel() const override { return pixel; }
    LayoutRect GetExtentRect() const override { return extentRect; }
    void SetExtentRect(const LayoutRect& r) override { extentRect = r; }
    int ShowMenu(const Tellurix::ContextMenu& menu, int x, int y, bool centred) override {
        menus.push_back(menu);
        menuAt = {x, y};
        menuCentred = centred;
        if (answers.empty()) return 0;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    FloatPoint Ground(IntPoint p) const {
        return {camera.x + float(p.x - 400) * unitsPerPixel, camera.y - float(p.y - 300) * unitsPerPixel};
    }

    FloatPoint camera{0.0f, 0.0f};
    float zoom = 5.0f;   // pick radius 0.2
    float unitsPerPixel = 0.01f;
    FloatPoint press{0.0f, 0.0f};
    FloatPoint movement{0.0f, 0.0f};
    IntPoint pixel{400, 300};
    LayoutRect extentRect;
    bool flying = false;
    FloatPoint flyTarget{0.0f, 0.0f};
    float flyZoom = 0.0f;
    int stops = 0;
    std::deque<int> answers;   // the menu choices, in order; 0 once they run out
    std::vector<Tellurix::ContextMenu> menus;
    IntPoint menuAt;
    bool menuCentred = false;
};

inline CursorRay Ray(float x, float y) {
    CursorRay r;
    r.x = x;
    r.y = y;
    return r;
}

// A device of the fixture's own: deleted through its identity like any device of a world.
class LayoutTestDevice : public Device {
public:
    explicit LayoutTestDevice(bool coordinateInput) : coordinateInput(coordinateInput) {
        SetIdentity("LTDV", nullptr, &Destroy);
        SetupPorts(0, 1, 4);
    }
    static void Destroy(Device* d) { delete d; }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "layout test device"; }
    const char* GetTypeName() const override { return "Layout Test"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool Activate(BuildContext&) override { return true; }
    bool HasCoordinateInput() const override { return coordinateInput; }
    bool EditParameters() override {
        ++edits;
        return true;
    }
    void Changed() override {
        ++changes;
        Device::Changed();
    }

    bool coordinateInput;
    int edits = 0;
    int changes = 0;
};

// A device client with a list of handles that records every move it is handed.
class ScriptedClient : public DeviceLayoutUIClient {
public:
    struct Move {
        int handle, event;
        float x, y;
        int modifiers;
    };
    using DeviceLayoutUIClient::DeviceLayoutUIClient;
    int GetHandleCount() const override { return int(list.size()); }
    LayoutHandle GetHandle(int i) const override {
        return i >= 0 && size_t(i) < list.size() ? list[size_t(i)] : LayoutHandle{};
    }
    const char* GetHandleHint(int i) const override { return i < int(hintTexts.size()) ? hintTexts[size_t(i)].c_str() : nullptr; }
    bool MoveHandle(int handle, int event, float x, float y, int modifiers) override {
        moves.push_back({handle, event, x, y, modifiers});
        return answer;
    }

    std::vector<LayoutHandle> list;
    std::vector<std::string> hintTexts;
    std::vector<Move> moves;
    bool answer = true;
};

class ClientDevice : public LayoutTestDevice {
public:
    explicit ClientDevice(bool coordinateInput = false) : LayoutTestDevice(coordinateInput), client(this) {}
    LayoutUIClient* GetLayoutUIClient() override { return &client; }
    ScriptedClient client;
};

inline LayoutHandle PointHandle(int index, float x, float y, int flags = 3) {
    LayoutHandle h;
    h.kind = LayoutHandle::Point;
    h.index = index;
    h.x = x;
    h.y = y;
    h.flags = flags;
    return h;
}

inline LayoutHandle RectHandle(int index, float x0, float y0, float x1, float y1) {
    LayoutHandle h;
    h.kind = LayoutHandle::Rectangle;
    h.index = index;
    h.x0 = x0;
    h.y0 = y0;
    h.x1 = x1;
    h.y1 = y1;
    return h;
}

// The started document with two render extents ("North" active, "South"), a manager over a
// fake view, the status pane's texts and the hints sent.
class ManagerFixture : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        doc->startupFinished = true;
        doc->WorldForTest().fields.extents = {Tellurix::RenderExtent("North", 0, 0, 4, 4, 512),
                                  Tellurix::RenderExtent("South", 10, 0, 12, 2, 512)};
        doc->WorldForTest().fields.activeExtent = 0;
        doc->WorldForTest().fields.settings.allowNonSquare = 1;
        manager = std::make_unique<Tellurix::OVM_RQManager>(*doc, view);
        manager->hints.SetSink([this](const std::string& text) { status.push_back(text); });
    }
    void TearDown() override {
        manager.reset();
        doc->SetSelectedDeviceForTest(nullptr);
        DocFixture::TearDown();
    }
    // Adds the device to the main world; selects it when asked. Clears the hints so far.
    template <class D>
    D* Add(D* device, bool select) {
        doc->WorldForTest().AddDevice(device);
        if (select) doc->SetSelectedDevice(device);
        views.hints.clear();
        return device;
    }
    const Tellurix::RenderExtent& Extent(int i) const { return doc->WorldForTest().fields.extents[size_t(i)]; }
    // The extent's rectangle against the expected one.
    void ExpectExtent(int i, float x0, float y0, float x1, float y1, const char* what) const {
        const Tellurix::RenderExtent& e = Extent(i);
        EXPECT_FLOAT_EQ(e.x0, x0) << what;
        EXPECT_FLOAT_EQ(e.y0, y0) << what;
        EXPECT_FLOAT_EQ(e.x1, x1) << what;
        EXPECT_FLOAT_EQ(e.y1, y1) << what;
    }
    // Marks the device built in the main build's result set.
    void MarkBuilt(Device* d) { doc->WorldForTest().GetResultSet(0)->doGetDevice(d).SetState(RESULT_BUILT); }
    int32_t BuiltState(Device* d) { return doc->WorldForTest().GetResultSet(0)->doGetDevice(d).GetState(); }

    FakeLayoutView view;
    std::unique_ptr<Tellurix::OVM_RQManager> manager;
    std::vector<std::string> status;
};

} // namespace layouttest
