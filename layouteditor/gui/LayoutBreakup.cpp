/*
 * Builds a dialog of three sliders with read-only text fields beside them, all fed from one model.
 * A slider move goes to the model at once, and if the model returns true every text is read back
 * from it, so the widgets hold no values of their own to apply on closing.
 */
#include "layouteditor/gui/LayoutBreakup.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "gui/ControlId.h"

namespace Tellurix {

CLayoutBreakup::CLayoutBreakup(LayoutGenerator* target, LayoutResyncView* view, QWidget* parent)
    : QDialog(parent), model(target, view) {
    using M = LayoutBreakupModel;
    setObjectName("id310");
    setWindowTitle("Shape Breakup");
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    struct Row {
        int slider, text;
        const char* label;
    };
    const Row rows[] = {{M::kBreakupSlider, M::kBreakupText, "Breakup amount:"},
                        {M::kFrequencySlider, M::kFrequencyText, "Breakup frequency:"},
                        {M::kRoughnessSlider, M::kRoughnessText, "Roughness:"}};
    int r = 0;
    for (const Row& row : rows) {
        grid->addWidget(new QLabel(row.label), r, 0);
        auto* slider = WithControlId(new QSlider(Qt::Horizontal), row.slider);
        // The range must come before the value, since QSlider clamps setValue to its current
        // range, 0 to 99 by default.
        slider->setRange(M::SliderMinimum(row.slider), M::SliderMaximum(row.slider));
        slider->setValue(model.SliderPosition(row.slider));
        slider->setMinimumWidth(200);
        grid->addWidget(slider, r, 1);
        auto* text = WithControlId(new QLineEdit, row.text);
        text->setReadOnly(true);
        text->setMaximumWidth(90);
        grid->addWidget(text, r, 2);
        texts[row.text] = text;
        const int id = row.slider;
        // Connected after setValue, so the initial position doesn't call OnSlider; id is captured
        // by value because row is gone when the slot runs.
        connect(slider, &QSlider::valueChanged, this, [this, id](int v) {
            if (model.OnSlider(id, v)) RefreshTexts();
        });
        ++r;
    }
    top->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setObjectName("id1");
    // Close has the reject role, so the button box emits rejected, yet the dialog ends as
    // Accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    top->addWidget(buttons);
    RefreshTexts();
}

void CLayoutBreakup::RefreshTexts() {
    for (auto& [id, edit] : texts) edit->setText(QString::fromStdString(model.Text(id)));
}

} // namespace Tellurix
