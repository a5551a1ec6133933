/*
 * Lets the user pick a shape file and set units, flipping, centring and elevation limits for an
 * import or an export. Each control passes its change to a LayoutIODialogState, which does the
 * arithmetic, and UpdateSizes then writes the resulting texts back into the boxes. A chosen file
 * goes to the state first, and the unit buttons, type and sizes are refreshed from it afterwards.
 * Signals are blocked wherever the code itself sets a unit button, so that the state is not
 * changed by its own display. OK closes the dialog only if the state accepts.
 */
#include "layouteditor/gui/LayoutIODialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/GlobalAccess.h"
#include "gui/ControlId.h"
#include "gui/FileFilters.h"

namespace Tellurix {

// The default file picker. It returns an empty string when the user cancels, which OnBrowse takes
// as no choice.
std::string RunShapeFileDialog(QWidget* parent, bool import, const char* filter) {
    const QString filters = QString::fromStdString(QtFileFilterString(filter));
    const QString chosen = import ? QFileDialog::getOpenFileName(parent, QString(), QString(), filters)
                                  : QFileDialog::getSaveFileName(parent, QString(), QString(), filters);
    return chosen.toStdString();
}

namespace {
QLineEdit* ReadOnlyBox(int id) {
    auto* box = WithControlId(new QLineEdit, id);
    box->setReadOnly(true);
    return box;
}
} // namespace

// The initial checks and texts are set before any signal is connected, so they do not reach the
// state: a changed default here has to be matched in the state's own.
CLayoutIODlg::CLayoutIODlg(LayoutGenerator* layout, const WorldSettings* world, bool import, QWidget* parent,
                           const RenderExtent* extent)
    : QDialog(parent), fileDialog(RunShapeFileDialog), state(layout, world, import, extent) {
    setObjectName("LayoutIODlg");
    setWindowTitle(state.Caption());
    auto* top = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout;
    auto* browse = WithControlId(new QPushButton("Browse..."), 1016);
    pathBox = ReadOnlyBox(1021);
    typeBox = WithControlId(new QLabel, 1026);
    typeBox->setMinimumWidth(60);
    fileRow->addWidget(browse);
    fileRow->addWidget(pathBox, 1);
    fileRow->addWidget(typeBox);
    top->addLayout(fileRow);

    auto* unitsBox = new QGroupBox(import ? "File Units" : "Export Units");
    auto* unitsRow = new QHBoxLayout(unitsBox);
    metres = WithControlId(new QRadioButton("Metres"), 1015);
    kilometres = WithControlId(new QRadioButton("Kilometres"), 1017);
    custom = WithControlId(new QRadioButton("Custom:"), 1012);
    factor = WithControlId(new QLineEdit("1.000000"), 1033);
    metres->setChecked(true);
    unitsRow->addWidget(metres);
    unitsRow->addWidget(kilometres);
    unitsRow->addWidget(custom);
    unitsRow->addWidget(factor);
    top->addWidget(unitsBox);

    auto* sizes = new QGridLayout;
    sourceWidth = ReadOnlyBox(1024);
    sourceHeight = ReadOnlyBox(1025);
    width = ReadOnlyBox(1022);
    height = ReadOnlyBox(1023);
    sizes->addWidget(new QLabel(import ? "File size:" : "Layout size:"), 0, 0);
    sizes->addWidget(sourceWidth, 0, 1);
    sizes->addWidget(sourceHeight, 0, 2);
    sizes->addWidget(new QLabel(import ? "World size:" : "File size:"), 1, 0);
    sizes->addWidget(width, 1, 1);
    sizes->addWidget(height, 1, 2);
    if (import) {
        // An SVG's page beside its drawing: the page is what lands on the world.
        pageWidth = ReadOnlyBox(0);
        // These boxes share control id 0, so the object names below are what tells them apart.
        // They are created for an import only, and code that touches them has to test for that
        // first.
        pageHeight = ReadOnlyBox(0);
        pageWorldWidth = ReadOnlyBox(0);
        pageWorldHeight = ReadOnlyBox(0);
        pageWidth->setObjectName("pageWidth");
        pageHeight->setObjectName("pageHeight");
        pageWorldWidth->setObjectName("pageWorldWidth");
        pageWorldHeight->setObjectName("pageWorldHeight");
        sizes->addWidget(new QLabel("Page size:"), 2, 0);
        sizes->addWidget(pageWidth, 2, 1);
        sizes->addWidget(pageHeight, 2, 2);
        sizes->addWidget(new QLabel("Page in world:"), 3, 0);
        sizes->addWidget(pageWorldWidth, 3, 1);
        sizes->addWidget(pageWorldHeight, 3, 2);
    }
    top->addLayout(sizes);

    auto* flags = new QHBoxLayout;
    flip = WithControlId(new QCheckBox("Flip Y"), 1063);
    centre = WithControlId(new QCheckBox("Centre"), 1064);
    centre->setToolTip("The page's centre (without a page, the drawing's) on the active extent's centre");
    centre->setChecked(true);
    flags->addWidget(flip);
    flags->addWidget(centre);
    top->addLayout(flags);

    auto* elevation = new QGroupBox("Elevation");
    auto* elevationGrid = new QGridLayout(elevation);
    defaultElevation = WithControlId(new QCheckBox("Default elevation scaling"), 1038);
    defaultElevation->setChecked(true);
    targetMin = WithControlId(new QLineEdit, 1029);
    targetMax = WithControlId(new QLineEdit, 1030);
    elevationGrid->addWidget(defaultElevation, 0, 0, 1, 4);
    elevationGrid->addWidget(new QLabel("Minimum:"), 1, 0);
    elevationGrid->addWidget(targetMin, 1, 1);
    elevationGrid->addWidget(new QLabel("Maximum:"), 1, 2);
    elevationGrid->addWidget(targetMax, 1, 3);
    top->addWidget(elevation);
    // An export hides the group but still builds it, so SyncElevationBoxes can use the target
    // boxes in both directions.
    elevation->setVisible(import);

    warning = WithControlId(new QTextEdit, 1007);
    warning->setReadOnly(true);
    warning->setFixedHeight(48);
    top->addWidget(warning);

    auto* buttons = new QHBoxLayout;
    auto* ok = WithControlId(new QPushButton(state.OkText()), 1);
    auto* cancel = WithControlId(new QPushButton("Cancel"), 2);
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    // Needed once by hand, as the check mark above was set before its handler existed.
    SyncElevationBoxes();

    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    // Gives a radio button its unit choice. Switching from metres to kilometres fires toggled on
    // both, and the early return drops the one going off, so SetUnits runs once.
    auto units = [this](QRadioButton* button, int32_t choice) {
        connect(button, &QRadioButton::toggled, this, [this, choice](bool on) {
            if (!on) return;
            state.SetUnits(choice);
            UpdateSizes();
        });
    };
    units(metres, LayoutIOState::UNITS_METRES);
    units(kilometres, LayoutIOState::UNITS_KILOMETRES);
    units(custom, LayoutIOState::UNITS_CUSTOM);
    // Changes count only while the box has the focus (not the initial or programmatic texts).
    connect(factor, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A refused text leaves the unit choice and the sizes as they are.
        if (!state.TypeCustomFactor(text.toStdString())) return;
        // Typing a factor also selects Custom. The state has already taken the factor, so the
        // button's own handler is kept from calling SetUnits on top of it.
        const QSignalBlocker block(custom);
        custom->setChecked(true);
        UpdateSizes();
    });
    connect(flip, &QCheckBox::toggled, this, [this](bool on) {
        state.SetFlip(on);
        UpdateSizes();
    });
    // Centring moves the drawing without resizing it, so the size boxes need no update.
    connect(centre, &QCheckBox::toggled, this, [this](bool on) { state.SetCentre(on); });
    // The state changes first because both calls after it read the flag. Switching the default on
    // refills the target boxes; switching it off leaves the last values there as a start for
    // typing.
    connect(defaultElevation, &QCheckBox::toggled, this, [this](bool on) {
        state.SetDefaultElevation(on);
        SyncElevationBoxes();
        UpdateSizes();
    });
    // The index says which limit is typed, 0 for the minimum and 1 for the maximum. The boxes are
    // enabled only with default elevation off, and then UpdateSizes does not write to them, so the
    // text and cursor stay put while typing.
    auto target = [this](QLineEdit* box, int which) {
        connect(box, &QLineEdit::textEdited, this, [this, which](const QString& text) {
            state.TypeTarget(which, text.toStdString());
            UpdateSizes();
        });
    };
    target(targetMin, 0);
    target(targetMax, 1);
    connect(ok, &QPushButton::clicked, this, &CLayoutIODlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CLayoutIODlg::reject);
}

