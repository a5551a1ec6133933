/*
 * Edits a bank table with one tab per bank and one row of name, slider and value per variable. A
 * single set of row controls serves the whole dialog: ShowBank selects the bank in the model,
 * moves the rows into that tab's page, refills them and previews the bank. Slider moves and name
 * edits go to the model at once. The busy flag keeps values set by code from being taken for
 * edits.
 */
#include "plugins/standard/dialogs/ParamBankDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string>

#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "gui/DeviceHelp.h"
#include "gui/DialogButtons.h"
#include "plugins/standard/filters/ParamBank.h"
#include "gui/ReadOnlyBox.h"

using Corvex::BankDialogModel;

namespace {

// Paging either way maps to the same action, and whatever is not listed, such as a drag, counts as
// Thumb.
BankDialogModel::SliderAction BankSliderAction(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return BankDialogModel::SliderAction::LineTowardStart;
    case QAbstractSlider::SliderSingleStepAdd: return BankDialogModel::SliderAction::LineTowardEnd;
    case QAbstractSlider::SliderToMinimum: return BankDialogModel::SliderAction::ToStart;
    case QAbstractSlider::SliderToMaximum: return BankDialogModel::SliderAction::ToEnd;
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub: return BankDialogModel::SliderAction::Page;
    default: return BankDialogModel::SliderAction::Thumb;
    }
}

} // namespace

CParamBankDlg::CParamBankDlg(ParamBank* d, QWidget* parent) : QDialog(parent), device(d), model(*d) {
    setWindowTitle("Bank Selector");
    auto* top = new QVBoxLayout(this);
    tabs = Tellurix::WithControlId(new QTabWidget, 1083);
    top->addWidget(tabs, 1);
    // Belongs to the dialog until ShowBank puts it into a page; hidden meanwhile, or it would
    // appear outside the tabs.
    rows = new QWidget(this);
    rows->hide();

    auto* buttons = new QHBoxLayout;
    auto* addTab = Tellurix::WithControlId(new QPushButton("Add a tab"), 1016);
    auto* addVariable = Tellurix::WithControlId(new QPushButton("Add a variable"), 1017);
    auto* copy = Tellurix::WithControlId(new QPushButton("Copy tab"), 1018);
    paste = Tellurix::WithControlId(new QPushButton("Paste tab"), 1203);
    for (QPushButton* b : {addTab, addVariable, copy, paste}) {
        // Buttons in a QDialog are auto-default, so Enter in one of the edits could otherwise
        // press one of these.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    top->addLayout(buttons);
    auto* selectionRow = new QHBoxLayout;
    selectionRow->addWidget(new QLabel("Currently active tab:"));
    selection = Tellurix::WithControlId(new QLineEdit, 1022);
    selection->setMaximumWidth(60);
    selectionRow->addWidget(selection);
    selectionRow->addStretch(1);
    top->addLayout(selectionRow);
    auto* help = Tellurix::AddOkCancelButtons(this, top)->addButton("Help", QDialogButtonBox::HelpRole);
    Tellurix::WithControlId(help, 3);
    connect(help, &QPushButton::clicked, this, [] { Tellurix::ShowDeviceHelp(ParamBank::kTag); });

    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { ShowBank(index); });
    model.Open();
    UpdatePaste();
    selection->setText(QString::fromStdString(model.SelectionText()));
    selection->setEnabled(model.SelectionEditable());
    // Kept before the pages are added, because the first page added becomes current whatever bank
    // the model shows.
    const int shown = model.Shown();
    for (int b = 0; b < model.Banks(); ++b) AddTabPage();
    for (int j = 0; j < model.Variables(); ++j) AddRow(j);
    PlaceRows();
    busy = false;
    // Adding pages left tab 0 current, so for bank 0 no change signal will come and ShowBank is
    // called directly; for bank 2, setCurrentIndex emits the signal that leads there.
    if (tabs->count() > 0) {
        if (tabs->currentIndex() == shown) ShowBank(shown);
        else tabs->setCurrentIndex(shown);
    }
    connect(addTab, &QPushButton::clicked, this, [this] {
        if (model.AddTab()) {
            AddTabPage();
            Edited();
        }
        UpdatePaste();
    });
    connect(addVariable, &QPushButton::clicked, this, [this] {
        // Adding a variable may also create a bank, seen by comparing the count; that bank then
        // needs its page, so that the rows have a place to be shown.
        const int banks = model.Banks();
        if (model.AddVariable()) {
            if (model.Banks() > banks) AddTabPage();
            AddRow(model.Variables() - 1);
            PlaceRows();
            RefreshRows();
            Edited();
        }
        UpdatePaste();
    });
    connect(copy, &QPushButton::clicked, this, [this] {
        model.CopyTab();
        UpdatePaste();
    });
    connect(paste, &QPushButton::clicked, this, [this] {
        if (!model.PasteTab()) return;
        Edited();
        ShowBank(model.Shown());
    });
    connect(selection, &QLineEdit::textEdited, this, [this](const QString& text) { OnTypedSelection(text); });
}

