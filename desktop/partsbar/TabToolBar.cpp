/*
 * Builds the tabbed parts bar from a flat tab control with a toolbar laid over the area below its
 * tab row. A click on a tab goes from CFlatTabCtrl through a queued call to the model, while a
 * click on a button goes to the parent frame as a command number. Create has to run before tabs or
 * buttons can be added, and LoadTabIcons before the tabs that should carry icons. The vectors
 * buttons and images run in parallel, separators included, so each change must touch both.
 */
#include "desktop/partsbar/TabToolBar.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "desktop/ClientFrame.h"
#include "desktop/partsbar/PartsBarArtwork.h"
#include "app/partsbar/FlatTabGeometry.h"
#include "app/partsbar/PartsBarModel.h"
#include "gui/ColourRef.h"

namespace Tellurix {

namespace {

QRect ToQRect(const TabRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
// The right and bottom of a TabRect lie one past the last pixel, while QRect::right() is the last
// pixel itself. A tab at 10 that is 50 wide must give 60, not 59, hence the sum.
TabRect ToTabRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Shared by the tab size and LayOut, so that the toolbar starts right where the tabs end.
constexpr int kTabRowHeight = 22;

} // namespace

CFlatTabCtrl::CFlatTabCtrl(QWidget* parent) : QTabBar(parent) {
    setObjectName(QString("id%1").arg(kFlatTabCtrlId));
    setDrawBase(false);
    setExpanding(false);
    setIconSize(QSize(kTabIconSize, kTabIconSize));
    setFocusPolicy(Qt::NoFocus);
}

QSize CFlatTabCtrl::tabSizeHint(int index) const {
    const QSize hint = QTabBar::tabSizeHint(index);
    return QSize(hint.width(), kTabRowHeight);
}

// The base class is not called, so whatever is visible of the tabs comes from here: first the
// ground around them, then each tab.
void CFlatTabCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor dark = palette().color(QPalette::Shadow);
    std::vector<TabRect> items;
    for (int i = 0; i < count(); ++i) items.push_back(ToTabRect(tabRect(i)));
    for (const TabRect& strip : FlatTabBackground(items, ToTabRect(rect()))) p.fillRect(ToQRect(strip), dark);
    for (int i = 0; i < count(); ++i) DrawItem(p, i);
}

void CFlatTabCtrl::DrawItem(QPainter& p, int index) {
    if (index < 0) return;
    p.save();
    const bool selected = index == currentIndex();
    const int edge = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const FlatTabPaint paint = FlatTabItemPaint(ToTabRect(tabRect(index)), selected, edge);
    const QColor dark = palette().color(QPalette::Shadow);
    p.fillRect(ToQRect(paint.fill), selected ? palette().color(QPalette::Button) : dark);
    QRect textArea = ToQRect(selected ? paint.text : paint.shadow);
    // The icon sits at the left of the text.
    const QIcon icon = tabIcon(index);
    if (!icon.isNull()) {
        const QRect iconRect(textArea.left(), textArea.top() + (textArea.height() - kTabIconSize) / 2 + (selected ? 0 : 1),
                             kTabIconSize, kTabIconSize);
        icon.paint(&p, iconRect);
        // QRect::right() is the icon's last pixel, so adding 3 leaves a gap of two pixels before
        // the text.
        textArea.setLeft(iconRect.right() + 3);
        if (!selected) textArea.setRight(textArea.right() + 1);
    }
    const QString text = tabText(index).left(99);
    if (selected) {
        p.setPen(QColorFromColourRef(0x000000));
        p.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, text);
    } else {
        // Unselected text is drawn twice, first as a shadow in the scaled background colour, then
        // in white one pixel up and to the left. The order matters, as the white must lie on top.
        p.setPen(QColorFromColourRef(ScaleColor(ColourRefFromQColor(dark), 0.75)));
        p.drawText(textArea, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, text);
        p.setPen(QColorFromColourRef(0xFFFFFF));
        p.drawText(textArea.translated(-1, -1), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, text);
    }
    p.restore();
}

void CFlatTabCtrl::mousePressEvent(QMouseEvent* event) {
    QTabBar::mousePressEvent(event);
    const int hit = tabAt(event->position().toPoint());
    // Nothing happens beside the tabs or on the tab already remembered, so repeated clicks do not
    // select it again.
    if (hit < 0 || hit == remembered) return;
    remembered = hit;
    if (auto* bar = dynamic_cast<CTabToolBar*>(parentWidget())) bar->PostSelectTab(hit);
    update();
}

CTabToolBar::CTabToolBar(QWidget* parent) : QWidget(parent) {}

// The toolbar is a child of the tab control, not of the bar, so its position is relative to the
// tabs. Both are shown explicitly because Qt keeps children hidden when they are added to a parent
// already visible.
bool CTabToolBar::Create(QWidget* parent) {
    if (parent) setParent(parent);
    setObjectName(QString("id%1").arg(kTabToolBarId));
    tabs = new CFlatTabCtrl(this);
    toolbar = new QToolBar(tabs);
    toolbar->setObjectName(QString("id%1").arg(kTabToolBarToolBarId));
    toolbar->setIconSize(QSize(kPartIconSize, kPartIconSize));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setStyleSheet("QToolBar { border: 0px; spacing: 0px; padding: 0px; }");
    tabs->show();
    toolbar->show();
    LayOut();
    return tabs && toolbar;
}

void CTabToolBar::LoadTabIcons() { tabIcons = SplitIconStrip(TabIconStrip()); }

