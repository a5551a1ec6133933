/*
 * Builds the panel of mode, layout creation, render extent and device edit controls that sits over
 * the layout canvas, and carries out their commands. Mode actions are executed by the view model's
 * command object, while the push buttons and the check box go through one switch on the control
 * id. Both paths finish by deriving the enabled states and the check mark again from the selected
 * device and the handle manager, so the panel keeps no copy of that state.
 */
#include "layout/gui/LayoutPanels.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"
#include "gui/ControlId.h"
#include "layout/LayoutHooks.h"
#include "layout/model/LayoutViewModel.h"

namespace Tellurix {

namespace {

// The index is shared: entry i gives the command, the tip beside it and the picture that
// ModePicture draws for i, so all three must keep the same order.
constexpr int kModeCommands[3] = {32842, 32843, 32845};
const char* const kModeTips[3] = {"Navigate", "Render Extents", "Device Edit Mode"};

// One 32 x 32 mode picture: an arrow, an extent frame with its corner handles, a device box
// with its handles; `ink` the drawing colour.
QPixmap ModePicture(int which, QColor ink, QColor fill) {
    QPixmap p(32, 32);
    // A new pixmap's contents are uninitialised, so it is cleared before anything is drawn.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(QPen(ink, 2.0));
    g.setBrush(fill);
    if (which == 0) {
        const QPointF arrow[7] = {{9, 4}, {9, 26}, {14, 21}, {18, 29}, {22, 27}, {18, 19}, {25, 19}};
        g.drawPolygon(arrow, 7);
    } else {
        // Both boxes are centred on (16, 16): 5 + 22 / 2 and 7 + 18 / 2 for the extent, 9 + 14 / 2
        // for the device.
        const QRectF box = which == 1 ? QRectF(5, 7, 22, 18) : QRectF(9, 9, 14, 14);
        g.setBrush(which == 1 ? Qt::NoBrush : QBrush(fill));
        g.drawRect(box);
        g.setBrush(ink);
        for (QPointF c : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            g.drawRect(QRectF(c.x() - 2.5, c.y() - 2.5, 5, 5));
        if (which == 2) g.drawEllipse(box.center(), 2.5, 2.5);
    }
    return p;
}

} // namespace

QIcon LayoutGeneralDialog::ModeIcon(int which) {
    QIcon icon;
    icon.addPixmap(ModePicture(which, QColor(32, 32, 32), QColor(255, 255, 255)), QIcon::Normal);
    icon.addPixmap(ModePicture(which, QColor(160, 160, 160), QColor(230, 230, 230)), QIcon::Disabled);
    icon.addPixmap(ModePicture(which, QColor(0, 70, 200), QColor(255, 240, 160)), QIcon::Active);
    return icon;
}

LayoutGeneralDialog::LayoutGeneralDialog(CTellurixDoc& d, LayoutViewModel& v, QWidget* parent)
    : QWidget(parent), doc(d), view(v), state(d, v) {
    setObjectName("LayoutGeneralDialog");
    // Drawn over the canvas: its own background keeps the labels readable over the terrain.
    setAutoFillBackground(true);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);

    auto* modeBox = new QGroupBox("Mode");
    auto* modeLayout = new QVBoxLayout(modeBox);
    modes = new QToolBar;
    modes->setObjectName("id1087");
    modes->setIconSize(QSize(32, 32));
    for (int i = 0; i < 3; ++i) {
        QAction* a = modes->addAction(ModeIcon(i), kModeTips[i]);
        a->setObjectName(QString("id%1").arg(kModeCommands[i]));
        const int id = kModeCommands[i];
        connect(a, &QAction::triggered, this, [this, id] {
            view.Commands().Execute(id);
            UpdateButtons(doc.GetSelectedDevice());
        });
    }
    modeLayout->addWidget(modes);
    top->addWidget(modeBox);

