/*
 * Builds the chooser dialog and keeps its picker filling the space beside a narrow column of
 * controls. Geometry is set by hand instead of by a layout: the constructor stacks the column
 * downwards, and each resize recomputes the frame and picker from the client size. The picker
 * reports hovered tiles back here for the number boxes, and selection changes go straight to the
 * caller's callback.
 */
#include "gui/tiles/BigTileChooser.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

#include "gui/tiles/BigTileChooserState.h"
#include "gui/ReadOnlyBox.h"

namespace Tellurix {

CBigTileChooser::CBigTileChooser(TiledBuildData* tileSet, std::function<void()> selectionChanged, QWidget* parent)
    : QDialog(parent), tileSet(tileSet), selectionChanged(std::move(selectionChanged)) {
    setObjectName("BigTileChooser");
    setWindowTitle("Choose Tiles");
    setSizeGripEnabled(true);

    // A column of fixed controls on the left; the frame takes the rest and follows resizes.
    constexpr int margin = kChooserFrameMargin;
    constexpr int columnWidth = 64;
    int y = margin;
    // Stacks controls from the top: y moves on by each one's height and gap, so the order of the
    // calls is the order on screen.
    const auto place = [&](QWidget* w, int gapAfter) {
        const int h = w->sizeHint().height();
        w->setGeometry(margin, y, columnWidth, h);
        y += h + gapAfter;
    };
    const auto numberEdit = [this](const char* id) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(id);
        ShowReadOnly(edit);
        return edit;
    };
    place(new QLabel("X", this), 2);
    place(columnEdit = numberEdit("id1021"), 8);
    place(new QLabel("Y", this), 2);
    place(rowEdit = numberEdit("id1022"), 16);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    place(ok, 4);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("id2");
    place(cancel, 0);
    // Hidden, but its height still counts in y and so in the minimum height below.
    cancel->hide();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    const int frameLeft = margin + columnWidth + margin;
    frame = new QFrame(this);
    frame->setObjectName("id1096");
    frame->setFrameShape(QFrame::Box);
    // Created after the frame with the same parent, so it lies above the frame it covers.
    picker = new CTilePicker(this);
    picker->setObjectName("id1234");
    picker->SetTileData(tileSet);
    // The member is named explicitly because the parameter of the same name has already been moved
    // from.
    picker->SetChangeCallback(this->selectionChanged);
    picker->SetHoverCallback([this](Coord tile) { ShowTileNumbers(tile); });

    const QSize start(640, 440);
    const ChooserFrameSize size = ChooserFrameSizeFor(start.width(), start.height(), frameLeft, margin);
    frame->setGeometry(frameLeft, margin, size.width, size.height);
    picker->setGeometry(frame->geometry());
    setMinimumSize(frameLeft + margin, y + margin);
    // Resizing leads to resizeEvent, which uses the frame and picker, so both must exist by now.
    resize(start);
}

void CBigTileChooser::ShowTileNumbers(Coord tile) {
    if (!tileSet) return;
    const TileNumberTexts texts = TileNumbersFor(tile, *tileSet);
    columnEdit->setText(QString::fromStdString(texts.x));
    rowEdit->setText(QString::fromStdString(texts.y));
}

void CBigTileChooser::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A minimised window keeps its controls as they were.
    if (windowState() & Qt::WindowMinimized) return;
    // The frame's top left never moves, so its position serves as the fixed corner.
    const ChooserFrameSize size = ChooserFrameSizeFor(width(), height(), frame->x(), frame->y());
    frame->resize(size.width, size.height);
    picker->resize(size.width, size.height);
}

} // namespace Tellurix
