/*
 * Checks by drawn pixels that a line edit made read-only takes the window colour, and that
 * switching it back restores the look of an untouched one.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>

#include "gui/ReadOnlyBox.h"
#include "gui/widgettests/WidgetTestSupport.h"

namespace Tellurix {
namespace {

// The colour drawn inside the box, right of its short text.
QColor Inside(QLineEdit& box) {
    const QImage image = box.grab().toImage();
    // At a pixel ratio of 1, an 80 x 24 box is sampled at (74, 12), inside its frame.
    return image.pixelColor(image.width() - 6, image.height() / 2);
}

TEST(ReadOnlyBox, ReadOnlyBoxesAreDrawnInTheWindowColourAndEditableOnesAgainInTheBase) {
    widgettest::TestApplication();
    QLineEdit editable("12"), box("12");
    for (QLineEdit* e : {&editable, &box}) e->resize(80, 24);
    ShowReadOnly(&box);
    widgettest::ExpectReadOnlyLook(&box);
    EXPECT_EQ(Inside(box), box.palette().color(QPalette::Window));
    EXPECT_EQ(Inside(editable), editable.palette().color(QPalette::Base));
    EXPECT_NE(Inside(box), Inside(editable));

    // Reuses the same box, so any leftover read-only colour would show.
    ShowReadOnly(&box, false);
    EXPECT_FALSE(box.isReadOnly());
    EXPECT_EQ(Inside(box), Inside(editable));
    EXPECT_EQ(box.cursor().shape(), Qt::IBeamCursor);
}

} // namespace
} // namespace Tellurix
