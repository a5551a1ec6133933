/*
 * Builds the layout view's two side panels and draws their icons with QPainter, so no image files
 * are loaded. In the general panel the push buttons and the check box go through one switch on the
 * control id, Command, while the mode toolbar runs its commands through the view's command table.
 * In the property panel each control calls the panel's state object, the host or the shape editor
 * directly. The controls are display only: after a change they are read back from the document,
 * the manager or the edited layout. The view also refreshes visible panels from its timer and on
 * mouse release, so the refresh methods must be cheap and must not set off commands themselves.
 */
#include "layouteditor/gui/LayoutPanels.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"
#include "gui/ControlId.h"
#include "layout/LayoutGenerator.h"
#include "layout/LayoutHooks.h"
#include "layouteditor/gui/LayoutIODialog.h"
#include "layouteditor/model/LayoutViewModel.h"
#include "views/widgets/ContextMenuWidget.h"

namespace Tellurix {

namespace {

// Commands, tooltips and pictures share one index: entry i here goes with kModeTips[i] and with
// ModeIcon(i). A reordering has to be made in all three places.
constexpr int kModeCommands[3] = {32842, 32843, 32845};
const char* const kModeTips[3] = {"Navigate", "Render Extents", "Device Edit Mode"};

// The panels' pictures: 32 x 32, drawn in this ink on a transparent ground.
constexpr QColor kInk(32, 32, 32);

// A new QPixmap has undefined content, so it is filled before anything is painted; the transparent
// fill also lets the panel's background show around the drawing.
QPixmap Blank() {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    return p;
}

// One mode picture: an arrow, an extent frame with its corner handles, a device box with its
// handles; `ink` the drawing colour.
QPixmap ModePicture(int which, QColor ink, QColor fill) {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(QPen(ink, 2.0));
    g.setBrush(fill);
    if (which == 0) {
        const QPointF arrow[7] = {{9, 4}, {9, 26}, {14, 21}, {18, 29}, {22, 27}, {18, 19}, {25, 19}};
        g.drawPolygon(arrow, 7);
    } else {
        // The frame of picture 1 runs from (5, 7) to (27, 25) and the box of picture 2 from (9, 9)
        // to (23, 23). The margin leaves room for the corner handles, which reach 2.5 pixels
        // further out.
        const QRectF box = which == 1 ? QRectF(5, 7, 22, 18) : QRectF(9, 9, 14, 14);
        // The extent is left hollow and the device box filled; at this size that is the main
        // difference between them besides the centre dot.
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

// The three pictures differ in colour only. Qt uses the Active one while the user points at the
// button, and derives any other state from those given here.
QIcon LayoutGeneralDialog::ModeIcon(int which) {
    QIcon icon;
    icon.addPixmap(ModePicture(which, kInk, QColor(255, 255, 255)), QIcon::Normal);
    icon.addPixmap(ModePicture(which, QColor(160, 160, 160), QColor(230, 230, 230)), QIcon::Disabled);
    icon.addPixmap(ModePicture(which, QColor(0, 70, 200), QColor(255, 240, 160)), QIcon::Active);
    return icon;
}

// The controls are made first and filled last: UpdateButtons at the end uses the toolbar, the
// three device buttons and the check box, so all of them must exist by then.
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
    // Radio buttons: the current mode shows pressed (the command table's checked state).
    auto* group = new QActionGroup(modes);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (int i = 0; i < 3; ++i) {
        QAction* a = modes->addAction(ModeIcon(i), kModeTips[i]);
        // The command id is stored in the object name, as "id32842"; UpdateModes reads it back
        // from there, so the two-letter prefix must stay.
        a->setObjectName(QString("id%1").arg(kModeCommands[i]));
        a->setCheckable(true);
        group->addAction(a);
        const int id = kModeCommands[i];
        // Qt has already checked the clicked action when this runs. Reading the state back
        // afterwards makes the toolbar show the mode that the command table reports, even if the
        // command did not change it.
        connect(a, &QAction::triggered, this, [this, id] {
            view.Commands().Execute(id);
            UpdateButtons(doc.GetSelectedDevice());
        });
    }
    modeLayout->addWidget(modes);
    top->addWidget(modeBox);

    // Makes a button whose click ends up in Command with the same id that names the control, so a
    // new button needs a case there.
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
    connect(onlySelected, &QCheckBox::clicked, this, [this] { Command(1089); });
    auto* spare = button(deviceLayout, "", 1005);
    spare->hide();
    top->addWidget(deviceBox);
    top->addStretch(1);
    // Sets the first state from the current selection; until here the two creation buttons are
    // disabled.
    UpdateButtons(doc.GetSelectedDevice());
}

// Call it after anything that may change the selection, the manager's flag or the mode. With a
// null device the origin button is disabled by the test here, and the two CanAdd functions are
// asked about the null as well.
void LayoutGeneralDialog::UpdateButtons(Device* device) {
    mask->setEnabled(LayoutGeneralState::CanAddMaskLayout(device));
    height->setEnabled(LayoutGeneralState::CanAddHeightAdjustment(device));
    origin->setEnabled(device && device->HasCoordinateInput());
    // The box is the inverse of the manager's flag: showAllDevices true leaves "Show Only
    // Selected" unchecked.
    onlySelected->setChecked(!view.Manager().showAllDevices);
    UpdateModes();
}

void LayoutGeneralDialog::UpdateModes() {
    for (QAction* a : modes->actions()) {
        CommandState state;
        // Takes the id out of the object name: "id32842" without its first two characters gives
        // 32842.
        const int id = a->objectName().mid(2).toInt();
        // A command that the table does not answer for keeps the look it had.
        if (!view.Commands().UpdateState(id, state)) continue;
        // setChecked does not emit triggered, so this refresh cannot run a mode command and loop
        // back into itself.
        if (a->isChecked() != state.checked) a->setChecked(state.checked);
    }
}

bool LayoutGeneralDialog::event(QEvent* e) {
    // The event is only observed here. The base class still has to get it, as QWidget passes
    // window deactivation on to its child widgets.
    if (e->type() == QEvent::WindowDeactivate) view.OnDeactivate();
    return QWidget::event(e);
}

// Runs one button's work. A case whose precondition fails breaks out of the switch instead of
// returning, so the refresh at the end runs either way and a check box that toggled itself is put
// right.
void LayoutGeneralDialog::Command(int id) {
    OVM_RQManager& manager = view.Manager();
    LayoutViewWindow& window = view;
    Device* device = doc.GetSelectedDevice();
    switch (id) {
    case 1016: {
        const DeviceWorld* world = doc.GetActiveWorld();
        if (!world) break;
        // The heading is set at once and is not part of the flight; FlyTo gets only a centre and a
        // zoom. At 0 the frame is drawn without a turn about the vertical axis.
        view.camera.heading = 0.0f;
        const FlyTarget t = LayoutGeneralState::ZoomToExtent(world->GetActiveExtent(), view.GetZoom());
        window.FlyTo(t.centre, t.zoom);
        break;
    }
    case 1025:
        if (!device || !device->HasCoordinateInput()) break;
        // Zoom is half the height of the visible area (the frame's glOrtho spans -zoom to zoom),
        // so a larger value shows more ground. The maximum widens a view that is closer than
        // kMinZoom and leaves a wider one as it is.
        window.FlyTo(device->GetCoordinateFromWorld(), std::max(view.GetZoom(), LayoutGeneralState::kMinZoom));
        manager.SetMode(HandleMode::DeviceEdit);
        // The handles are rebuilt after the mode is set, so that they are made for device editing
        // and not for the mode before.
        manager.RebuildHandles();
        break;
    case 1017: manager.StartDefineViewport(); break;
    case 1018: {
        const LayoutDialogHooks hooks = GetLayoutDialogHooks();
        // The suggested name is handed to the dialog hook, and the extent is added under what the
        // variable holds once the hook has agreed.
        std::string name = state.NewExtentName();
        if (!hooks.nameRenderExtent || !hooks.nameRenderExtent(name)) break;   // as Cancel
        state.AddExtent(name);
        break;
    }
    case 1019: doc.OnProjectSettings(); break;
    case 1089:
        manager.showAllDevices = !manager.showAllDevices;
        // The flag alone changes nothing on the canvas; the handles have to be rebuilt from it.
        manager.RebuildHandles();
        break;
    case 1003:
        if (!LayoutGeneralState::CanAddMaskLayout(device)) break;
        state.AddMaskLayout(device);
        break;
    case 1004:
        if (!device) break;
        state.AddHeightAdjustment(device);
        break;
    default: break;
    }
    // The selected device is fetched again, not taken from `device`: the project settings or a
    // newly added layout may have changed the selection during the command.
    UpdateButtons(doc.GetSelectedDevice());
}

// ---- the property panel -----------------------------------------------------------------------

namespace {

constexpr QColor kShapeFill(120, 170, 230);
constexpr QColor kBrushTip(200, 120, 40);

// The shape library's items: the one under the mouse is underlined.
class HotUnderlineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base class goes first because it may set the font from the item's own data, which
        // would wipe out an underline set before it.
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->state & QStyle::State_MouseOver) option->font.setUnderline(true);
    }
};

// The brush buttons' tooltips show after 250 ms.
class QuickTipStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        // Only the wake-up delay is answered here; every other hint falls through to the base
        // style, so the buttons keep their usual look.
        if (hint == SH_ToolTip_WakeUpDelay) return 250;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// A small arrow from `from` to `to`.
void Arrow(QPainter& g, QPointF from, QPointF to) {
    g.setPen(QPen(kInk, 2.0, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(from, to);
    // d is the unit vector along the arrow and n the one across it. The lower limit of 1 avoids a
    // division by zero when both ends coincide. From (6, 24) to (18, 24) the length is 12, d is
    // (1, 0) and n is (0, 1), so the head has its point at (18, 24) and its back corners at (12,
    // 28) and (12, 20).
    const QPointF d = (to - from) / std::max(1.0, std::hypot(to.x() - from.x(), to.y() - from.y()));
    const QPointF n(-d.y(), d.x());
    g.setBrush(kInk);
    const QPointF head[3] = {to, to - d * 6 + n * 4, to - d * 6 - n * 4};
    g.drawPolygon(head, 3);
}

// A brush: a handle and its tip.
void Brush(QPainter& g, QPointF tip, double size) {
    g.setPen(QPen(kInk, 1.5));
    g.setBrush(QColor(150, 100, 60));
    // Saved and restored because the callers go on drawing in picture coordinates after the brush.
    g.save();
    g.translate(tip);
    // A negative angle turns counterclockwise in Qt, so the brush's own x axis points up and to
    // the right and the handle rises away from the tip.
    g.rotate(-45);
    g.drawRect(QRectF(size * 0.35, -size * 0.09, size * 0.6, size * 0.18));
    // The tip covers 0 to 0.4 of the size and the handle starts at 0.35; drawn second, the tip
    // hides the handle's end.
    g.setBrush(kBrushTip);
    g.drawEllipse(QRectF(0, -size * 0.16, size * 0.4, size * 0.32));
    g.restore();
}

} // namespace

QIcon LayoutPropDialog::LibraryIcon(int which) {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(QPen(kInk, 2.0));
    g.setBrush(kShapeFill);
    switch (which) {
    case 0: g.drawRect(QRectF(5, 8, 22, 16)); break;
    case 1: g.drawEllipse(QRectF(5, 5, 22, 22)); break;
    case 2: {
        const QPointF poly[6] = {{6, 10}, {16, 4}, {27, 9}, {24, 26}, {13, 22}, {5, 27}};
        g.drawPolygon(poly, 6);
        break;
    }
    default: {
        const QPointF line[4] = {{4, 26}, {12, 10}, {20, 20}, {28, 5}};
        // An open line has no inside, so the fill is switched off for it and the ink brush is set
        // only afterwards, for the squares that mark its four points.
        g.setBrush(Qt::NoBrush);
        g.drawPolyline(line, 4);
        g.setBrush(kInk);
        g.setPen(Qt::NoPen);
        for (QPointF c : line) g.drawRect(QRectF(c.x() - 2, c.y() - 2, 4, 4));
        break;
    }
    }
    return QIcon(p);
}

QIcon LayoutPropDialog::BrushIcon(int bitmap) {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing, true);
    switch (bitmap) {
    case 263:   // shape properties: a shape beside a sheet of settings
        g.setPen(QPen(kInk, 1.5));
        g.setBrush(kShapeFill);
        g.drawEllipse(QRectF(3, 12, 14, 14));
        g.setBrush(Qt::white);
        g.drawRect(QRectF(15, 4, 14, 20));
        for (int y : {9, 14, 19}) g.drawLine(QPointF(18, y), QPointF(26, y));
        break;
    case 264:   // give: from the brush to the shape
    case 265: { // take: from the shape to the brush
        Brush(g, {9, 12}, 14);
        g.setPen(QPen(kInk, 1.5));
        g.setBrush(kShapeFill);
        g.drawRect(QRectF(20, 18, 10, 10));
        // Both pictures use the same two points and only swap them: 264 points right, towards the
        // shape, and 265 points left, towards the brush.
        const QPointF brushEnd(6, 24), shapeEnd(18, 24);
        if (bitmap == 264) Arrow(g, brushEnd, shapeEnd);
        else Arrow(g, shapeEnd, brushEnd);
        break;
    }
    default:    // 276 brush properties
        Brush(g, {7, 25}, 28);
        break;
    }
    return QIcon(p);
}

LayoutPropDialog::LayoutPropDialog(CTellurixDoc& d, LayoutViewModel& v, LayoutPropHost& h, QWidget* parent)
    : QWidget(parent), doc(d), view(v), host(h), state(v) {
    setObjectName("LayoutPropDialog");
    setAutoFillBackground(true);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    // Unlike the general panel's helper this one connects nothing; each caller attaches its own
    // action to the button it gets back.
    auto button = [this](QLayout* into, const QString& text, int id) {
        auto* b = WithControlId(new QPushButton(text), id);
        into->addWidget(b);
        return b;
    };

    auto* settings = new QGroupBox("Layout Properties");
    auto* settingsLayout = new QVBoxLayout(settings);
    auto* qualityRow = new QHBoxLayout;
    qualityRow->addWidget(new QLabel("Quality"));
    quality = WithControlId(new QComboBox, 1047);
    // The position in the list is the quality value itself: the index goes to SetQuality as it is,
    // and Refresh selects by the value read from the layout.
    for (const char* label : LayoutGenerator::kQualityLabels) quality->addItem(label);
    qualityRow->addWidget(quality, 1);
    settingsLayout->addLayout(qualityRow);
    // Connected after the labels are added. The first addItem on an empty box moves the index from
    // -1 to 0, which would otherwise reach SetQuality as if the user had picked that entry.
    connect(quality, &QComboBox::currentIndexChanged, this, [this](int index) {
        state.SetQuality(index);
    });
    // A flag's box toggles it in the layout and shows what the layout then holds.
    auto flagBox = [this](const char* text, int id, bool (LayoutPropState::*toggle)()) {
        auto* box = WithControlId(new QCheckBox(text), id);
        // clicked comes from the user and not from setChecked, so Refresh can set the box without
        // toggling the flag a second time.
        connect(box, &QCheckBox::clicked, this, [this, toggle] {
            (state.*toggle)();
            Refresh();
        });
        return box;
    };
    plainMask = flagBox("Plain Mask", 1039, &LayoutPropState::TogglePlainMask);
    settingsLayout->addWidget(plainMask);
    auto* breakupRow = new QHBoxLayout;
    breakup = flagBox("Breakup Enable", 1063, &LayoutPropState::ToggleBreakup);
    breakupRow->addWidget(breakup, 1);
    auto* breakupButton = button(breakupRow, "Breakup...", 1018);
    connect(breakupButton, &QPushButton::clicked, this, [this] {
        // The breakup dialog works on the edited layout, so without one the click does nothing.
        if (state.Layout()) host.RunBreakupDialog();
    });
    settingsLayout->addLayout(breakupRow);
    invert = flagBox("Invert Output", 1038, &LayoutPropState::ToggleInvert);
    settingsLayout->addWidget(invert);
    auto* listButton = button(settingsLayout, "Shape List...", 1005);
    connect(listButton, &QPushButton::clicked, this, [this] { host.ShowShapeList(); });
    fileButton = button(settingsLayout, "Layout File...", 1003);
    connect(fileButton, &QPushButton::clicked, this, [this] { OnFileMenu(); });
    // "Background Value": kept hidden, as in the panel's template.
    background = WithControlId(new QSlider(Qt::Horizontal), 1024);
    background->setRange(0, LayoutPropState::kBackgroundSteps);
    background->hide();
    backgroundText = WithControlId(new QLineEdit, 1021);
    backgroundText->hide();
    settingsLayout->addWidget(background);
    settingsLayout->addWidget(backgroundText);
    // The state gets the slider step, from 0 to kBackgroundSteps, not a fraction. valueChanged
    // also fires when code moves the slider, which is why Refresh blocks it.
    connect(background, &QSlider::valueChanged, this, [this](int position) { state.SetBackground(position); });
    top->addWidget(settings);

    auto* brushBox = new QGroupBox("Brush");
    auto* brushLayout = new QHBoxLayout(brushBox);
    auto* quickTips = new QuickTipStyle;
    // setStyle does not take ownership and the three brush buttons share this one style, so the
    // panel is made its parent and deletes it.
    quickTips->setParent(this);
    auto bitmapButton = [&](int id, int bitmap, const char* tip) {
        auto* b = button(brushLayout, QString(), id);
        b->setStyle(quickTips);
        b->setIcon(BrushIcon(bitmap));
        b->setIconSize(QSize(32, 32));
        b->setToolTip(tip);
        return b;
    };
    take = bitmapButton(1016, 265, LayoutPropState::kTakeTip);
    properties = bitmapButton(1025, 276, LayoutPropState::kBrushTip);
    give = bitmapButton(1017, 264, LayoutPropState::kGiveTip);
    // Taking from and giving to a shape need a selected one; SetShapeSelected enables both
    // buttons.
    take->setEnabled(false);
    give->setEnabled(false);
    connect(take, &QPushButton::clicked, this, [this] { state.TakeBrush(); });
    connect(give, &QPushButton::clicked, this, [this] { state.GiveBrush(); });
    connect(properties, &QPushButton::clicked, this, [this] { view.Editor().ShowShapeDialog(); });
    top->addWidget(brushBox);

    auto* libraryBox = new QGroupBox("Shape Library");
    auto* libraryLayout = new QVBoxLayout(libraryBox);
    library = WithControlId(new QListWidget, 1080);
    library->setIconSize(QSize(32, 32));
    // The item under the mouse is underlined.
    library->setMouseTracking(true);
    library->viewport()->setAttribute(Qt::WA_Hover);
    // The list does not own its delegate through setItemDelegate; the parent argument is what gets
    // it deleted.
    library->setItemDelegate(new HotUnderlineDelegate(library));
    for (const LayoutPropState::LibraryItem& item : LayoutPropState::Library()) {
        // Passing the list to the constructor appends the item and hands it over to the list. The
        // shape type is kept under UserRole, where the click handler and UpdateLibrary look for
        // it.
        auto* entry = new QListWidgetItem(LibraryIcon(item.image), item.text, library);
        entry->setData(Qt::UserRole, item.type);
    }
    // Room for four rows of 36 pixels, a 32 pixel icon with some space around it, plus the frame
    // above and below: with a frame 1 pixel wide that is 146.
    library->setFixedHeight(4 * 36 + 2 * library->frameWidth());
    // One click picks the type; activation and double-click do nothing more.
    connect(library, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item) state.ChooseShape(item->data(Qt::UserRole).toInt());
        // The click has already selected the item; this takes the selection back if the editor did
        // not start creating that type.
        UpdateLibrary();
    });
    libraryLayout->addWidget(library);
    top->addWidget(libraryBox);
    top->addStretch(1);
    Refresh();
}

