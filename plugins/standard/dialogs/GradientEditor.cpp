/*
 * Shows the gradient model on screen and feeds it the mouse. resizeEvent tells the model the
 * widget's size, and paintEvent asks it for the rectangles, strip segments and markers to draw.
 * Press, move and release pass a point to the model and repaint only when it answers true.
 * Painting goes from back to front: background, strip, frames, then markers.
 */
#include "plugins/standard/dialogs/GradientEditor.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace {

QColor StripQColor(const Corvex::StripColor& c) { return QColor::fromRgba64(c.r, c.g, c.b, 0xFFFF); }

// Right and bottom are exclusive here: left 10 and right 14 give a width of 4, pixels 10 to 13.
QRect ToQRect(const Corvex::GradientRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

Corvex::GradientPoint ToPoint(const QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    return {p.x(), p.y()};
}

// A window rectangle's frame, as a 1-pixel brush draws it: on its outermost pixels.
void Frame(QPainter& painter, const QRect& r) {
    if (r.width() <= 0 || r.height() <= 0) return;
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel outline reaches one pixel past the rectangle's size, so it is shrunk first: a
    // client 320 wide gets its right edge on pixel 319.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

} // namespace

CGradient::CGradient(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    // Every pixel is painted each time: Qt keeps the off-screen buffer, so a drag does not flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CGradient::SelectKey(int64_t id) {
    model.SelectKey(id);
    update();
}

QSize CGradient::sizeHint() const { return {320, model.markerMode ? 22 : 56}; }
QSize CGradient::minimumSizeHint() const { return {60, model.markerMode ? 18 : 40}; }

void CGradient::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    model.Resize(width(), height());
}

void CGradient::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (model.ButtonDown(ToPoint(event))) update();
}

void CGradient::mouseMoveEvent(QMouseEvent* event) {
    if (model.MouseMove(ToPoint(event))) update();
}

void CGradient::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (model.ButtonUp(ToPoint(event))) update();
}

void CGradient::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = ToQRect(model.ClientRect());
    painter.fillRect(client, QColor(0xAF, 0xAF, 0xAF));
    // A disabled control shows just the hatched background, with no strip, frame or marker.
    if (!isEnabled()) {
        painter.fillRect(client, QBrush(QColor(0x7F, 0x7F, 0x7F), Qt::FDiagPattern));
        return;
    }
    const QRect strip = ToQRect(model.GradientArea());
    for (const Corvex::StripSegment& s : model.Strip()) {
        // An empty segment has no pixels and gives a gradient no direction.
        if (s.to <= s.from) continue;
        const QRect part = model.vertical ? QRect(strip.left(), s.from, strip.width(), s.to - s.from)
                                          : QRect(s.from, strip.top(), s.to - s.from, strip.height());
        if (s.a == s.b) {
            painter.fillRect(part, StripQColor(s.a));
            continue;
        }
        QLinearGradient fill = model.vertical ? QLinearGradient(0, s.from, 0, s.to) : QLinearGradient(s.from, 0, s.to, 0);
        fill.setColorAt(0.0, StripQColor(s.a));
        fill.setColorAt(1.0, StripQColor(s.b));
        painter.fillRect(part, fill);
    }
    Frame(painter, client);
    Frame(painter, strip);

    // Turned on this late so that the strip and the frames keep hard pixel edges.
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (model.markerMode) {
        // Marker mode lifts the marker by 8 pixels, half the height of the horizontal layout's
        // ellipse.
        for (const Corvex::KeyMarker& k : model.Markers()) DrawKey(painter, QPoint(0, -8), k);
        return;
    }
    for (const Corvex::KeyMarker& k : model.Markers()) DrawKey(painter, QPoint(0, 0), k);
}

void CGradient::DrawKey(QPainter& painter, QPoint offset, const Corvex::KeyMarker& key) const {
    const Corvex::GradientRect& g = model.GradientArea();
    QRect ellipse;
    QLine line;
    if (model.vertical) {
        const int x = offset.x() + g.left, y = key.line + offset.y();
        ellipse = QRect(x, y - 4, 8, 8);
        line = QLine(x, y, x + (g.right - g.left), y);
    } else {
        const int x = offset.x() + key.line, y = g.bottom + offset.y();
        ellipse = QRect(x - 6, y - 8, 12, 16);
        line = QLine(x, y, x, y - (g.bottom - g.top));
    }
    // An ordinary key ends here, so only selected, hot or outside keys get the line across the
    // strip.
    if (!key.selected && !key.hot && !key.outside) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(QColor(0x7F, 0x7F, 0x7F));
        painter.drawEllipse(ellipse);
        return;
    }
    // Outside wins over selected, and selected over hot, for a key in more than one state.
    if (key.outside) painter.setPen(QPen(QColor(0xA2, 0x20, 0x00), 4));
    else painter.setPen(QPen(Qt::black, 2));
    if (key.outside) painter.setBrush(QColor(0xFF, 0xA0, 0x60));
    else if (key.selected) painter.setBrush(QColor(0x40, 0xC4, 0x00));
    else painter.setBrush(Qt::white);
    painter.drawLine(line);
    painter.drawEllipse(ellipse);
}
