/*
 * Builds the side panel at fixed pixel positions and joins its controls to the logic. User actions
 * go from the signals to SidePanel, the document or the preview, and SidePanel answers through the
 * setters at the end, which must not look like user input. Construction runs in a fixed order:
 * controls, tree control, SidePanel over them, connections, and the observer last. OnInitialUpdate
 * must follow once before resizing moves anything. Paints of the tree are gathered into queued
 * calls that tell the document which devices are in view.
 */
#include "desktop/panel/LeftSideNew.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

#include "gui/QueuedCall.h"
#include "desktop/panel/DeviceTreeWidget.h"
#include "desktop/panel/PanelArtwork.h"
#include "desktop/panel/PanelPreviewArea.h"
#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "gui/ControlId.h"
#include "gui/ReadOnlyBox.h"

namespace Tellurix {

namespace {

constexpr int kTreeBottomMargin = 8;
constexpr int kNavigatorBottomMargin = 6;

// The extent spin: the up arrow steps to the next extent (a step of -1), the down arrow back.
class ExtentSpin : public QWidget {
public:
    ExtentSpin(QWidget* parent, std::function<void(int)> step) : QWidget(parent) {
        auto* up = new QToolButton(this);
        up->setObjectName("up");
        up->setArrowType(Qt::UpArrow);
        // The two 18 x 10 buttons stacked fill the 18 x 20 given to the spin in CreateControls.
        up->setGeometry(0, 0, 18, 10);
        auto* down = new QToolButton(this);
        down->setObjectName("down");
        down->setArrowType(Qt::DownArrow);
        down->setGeometry(0, 10, 18, 10);
        QObject::connect(up, &QToolButton::clicked, this, [step] { step(-1); });
        QObject::connect(down, &QToolButton::clicked, this, [step] { step(1); });
    }
};

// The water edit tells when it loses the focus.
class WaterEdit : public QLineEdit {
public:
    WaterEdit(QWidget* parent, std::function<void()> focusLost) : QLineEdit(parent), focusLost(std::move(focusLost)) {}

protected:
    void focusOutEvent(QFocusEvent* event) override {
        // The line edit finishes its own handling first, so the callback finds it already without
        // the focus.
        QLineEdit::focusOutEvent(event);
        focusLost();
    }

private:
    std::function<void()> focusLost;
};

QPushButton* PanelButton(QWidget* parent, int id, const QString& text, const QRect& place) {
    auto* button = WithControlId(new QPushButton(text, parent), id);
    button->setGeometry(place);
    return button;
}

} // namespace

LeftSideNew::LeftSideNew(CTellurixDoc& doc, std::function<void()> previousView, QWidget* parent)
    : QWidget(parent), doc(doc), previousView(std::move(previousView)) {
    setObjectName("LeftSidePanel");
    setMinimumWidth(0);
    QFont small = font();
    // A size in pixels fits the controls' geometry, which is in pixels too; the children inherit
    // the font.
    small.setPixelSize(11);
    setFont(small);
    CreateControls();
    treeControl = std::make_unique<DeviceTreeWidget>(*tree, DeviceTreeImageList(), DeviceTreeStateImages());
    // SidePanel gets references to the tree control, this widget and the preview, so these must
    // exist before it. As a later member it is also destroyed before the tree control.
    panel = std::make_unique<SidePanel>(doc, *treeControl, *this, *preview);
    preview->SetSender(panel.get());
    ConnectControls();
    // Registered last, so that a notification finds the panel complete and connected.
    doc.AddObserver(panel.get());
}

// The document has been given this widget and the panel; both are withdrawn while the panel still
// exists.
LeftSideNew::~LeftSideNew() {
    doc.ForgetShownDevices(this);
    doc.RemoveObserver(panel.get());
}

// The filter sees the paint before the tree handles it, so the report is queued rather than made
// here. However many paints come before the queued call runs, shownPosted lets only one be posted.
bool LeftSideNew::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched == tree->viewport() && !shownPosted) {
        shownPosted = true;
        PostQueuedCall(this, [this] {
            // Cleared before the work, so that a paint arriving during it can post the next call.
            // A report skipped while a script holds the world is made up for by a later paint.
            shownPosted = false;
            if (!doc.ScriptHoldsWorld()) doc.ShowDevices(this, treeControl->VisibleDevices());
        });
    }
    return QWidget::eventFilter(watched, event);
}