void LayoutPropDialog::Refresh() {
    // All values are read in one go before a control is touched, so the controls show one
    // consistent state of the layout.
    const LayoutPropState::Settings s = state.Read();
    // These two controls signal on changes made by code too; unblocked, showing a layout would
    // write its values straight back through the state. The check boxes need no block, as they are
    // connected to clicked.
    const QSignalBlocker a(quality), b(background);
    quality->setCurrentIndex(s.quality);
    breakup->setChecked(s.breakup);
    invert->setChecked(s.invert);
    plainMask->setChecked(s.plainMask);
    background->setValue(s.backgroundPosition);
    // The text shows the step as a fraction with three decimals, so the middle of the range reads
    // 0.500. The cast keeps the division from being done in integers.
    backgroundText->setText(QString::number(double(s.backgroundPosition) / LayoutPropState::kBackgroundSteps, 'f', 3));
    UpdateLibrary();
}

void LayoutPropDialog::UpdateLibrary() {
    const LayoutShapeEditor& editor = view.Editor();
    // Stays null unless the editor is creating a shape and one item carries its type; null means
    // that nothing should be highlighted.
    QListWidgetItem* armed = nullptr;
    if (editor.Tool() == EditorTool::Creating)
        for (int i = 0; i < library->count(); ++i)
            if (library->item(i)->data(Qt::UserRole).toInt() == editor.creationType) armed = library->item(i);
    const QList<QListWidgetItem*> chosen = library->selectedItems();
    // Returns when the list already shows the right thing. The view calls this on each timer tick
    // while the panel is visible, so without the test the selection would be rewritten all the
    // time.
    if (armed ? chosen.size() == 1 && chosen[0] == armed && library->currentItem() == armed : chosen.isEmpty()) return;
    const QSignalBlocker quiet(library);
    if (armed) {
        library->setCurrentItem(armed);
    } else {
        library->clearSelection();
        // Clearing the selection leaves the current item in place, so it is dropped separately.
        library->setCurrentItem(nullptr);
    }
}

