/*
 * Builds a small modal dialog that shows three strings and one check box, under a banner painted
 * in code instead of loaded from an image. Run drives the whole cycle: it constructs the dialog
 * from the caller's values, blocks in exec, then copies the check box back into the caller's flag.
 * The constructor and ShowAgain share no member pointer; they meet only through the check box's
 * object name.
 */
#include "desktop/dialogs/WorldInfoPopup.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "gui/ControlId.h"
#include "gui/ReadOnlyBox.h"

namespace Tellurix {

namespace {

QString PopupText(const std::string& text) { return QString::fromStdString(text); }

// Picture 289: a strip of terrain under a sky, drawn across the pop-up's top.
class WorldInfoBanner : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {420, 56}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, QColor(92, 140, 210));
        sky.setColorAt(1, QColor(190, 214, 240));
        p.fillRect(rect(), sky);
        QPainterPath hills;
        const double w = width(), h = height();
        hills.moveTo(0, h);
        // The ridge is 41 points spread over the current width, so it stretches with the widget:
        // at width 420, i = 20 lands on x = 210. The sine product stays within -1 to 1, which
        // keeps y between 0.40 and 0.84 of the height.
        for (int i = 0; i <= 40; ++i) {
            const double x = w * i / 40.0;
            hills.lineTo(x, h * (0.62 - 0.22 * std::sin(i * 0.45) * std::cos(i * 0.17)));
        }
        // Dropping to the bottom right corner first makes the closing edge run along the bottom;
        // otherwise it would cut diagonally through the hills.
        hills.lineTo(w, h);
        hills.closeSubpath();
        p.fillPath(hills, QColor(86, 124, 70));
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setBold(true);
        font.setPointSize(font.pointSize() + 4);
        p.setFont(font);
        p.drawText(rect().adjusted(12, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, "Project Information");
    }
};

} // namespace

CWorldInfoPopup::CWorldInfoPopup(const std::string& author, const std::string& description,
                                 const std::string& timestamp, bool showAgain, QWidget* parent)
    : QDialog(parent) {
    setObjectName("id286");
    setWindowTitle("World Information");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WithControlId(new WorldInfoBanner(this), 289));
    auto* grid = new QGridLayout;
    auto* authorEdit = WithControlId(new QLineEdit(PopupText(author), this), 1022);
    ShowReadOnly(authorEdit);
    auto* descriptionEdit = WithControlId(new QPlainTextEdit(PopupText(description), this), 1021);
    descriptionEdit->setReadOnly(true);
    auto* stampCaption = new QLabel("Saved:", this);
    auto* stamp = WithControlId(new QLineEdit(PopupText(timestamp), this), 1023);
    ShowReadOnly(stamp);
    // An explicit hide outlasts the showing of the parent, so the timestamp is filled in but not
    // seen, and its grid row takes no space.
    stampCaption->setVisible(false);
    stamp->setVisible(false);
    grid->addWidget(new QLabel("Author:", this), 0, 0);
    grid->addWidget(authorEdit, 0, 1);
    grid->addWidget(new QLabel("Description:", this), 1, 0, Qt::AlignTop);
    grid->addWidget(descriptionEdit, 1, 1);
    grid->addWidget(stampCaption, 2, 0);
    grid->addWidget(stamp, 2, 1);
    layout->addLayout(grid);
    auto* again = WithControlId(new QCheckBox("Show project information when a world is opened", this), 1063);
    again->setChecked(showAgain);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("id1");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(again, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    resize(520, 300);
}

// Finds the check box by name, so this string must change together with the 1063 given in the
// constructor.
bool CWorldInfoPopup::ShowAgain() const { return findChild<QCheckBox*>("id1063")->isChecked(); }

void CWorldInfoPopup::Run(const std::string& author, const std::string& description, const std::string& timestamp,
                          bool& showAgain, QWidget* parent) {
    CWorldInfoPopup popup(author, description, timestamp, showAgain, parent);
    // The result is ignored: closing with Escape hands back the check box's state just as OK does.
    popup.exec();
    showAgain = popup.ShowAgain();
}

} // namespace Tellurix
