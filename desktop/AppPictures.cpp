/*
 * Paints four fixed-size pictures with QPainter, choosing one by id in AppPicture. Each painter
 * function lays down the ridges as a background and, where needed, puts text or a frame on top, so
 * the drawing order matters. Nothing is cached: every call paints a new pixmap, which needs a
 * running Qt GUI application.
 */
#include "desktop/AppPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Tellurix {

namespace {

// Layered ridges under a sky: the program's landscape motif.
void DrawRidges(QPainter& p, const QRectF& r, int layers) {
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0.0, QColor(38, 70, 120));
    sky.setColorAt(1.0, QColor(196, 170, 120));
    p.fillRect(r, sky);
    for (int layer = 0; layer < layers; ++layer) {
        // Runs from 0 for the farthest ridge to 1 for the nearest; a single layer takes 1,
        // avoiding a division by zero. The base line thus drops from 45% to 85% of the height, and
        // nearer ridges cover farther ones.
        const double t = layers > 1 ? double(layer) / (layers - 1) : 1.0;
        const double base = r.top() + r.height() * (0.45 + 0.4 * t);
        QPainterPath path(QPointF(r.left(), r.bottom()));
        for (int i = 0; i <= 64; ++i) {
            const double x = r.left() + r.width() * i / 64.0;
            // The sine weights add up to 1, so a ridge strays from its base by at most 18% of the
            // height at the back and 9% at the front. The layer number shifts the phase, giving
            // each ridge its own outline.
            const double y = base - r.height() * 0.18 * (1.0 - 0.5 * t) *
                                        (0.6 * std::sin(i * 0.21 + layer * 1.7) + 0.4 * std::sin(i * 0.57 + layer));
            path.lineTo(x, y);
        }
        path.lineTo(r.right(), r.bottom());
        path.closeSubpath();
        p.fillPath(path, QColor(int(60 + 40 * (1 - t)), int(80 + 50 * (1 - t)), int(60 + 20 * (1 - t))));
    }
}

QPixmap ProductPicture() {
    QPixmap pixmap(400, 240);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawRidges(p, pixmap.rect(), 4);
    QFont title = p.font();
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(250, 245, 230));
    p.drawText(QRect(0, 30, 400, 60), Qt::AlignCenter, "Tellurix");
    // Starts as a copy of the title font now set on the painter, so bold has to be switched off
    // again.
    QFont sub = p.font();
    sub.setPixelSize(14);
    sub.setBold(false);
    p.setFont(sub);
    p.drawText(QRect(0, 84, 400, 24), Qt::AlignCenter, "terrain designer");
    p.setPen(QColor(40, 40, 40));
    // Shrunk by one pixel because the outline's right and bottom edges would otherwise fall
    // outside the pixmap.
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return pixmap;
}

QPixmap WizardHeader() {
    QPixmap pixmap(49, 49);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawRidges(p, pixmap.rect(), 2);
    return pixmap;
}

QPixmap WizardWatermark() {
    QPixmap pixmap(164, 314);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawRidges(p, pixmap.rect(), 5);
    QFont font = p.font();
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(250, 245, 230));
    p.drawText(QRect(0, 20, 164, 40), Qt::AlignCenter, "Tellurix");
    return pixmap;
}

// The program's icon: the ridges in a rounded square, transparent around it.
QPixmap ProgramIcon() {
    QPixmap pixmap(64, 64);
    // A new pixmap has undefined content, and the clipped ridges leave the corners unpainted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    p.setClipPath(frame);
    DrawRidges(p, QRectF(2, 2, 60, 60), 3);
    // The two-pixel pen straddles the frame path, and the clip would cut away its outer half.
    p.setClipping(false);
    p.setPen(QPen(QColor(30, 40, 50), 2));
    p.drawPath(frame);
    return pixmap;
}

} // namespace

QPixmap AppPicture(int id) {
    switch (id) {
    case kProgramIcon: return ProgramIcon();
    case kProductPicture: return ProductPicture();
    case kWizardHeaderPicture: return WizardHeader();
    case kWizardWatermarkPicture: return WizardWatermark();
    default: return {};
    }
}

} // namespace Tellurix