// The limits can be typed only while default scaling is off; otherwise UpdateSizes fills them.
void CLayoutIODlg::SyncElevationBoxes() {
    const bool own = !state.Values().defaultElevation;
    targetMin->setEnabled(own);
    targetMax->setEnabled(own);
}

void CLayoutIODlg::OnBrowse() {
    // With no picker set, or when the user cancels, the string is empty and the current file
    // stays.
    const std::string chosen = fileDialog ? fileDialog(this, state.Import(), state.Filter()) : std::string();
    if (!chosen.empty()) ChooseFile(chosen);
}

void CLayoutIODlg::SyncUnits() {
    // Without the blockers, checking a button would run its handler, which sets the units in the
    // state and updates the sizes halfway through the sync.
    const QSignalBlocker a(metres), b(kilometres), c(custom), d(factor);
    // Qt refuses to uncheck the checked button of an exclusive group, so going from metres to
    // kilometres takes effect at the second call, which clears metres by itself.
    metres->setChecked(state.Units() == LayoutIOState::UNITS_METRES);
    kilometres->setChecked(state.Units() == LayoutIOState::UNITS_KILOMETRES);
    custom->setChecked(state.Units() == LayoutIOState::UNITS_CUSTOM);
    // For the fixed units the factor box keeps its text, so a typed factor is still there when the
    // user returns to Custom.
    if (state.Units() == LayoutIOState::UNITS_CUSTOM) factor->setText(QString::fromStdString(state.CustomFactorText()));
}