void CParamBankDlg::AddTabPage() {
    auto* page = new QWidget;
    // ShowBank uses the page's layout without testing it, so a page cannot do without one.
    new QVBoxLayout(page);
    // The first page becomes current and is shown through the tab control's signal.
    tabs->addTab(page, QString::number(tabs->count() + 1));
}

// j must equal the row's index in rowControls, as OnSlider finds the value edit by it; callers add
// rows in rising order.
void CParamBankDlg::AddRow(int j) {
    Row row{};
    row.name = Tellurix::WithControlId(new QLineEdit(rows), BankDialogModel::NameId(j));
    row.name->setMaxLength(ParamBankTable::kNameSize - 1);
    row.name->setText(QString::fromStdString(model.RowName(j)));
    row.slider = Tellurix::WithControlId(new QSlider(Qt::Horizontal, rows), BankDialogModel::SliderId(j));
    row.slider->setRange(0, BankDialogModel::kSliderMaximum);
    row.slider->setSingleStep(1);
    row.slider->setPageStep(1);
    row.value = Tellurix::WithControlId(new QLineEdit(rows), BankDialogModel::ValueId(j));
    Tellurix::ShowReadOnly(row.value);
    // Children added to a parent that is already visible stay hidden until shown.
    for (QWidget* w : {static_cast<QWidget*>(row.name), static_cast<QWidget*>(row.slider), static_cast<QWidget*>(row.value)})
        w->show();
    rowControls.push_back(row);

    connect(row.name, &QLineEdit::textChanged, this, [this, j](const QString& text) {
        if (busy) return;
        model.SetRowName(j, text.toStdString());
        Edited();
    });
    QSlider* slider = row.slider;
    // At this point the slider has moved its position but not yet its value, so setting the
    // position here decides what valueChanged will report.
    connect(slider, &QAbstractSlider::actionTriggered, this, [slider](int action) {
        slider->setSliderPosition(BankDialogModel::ActionPosition(BankSliderAction(action), slider->sliderPosition()));
    });
    connect(slider, &QSlider::valueChanged, this, [this, j](int position) { OnSlider(j, position); });
}