void CTabToolBar::PostSelectTab(int index) {
    // Queued so that the selection runs after the mouse handler has returned, as it may change the
    // very tabs being clicked. With the bar as context, Qt drops the call if the bar is destroyed
    // first.
    QMetaObject::invokeMethod(this, [this, index] { model.SelectTab(index); }, Qt::QueuedConnection);
}

// Separators are passed over because they carry no data, which would read as command 0.
QAction* CTabToolBar::ActionFor(int command) const {
    for (QAction* a : buttons)
        if (!a->isSeparator() && a->data().toInt() == command) return a;
    return nullptr;
}

bool CTabToolBar::InsertTabItem(const TabItem& item) {
    if (!tabs) return false;
    const int index = tabs->addTab(QString::fromStdString(item.title));
    // An icon number out of range, or icons not yet loaded, leaves the tab with its title alone.
    if (item.icon >= 0 && size_t(item.icon) < tabIcons.size()) tabs->setTabIcon(index, QIcon(tabIcons[size_t(item.icon)]));
    return index >= 0;
}

void CTabToolBar::DeleteAllTabItems() {
    if (!tabs) return;
    // Removing tabs moves the current index, and listeners should not hear of these passing
    // states.
    const QSignalBlocker quiet(tabs);
    while (tabs->count() > 0) tabs->removeTab(tabs->count() - 1);
}

void CTabToolBar::ShowSelectedTab(int index) {
    if (!tabs) return;
    const QSignalBlocker quiet(tabs);
    tabs->setCurrentIndex(index);
    // Keeps the remembered tab in step with the one shown, so that a click on it counts as no
    // change.
    tabs->SetRememberedTab(index);
    tabs->update();
}

void CTabToolBar::DeleteAllButtons() {
    // A button's own command may be what rebuilds the bar: its action goes once that returns.
    for (QAction* a : buttons) {
        toolbar->removeAction(a);
        a->deleteLater();
    }
    buttons.clear();
    images.clear();
}

void CTabToolBar::AddButton(const PartsBarButton& button) {
    if (!toolbar) return;
    if (button.style & kButtonSeparator) {
        buttons.push_back(toolbar->addSeparator());
        // The separator takes a place here as well, or the images of later buttons would be off by
        // one.
        images.push_back(-1);
        return;
    }
    QAction* action = toolbar->addAction(QString());
    const int command = button.command;
    action->setData(command);
    action->setEnabled(button.state & kButtonEnabled);
    std::optional<std::string> tip = tips ? tips(command) : std::nullopt;
    if (!tip || tip->empty()) tip = ToolBarResourceToolTip(command);
    action->setToolTip(QString::fromStdString(ShownToolTip(*tip)));
    ApplyIcon(action, button.image);
    // The command is captured, not the position, so deleting other buttons does not disturb it.
    connect(action, &QAction::triggered, this, [this, command] { OfferCommand(command); });
    if (QWidget* w = toolbar->widgetForAction(action)) {
        w->setObjectName(QString("id%1").arg(command));
        w->setFixedSize(kButtonWidth, kButtonHeight);
    }
    buttons.push_back(action);
    images.push_back(button.image);
}

void CTabToolBar::DeleteButton(size_t index) {
    if (index >= buttons.size()) return;
    toolbar->removeAction(buttons[index]);
    buttons[index]->deleteLater();
    buttons.erase(buttons.begin() + std::ptrdiff_t(index));
    images.erase(images.begin() + std::ptrdiff_t(index));
}

// The lists are kept as pointers and read again for each button added later, so they must stay
// alive until replaced. Buttons already present get their icons anew.
void CTabToolBar::SetImageLists(const IconImageList* d, const IconImageList* h, const IconImageList* n) {
    disabled = d;
    hot = h;
    normal = n;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (!buttons[i]->isSeparator()) ApplyIcon(buttons[i], images[i]);
}

// A missing list or picture leaves that mode out, and QIcon then derives it from the pixmaps it
// has, such as a greyed one for disabled.
void CTabToolBar::ApplyIcon(QAction* action, int image) const {
    QIcon icon;
    auto add = [&](const IconImageList* list, QIcon::Mode mode) {
        const std::vector<uint8_t>* pixels = list ? list->Icon(image) : nullptr;
        if (pixels) icon.addPixmap(PixmapOfPixels(*pixels, list->Size()), mode);
    };
    add(normal, QIcon::Normal);
    add(disabled, QIcon::Disabled);
    add(hot, QIcon::Active);
    action->setIcon(icon);
}

void CTabToolBar::SetRedraw(bool on) {
    if (toolbar) toolbar->setUpdatesEnabled(on);
}

// Marked only: it is asked for inside edits (a device added), before the views have taken them.
void CTabToolBar::Repaint() {
    if (toolbar) toolbar->update();
}

// Works only while the bar's direct parent is the client frame; under another parent the command
// is dropped silently.
void CTabToolBar::OfferCommand(int command) {
    if (auto* frame = dynamic_cast<CClientFrame*>(parentWidget())) frame->ExecuteCommand(command);
}

void CTabToolBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void CTabToolBar::LayOut() {
    if (!tabs) return;
    tabs->setGeometry(rect());
    // The toolbar fills the tab control below the tab row, 2 pixels in from the left.
    toolbar->setGeometry(2, kTabRowHeight, std::max(0, width() - 2), std::max(0, height() - kTabRowHeight));
}

} // namespace Tellurix
