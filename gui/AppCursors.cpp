#include "gui/AppCursors.h"

#include <QPainter>
#include <QPixmap>

namespace Tellurix {

namespace {

// Cursor 1010: a fine cross-hair with an open centre, outlined so that it shows on light and
// dark terrain alike. Its hot spot is the centre.
QCursor DrawProgramCursor() {
    constexpr int size = 32, mid = 15;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    auto arms = [&](const QPen& pen) {
        p.setPen(pen);
        p.drawLine(mid, 2, mid, mid - 4);
        p.drawLine(mid, mid + 4, mid, size - 4);
        p.drawLine(2, mid, mid - 4, mid);
        p.drawLine(mid + 4, mid, size - 4, mid);
        p.drawEllipse(QPoint(mid, mid), 2, 2);
    };
    arms(QPen(Qt::white, 3));
    arms(QPen(Qt::black, 1));
    p.end();
    return QCursor(pixmap, mid, mid);
}

} // namespace

AppCursors::AppCursors()
    : cursors{DrawProgramCursor(),          QCursor(Qt::ArrowCursor),   QCursor(Qt::CrossCursor),
              QCursor(Qt::SizeAllCursor),   QCursor(Qt::SizeVerCursor), QCursor(Qt::SizeHorCursor),
              QCursor(Qt::SizeFDiagCursor), QCursor(Qt::SizeBDiagCursor)} {}

} // namespace Tellurix
