/*
 * Draws the toolbar pictograms in code and builds the two parts the view frames share, the client
 * and the toolbar. An icon is painted twice, plain and hot, by DrawButton, which prepares the pen
 * and leaves the shape to DrawGlyph. GLViewClient decides between a real view and a message label,
 * and its view member stays null in the second case, which the frames test. AddViewToolbar turns a
 * list of command ids into buttons that run through the frame, so a frame's commands and its
 * buttons are tied by the id alone.
 */
#include "desktop/viewframes/ViewToolbarIcons.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolBar>

#include "desktop/ClientFrame.h"
#include "views/gl/ViewGL.h"

namespace Tellurix {

namespace {

// Each drawing works in the 24 x 24 square with the pen already set.
void DrawGlyph(QPainter& p, int command) {
    switch (command) {
    case 32805:   // orbit: a ring round a hill
        p.drawEllipse(QRectF(3.5, 7.5, 17, 9));
        p.drawPolyline(QPolygonF({QPointF(7, 15), QPointF(12, 6), QPointF(17, 15)}));
        break;
    case 32806:   // free: an arrow walking forwards
        p.drawLine(QPointF(5, 19), QPointF(18, 6));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(18, 6), QPointF(18, 13)}));
        break;
    case 32808:   // reset: a turning arrow
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc starts at 60 degrees and sweeps 290, which leaves a gap of 70 degrees beside the
        // arrow head at its start.
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 290 * 16);
        p.drawPolyline(QPolygonF({QPointF(15, 3), QPointF(16, 7.5), QPointF(12, 8.5)}));
        break;
    case 32840:   // snapshot: a camera
        p.drawRoundedRect(QRectF(3.5, 8.5, 17, 11), 2, 2);
        p.drawRect(QRectF(8.5, 5.5, 6, 3));
        p.drawEllipse(QPointF(12, 14), 3.2, 3.2);
        break;
    case 32841:   // detail texture: a chequer
        // Cells of 4 units cover 4 to 20 in both directions, the same square as the outline below.
        // Those with an even x + y are filled, 8 of the 16. The fill takes the pen's colour
        // because the painter has no brush set.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                if ((x + y) % 2 == 0) p.fillRect(QRectF(4 + x * 4, 4 + y * 4, 4, 4), p.pen().color());
        p.drawRect(QRectF(4, 4, 16, 16));
        break;
    case 32894:   // information: an "i" in a circle
        p.drawEllipse(QRectF(4, 4, 16, 16));
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.drawPoint(QPointF(12, 7.5));
        break;
    // The explorer's toolbar.
    case 32792:   // look at the viewport: a frame with a centre mark
        p.drawRect(QRectF(4.5, 6.5, 15, 11));
        p.drawLine(QPointF(12, 10), QPointF(12, 14));
        p.drawLine(QPointF(10, 12), QPointF(14, 12));
        break;
    case 32804:   // jump: an arc landing on a cross
        // Half a turn from three o'clock gives the upper half of the circle. Its right end is at
        // (17, 13), just above the cross.
        p.drawArc(QRectF(3, 6, 14, 14), 0, 180 * 16);
        p.drawLine(QPointF(15, 16), QPointF(21, 16));
        p.drawLine(QPointF(18, 13), QPointF(18, 19));
        break;
    case 32825:   // layout navigation: a grid seen from above
        p.drawRect(QRectF(4.5, 4.5, 15, 15));
        p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
        p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
        break;
    case 32796:   // flying: wings
        p.drawPolyline(QPolygonF({QPointF(3, 15), QPointF(12, 9), QPointF(21, 15)}));
        p.drawLine(QPointF(12, 9), QPointF(12, 18));
        break;
    case 32798:   // walking: a figure
        p.drawEllipse(QPointF(12, 5.5), 2, 2);
        p.drawLine(QPointF(12, 8), QPointF(12, 14));
        p.drawPolyline(QPolygonF({QPointF(8, 20), QPointF(12, 14), QPointF(16, 20)}));
        p.drawLine(QPointF(8, 11), QPointF(16, 11));
        break;
    case 32802:   // driving: a car
        p.drawRoundedRect(QRectF(3.5, 10.5, 17, 6), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(7, 10.5), QPointF(9, 6.5), QPointF(15, 6.5), QPointF(17, 10.5)}));
        p.drawEllipse(QPointF(8, 18), 1.8, 1.8);
        p.drawEllipse(QPointF(16, 18), 1.8, 1.8);
        break;
    case 32826:   // hovercraft: a hull over waves
        p.drawRoundedRect(QRectF(4.5, 7.5, 15, 6), 3, 3);
        p.drawPolyline(QPolygonF({QPointF(3, 18), QPointF(6, 16), QPointF(9, 18), QPointF(12, 16), QPointF(15, 18),
                                  QPointF(18, 16), QPointF(21, 18)}));
        break;
    default: p.drawPoint(QPointF(12, 12)); break;
    }
}