void LeftSideNew::CreateControls() {
    extentName = WithControlId(new QLineEdit(this), 1021);
    ShowReadOnly(extentName);
    extentName->setGeometry(4, 4, 150, 20);
    extentSpin = WithControlId(new ExtentSpin(this, [this](int delta) { panel->OnSpin(delta); }), 1034);
    extentSpin->setGeometry(156, 4, 18, 20);

    preview = WithControlId(new PanelPreviewArea(doc, this), 1028);
    preview->move(7, 28);

    viewModes = new QButtonGroup(this);
    // The group ids are the modes 0 to 2, as OnViewMode receives them and ShowModes looks them up;
    // the control ids serve only as names.
    const struct { int id; const char* text; QRect place; } modes[] = {
        {1100, "H", QRect(4, 196, 26, 22)}, {1058, "S", QRect(31, 196, 26, 22)}, {1059, "H+S", QRect(58, 196, 36, 22)}};
    for (int mode = 0; mode < 3; ++mode) {
        QPushButton* b = PanelButton(this, modes[mode].id, modes[mode].text, modes[mode].place);
        b->setCheckable(true);
        viewModes->addButton(b, mode);
    }
    colorTable = PanelButton(this, 1060, "Colors", QRect(96, 196, 42, 22));
    toggle3D = PanelButton(this, 1016, "3D", QRect(140, 196, 34, 22));
    resetView = PanelButton(this, 1025, "Reset", QRect(4, 220, 54, 22));
    fitView = PanelButton(this, 1029, "Fit", QRect(60, 220, 54, 22));
    backView = PanelButton(this, 1062, "Back", QRect(116, 220, 58, 22));

    waterVisible = WithControlId(new QCheckBox("Water", this), 1038);
    waterVisible->setGeometry(4, 246, 70, 20);
    waterEdit = WithControlId(new WaterEdit(this, [this] { panel->OnWaterEditFocusLost(); }), 1022);
    waterEdit->setGeometry(94, 246, 80, 20);
    waterSlider = WithControlId(new QSlider(Qt::Horizontal, this), 1070);
    waterSlider->setGeometry(4, 268, 170, 20);

    // The group box is a sibling of the navigator's controls, not their parent: they use the
    // panel's coordinates, and being created later they lie above it.
    navigator = WithControlId(new QGroupBox("Devices", this), 1079);
    navigator->setGeometry(2, 292, 174, 200);
    treeModes = new QButtonGroup(this);
    const int treeIds[] = {1080, 1081, 1082};
    const char* treeTips[] = {"Unsorted", "Groups", "Tree"};
    for (int mode = 0; mode < 3; ++mode) {
        // Buttons 28 wide at a pitch of 29 start at 8, 37 and 66, the same columns as the three
        // chain buttons below.
        QPushButton* b = PanelButton(this, treeIds[mode], QString(), QRect(8 + 29 * mode, 310, 28, 22));
        b->setCheckable(true);
        b->setIcon(QIcon(TreeModeBitmap(mode)));
        b->setIconSize(QSize(20, 16));
        b->setToolTip(treeTips[mode]);
        treeModes->addButton(b, mode);
    }
    lock = WithControlId(new QCheckBox("Lock", this), 1063);
    lock->setGeometry(104, 312, 70, 20);
    upstream = PanelButton(this, 1064, "<", QRect(8, 336, 28, 22));
    downstream = PanelButton(this, 1019, ">", QRect(37, 336, 28, 22));
    endOfChain = PanelButton(this, 1020, ">>|", QRect(66, 336, 34, 22));
    edit = PanelButton(this, 1078, "Edit", QRect(104, 336, 66, 22));
    tree = WithControlId(new QTreeWidget(this), 1057);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setIconSize(QSize(kTreeImageSize, kTreeImageSize));
    // Every row is one line with a 16-pixel image: the view need not measure each row to place
    // one, which an icon change on each of thousands of items would otherwise pay per row.
    tree->setUniformRowHeights(true);
    tree->setGeometry(6, 362, 166, 120);
    // A double click goes to the panel's OnDoubleClick, so the tree must not expand the row on its
    // own as well.
    tree->setExpandsOnDoubleClick(false);
    // A scroll area's contents are painted through its viewport, so the filter has to sit there
    // and not on the tree.
    tree->viewport()->installEventFilter(this);
}

// The clicked, idClicked and textEdited signals do not fire when the program sets a state or text.
// The slider's valueChanged and the tree's currentItemChanged do, so code that sets those from the
// program must reckon with the handlers here.
void LeftSideNew::ConnectControls() {
    connect(viewModes, &QButtonGroup::idClicked, this, [this](int mode) { panel->OnViewMode(mode); });
    connect(colorTable, &QPushButton::clicked, this, [this] { doc.OnColorTable(); });
    connect(toggle3D, &QPushButton::clicked, this, [this] { OnToggle3D(); });
    connect(resetView, &QPushButton::clicked, this, [this] { OnResetView(); });
    connect(fitView, &QPushButton::clicked, this, [this] { preview->FitView(); });
    connect(backView, &QPushButton::clicked, this, [this] {
        if (previousView) previousView();
    });
    connect(waterVisible, &QCheckBox::clicked, this, [this] { panel->OnWaterVisibleClicked(); });
    connect(waterSlider, &QSlider::valueChanged, this, [this](int position) { panel->OnWaterSlider(position); });
    connect(waterEdit, &QLineEdit::textEdited, this,
            [this](const QString& text) { panel->OnWaterTextChanged(text.toStdString()); });
    connect(treeModes, &QButtonGroup::idClicked, this, [this](int mode) { panel->OnTreeMode(mode); });
    connect(lock, &QCheckBox::clicked, this, [this] { panel->OnLockClicked(); });
    connect(upstream, &QPushButton::clicked, this, [this] { panel->OnUpstream(); });
    connect(downstream, &QPushButton::clicked, this, [this] { panel->OnDownstream(); });
    connect(endOfChain, &QPushButton::clicked, this, [this] { panel->OnEndOfChain(); });
    // The current item is null when no row is current, and the panel is then called with null.
    connect(edit, &QPushButton::clicked, this, [this] { panel->OnEdit(tree->currentItem()); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { panel->OnDoubleClick(item); });
    // Qt passes the new item first, while the panel takes the old one first.
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* now, QTreeWidgetItem* before) { panel->OnSelectionChanging(before, now); });
}

