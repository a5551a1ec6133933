/*
 * Draws the panel's small pictures with QPainter at fixed pixel coordinates. The two list
 * functions return their pictures in an order that matters, because tree items refer to them by
 * index and DeviceTreeWidget looks them up by it. Each picture starts as a transparent pixmap and
 * is built from back to front, so later strokes cover earlier ones. As QPixmap is used, the GUI
 * application must exist before any of this runs.
 */
#include "desktop/panel/PanelArtwork.h"

#include <QPainter>

namespace Tellurix {

namespace {

QPixmap BlankImage(int w = kTreeImageSize, int h = kTreeImageSize) {
    QPixmap pixmap(w, h);
    // A new QPixmap has undefined contents, so it must be filled before anything is drawn on part
    // of it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A folder: closed for the normal image, open and lighter for the selected one.
QPixmap GroupImage(bool selected) {
    QPixmap pixmap = BlankImage();
    QPainter p(&pixmap);
    const QColor body = selected ? QColor(250, 214, 110) : QColor(222, 176, 60);
    p.setPen(body.darker(170));
    p.setBrush(body.darker(115));
    p.drawRect(1, 3, 6, 2);
    p.setBrush(body);
    // The open folder is the same body with a lighter slanted flap over its lower part, so the
    // body has to be drawn first.
    if (selected) {
        p.drawRect(1, 5, 13, 9);
        p.setBrush(body.lighter(120));
        p.drawPolygon(QPolygon({QPoint(3, 8), QPoint(15, 8), QPoint(13, 14), QPoint(1, 14)}));
    } else {
        p.drawRect(1, 5, 13, 9);
    }
    return pixmap;
}

// A device box with its state colour; the selected image has a white inner rim.
QPixmap DeviceImage(const QColor& fill, bool selected, bool crossed) {
    QPixmap pixmap = BlankImage();
    QPainter p(&pixmap);
    p.setPen(fill.darker(190));
    p.setBrush(selected ? fill.lighter(125) : fill);
    p.drawRoundedRect(QRectF(1.5, 2.5, 12, 11), 2, 2);
    p.setPen(fill.darker(190));
    // The box spans 1.5 to 13.5 across, so these short lines join its sides to the picture's
    // edges.
    p.drawLine(14, 6, 15, 6);   // output port
    p.drawLine(0, 9, 1, 9);     // input port
    if (selected) {
        p.setPen(Qt::white);
        p.setBrush(Qt::NoBrush);
        p.drawRect(3, 4, 8, 7);
    }
    // The cross comes last so that the white rim of a selected image does not cover it.
    if (crossed) {
        p.setPen(QPen(QColor(170, 30, 30), 1.5));
        p.drawLine(4, 5, 11, 11);
        p.drawLine(11, 5, 4, 11);
    }
    return pixmap;
}

} // namespace

// For the devices the selected image is four after the normal one, as 5 and 9 for the built state.
// For the group and the last pair it is the next one. Inserting a picture in between would shift
// the indices that items hold.
std::vector<QPixmap> DeviceTreeImageList() {
    const QColor disabled(150, 150, 150), preview(90, 140, 220), idle(235, 235, 225), built(90, 180, 90);
    std::vector<QPixmap> images;
    images.push_back(GroupImage(false));
    images.push_back(GroupImage(true));
    images.push_back(DeviceImage(disabled, false, true));
    images.push_back(DeviceImage(preview, false, false));
    images.push_back(DeviceImage(idle, false, false));
    images.push_back(DeviceImage(built, false, false));
    images.push_back(DeviceImage(disabled, true, true));
    images.push_back(DeviceImage(preview, true, false));
    images.push_back(DeviceImage(idle, true, false));
    images.push_back(DeviceImage(built, true, false));
    images.push_back(DeviceImage(QColor(200, 120, 60), false, false));
    images.push_back(DeviceImage(QColor(200, 120, 60), true, false));
    return images;
}

std::vector<QPixmap> DeviceTreeStateImages() {
    std::vector<QPixmap> images;
    const QColor marks[] = {QColor(60, 160, 60), QColor(220, 170, 40), QColor(200, 60, 60), QColor(90, 90, 200)};
    for (const QColor& c : marks) {
        QPixmap pixmap = BlankImage();
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(c.darker(160));
        p.setBrush(c);
        // A circle of diameter 7 from 4.5 has its centre at 8, the middle of the 16-pixel image.
        p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
        images.push_back(pixmap);
    }
    return images;
}

// The 20 x 16 size equals the icon size set on the mode buttons, so the bitmaps are not scaled.
QPixmap TreeModeBitmap(int mode) {
    QPixmap pixmap = BlankImage(20, 16);
    QPainter p(&pixmap);
    const QColor ink(40, 40, 40), box(90, 140, 220), frame(222, 176, 60);
    p.setPen(ink);
    switch (mode) {
    case 0:   // a flat list
        // The boxes start at 2, 7 and 12, and each line runs one pixel lower, level with the
        // middle of its 3-pixel box.
        for (int row = 0; row < 3; ++row) {
            p.fillRect(2, 2 + row * 5, 3, 3, box);
            p.drawLine(7, 3 + row * 5, 17, 3 + row * 5);
        }
        break;
    case 1:   // boxes inside group frames
        // Without a brush the second frame leaves the overlapped corner of the first one visible.
        p.setBrush(Qt::NoBrush);
        p.setPen(frame.darker(130));
        p.drawRect(1, 1, 11, 8);
        p.drawRect(7, 5, 11, 9);
        p.fillRect(3, 3, 3, 3, box);
        p.fillRect(9, 7, 3, 3, box);
        p.fillRect(14, 10, 3, 3, box);
        break;
    // Mode 2 lands here, and so does any other value.
    default:  // a root with indented children
        p.fillRect(2, 1, 4, 4, frame);
        p.drawLine(4, 5, 4, 13);
        p.drawLine(4, 8, 8, 8);
        p.drawLine(4, 13, 8, 13);
        p.fillRect(9, 7, 3, 3, box);
        p.fillRect(9, 12, 3, 3, box);
        p.drawLine(13, 8, 18, 8);
        p.drawLine(13, 13, 18, 13);
        break;
    }
    return pixmap;
}

} // namespace Tellurix