void CParamBankDlg::PlaceRows() {
    // Dialog units: a quarter of the average character width across, an eighth of the line height down.
    const QFontMetrics metrics(font());
    const auto px = [&](const BankDialogModel::Box& b) {
        const int cw = metrics.averageCharWidth(), ch = metrics.height();
        // Multiplying before dividing keeps the fraction: 10 units at a character width of 7 give
        // 70 / 4 = 17, not 10.
        return QRect(b.x * cw / 4, b.y * ch / 8, b.width * cw / 4, b.height * ch / 8);
    };
    QRect bounds;
    for (int j = 0; j < static_cast<int>(rowControls.size()); ++j) {
        const Row& row = rowControls[static_cast<size_t>(j)];
        const QRect name = px(BankDialogModel::RowBox(j, BankDialogModel::RowControl::Name));
        const QRect slider = px(BankDialogModel::RowBox(j, BankDialogModel::RowControl::Slider));
        const QRect value = px(BankDialogModel::RowBox(j, BankDialogModel::RowControl::Value));
        row.name->setGeometry(name);
        row.slider->setGeometry(slider);
        row.value->setGeometry(value);
        bounds |= name | slider | value;
    }
    // The rows are placed by hand without a layout, so this minimum size is what makes the page
    // leave room; 8 units are added to the right and below.
    rows->setMinimumSize(bounds.right() + 8 * metrics.averageCharWidth() / 4, bounds.bottom() + 8 * metrics.height() / 8);
    // A row added while the dialog shows: the tab page, the tabs and the dialog grow at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void CParamBankDlg::ShowBank(int index) {
    if (busy || index < 0) return;
    model.Show(index);
    if (QWidget* page = tabs->widget(index)) {
        // Adding the widget here also takes it out of the page it was in.
        page->layout()->addWidget(rows);
        rows->show();
    }
    RefreshRows();
    if (device->OutputCount() > 0) device->PreviewBank(model.Shown(), 0);
}

// Restores the former busy state rather than clearing it, so a call made while busy is set does
// not end it early. Without the flag a changed slider value would come back through OnSlider as an
// edit.
void CParamBankDlg::RefreshRows() {
    const bool wasBusy = busy;
    busy = true;
    for (int j = 0; j < static_cast<int>(rowControls.size()); ++j) {
        const Row& row = rowControls[static_cast<size_t>(j)];
        row.slider->setValue(model.RowPosition(j));
        row.value->setText(QString::fromStdString(BankDialogModel::ValueText(model.RowValue(j))));
    }
    busy = wasBusy;
}

void CParamBankDlg::OnSlider(int j, int position) {
    if (busy) return;
    model.SetRowPosition(j, position);
    rowControls[static_cast<size_t>(j)].value->setText(QString::fromStdString(BankDialogModel::ValueText(model.RowValue(j))));
    Edited();
    // Row j previews output j; a row beyond the device's outputs has nothing to preview.
    if (j < device->OutputCount()) device->PreviewBank(model.Shown(), j);
}

void CParamBankDlg::OnTypedSelection(const QString& text) {
    std::string replacement;
    if (model.TypeSelection(text.trimmed().toStdString(), replacement)) {
        Edited();
        // A tab that is already current sends no signal, so its bank is shown directly.
        if (tabs->currentIndex() == model.Shown()) ShowBank(model.Shown());
        else if (model.Shown() < tabs->count()) tabs->setCurrentIndex(model.Shown());
        return;
    }
    if (replacement.empty()) return;
    // The replacement is handled again as typed text.
    const QString again = QString::fromStdString(replacement);
    // setText does not raise textEdited, hence the direct call below. It repeats until the model
    // accepts the text or offers no replacement.
    selection->setText(again);
    OnTypedSelection(again);
}

void CParamBankDlg::UpdatePaste() { paste->setEnabled(model.HasCopy()); }

void CParamBankDlg::accept() {
    for (int j = 0; j < static_cast<int>(rowControls.size()); ++j)
        model.SetRowName(j, rowControls[static_cast<size_t>(j)].name->text().toStdString());
    QDialog::accept();
}

// The change flag is passed on whether the dialog ended with OK or Cancel; a device that is no
// ParamBank answers 0 and leaves changed alone.
int CParamBankDlg::RunHook(Device* d, bool* changed) {
    auto* bank = dynamic_cast<ParamBank*>(d);
    if (!bank) return 0;
    CParamBankDlg dlg(bank, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    if (changed) *changed = dlg.Changed();
    return answer;
}
