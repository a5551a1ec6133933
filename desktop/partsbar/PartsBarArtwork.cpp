/*
 * Paints the bar's icons with QPainter on a magenta ground and converts them between pixel buffers
 * and pixmaps. Draw makes the square image and hands its painter to shape helpers that mostly work
 * from the side length s; the icon functions choose the shapes by number. Magenta stands for
 * transparency all the way: PixelsOfImage discards alpha and keeps the colour, and PixmapOfPixels
 * turns the magenta into clear pixels. The helpers do not restore pen or brush, so the next shape
 * sets its own or inherits them.
 */
#include "desktop/partsbar/PartsBarArtwork.h"

#include <QPainter>
#include <QPainterPath>

#include <cstring>
#include <functional>

#include "app/loader/PluginLoader.h"
#include "app/partsbar/IconLists.h"

namespace Tellurix {

namespace {

// The ground, the notch in Wrench and the test in IsTransparentPixel have to agree on this colour,
// or the ground shows up as solid in the pixmaps.
const QColor kMagenta(255, 0, 255);

// Drawn without smoothing, so that no edge pixel mixes with the transparent colour.
QImage Draw(int size, const std::function<void(QPainter&, int)>& paint) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(kMagenta);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    paint(p, size);
    return image;
}

// Corners are integer fractions of the side, so they fall on whole pixels. With s = 16 the hill's
// peaks are (6,4) and (11,2), and the snow hangs from the higher one down to y = 6.
void Mountain(QPainter& p, int s, QColor fill) {
    QPolygon hill;
    hill << QPoint(1, s - 4) << QPoint(s * 3 / 8, s / 4) << QPoint(s / 2, s * 7 / 16) << QPoint(s * 11 / 16, s / 6)
         << QPoint(s - 2, s - 4);
    p.setPen(QPen(fill.darker(170), 1));
    p.setBrush(fill);
    p.drawPolygon(hill);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    QPolygon snow;
    snow << QPoint(s * 11 / 16, s / 6) << QPoint(s * 9 / 16, s * 3 / 8) << QPoint(s * 13 / 16, s * 3 / 8);
    p.drawPolygon(snow);
}

// With a one-pixel pen an outlined rectangle covers one pixel more than its width. From 3 with s -
// 7 the box ends at pixel s - 4, leaving three pixels free on each side.
void Box(QPainter& p, int s, QColor fill) {
    p.setPen(QPen(fill.darker(180), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRect(3, 3, s - 7, s - 7), 4, 4);
}

void Letter(QPainter& p, int s, const QString& text, QColor colour, int pixel) {
    QFont font("Sans");
    font.setPixelSize(pixel);
    font.setBold(true);
    // The painter's Antialiasing hint does not govern text, so the font must refuse smoothing
    // itself; glyph edges blended with magenta would no longer match the transparent colour and
    // would stay as a fringe.
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRect(0, 0, s, s), Qt::AlignCenter, text);
}

// The head is a triangle from the unit direction d and its normal n, with its tip at the end
// point. A width of 2 gives a head 7 pixels long and 8.4 across. No pen is left set afterwards,
// which Branch relies on.
void Arrow(QPainter& p, QPoint from, QPoint to, QColor colour, int width) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(from, to);
    // The length is held to at least 1, so equal end points give a zero direction and a head
    // shrunk to a point, not a division by zero.
    const QPointF d = QPointF(to - from) / std::max(1.0, std::hypot(double(to.x() - from.x()), double(to.y() - from.y())));
    const QPointF n(-d.y(), d.x());
    const double head = width * 2.5 + 2;
    QPolygonF tip;
    tip << QPointF(to) << QPointF(to) - d * head + n * head * 0.6 << QPointF(to) - d * head - n * head * 0.6;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(tip);
}

// Ten corners, 36 degrees apart, alternate between the radii 0.46 s and 0.2 s. The first points
// straight up, at minus 90 degrees, because y grows downwards.
void Star(QPainter& p, int s, QColor fill) {
    QPolygonF star;
    // The centre sits s / 32 low because the top point reaches 0.46 s upwards while the two lowest
    // points reach only about 0.37 s down.
    const QPointF c(s / 2.0, s / 2.0 + s / 32.0);
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 ? 0.2 : 0.46) * s;
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << c + QPointF(std::cos(a) * r, std::sin(a) * r);
    }
    p.setPen(QPen(fill.darker(170), 1));
    p.setBrush(fill);
    p.drawPolygon(star);
}

