/*
 * Hands Qt paint and mouse events, with the widget's current size, to a model that knows no
 * window, and draws the scene the model returns. Mouse handlers schedule a repaint only when the
 * model's response asks for one. Swapping the edited or the reference selection repaints from
 * here, because the model cannot.
 */
#include "gui/tiles/TilePicker.h"

#include <QMouseEvent>
#include <QPainter>

#include "gui/ColourRef.h"

namespace Tellurix {

CTilePicker::CTilePicker(QWidget* parent) : QWidget(parent) {
    namespace c = TilePickerColours;
    const uint32_t values[] = {c::kBackground, c::kActive,  c::kMissingInReference,
                               c::kInactiveUnreferenced, c::kPressOff, c::kPressOn};
    // The list above must have as many entries as the palette, since its size drives the index
    // into both.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = {values[i], QColorFromColourRef(values[i])};
    // Qt no longer clears the widget before a paint, so paintEvent must cover every pixel; its
    // background fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);   // hover tiles are reported without a button
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CTilePicker::SetTileData(TiledCommonData* data) {
    model.SetTileData(data);
    update();
}

void CTilePicker::SetReferenceSelection(const TileSelectionContainer* reference) {
    model.SetReferenceSelection(reference);
    update();
}

// A colour outside the palette is converted into one shared member, so the returned reference
// keeps its value only until the next such call.
const QColor& CTilePicker::ColourOf(uint32_t colourRef) {
    for (const auto& [value, colour] : palette)
        if (value == colourRef) return colour;
    other = QColorFromColourRef(colourRef);
    return other;
}

void CTilePicker::paintEvent(QPaintEvent*) {
    const TilePickerScene scene = model.Paint(width(), height());
    QPainter painter(this);
    // QRect takes a width and a height: left 25 and exclusive right 50 become 25 pixels, columns
    // 25 to 49.
    const auto toQRect = [](const PickerRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); };
    painter.fillRect(toQRect(scene.client), ColourOf(scene.background));
    for (const TilePickerScene::Fill& fill : scene.fills) painter.fillRect(toQRect(fill.rect), ColourOf(fill.colour));
    painter.setPen(QPen(Qt::black, 1));
    for (const PickerLine& line : scene.lines) painter.drawLine(line.x0, line.y0, line.x1, line.y1);
}

void CTilePicker::Apply(PickerResponse response) {
    if (response.repaint) update();
}

// Qt grabs the mouse for the pressed widget until the release, as a capture would.
void CTilePicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    Apply(model.Press(p.x(), p.y(), width(), height()));
}

void CTilePicker::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Apply(model.Move(p.x(), p.y(), width(), height()));
}

void CTilePicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPoint p = event->position().toPoint();
    Apply(model.Release(p.x(), p.y(), width(), height()));
}

} // namespace Tellurix