void CLayoutIODlg::ChooseFile(const std::string& path) {
    // The state has to take the file first: the units, type name, validity and note read below all
    // come from it.
    state.ChooseFile(path);
    SyncUnits();   // a drawing may name its unit
    pathBox->setText(QString::fromStdString(path));
    typeBox->setText(QString::fromStdString(state.TypeName()));
    if (!state.Valid() && !state.Note().empty()) {
        // Nothing to size: the boxes are emptied and the note says why.
        for (QLineEdit* box : {sourceWidth, sourceHeight, width, height}) box->clear();
        warning->setPlainText(QString::fromStdString(state.Note()));
    }
    // For a file that is not valid this returns at once, so the note stays in the warning box.
    UpdateSizes();
}

// Called after each change that affects a size. It does nothing until a valid file is chosen, so
// options can be set before browsing.
void CLayoutIODlg::UpdateSizes() {
    if (!state.Valid()) return;
    const LayoutIODialogState::Sizes s = state.UpdateSizes();
    sourceWidth->setText(QString::fromStdString(s.sourceWidth));
    sourceHeight->setText(QString::fromStdString(s.sourceHeight));
    width->setText(QString::fromStdString(s.width));
    height->setText(QString::fromStdString(s.height));
    if (state.Import()) {
        pageWidth->setText(QString::fromStdString(s.pageWidth));
        pageHeight->setText(QString::fromStdString(s.pageHeight));
        pageWorldWidth->setText(QString::fromStdString(s.pageWorldWidth));
        pageWorldHeight->setText(QString::fromStdString(s.pageWorldHeight));
        // With the default off the boxes hold what the user typed, and writing here would
        // overwrite it.
        if (state.Values().defaultElevation) {
            targetMin->setText(QString::fromStdString(s.targetMin));
            targetMax->setText(QString::fromStdString(s.targetMax));
        }
        // Replaced on every update, so a note left by an earlier file does not outlast a valid
        // one.
        warning->setPlainText(QString::fromStdString(s.warning));
    }
}

// The state returns a message when it refuses and null when all is well. On a refusal the dialog
// stays open with its entries, even if there is no UI core to show the message.
void CLayoutIODlg::accept() {
    if (const char* message = state.Accept()) {
        if (CommonUICore* ui = GetUICore()) ui->MessageBox(message);
        return;
    }
    QDialog::accept();
}

} // namespace Tellurix