void Drop(QPainter& p, int s, QColor fill) {
    QPainterPath drop;
    drop.moveTo(s / 2.0, 2);
    drop.cubicTo(s * 0.9, s * 0.5, s * 0.8, s - 2.0, s / 2.0, s - 2.0);
    drop.cubicTo(s * 0.2, s - 2.0, s * 0.1, s * 0.5, s / 2.0, 2);
    p.setPen(QPen(fill.darker(170), 1));
    p.setBrush(fill);
    p.drawPath(drop);
}

void Funnel(QPainter& p, int s, QColor fill) {
    QPolygon f;
    f << QPoint(2, 3) << QPoint(s - 3, 3) << QPoint(s * 5 / 8, s / 2) << QPoint(s * 5 / 8, s - 3)
      << QPoint(s * 3 / 8, s - 6) << QPoint(s * 3 / 8, s / 2);
    p.setPen(QPen(fill.darker(170), 1));
    p.setBrush(fill);
    p.drawPolygon(f);
}

void Disk(QPainter& p, int s, QColor fill) {
    p.setPen(QPen(fill.darker(180), 1));
    p.setBrush(fill);
    p.drawRect(QRect(2, 2, s - 5, s - 5));
    p.setBrush(QColor(230, 230, 230));
    p.drawRect(QRect(s / 4, 2, s / 2, s * 3 / 8));
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRect(s / 4, s * 5 / 8, s / 2, s / 4));
}

// The dot goes on last to cover the place where both arrows start. It gets no outline, since Arrow
// has left the painter without a pen.
void Branch(QPainter& p, int s, QColor colour) {
    const int w = std::max(1, s / 12);
    Arrow(p, QPoint(s / 6, s / 2), QPoint(s - s / 6, s / 5), colour, w);
    Arrow(p, QPoint(s / 6, s / 2), QPoint(s - s / 6, s * 4 / 5), colour, w);
    p.setBrush(colour.darker(150));
    p.drawEllipse(QPoint(s / 6, s / 2), s / 10 + 1, s / 10 + 1);
}

void Target(QPainter& p, int s, QColor colour) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, std::max(1, s / 12)));
    p.drawEllipse(QRect(2, 2, s - 5, s - 5));
    p.drawEllipse(QRect(s / 4, s / 4, s / 2 - 1, s / 2 - 1));
    p.setBrush(colour);
    p.drawEllipse(QPoint(s / 2, s / 2), s / 12 + 1, s / 12 + 1);
}

void Checker(QPainter& p, int s) {
    // A side that is not a multiple of 4 leaves up to three pixels of ground at the right and
    // bottom; 16 gives cells of 4 that fill the icon.
    const int cell = s / 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            p.fillRect(QRect(x * cell, y * cell, cell, cell), (x + y) % 2 ? QColor(40, 90, 170) : QColor(240, 200, 60));
}

void Slider(QPainter& p, int s, QColor colour) {
    p.setPen(QPen(colour.darker(160), std::max(1, s / 16)));
    for (int i = 0; i < 3; ++i) {
        const int y = s / 4 + i * s / 4;
        p.drawLine(2, y, s - 3, y);
        p.setBrush(colour);
        // i * 5 % 3 runs 0, 2, 1, which staggers the knobs: with s = 16 they sit around x = 4, 12
        // and 8 on the lines y = 4, 8 and 12.
        const int x = s / 4 + ((i * 5) % 3) * s / 4;
        p.drawRect(QRect(x - s / 10, y - s / 10, s / 5, s / 5));
    }
}

void Plus(QPainter& p, int s, QColor colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRect(QRect(s * 3 / 8, 2, s / 4, s - 4));
    p.drawRect(QRect(2, s * 3 / 8, s - 4, s / 4));
}

void Sparkle(QPainter& p, int s, QColor colour) {
    p.setPen(QPen(colour, std::max(1, s / 10)));
    p.drawLine(s / 2, 1, s / 2, s - 2);
    p.drawLine(1, s / 2, s - 2, s / 2);
    p.setPen(QPen(colour.lighter(130), std::max(1, s / 16)));
    p.drawLine(s / 5, s / 5, s * 4 / 5, s * 4 / 5);
    p.drawLine(s * 4 / 5, s / 5, s / 5, s * 4 / 5);
}