void LayoutPropDialog::SetShapeSelected(bool selected) {
    take->setEnabled(selected);
    give->setEnabled(selected);
    // The properties button stays enabled in both cases, and its picture and tooltip tell which of
    // the two it stands for: the selected shape or the brush.
    properties->setIcon(BrushIcon(selected ? 263 : 276));
    properties->setToolTip(selected ? LayoutPropState::kShapeTip : LayoutPropState::kBrushTip);
}

void LayoutPropDialog::OnFileMenu() {
    if (!state.Layout()) return;
    ContextMenu menu;
    // Ids start at 1 because a result of 0 is taken below as nothing chosen. They go to
    // RunFileCommand unchanged, so the order of kFileMenu has to follow the FileChoice values.
    for (int i = 0; i < 3; ++i) menu.push_back(MenuEntry(LayoutPropState::kFileMenu[i], i + 1));
    const int choice = ExecContextMenu(this, menu, fileButton->mapToGlobal(QPoint(0, 0)), true, "LayoutFileMenu");
    if (choice) RunFileCommand(choice);
}

// Can be called without the menu, so it checks the layout and the range of the choice itself.
void LayoutPropDialog::RunFileCommand(int choice) {
    LayoutGenerator* layout = state.Layout();
    if (!layout || choice < LayoutPropState::kReplace || choice > LayoutPropState::kExport) return;
    // The layout's own world comes first and the document's active one is the fallback. Both may
    // be null, and the dialog then gets null for the settings and the extent.
    const DeviceWorld* world = layout->GetWorld() ? layout->GetWorld() : doc.GetActiveWorld();
    const bool import = choice != LayoutPropState::kExport;
    CLayoutIODlg dialog(layout, world ? &world->fields.settings : nullptr, import, this,
                        world ? &world->GetActiveExtent() : nullptr);
    // Cancel ends here, before the layout is imported into or exported.
    if (dialog.exec() != QDialog::Accepted) return;
    ShapeTransform transform;
    // The transform is read from the closed dialog for an export as well; both directions get the
    // scale and offset through the same call.
    dialog.GetImportTransform(transform.scale, transform.offset);
    // Both import choices share the dialog and differ only in the last argument, which is true for
    // kReplace.
    if (import) state.Import(dialog.Path(), transform, choice == LayoutPropState::kReplace);
    else state.Export(dialog.Path(), transform);
}

} // namespace Tellurix
