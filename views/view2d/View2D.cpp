/*
 * Shows a 2D model's image or text in a scrolling Qt widget and passes the user's input to that
 * model. Document hints reach the model through Guarded, after which SyncWidgets copies its text,
 * scroll ranges and offsets into the widgets. The model decides the offsets, and the scroll bars
 * only follow. Painting asks the model for its geometry and draws from a cached copy of the image,
 * renewed when the image generation changes.
 */
#include "views/view2d/View2D.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "app/doc/TellurixDoc.h"
#include "core/TXException.h"

namespace Tellurix {

namespace {

const QColor kBackground(224, 224, 224);

} // namespace

View2D::View2D(CTellurixDoc& doc, QWidget* parent) : QAbstractScrollArea(parent), model(doc) {
    setObjectName("View2D");
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textBox = new QPlainTextEdit(viewport());
    textBox->setObjectName(QString("id%1").arg(kTextBoxId));
    textBox->setReadOnly(true);
    textBox->hide();   // shown for text packets
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        bar->setRange(0, 0);
        bar->setSingleStep(1);
        bar->setPageStep(10);
        const bool vertical = bar == verticalScrollBar();
        // actionTriggered comes from the user's actions and not from setValue, and Qt emits it
        // before the bar takes its new value. The handler can therefore still correct the slider
        // position.
        connect(bar, &QAbstractSlider::actionTriggered, this,
                [this, vertical](int action) { OnScrollAction(vertical, action); });
    }
    // Also a repaint asked for at once is only marked: it may come from a hint, which other
    // views may not have taken yet; the event loop draws it next.
    model.repaint = [this](bool) { viewport()->update(); };
    // The model has its repaint callback and is marked as created before the view registers for
    // hints.
    model.created = true;
    doc.AddObserver(this);
}

// Takes the view off the document's list, so that no later hint reaches a destroyed widget.
View2D::~View2D() { model.doc.RemoveObserver(this); }

// Runs a step that may need memory for an image. Running out of memory is swallowed here so that
// it does not pass through Qt's event code, and the widgets are then matched to whatever state the
// model has. Other exceptions pass through and skip the matching.
template <class Step>
void View2D::Guarded(Step step) {
    try {
        step();
    } catch (const OutOfMemoryException&) {
    }
    SyncWidgets();
}

void View2D::OnUpdate(DocumentObserver*, ViewHint hint, const HintObject* object) {
    model.visible = isVisible();
    Guarded([&] { model.OnUpdate(hint, object); });
}

void View2D::SyncWidgets() {
    textBox->setVisible(model.textMode);
    // Setting the text again would reset the box's cursor and scroll position, so it is done only
    // for a different text.
    if (model.textMode && textBox->toPlainText().toStdString() != model.text)
        textBox->setPlainText(QString::fromStdString(model.text));
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // Keeps the changes below from sending signals. The ranges are set before the values because a
    // bar clamps its value to its range: an offset of 50 would end as 0 in a range of 0 to 0.
    const QSignalBlocker bh(h), bv(v);
    h->setRange(0, model.maxX);
    v->setRange(0, model.maxY);
    h->setValue(model.offsetX);
    v->setValue(model.offsetY);
}

void View2D::OnScrollAction(bool vertical, int action) {
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    using S = View2DModel::Scroll;
    S code = S::Other;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = S::LineBack; break;
    case QAbstractSlider::SliderSingleStepAdd: code = S::LineForward; break;
    case QAbstractSlider::SliderPageStepSub: code = S::PageBack; break;
    case QAbstractSlider::SliderPageStepAdd: code = S::PageForward; break;
    case QAbstractSlider::SliderMove: code = S::Thumb; break;
    default: break;
    }
    model.OnScroll(vertical, code, bar->sliderPosition());
    // sliderPosition held the place Qt proposed. Writing the model's offset back makes the bar
    // settle where the model really is.
    bar->setSliderPosition(vertical ? model.offsetY : model.offsetX);
}

void View2D::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const View2DModel::PaintGeometry g = model.Paint();
    const Bitmap* image = model.Image();
    if (!g.hasImage || !image || !image->data) {
        painter.fillRect(viewport()->rect(), kBackground);
        // drawText takes the baseline, so the text is lowered by the ascent to fit under the top
        // edge.
        painter.drawText(QPoint(0, painter.fontMetrics().ascent()), model.StatusText());
        return;
    }
    // Converts the pixels once per image, so scrolling and plain repaints reuse the copy.
    if (cachedGeneration != model.ImageGeneration()) {
        QImage view(image->width, image->height, QImage::Format_RGB32);
        for (int y = 0; y < image->height; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(image->data) + size_t(y) * size_t(image->width);
            auto* dst = reinterpret_cast<uint32_t*>(view.scanLine(image->height - 1 - y));
            // Format_RGB32 expects the top byte to be 0xFF.
            for (int x = 0; x < image->width; ++x) dst[x] = src[x] | 0xFF000000u;
        }
        cached = std::move(view);
        cachedGeneration = model.ImageGeneration();
    }
    const QRect target(g.x0, g.y0, g.x1 - g.x0, g.y1 - g.y0);
    if (g.overflow < 2) {
        // Fills only what the image leaves free, so no pixel is painted twice.
        QRegion outside(viewport()->rect());
        outside -= target;
        for (const QRect& r : outside) painter.fillRect(r, kBackground);
    }
    // The offsets count from the image's bottom row, which is the cached image's last line.
    const QRect source(g.srcX, image->height - g.srcY - g.srcHeight, g.srcWidth, g.srcHeight);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, cached, source);
}

void View2D::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The model needs the new size before SyncWidgets copies its ranges and offsets to the bars.
    model.SetClientSize(viewport()->width(), viewport()->height());
    textBox->setGeometry(viewport()->rect());
    SyncWidgets();
}

void View2D::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // Showing the view can fetch a packet that was passed over while it was hidden, so it runs
    // under the same guard as a hint.
    Guarded([&] { model.OnShow(); });
}

void View2D::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    model.visible = false;
}

void View2D::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) model.LeftPress(p.x(), p.y());
    else if (event->button() == Qt::RightButton) model.RightPress(p.x(), p.y());
}

void View2D::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        model.LeftRelease();
    } else if (event->button() == Qt::RightButton && model.RightRelease()) {
        if (DocumentFrame* frame = model.doc.GetFrame()) frame->ShowView(0);
    }
}

void View2D::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (model.MouseMove(p.x(), p.y())) viewport()->update();
}

void View2D::wheelEvent(QWheelEvent* event) {
    // Qt gives the turn in eighths of a degree, 120 for a usual notch, and positive away from the
    // user.
    model.Wheel(event->angleDelta().y());
    viewport()->update();
}

} // namespace Tellurix