void Wrench(QPainter& p, int s, QColor colour) {
    p.setPen(QPen(colour, std::max(2, s / 6), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(s / 4, s * 3 / 4, s * 5 / 8, s * 3 / 8);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(s * 5 / 8 + 1, s * 3 / 8 - 1), s / 4, s / 4);
    // The jaw is cut by painting magenta over the round head; it becomes a hole once that colour
    // is made transparent.
    p.setBrush(kMagenta);
    p.drawRect(QRect(s * 5 / 8, 0, s / 6 + 1, s / 4));
}

// Id 1 and any unknown id fall to the boxed letter, so every id has an image. For id 0 Sparkle is
// given s / 2, which keeps it in the upper left quarter, over the hill.
QImage GenericPart(int id) {
    return Draw(kPartIconSize, [id](QPainter& p, int s) {
        switch (id) {
        case 0: Mountain(p, s, QColor(90, 150, 70)); Sparkle(p, s / 2, QColor(250, 210, 40)); break;
        case 2: Drop(p, s, QColor(70, 140, 220)); break;
        case 3: Disk(p, s, QColor(70, 90, 150)); break;
        case 4: Funnel(p, s, QColor(200, 120, 40)); break;
        case 5: Branch(p, s, QColor(150, 70, 160)); break;
        default:
            Box(p, s, QColor(150, 150, 160));
            Letter(p, s, "f", QColor(30, 30, 30), 20);
            break;
        }
    });
}

QImage ProgramResourceImage(int id) {
    return Draw(kPartIconSize, [id](QPainter& p, int s) {
        if (id == kAutomationScalarImageResource) {
            Box(p, s, QColor(230, 220, 150));
            Letter(p, s, "1.5", QColor(40, 40, 120), 12);
            Arrow(p, QPoint(6, s - 7), QPoint(s - 6, s - 7), QColor(40, 120, 40), 1);
        } else {
            // The layout generator: shapes laid out over ground.
            p.fillRect(QRect(2, 2, s - 4, s - 4), QColor(120, 170, 90));
            p.setPen(QPen(QColor(40, 60, 30), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(2, 2, s - 5, s - 5));
            p.setBrush(QColor(210, 180, 110));
            p.drawEllipse(QRect(5, 6, 11, 9));
            p.setBrush(QColor(80, 120, 200));
            p.drawRect(QRect(16, 16, 11, 10));
            p.setPen(QPen(QColor(60, 40, 20), 2));
            p.drawLine(6, 24, 14, 18);
        }
    });
}

} // namespace

// Rows follow each other from the top without padding, so pixel (x, y) starts at (y * width + x) *
// 4. The fourth byte becomes 255 whatever alpha the source had: magenta comes out as 255, 0, 255,
// 255. A null image gives an empty buffer.
std::vector<uint8_t> PixelsOfImage(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    std::vector<uint8_t> out(size_t(image.width()) * size_t(image.height()) * 4);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            uint8_t* p = &out[(size_t(y) * size_t(image.width()) + size_t(x)) * 4];
            p[0] = uint8_t(qBlue(row[x]));
            p[1] = uint8_t(qGreen(row[x]));
            p[2] = uint8_t(qRed(row[x]));
            p[3] = 255;
        }
    }
    return out;
}

QPixmap PixmapOfPixels(const std::vector<uint8_t>& bgra, int size) {
    // A buffer too short for the size gives a null pixmap instead of a read past its end; surplus
    // bytes are ignored.
    if (size <= 0 || bgra.size() < size_t(size) * size_t(size) * 4) return {};
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const uint8_t* p = &bgra[(size_t(y) * size_t(size) + size_t(x)) * 4];
            row[x] = IsTransparentPixel(p) ? qRgba(0, 0, 0, 0) : qRgb(p[2], p[1], p[0]);
        }
    }
    return QPixmap::fromImage(image);
}

// The strip's height is the icon's side. Only whole squares are cut: a strip 40 wide and 16 high
// gives two icons and drops the last 8 columns. Testing size > 0 keeps a null image from looping
// without end.
std::vector<QPixmap> SplitIconStrip(const QImage& strip) {
    std::vector<QPixmap> icons;
    const int size = strip.height();
    for (int x = 0; size > 0 && x + size <= strip.width(); x += size)
        icons.push_back(PixmapOfPixels(PixelsOfImage(strip.copy(x, 0, size, size)), size));
    return icons;
}