QPixmap DrawButton(int command, bool hot) {
    QPixmap pixmap(kViewToolbarIconSize, kViewToolbarIconSize);
    // A new pixmap has undefined contents, so it is cleared before anything is painted on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = hot ? QColor(20, 90, 170) : QColor(60, 60, 60);
    // The tile goes down before the glyph so that it lies beneath the strokes. The half-unit inset
    // keeps its edge inside the 24 x 24 pixmap.
    if (hot) {
        QPainterPath tile;
        tile.addRoundedRect(QRectF(0.5, 0.5, 23, 23), 4, 4);
        p.fillPath(tile, QColor(215, 230, 250));
    }
    // The round cap is what makes a single drawPoint show as a dot, 1.6 units wide. The
    // information glyph and the default case depend on it.
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    DrawGlyph(p, command);
    return pixmap;
}

} // namespace

QIcon ViewToolbarIcon(int command) {
    QIcon icon;
    icon.addPixmap(DrawButton(command, false), QIcon::Normal);
    // Qt picks the Active pixmap while the pointer is over an enabled button.
    icon.addPixmap(DrawButton(command, true), QIcon::Active);
    return icon;
}

GLViewClient::GLViewClient(const char* name, const char* messageName, const char* noGLText,
                           const std::function<QWidget*(QWidget* parent)>& make, QWidget* parent)
    : QWidget(parent) {
    setObjectName(name);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // The factory runs only when a context can be made. Its result goes straight into the layout
    // and becomes the focus proxy, so it has to return a widget.
    if (CanMakeGLContext()) {
        view = make(this);
        box->addWidget(view);
        setFocusProxy(view);
    } else {
        auto* message = new QLabel(noGLText, this);
        message->setObjectName(messageName);
        message->setAlignment(Qt::AlignCenter);
        box->addWidget(message);
    }
}

QToolBar* AddViewToolbar(CClientFrame& frame, const char* name, int height, const std::vector<int>& commands,
                         const std::function<void(int id)>& clicked) {
    auto* toolbar = new QToolBar(name, &frame);
    toolbar->setObjectName(name);
    toolbar->setIconSize(QSize(kViewToolbarIconSize, kViewToolbarIconSize));
    toolbar->setFixedHeight(height);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // The handlers below outlive this call, so they capture the frame as a pointer and the id and
    // callback by value.
    CClientFrame* f = &frame;
    for (int id : commands) {
        if (!id) {
            toolbar->addSeparator();
            continue;
        }
        QAction* action = toolbar->addAction(ViewToolbarIcon(id), QString());
        // The id travels with the action, so a frame can later tell its buttons apart from
        // separators, which have no data.
        action->setData(id);
        // The command runs before the callback, so the callback sees the state the command left
        // behind. Using the frame as context ends the connection when the frame is destroyed.
        QObject::connect(action, &QAction::triggered, &frame, [f, id, clicked] {
            f->ExecuteCommand(id);
            if (clicked) clicked(id);
        });
        if (QWidget* button = toolbar->widgetForAction(action)) {
            button->setObjectName(QString("id%1").arg(id));
            button->installEventFilter(f);   // the tooltip from the prompt table
        }
    }
    // Index 0 puts the toolbar above a client that is already in the layout. The cast requires the
    // frame's layout to be a box layout.
    static_cast<QBoxLayout*>(frame.layout())->insertWidget(0, toolbar);
    return toolbar;
}

} // namespace Tellurix
