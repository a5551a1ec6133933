/*
 * Builds the erosion settings window and ties its controls to a model made from the device. Three
 * small builders in the constructor make radio groups, sliders and read-only texts. Sliders,
 * radios and the spin box take their start values from the model first and are connected
 * afterwards, so only later changes are sent back. Slider moves also refresh the two number texts
 * through ShowTexts. RunHook opens the dialog modally and reports what the model says about
 * changes.
 */
#include "plugins/standard/dialogs/LegacyErosionDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "gui/DialogButtons.h"
#include "plugins/standard/erosion/LegacyErosion.h"
#include "gui/ReadOnlyBox.h"

using Tellurix::WithControlId;

CErosionDlg::CErosionDlg(Erosion* device, QWidget* parent) : QDialog(parent), model(*device) {
    setObjectName("id154");
    setWindowTitle("Monte-Carlo Water Erosion");

    // Buttons get their place in the list as group id, so a click hands the model a small index
    // rather than the control id; Simple smoothing, for example, arrives as 1 and not 1016.
    auto radioGroup = [this](const char* title, std::initializer_list<std::pair<int, const char*>> radios, int checked) {
        auto* box = new QGroupBox(title);
        auto* layout = new QVBoxLayout(box);
        auto* group = new QButtonGroup(this);
        int index = 0;
        for (const auto& [id, text] : radios) {
            auto* b = WithControlId(new QRadioButton(text), id);
            group->addButton(b, index);
            b->setChecked(index == checked);
            layout->addWidget(b);
            ++index;
        }
        layout->addStretch(1);
        return std::pair{box, group};
    };
    auto slider = [this](int id) {
        auto* s = WithControlId(new QSlider(Qt::Horizontal), id);
        int lo = 0, hi = 0;
        // The range has to be set before the value, because a new QSlider covers 0 to 99 and would
        // clamp a larger position.
        LegacyErosionDialogModel::Range(id, lo, hi);
        s->setRange(lo, hi);
        s->setSingleStep(1);
        s->setPageStep(1);
        s->setValue(model.Position(id));
        // Files the slider under its place in kSliders; an id not listed there is still connected
        // but has no slot.
        for (int i = 0; i < LegacyErosionDialogModel::kSliderCount; ++i)
            if (LegacyErosionDialogModel::kSliders[i] == id) sliders[i] = s;
        // Has to follow setValue: ShowTexts uses amountText and hardnessText, which are still null
        // when the first sliders are made.
        connect(s, &QSlider::valueChanged, this, [this, id](int p) {
            model.OnSliderMoved(id, p);
            ShowTexts();
        });
        return s;
    };
    auto text = [](int id) {
        auto* e = WithControlId(new QLineEdit, id);
        Tellurix::ShowReadOnly(e);
        e->setFocusPolicy(Qt::NoFocus);
        e->setFixedWidth(64);
        return e;
    };

    auto* top = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    top->addLayout(columns);

    auto* left = new QVBoxLayout;
    auto [methodBox, methodGroup] =
        radioGroup("Erosion Type", {{1012, "Weathering (rainwater)"}, {1014, "Fluvial (rivers)"}}, model.Method());
    auto [filterBox, filterGroup] = radioGroup(
        "Erosion Filtering", {{1015, "None"}, {1016, "Simple smoothing"}, {1017, "Inverse smoothing"}}, model.FilterType());
    methods = methodGroup;
    filters = filterGroup;
    left->addWidget(methodBox);
    left->addWidget(filterBox);
    left->addStretch(1);
    columns->addLayout(left);

    auto* right = new QVBoxLayout;
    auto* river = new QGroupBox("River Erosion configuration");
    auto* riverLayout = new QVBoxLayout(river);
    auto* spinRow = new QHBoxLayout;
    iterations = WithControlId(new QSpinBox, LegacyErosionDialogModel::kIterationsSpin);
    iterations->setRange(LegacyErosionDialogModel::kMinIterations, LegacyErosionDialogModel::kMaxIterations);
    iterations->setSingleStep(1);
    iterations->setMinimumWidth(48);
    // Set while nothing is connected yet, so a value clamped to the range is not sent to the
    // model.
    iterations->setValue(model.Iterations());
    // The spin box's edit is the buddy edit of the up-down.
    WithControlId(iterations->findChild<QLineEdit*>(), 1022);
    spinRow->addWidget(iterations);
    spinRow->addWidget(new QLabel("River iterations"));
    spinRow->addStretch(1);
    riverLayout->addLayout(spinRow);
    riverLayout->addWidget(new QLabel("River carving strength"));
    riverLayout->addWidget(slider(1024));
    riverLayout->addWidget(new QLabel("River carving shape"));
    riverLayout->addWidget(slider(1027));
    right->addWidget(river);

    auto* amounts = new QGridLayout;
    amounts->addWidget(new QLabel("Erosion Duration:"), 0, 0);
    amounts->addWidget(amountText = text(1021), 0, 1);
    amounts->addWidget(slider(1023), 1, 0, 1, 2);
    amounts->addWidget(new QLabel("Erosive Strength:"), 2, 0);
    amounts->addWidget(hardnessText = text(1026), 2, 1);
    amounts->addWidget(slider(1025), 3, 0, 1, 2);
    right->addLayout(amounts);
    columns->addLayout(right);

    Tellurix::AddOkCancelButtons(this, top);

    connect(methods, &QButtonGroup::idClicked, this, [this](int index) { model.OnMethod(index); });
    connect(filters, &QButtonGroup::idClicked, this, [this](int index) { model.OnFilter(index); });
    connect(iterations, &QSpinBox::valueChanged, this, [this](int v) { model.OnIterations(v); });
    ShowTexts();
}

// Both texts are read again whichever slider moved; the model picks each one by its control id.
void CErosionDlg::ShowTexts() {
    amountText->setText(QString::fromStdString(model.Text(1021)));
    hardnessText->setText(QString::fromStdString(model.Text(1026)));
}

// Answers 0 and leaves changed alone for a device that is not an Erosion. Otherwise changed comes
// from the model on Cancel as well as on OK.
int CErosionDlg::RunHook(Device* d, bool* changed) {
    auto* erosion = dynamic_cast<Erosion*>(d);
    if (!erosion) return 0;
    CErosionDlg dlg(erosion, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    if (changed) *changed = dlg.Model().IsChanged();
    return answer;
}
