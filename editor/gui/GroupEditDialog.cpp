/*
 * Edits a copy of a group's values, held in state, which the caller fills before exec() and takes
 * back only after OK. The name, text and floating flag pass through widgets: exec() loads them and
 * accept() reads them back. Colour and opacity are changed in state directly and the swatch
 * repaints from there, so after Cancel state may still hold a changed colour or opacity and has to
 * be discarded. Colours are 0xRRGGBB in state but 0x00BBGGRR at the colour chooser, and
 * ChooseColour() converts both ways.
 */
#include "editor/gui/GroupEditDialog.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

namespace Tellurix {

namespace {

// Takes 0xRRGGBB and ignores the bits above: 0x68B12C gives 104, 177, 44.
QColor GroupEditRgb(int32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// Keeps no colour of its own: each paint reads the dialog's state, so a change there needs just an
// update().
class GroupSwatch : public QWidget {
public:
    GroupSwatch(CGroupEdit& dialog, QWidget* parent) : QWidget(parent), dialog(dialog) {
        setObjectName("id1057");
        setMinimumSize(64, 32);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const GroupSwatchColours s = SwatchColours(dialog.state.colour, dialog.state.opacity);
        QPainter p(this);
        const int w = width(), h = height(), half = w / 2;
        p.fillRect(0, 0, w, h, GroupEditRgb(s.plain));
        p.fillRect(half, 0, w - half, h, GroupEditRgb(s.overWhite));
        // The right half becomes a two by two board, white with black on one diagonal. At 64 by 32
        // the black cells are 16 by 16 at (32, 0) and (48, 16). The second cell takes the
        // remaining width and height, so odd sizes leave no gap.
        const int quarter = (w - half) / 2;
        p.fillRect(half, 0, quarter, h / 2, GroupEditRgb(s.overBlack));
        p.fillRect(half + quarter, h / 2, w - half - quarter, h - h / 2, GroupEditRgb(s.overBlack));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A press dragged off the swatch before the release does nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) dialog.ChooseColour();
    }

private:
    CGroupEdit& dialog;
};

// Arrows only, no buddy: the up arrow gives a negative delta.
class GroupOpacityUpDown : public QAbstractSpinBox {
public:
    GroupOpacityUpDown(CGroupEdit& dialog, QWidget* parent) : QAbstractSpinBox(parent), dialog(dialog) {
        setObjectName("id1034");
        setFixedWidth(18);
        setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        setReadOnly(true);
    }
    // The sign is turned round and each step is made singly: 3 steps up become three calls with
    // -1.
    void stepBy(int steps) override {
        for (int i = 0; i < std::abs(steps); ++i) dialog.StepOpacity(steps > 0 ? -1 : 1);
    }

protected:
    // The base class allows no step in a read-only box, which would leave both arrows dead.
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

private:
    CGroupEdit& dialog;
};

} // namespace

bool QtColourChooser::ChooseColour(int32_t& colour, const std::vector<uint32_t>& customColours) {
    // Stops at the number of slots QColorDialog has; further colours are dropped.
    for (size_t i = 0; i < customColours.size() && int(i) < QColorDialog::customCount(); ++i) {
        const uint32_t c = customColours[i];   // 0x00BBGGRR
        QColorDialog::setCustomColor(int(i), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
    const QColor start(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    const QColor chosen = QColorDialog::getColor(start, parent, QString(), QColorDialog::DontUseNativeDialog);
    // Cancel yields an invalid colour. The caller's value is then left as it was.
    if (!chosen.isValid()) return false;
    colour = chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
    return true;
}

CGroupEdit::CGroupEdit(QWidget* parent) : QDialog(parent) {
    setObjectName("id225");
    setWindowTitle("Group");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Name:", this), 0, 0);
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName("id1021");
    grid->addWidget(nameEdit, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Colour:", this), 1, 0);
    swatch = new GroupSwatch(*this, this);
    grid->addWidget(swatch, 1, 1);
    grid->addWidget(new GroupOpacityUpDown(*this, this), 1, 2);
    grid->addWidget(new QLabel("Text:", this), 2, 0);
    textEdit = new QPlainTextEdit(this);
    textEdit->setObjectName("id1022");
    grid->addWidget(textEdit, 2, 1, 1, 2);
    floatingCheck = new QCheckBox("Floating group", this);
    floatingCheck->setObjectName("id1063");
    grid->addWidget(floatingCheck, 3, 1, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("id1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("id2");
    // accept() is virtual, so OK runs CGroupEdit::accept() although the base class's method is
    // named here.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 4, 0, 1, 3);
}

// The widgets are filled here and not in the constructor, because the caller sets state in
// between.
int CGroupEdit::exec() {
    nameEdit->setText(QString::fromStdString(state.name));
    textEdit->setPlainText(QString::fromStdString(state.description));
    floatingCheck->setChecked(state.floating);
    return QDialog::exec();
}

// The values are stored before the base class ends exec(), so the caller finds them when it
// returns. Cancel goes through reject() and skips this.
void CGroupEdit::accept() {
    state.name = nameEdit->text().toStdString();
    state.description = textEdit->toPlainText().toStdString();
    state.floating = floatingCheck->isChecked();
    QDialog::accept();
}

void CGroupEdit::ChooseColour() {
    QtColourChooser own(this);
    ColourChooser& c = chooser ? *chooser : own;
    // 0x68B12C goes to the chooser as 0x2CB168 and is swapped back afterwards, with the mask
    // keeping 24 bits.
    int32_t bgr = SwapRedBlue(state.colour);
    if (!c.ChooseColour(bgr, GroupEditCustomColours())) return;
    state.colour = SwapRedBlue(bgr) & 0xFFFFFF;
    swatch->update();
}

void CGroupEdit::StepOpacity(int delta) {
    state.StepOpacity(delta);
    swatch->update();
}

} // namespace Tellurix
