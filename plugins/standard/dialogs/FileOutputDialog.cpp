/*
 * Lets the user choose the format, name and save options of a file output device, and write the
 * file on demand. The constructor fills the controls from one settings snapshot; after that the
 * pending name and format live in the dialog until OnWrite or accept copies them to the device
 * under its lock. Radio clicks, finished name edits and the constructor's own call all end in
 * OnRadio, which keeps the name in step with the format. The absolute-path box goes straight to
 * the device.
 */
#include "plugins/standard/dialogs/FileOutputDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <mutex>

#include "core/GlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/DeviceWorld.h"
#include "gui/DialogParent.h"
#include "gui/DeviceHelp.h"
#include "gui/DialogButtons.h"
#include "plugins/standard/devices/FileDialogModels.h"
#include "plugins/standard/devices/FileOutput.h"

namespace {

const char kOutputNameTooLong[] = "The file name is too long: at most 2047 characters can be stored.";

void TellFileOutput(const char* text) {
    if (Tellurix::CommonUICore* ui = Tellurix::GetUICore()) ui->MessageBox(text, Tellurix::TX_MB_OK);
}

// Radio id and text by radio position.
struct OutputRadio { int id; const char* text; };
// Indexed by radio position, which is also the button group id; the control ids follow no order.
// Position 2, for instance, is RAW with control id 1027, and FileOutput::FormatAtRadioPosition
// turns the 2 into a format.
const OutputRadio kOutputRadios[FileOutput::kFormatCount] = {
    {1014, "Null Output"}, {1015, "TGA"}, {1027, "RAW"}, {1031, "BMP"}, {1026, "Terragen"},
    {1028, "Leveller"}, {1029, "PNG"}, {1030, "Povray-TGA"}, {1032, "RAW16"}, {1033, "RAW-FP32"},
    {1034, "BT"}, {1035, "PGM"}, {1036, "TIFF"}, {1037, "HFZ"},
};

} // namespace

CFileoutDlg::CFileoutDlg(FileOutput* d, QWidget* parent) : QDialog(parent), device(d) {
    setObjectName("id152");
    setWindowTitle("Heightfield File Output");
    const FileOutputSettings s = device->TakeSettings();
    // initialFormat keeps the format from opening time, so accept can still see a change after
    // OnWrite has put the new format into the device.
    format = initialFormat = s.format;
    name = s.fileName;

    auto* top = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("Filename:"));
    nameEdit = new QLineEdit;
    nameEdit->setObjectName("id1011");
    nameRow->addWidget(nameEdit, 1);
    setButton = new QPushButton("Set");
    setButton->setObjectName("id1016");
    nameRow->addWidget(setButton);
    top->addLayout(nameRow);

    auto box = [&](int id, const char* text, bool on) {
        auto* b = new QCheckBox(text);
        b->setObjectName(QString("id%1").arg(id));
        b->setChecked(on);
        top->addWidget(b);
        return b;
    };
    absoluteBox = box(1039, "Use absolute path for setting filename", s.absolutePath != 0);
    tiledBox = box(1064, "Participate when building tiled worlds", s.tiled != 0);
    everyBuildBox = box(1063, "Save the file every time the tellurix is built", s.saveEveryBuild != 0);
    incrementalBox = box(1038, "Save incremental versions of this file", s.incremental != 0);
    // The box is neither visible nor usable, yet accept reads it, so the stored setting passes
    // through the dialog instead of being cleared.
    incrementalBox->setEnabled(false);
    incrementalBox->setVisible(false);

    auto* write = new QPushButton("Write output to disk!");
    write->setObjectName("id1025");
    top->addWidget(write);

    auto* formatBox = new QGroupBox("File Format");
    auto* formatLayout = new QVBoxLayout(formatBox);
    radios = new QButtonGroup(this);
    auto* low = new QGroupBox("Low Precision (8bit)");
    auto* lowLayout = new QVBoxLayout(low);
    auto* high = new QGroupBox("High Precision (16bit+)");
    auto* highLayout = new QVBoxLayout(high);
    // Position 0 stands alone above the two columns, 1 to 3 go to the low precision box and 4
    // upwards to the high one, so the order of kOutputRadios decides the grouping.
    for (int p = 0; p < FileOutput::kFormatCount; ++p) {
        auto* r = new QRadioButton(kOutputRadios[p].text);
        r->setObjectName(QString("id%1").arg(kOutputRadios[p].id));
        radios->addButton(r, p);
        if (p == 0) formatLayout->addWidget(r);
        else if (p <= 3) lowLayout->addWidget(r);
        else highLayout->addWidget(r);
    }
    lowLayout->addStretch(1);
    auto* precision = new QHBoxLayout;
    precision->addWidget(low);
    precision->addWidget(high);
    formatLayout->addLayout(precision);
    top->addWidget(formatBox);

    auto* help = Tellurix::AddOkCancelButtons(this, top)->addButton("Help", QDialogButtonBox::HelpRole);
    help->setObjectName("id9");

    connect(help, &QPushButton::clicked, this, [] { Tellurix::ShowDeviceHelp(FileOutput::kTag); });
    connect(radios, &QButtonGroup::idClicked, this, [this](int p) { OnRadio(p); });
    connect(setButton, &QPushButton::clicked, this, &CFileoutDlg::OnSet);
    connect(write, &QPushButton::clicked, this, &CFileoutDlg::OnWrite);
    // The absolute-path byte changes at once; Cancel keeps it.
    connect(absoluteBox, &QCheckBox::toggled, this, [this](bool on) {
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        device->absolutePath = on ? 1 : 0;
    });
    // Runs on Enter or when the edit loses focus; a refused name has already been put back by
    // TakeName, so the format step is skipped.
    connect(nameEdit, &QLineEdit::editingFinished, this, [this] {
        if (TakeName()) ApplyFormat(format);
    });

    nameEdit->setText(QString::fromStdString(name));
    ApplyFormat(format);
}

