/*
 * Switches a line edit between its read-only and editable look by changing its base colour and
 * cursor.
 */
#include "gui/ReadOnlyBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>

namespace Tellurix {

QLineEdit* ShowReadOnly(QLineEdit* box, bool readOnly) {
    box->setReadOnly(readOnly);
    QPalette palette = box->palette();
    // Once overridden, the box's own palette no longer holds the style's base colour, so that is
    // fetched from the application.
    const QPalette standard = QApplication::palette(box);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base,
                         readOnly ? palette.color(group, QPalette::Window) : standard.color(group, QPalette::Base));
    box->setPalette(palette);
    if (readOnly) box->setCursor(Qt::ArrowCursor);
    else box->setCursor(Qt::IBeamCursor);
    return box;
}

} // namespace Tellurix