// Runs its steps only until the panel is initialised; later calls return at once.
void LeftSideNew::OnInitialUpdate() {
    if (panel->IsInitialised()) return;
    Set3DText();
    {
        const QSignalBlocker quiet(waterSlider);
        // The range comes before the panel's own start, since a QSlider cuts any position set to
        // its range, 0 to 99 by default. A changed range can move the value, hence the blocked
        // signals.
        waterSlider->setRange(0, kWaterSliderSteps);
    }
    panel->OnInitialUpdate();
    // Resizes before this point were ignored by resizeEvent, so the current height is applied now.
    ApplySizeRule();
}

// The caption names the mode in force, not the one a click would bring.
void LeftSideNew::Set3DText() { toggle3D->setText(doc.prefs.leftbar3d ? "3D" : "2D"); }

void LeftSideNew::OnToggle3D() {
    doc.prefs.leftbar3d = !doc.prefs.leftbar3d;
    // The 3D flag is among the settings a packet is planned with, so the packet must be converted
    // again; a repaint alone would show the old form.
    preview->PreviewDevice(doc.GetPreviewedDevice());
    Set3DText();
    preview->Repaint();
}

void LeftSideNew::OnResetView() {
    const float up[3] = {0.0f, 0.0f, 1.0f};
    preview->ResetView();
    // The light is the world's: the reset is an edit of it.
    DocumentEdit edit(doc);
    // The direction becomes (0, 0, 1), straight up along z.
    std::copy(std::begin(up), std::end(up), edit.World().fields.lightDirection.begin());
    edit.Hint(ViewHint::LightChanged).End();
    // Follows End, so the preview is made again with the edit completed.
    preview->PreviewDevice(doc.GetPreviewedDevice());
}

void LeftSideNew::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!panel->IsInitialised() || (window() && window()->isMinimized())) return;
    ApplySizeRule();
}

// The bottoms are inclusive: at a height of 500 the tree ends at 491 and its frame at 493. The top
// is the lower limit: at a height of 300 the tree would end at 291, above its top of 362, so it
// keeps one pixel row instead of a negative height.
void LeftSideNew::ApplySizeRule() {
    // Left, top and width stay; only the bottoms follow the view's bottom.
    QRect place = tree->geometry();
    place.setBottom(std::max(place.top(), height() - kTreeBottomMargin - 1));
    tree->setGeometry(place);
    QRect frame = navigator->geometry();
    frame.setBottom(std::max(frame.top(), height() - kNavigatorBottomMargin - 1));
    navigator->setGeometry(frame);
}

// ---- what the panel's logic shows ----

void LeftSideNew::SetExtentLabel(const ExtentLabel& label) {
    extentName->setText(QString::fromStdString(label.text));
    extentSpin->setEnabled(label.spinEnabled);
}

void LeftSideNew::SetNavigation(NavigationEnabling enabling) {
    upstream->setEnabled(enabling.upstream);
    downstream->setEnabled(enabling.downstream);
    // Going to the end of the chain is possible just when one step downstream is.
    endOfChain->setEnabled(enabling.downstream);
}

void LeftSideNew::SetWaterSlider(int position) {
    // Without the blocker, valueChanged would bring this position back to OnWaterSlider as if the
    // user had dragged it.
    const QSignalBlocker quiet(waterSlider);
    waterSlider->setValue(position);
}

void LeftSideNew::SetWaterVisible(bool on) { waterVisible->setChecked(on); }

// setText does not emit textEdited, so the text does not return to OnWaterTextChanged.
void LeftSideNew::SetWaterText(const std::string& text) { waterEdit->setText(QString::fromStdString(text)); }

void LeftSideNew::SetLockChecked(bool on) { lock->setChecked(on); }

// A mode without a button leaves its group as it is. Checking a button emits no idClicked, so the
// panel is not called back, and the exclusive group unchecks the others.
void LeftSideNew::ShowModes(int treeMode, int viewMode) {
    if (QAbstractButton* b = treeModes->button(treeMode)) b->setChecked(true);
    if (QAbstractButton* b = viewModes->button(viewMode)) b->setChecked(true);
}

} // namespace Tellurix