    // The id is both the control id and the case that Command looks for, so a new button needs a
    // case there. The click handler copies it, because this helper has returned long before a
    // click.
    auto button = [this](QLayout* into, const char* text, int id) {
        auto* b = WithControlId(new QPushButton(text), id);
        into->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, id] { Command(id); });
        return b;
    };
    auto* creation = new QGroupBox("Layout Creation");
    auto* creationLayout = new QVBoxLayout(creation);
    mask = button(creationLayout, "Add Mask Layout", 1003);
    height = button(creationLayout, "Add Height Adjustment", 1004);
    mask->setEnabled(false);
    height->setEnabled(false);
    top->addWidget(creation);

    auto* extents = new QGroupBox("Render Extents");
    auto* extentLayout = new QVBoxLayout(extents);
    button(extentLayout, "Zoom to Extent", 1016);
    button(extentLayout, "New Extent...", 1018);
    button(extentLayout, "Define Viewport", 1017);
    button(extentLayout, "Manage...", 1019);
    top->addWidget(extents);

    auto* deviceBox = new QGroupBox("Device Edit Mode");
    auto* deviceLayout = new QVBoxLayout(deviceBox);
    origin = button(deviceLayout, "Zoom to Origin", 1025);
    onlySelected = WithControlId(new QCheckBox("Show Only Selected"), 1089);
    deviceLayout->addWidget(onlySelected);
    // Uses clicked, not toggled: UpdateButtons calls setChecked, which can emit toggled and would
    // then run the command again.
    connect(onlySelected, &QCheckBox::clicked, this, [this] { Command(1089); });
    auto* spare = button(deviceLayout, "", 1005);
    spare->hide();
    top->addWidget(deviceBox);
    top->addStretch(1);
    // Must stay last, since UpdateButtons dereferences controls created throughout the
    // constructor.
    UpdateButtons(doc.GetSelectedDevice());
}

// The device may be null, which leaves the origin button disabled. The check box shows the inverse
// of showAllDevices.
void LayoutGeneralDialog::UpdateButtons(Device* device) {
    mask->setEnabled(LayoutGeneralState::CanAddMaskLayout(device));
    height->setEnabled(LayoutGeneralState::CanAddHeightAdjustment(device));
    origin->setEnabled(device && device->HasCoordinateInput());
    onlySelected->setChecked(!view.Manager().showAllDevices);
}

void LayoutGeneralDialog::Command(int id) {
    OVM_RQManager& manager = view.Manager();
    LayoutViewWindow& window = view;
    Device* device = doc.GetSelectedDevice();
    switch (id) {
    case 1016: {
        DeviceWorld* world = doc.GetActiveWorld();
        if (!world) break;
        // FlyTo receives only a centre and a zoom, so the heading is reset separately.
        view.camera.heading = 0.0f;
        const FlyTarget t = LayoutGeneralState::ZoomToExtent(world->GetActiveExtent(), view.GetZoom());
        window.FlyTo(t.centre, t.zoom);
        break;
    }
    case 1025:
        if (!device || !device->HasCoordinateInput()) break;
        // Zoom is half the visible ground height, so 5 shows 10 units. Taking the larger value
        // widens a view that is too close and keeps one that is already wider.
        window.FlyTo(device->GetCoordinateFromWorld(), std::max(view.GetZoom(), LayoutGeneralState::kMinZoom));
        manager.SetMode(HandleMode::DeviceEdit);
        manager.RebuildHandles();
        break;
    case 1017:
        // Passes through Navigate with its own rebuild before entering DefineViewport, and pushes
        // the hint only after both mode changes.
        manager.SetMode(HandleMode::Navigate);
        manager.RebuildHandles();
        manager.hints.Show();
        manager.SetMode(HandleMode::DefineViewport);
        manager.RebuildHandles();
        manager.hints.Push(OVM_RQManager::kDefineViewportHint);
        break;
    case 1018: {
        const LayoutDialogHooks hooks = GetLayoutDialogHooks();
        std::string name = state.NewExtentName();
        if (!hooks.nameRenderExtent || !hooks.nameRenderExtent(name)) break;   // as Cancel
        state.AddExtent(name);
        break;
    }
    case 1019: doc.OnProjectSettings(); break;
    case 1089:
        // The manager's flag decides, not the box: if it was true, it becomes false and
        // UpdateButtons then checks the box.
        manager.showAllDevices = !manager.showAllDevices;
        manager.RebuildHandles();
        break;
    case 1003:
        // Tested again because the button's enabled state is only as recent as the last
        // UpdateButtons call.
        if (!LayoutGeneralState::CanAddMaskLayout(device)) break;
        state.AddMaskLayout(device);
        break;
    case 1004:
        if (!device) break;
        state.AddHeightAdjustment(device);
        break;
    default: break;
    }
    // Reached after a cancelled or refused command too. The selection is read afresh, as the
    // command may have changed it.
    UpdateButtons(doc.GetSelectedDevice());
}

} // namespace Tellurix