// setChecked does not raise idClicked, so OnRadio is called by hand. A format with no radio falls
// back to position 0.
void CFileoutDlg::ApplyFormat(int f) {
    int p = FileOutput::RadioPositionOf(f);
    if (p < 0) p = 0;
    if (QAbstractButton* r = radios->button(p)) r->setChecked(true);
    OnRadio(p);
}

// The null format greys out the name and Set but leaves the name as it was, so going back to
// another format finds it again.
void CFileoutDlg::OnRadio(int p) {
    const int f = FileOutput::FormatAtRadioPosition(p);
    const bool on = f != HOF_NULL;
    setButton->setEnabled(on);
    nameEdit->setEnabled(on);
    format = f;
    // Text typed but not yet taken must be read before the extension step, which would otherwise
    // overwrite it with the older name.
    if (on && nameEdit->text().toStdString() != name) TakeName();
    if (on) {
        name = FileOutputDialogModel::NameForFormat(name, f);
        nameEdit->setText(QString::fromStdString(name));
    }
}

bool CFileoutDlg::TakeName() {
    std::string typed = nameEdit->text().toStdString();
    if (!FileOutputDialogModel::NameFits(typed)) {
        TellFileOutput(kOutputNameTooLong);
        nameEdit->setText(QString::fromStdString(name));
        return false;
    }
    name = typed;
    return true;
}

void CFileoutDlg::OnSet() {
    OutputNames::SaveFileHook hook = OutputNames::GetSaveFileHook();
    const char* filter = FileOutput::FormatFilter(format);
    // Offered in the project folder unless the name is absolute.
    const DeviceWorld* world = device->GetWorld();
    const std::string offered = world ? world->MakeAbsolutePath(name) : name;
    std::string chosen;
    if (!hook || !hook(offered, filter ? filter : "", chosen)) return;
    bool absolute = false;
    {
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        absolute = device->absolutePath != 0;
    }
    if (!absolute)
        if (world) chosen = world->MakeRelativePath(chosen);
    chosen = FileOutputDialogModel::NameForFormat(chosen, format);
    // Tested last because the path and extension steps can change the length.
    if (!FileOutputDialogModel::NameFits(chosen)) {
        TellFileOutput(kOutputNameTooLong);
        return;
    }
    name = chosen;
    nameEdit->setText(QString::fromStdString(name));
}

// Stores format and name in the device before running the command, which is passed neither of
// them. Cancel does not undo this, and the other options wait for accept.
void CFileoutDlg::OnWrite() {
    if (!TakeName()) return;
    {
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        device->format = format;
        device->SetFileName(name.c_str());
    }
    device->RunCommand(0);
}

// A refused name returns before QDialog::accept, so the dialog stays open with nothing stored.
void CFileoutDlg::accept() {
    if (!TakeName()) return;
    {
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        device->nextVersion = FileOutputDialogModel::VersionAfterOk(initialFormat, format, device->nextVersion);
        device->format = format;
        device->SetFileName(name.c_str());
        device->saveEveryBuild = everyBuildBox->isChecked() ? 1 : 0;
        device->incremental = incrementalBox->isChecked() ? 1 : 0;
        device->tiled = tiledBox->isChecked() ? 1 : 0;
    }
    QDialog::accept();
}

// Answers 0 without touching changed when the device is not a FileOutput; otherwise changed is set
// to false even after OK, so only the return value tells OK from Cancel.
int CFileoutDlg::RunHook(Device* d, bool* changed) {
    auto* out = dynamic_cast<FileOutput*>(d);
    if (!out) return 0;
    CFileoutDlg dlg(out, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    if (changed) *changed = false;
    return answer;
}
