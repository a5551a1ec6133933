/*
 * Draws command icons at run time instead of loading pictures. LookOf picks a colour and a short
 * glyph for the id, DrawIcon paints them on a rounded tile, and CommandBarIcon does this twice,
 * for the normal and the hot image.
 */
#include "desktop/CommandIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app/frame/CommandIds.h"

namespace Tellurix {

namespace {

struct IconLook {
    QColor tile;
    const char* glyph;   // short text drawn on the tile
};

// An id without a case gets a grey tile with a bullet, so the caller has an icon for any id.
IconLook LookOf(int command) {
    switch (command) {
    case Cmd::FileNew: return {QColor(90, 140, 200), "N"};
    case Cmd::FileOpen: return {QColor(200, 160, 60), "O"};
    case Cmd::FileSave: return {QColor(60, 110, 170), "S"};
    case Cmd::OutputManager: return {QColor(120, 90, 160), "E"};
    case Cmd::ProjectSettings: return {QColor(110, 110, 110), "P"};
    case Cmd::Preferences: return {QColor(130, 130, 90), "\u2699"};
    case Cmd::Randomize: return {QColor(190, 80, 80), "?"};
    case Cmd::ViewWorkview: return {QColor(70, 150, 110), "G"};
    case Cmd::ViewLayout: return {QColor(150, 120, 70), "L"};
    case Cmd::ViewExplorer: return {QColor(60, 130, 150), "X"};
    case Cmd::View3D: return {QColor(90, 120, 60), "3D"};
    case Cmd::View2D: return {QColor(100, 100, 150), "2D"};
    case Cmd::Build: return {QColor(210, 120, 40), "B"};
    case Cmd::BuildToDevice: return {QColor(210, 150, 40), "B>"};
    case Cmd::TiledBuild: return {QColor(180, 100, 40), "T"};
    default: return {QColor(128, 128, 128), "\u2022"};
    }
}

QPixmap DrawIcon(const IconLook& look, bool hot) {
    QPixmap pixmap(kCommandIconSize, kCommandIconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tile = hot ? look.tile.lighter(135) : look.tile;
    QPainterPath path;
    // The tile runs from 2.5 to 29.5; the half pixels put the one-pixel outline on whole pixels.
    // These numbers are fixed for a 32-pixel icon and do not follow kCommandIconSize.
    path.addRoundedRect(QRectF(2.5, 2.5, 27, 27), 6, 6);
    QLinearGradient shade(0, 2, 0, 30);
    shade.setColorAt(0, tile.lighter(120));
    shade.setColorAt(1, tile.darker(120));
    p.fillPath(path, shade);
    p.setPen(QPen(tile.darker(160), 1));
    p.drawPath(path);
    QFont font = p.font();
    font.setBold(true);
    const QString glyph = QString::fromUtf8(look.glyph);
    // Two characters need a smaller font to fit: "3D" is drawn at 13 pixels, "N" at 16.
    font.setPixelSize(glyph.size() > 1 ? 13 : 16);
    p.setFont(font);
    p.setPen(hot ? QColor(255, 255, 230) : Qt::white);
    p.drawText(QRect(2, 2, 28, 28), Qt::AlignCenter, glyph);
    return pixmap;
}

} // namespace

QIcon CommandBarIcon(int command) {
    const IconLook look = LookOf(command);
    QIcon icon;
    icon.addPixmap(DrawIcon(look, false), QIcon::Normal);
    // Qt takes the Active pixmap while the user points at the button.
    icon.addPixmap(DrawIcon(look, true), QIcon::Active);
    return icon;
}

} // namespace Tellurix