std::vector<uint8_t> PartsBarCatalogueArtwork(const CatalogueImage& image) {
    switch (image.source) {
    case CatalogueImage::Generic: return PixelsOfImage(GenericPart(image.id));
    case CatalogueImage::ProgramResource: return PixelsOfImage(ProgramResourceImage(image.id));
    default: return {};
    }
}

std::vector<uint8_t> MacroTabIcon(int index) {
    return PixelsOfImage(Draw(kPartIconSize, [index](QPainter& p, int s) {
        if (index == 0) {
            // Load and manage: a folder holding a macro.
            p.setPen(QPen(QColor(120, 90, 20), 1));
            p.setBrush(QColor(240, 200, 80));
            p.drawRect(QRect(2, 8, s - 5, s - 12));
            p.drawRect(QRect(2, 5, s / 3, 4));
            Letter(p, s, "M", QColor(120, 40, 20), 14);
        } else {
            Box(p, s, QColor(135, 165, 150));
            Letter(p, s, "M", QColor(255, 255, 255), 18);
        }
    }));
}

std::vector<uint8_t> ToolsTabIcon(int index) {
    return PixelsOfImage(Draw(kPartIconSize, [index](QPainter& p, int s) {
        switch (index) {
        case 0:   // by data type: heightfield over bitmap
            Checker(p, s / 2 + 4);
            Mountain(p, s, QColor(90, 150, 70));
            break;
        case 1:   // by device kind: a generator, a filter
            Sparkle(p, s / 2, QColor(230, 170, 30));
            // Moving the origin by a third puts the funnel, drawn at two thirds of the side, in
            // the lower right. The painter ends with this icon, so nothing has to undo the shift.
            p.translate(s / 3, s / 3);
            Funnel(p, s * 2 / 3, QColor(200, 120, 40));
            break;
        case 2: Star(p, s, QColor(250, 200, 40)); break;
        default:
            p.setPen(QPen(QColor(40, 40, 40), 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(2, 2, s - 5, s - 5));
            p.setPen(QPen(QColor(40, 40, 40), 1));
            p.setBrush(QColor(135, 165, 150));
            p.drawRect(QRect(6, 7, 9, 7));
            p.drawRect(QRect(16, 17, 9, 7));
            p.drawLine(15, 10, 20, 17);
            break;
        }
    }));
}

// A picture's place in the strip becomes its index after SplitIconStrip, and tabs pick their icon
// by that index, so reordering the cases changes which tab shows what.
QImage TabIconStrip() {
    QImage strip(kTabIconSize * kTabIconCount, kTabIconSize, QImage::Format_ARGB32);
    strip.fill(kMagenta);
    QPainter out(&strip);
    for (int i = 0; i < kTabIconCount; ++i) {
        // Each icon gets an image of its own before it is copied, so a shape that overruns its
        // square is clipped and cannot spill into a neighbour. At 16 pixels a side, icon 3 lands
        // at x = 48.
        const QImage icon = Draw(kTabIconSize, [i](QPainter& p, int s) {
            switch (i) {
            case 0: Wrench(p, s, QColor(110, 110, 120)); break;
            case 1: Star(p, s, QColor(250, 200, 40)); break;
            case 2: Box(p, s, QColor(135, 165, 150)); Letter(p, s, "M", Qt::white, 9); break;
            case 3: Mountain(p, s, QColor(90, 150, 70)); break;
            case 4: Checker(p, s); break;
            case 5: Slider(p, s, QColor(80, 110, 200)); break;
            case 6: Arrow(p, QPoint(2, 5), QPoint(s - 2, 5), QColor(40, 120, 40), 2);
                    Arrow(p, QPoint(s - 2, 11), QPoint(2, 11), QColor(170, 60, 40), 2); break;
            case 7: Branch(p, s, QColor(150, 70, 160)); break;
            case 8: Sparkle(p, s, QColor(230, 170, 30)); break;
            case 9: Disk(p, s, QColor(70, 90, 150)); break;
            case 10: Plus(p, s, QColor(60, 140, 60)); break;
            case 11: Funnel(p, s, QColor(200, 120, 40)); break;
            case 12: Drop(p, s, QColor(70, 140, 220)); break;
            default: Target(p, s, QColor(190, 40, 40)); break;
            }
        });
        out.drawImage(i * kTabIconSize, 0, icon);
    }
    return strip;
}

} // namespace Tellurix
