/*
 * Edits a file input device: which file it reads, where that file lies in the world and how its
 * heights are scaled. Nearly every control writes to the device at once and reports the change to
 * the application, so the device is the only store of state and the widgets are refilled from it.
 * The exception is the auto-refresh tick, which is stored on OK. Placement edits go through
 * SetPlacement and then UpdatePlacement, whose updating flag keeps the refill from being read as
 * new input. Loading and refreshing drop the device's file data and then ask for the packet again.
 */
#include "plugins/standard/dialogs/FileInputDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstring>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/Units.h"
#include "core/world/DeviceWorld.h"
#include "gui/DialogParent.h"
#include "gui/DeviceHelp.h"
#include "gui/FileFilters.h"
#include "plugins/standard/devices/FileDialogModels.h"
#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/dialogs/CorvexDialogs.h"
#include "gui/ReadOnlyBox.h"
#include "gui/TypedEdit.h"

namespace {

namespace M = FileInputDialogModel;

const char kNoFile[] = "You must first load a file before you can use this feature.";
const char kCreateQuestion[] =
    "This action will create a new Render Extent and modify your projects' altitude settings to ensure your "
    "imported file fits exactly.\n\nAre you certain you wish to do this?";
const char kNameTooLong[] = "The file name is too long: at most 255 characters can be stored.";

Tellurix::AppCore* FileInApp() { return Tellurix::GetAppCore(); }

// A box with its own caption; without one the application title.
int FileInBox(const char* text, const char* title, unsigned flags) {
    Tellurix::UIServices* ui = Tellurix::GetUIServices();
    // Without a user interface the answer is No, so a question that would modify the project
    // counts as declined.
    if (!ui) return Tellurix::TX_IDNO;
    return ui->ShowMessageBox(text, title && *title ? title : "Tellurix", flags);
}

std::string Distance(float v) {
    Tellurix::AppCore* app = FileInApp();
    // Without an application there is no unit formatting, and the plain number is shown: 12.5
    // becomes "12.500000".
    return app ? std::string(app->FormatDistance(v, 0).c_str()) : std::to_string(v);
}


// The number becomes the object name, so 1011 gives "id1011". Returning the pointer lets a control
// be created, named and stored in one expression.
template <class W>
W* Named(W* w, int id) {
    w->setObjectName(QString("id%1").arg(id));
    return w;
}

} // namespace

// Works in three stages: build the controls, fill them from the device, connect the signals.
// Because connecting comes last, the initial fill triggers no handler and changes nothing in the
// device.
CFileInDlg::CFileInDlg(FileInput* d, QWidget* parent) : QDialog(parent), device(d) {
    setObjectName("id182");
    setWindowTitle("File Input");
    auto* top = new QVBoxLayout(this);
    auto* upper = new QHBoxLayout;
    top->addLayout(upper);

    // File Details
    auto* fileBox = new QGroupBox("File Details");
    auto* fileLayout = new QVBoxLayout(fileBox);
    nameEdit = Named(new QLineEdit, 1011);
    Tellurix::ShowReadOnly(nameEdit);
    fileLayout->addWidget(nameEdit);
    auto* loadRow = new QHBoxLayout;
    auto* load = Named(new QPushButton("Load"), 1016);
    auto* refresh = Named(new QPushButton("Refresh from File"), 1025);
    loadRow->addWidget(load);
    loadRow->addWidget(refresh);
    fileLayout->addLayout(loadRow);
    auto* absoluteBox = Named(new QCheckBox("Use absolute path for filename"), 1039);
    autoRefreshBox = Named(new QCheckBox("Auto-refresh from file every build"), 1038);
    auto* rgbBox = Named(new QCheckBox("Interpret as RGB"), 1040);
    auto* flipBox = Named(new QCheckBox("Flip Y-axis"), 1042);
    for (QCheckBox* b : {absoluteBox, autoRefreshBox, rgbBox, flipBox}) fileLayout->addWidget(b);
    details = Named(new QLabel("No File Loaded."), 1073);
    details->setAlignment(Qt::AlignCenter);
    details->setWordWrap(true);   // a reader's reason can be long
    scaleNotice = Named(new QLabel("No scale data present in file!"), 1096);
    scaleNotice->setAlignment(Qt::AlignCenter);
    fileLayout->addWidget(details);
    fileLayout->addWidget(scaleNotice);
    auto* fileColumn = new QVBoxLayout;
    fileColumn->addWidget(fileBox);
    auto* outsideRow = new QGridLayout;
    outsideRow->addWidget(new QLabel("Outside Behavior:"), 0, 0);
    outsideRow->addWidget(new QLabel("Edge Blending:"), 0, 1);
    outsideList = Named(new QComboBox, 1093);
    // The item order is part of the stored data: the index is written as outsideMode, so Blank is
    // 0 and Mirror is 3. Reordering the texts would change the meaning of saved settings.
    outsideList->addItems({"Blank", "Repeat Edge Values", "Tile", "Mirror"});
    blending = Named(new QSlider(Qt::Horizontal), 1072);
    outsideRow->addWidget(outsideList, 1, 0);
    outsideRow->addWidget(blending, 1, 1);
    fileColumn->addLayout(outsideRow);
    auto* buttonRow = new QHBoxLayout;
    auto* ok = Named(new QPushButton("OK"), 1);
    ok->setDefault(true);
    auto* cancel = Named(new QPushButton("Cancel"), 2);
    auto* help = Named(new QPushButton("Help"), 3);
    for (QPushButton* b : {ok, cancel, help}) buttonRow->addWidget(b);
    fileColumn->addLayout(buttonRow);
    upper->addLayout(fileColumn);

    // World Placement and Altitude Scaling
    auto* rightColumn = new QVBoxLayout;
    auto* placeBox = new QGroupBox("World Placement");
    auto* place = new QGridLayout(placeBox);
    xEdit = Named(new QLineEdit, 1022);
    yEdit = Named(new QLineEdit, 1023);
    xSpin = Named(new QSpinBox, 1034);
    ySpin = Named(new QSpinBox, 1035);
    for (QSpinBox* s : {xSpin, ySpin}) {
        s->setRange(-1000000, 1000000);
        s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        // Just wide enough for the arrows. The box's number is a running count of steps, not a
        // coordinate, so it need not be readable.
        s->setFixedWidth(22);
    }
    widthEdit = Named(new QLineEdit, 1021);
    heightEdit = Named(new QLineEdit, 1026);
    place->addWidget(new QLabel("X:"), 0, 0);
    place->addWidget(xEdit, 0, 1);
    place->addWidget(xSpin, 0, 2);
    place->addWidget(new QLabel("Width:"), 0, 3);
    place->addWidget(widthEdit, 0, 4);
    place->addWidget(new QLabel("Y:"), 1, 0);
    place->addWidget(yEdit, 1, 1);
    place->addWidget(ySpin, 1, 2);
    place->addWidget(new QLabel("Height:"), 1, 3);
    place->addWidget(heightEdit, 1, 4);
    auto* setInLayout = Named(new QPushButton("Set in Layout..."), 1018);
    auto* fromCurrent = Named(new QPushButton("Place from Current"), 1017);
    auto* adjust = Named(new QPushButton("Adjust Current Extents"), 1019);
    auto* create = Named(new QPushButton("Create new Extents from File"), 1020);
    place->addWidget(setInLayout, 2, 0, 1, 3);
    place->addWidget(new QLabel("Quick Scaling:"), 2, 3, 1, 2, Qt::AlignCenter);
    place->addWidget(fromCurrent, 3, 0, 1, 3);
    quickScaling = Named(new QSlider(Qt::Horizontal), 1024);
    place->addWidget(quickScaling, 3, 3, 1, 2);
    place->addWidget(adjust, 4, 0, 1, 3);
    auto* aspectBox = Named(new QCheckBox("Preserve Aspect Ratio"), 1063);
    place->addWidget(aspectBox, 4, 3, 1, 2);
    place->addWidget(create, 5, 0, 1, 5);
    rightColumn->addWidget(placeBox);
    auto* altBox = new QGroupBox("Altitude Scaling");
    auto* alt = new QGridLayout(altBox);
    elevationList = Named(new QComboBox, 1036);
    // The index is stored as elevationMode, so this order is fixed as well: 0 natural, 1 full
    // range, 2 specific range.
    elevationList->addItems({"Natural (file) elevations", "Full range", "Specific elevation range (below)"});
    alt->addWidget(elevationList, 0, 0, 1, 3);
    alt->addWidget(new QLabel("Elevation Span:"), 1, 0, 1, 3);
    lowEdit = Named(new QLineEdit, 1028);
    highEdit = Named(new QLineEdit, 1029);
    alt->addWidget(lowEdit, 2, 0);
    alt->addWidget(new QLabel("to"), 2, 1);
    alt->addWidget(highEdit, 2, 2);
    auto* fileScaleBox = Named(new QCheckBox("Use file scale"), 1041);
    fileScaleBox->setVisible(false);
    alt->addWidget(fileScaleBox, 3, 0);
    rightColumn->addWidget(altBox);
    upper->addLayout(rightColumn);

    // Initialisation, in order.
    quickScaling->setRange(M::kQuickScalingMin, M::kQuickScalingMax);
    blending->setRange(0, M::kBlendingMax);
    const FileInputSettings s = device->GetSettings();
    elevationList->setCurrentIndex(s.elevationMode);
    rgbBox->setChecked(device->GetInterpretAsRGB());
    autoRefreshBox->setChecked(s.autoRefresh != 0);
    nameEdit->setText(QString::fromUtf8(s.fileName));
    outsideList->setCurrentIndex(s.outsideMode);
    aspectBox->setChecked(s.flags & FileInput::kFlagPreserveAspect);
    absoluteBox->setChecked(s.flags & FileInput::kFlagAbsolutePath);
    flipBox->setChecked(s.flags & FileInput::kFlagFlipY);
    {
        int w = 1, h = 1;
        device->GetFileSize(w, h);
        // A null packet means no file data is available. The details text then also gets the read
        // error and whether a name is stored at all, which separates a failed read from no file
        // chosen.
        const bool read = device->GetFilePacket() != nullptr;
        SetDetails(M::FileDetails(read, w, h, s.fileName[0] != 0, read ? "" : device->GetReadError(),
                                  device->GetVoidCells(), device->GetVoidValue()));
    }
    fileScaleBox->setChecked(s.flags & FileInput::kFlagUseFileScale);
    UpdateEnableState();
    UpdateElevationTexts();
    // A linked coordinate input places the file unless the stored origin is locked.
    if (device->CoordinatePort().partner && device->GetOriginMode() == ORIGIN_WORLD) {
        xEdit->setEnabled(false);
        yEdit->setEnabled(false);
    }
    UpdatePlacement(true);

    connect(ok, &QPushButton::clicked, this, &CFileInDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { Tellurix::ShowDeviceHelp(FileInput::kTag); });
    connect(load, &QPushButton::clicked, this, &CFileInDlg::OnLoad);
    connect(refresh, &QPushButton::clicked, this, &CFileInDlg::OnRefresh);
    connect(create, &QPushButton::clicked, this, &CFileInDlg::OnCreateExtents);
    connect(fromCurrent, &QPushButton::clicked, this, [this] {
        if (!device->GetWorld()) return;
        device->PlaceOnActiveExtent();
        // Passing true moves the sliders as well, since the width may have changed along with the
        // origin.
        UpdatePlacement(true);
        ReportChanged();
    });
    connect(setInLayout, &QPushButton::clicked, this, [this] { OnSetInLayout(this, device); });
    connect(adjust, &QPushButton::clicked, this, [this] {
        device->FitActiveExtent();
        UpdatePlacement(true);
    });
    // Turns a step count into origin moves. Each connection gets its own copy of the lambda, so x
    // and y keep separate last values, starting at 0 like the boxes. Counts of 1, 2, 1 give deltas
    // of +1, +1, -1.
    auto spin = [this](bool xAxis) {
        return [this, xAxis, last = 0](int value) mutable {
            const int delta = value - last;
            // Updated before the early return, so a skipped signal does not add its step to the
            // next one.
            last = value;
            if (updating || delta == 0) return;
            // Read afresh on each step, so moves made by typing or by the other axis are kept.
            FileInput::Placement p = device->GetPlacement();
            if (xAxis) p.originX = M::SpinCoordinate(p.originX, delta);
            else p.originY = M::SpinCoordinate(p.originY, delta);
            SetOrigin(p.originX, p.originY);
            UpdatePlacement(true);
            ReportChanged();
        };
    };
    connect(xSpin, &QSpinBox::valueChanged, this, spin(true));
    connect(ySpin, &QSpinBox::valueChanged, this, spin(false));
    connect(blending, &QSlider::valueChanged, this, [this](int p) {
        if (updating) return;
        {
            // The parameter is written in place through a returned reference, so the device's lock
            // is held for the write. The scope ends before the widgets are updated and the change
            // is reported.
            std::lock_guard<std::recursive_mutex> g(device->Lock());
            device->GetFloatParameter("Transition") = M::TransitionAtPosition(p);
        }
        // False leaves the sliders alone, as the user is moving one of them right now.
        UpdatePlacement(false);
        ReportChanged();
    });
    connect(quickScaling, &QSlider::valueChanged, this, [this](int p) {
        // UpdatePlacement moves this slider after a width is typed. Without the check, the size
        // would be computed again from the whole-number slider position and could replace the
        // exact width.
        if (!updating) OnQuickScaling(p);
    });
    connect(outsideList, &QComboBox::activated, this, [this](int i) {
        // The settings are copied, altered in one field and stored whole, so the other fields keep
        // their current values.
        FileInputSettings st = device->GetSettings();
        st.outsideMode = i;
        device->SetSettings(st);
        ReportChanged();
    });
    connect(aspectBox, &QCheckBox::clicked, this, [this] { ToggleFlag(FileInput::kFlagPreserveAspect, false); });
    // The flag matters when a file is next chosen, where OnLoad decides how to store the path.
    // This handler leaves the shown name alone and reports no change.
    connect(absoluteBox, &QCheckBox::clicked, this, [this] {
        FileInputSettings st = device->GetSettings();
        st.flags ^= FileInput::kFlagAbsolutePath;
        device->SetSettings(st);
    });
    connect(rgbBox, &QCheckBox::clicked, this, [this] {
        device->SetInterpretAsRGB(!device->GetInterpretAsRGB());
        // Data read under the previous interpretation is of no further use, so it is dropped and
        // has to be read again.
        device->DropFile();
        ReportChanged();
    });
    connect(flipBox, &QCheckBox::clicked, this, [this] { ToggleFlag(FileInput::kFlagFlipY, true); });
    connect(fileScaleBox, &QCheckBox::clicked, this, [this] {
        ToggleFlag(FileInput::kFlagUseFileScale, false);
        UpdateEnableState();
    });
    connect(elevationList, &QComboBox::activated, this, [this](int i) {
        FileInputSettings st = device->GetSettings();
        st.elevationMode = i;
        device->SetSettings(st);
        // The two height boxes depend on the mode, both in their values and in whether they can be
        // edited.
        UpdateElevationTexts();
        ReportChanged();
    });
    Tellurix::OnTyped(xEdit, this, [this] { OnOriginEdited(true); });
    Tellurix::OnTyped(yEdit, this, [this] { OnOriginEdited(false); });
    Tellurix::OnTyped(widthEdit, this, [this] { OnSizeEdited(true); });
    Tellurix::OnTyped(heightEdit, this, [this] { OnSizeEdited(false); });
    Tellurix::OnTyped(lowEdit, this, [this] { OnElevationEdited(true); });
    Tellurix::OnTyped(highEdit, this, [this] { OnElevationEdited(false); });
}

// Tells the application that the device's settings differ; does nothing when there is no
// application.
void CFileInDlg::ReportChanged() {
    if (Tellurix::AppCore* app = FileInApp()) app->OnDeviceChanged(device);
}

// Moves the file without resizing it: the current width and height are read and passed back.
void CFileInDlg::SetOrigin(float x, float y) {
    const FileInput::Placement p = device->GetPlacement();
    device->SetPlacement(x, y, p.width, p.height);
}

// Refills the placement controls from the device with the handlers muted. Pass false when a slider
// caused the change or when only the texts need restoring; pass true when the sliders must follow.
void CFileInDlg::UpdatePlacement(bool withTrackbars) {
    updating = true;
    const FileInput::Placement p = device->GetPlacement();
    if (withTrackbars) {
        float transition = 0.0f;
        {
            // The value is copied under the lock, which is released before any widget is touched.
            std::lock_guard<std::recursive_mutex> g(device->Lock());
            transition = device->GetFloatParameter("Transition");
        }
        // The position comes from the width alone; the height has no part in it.
        quickScaling->setValue(M::QuickScalingPosition(p.width));
        blending->setValue(M::BlendingPosition(transition));
    }
    xEdit->setText(QString::fromStdString(Distance(p.originX)));
    yEdit->setText(QString::fromStdString(Distance(p.originY)));
    widthEdit->setText(QString::fromStdString(Distance(p.width)));
    heightEdit->setText(QString::fromStdString(Distance(p.height)));
    updating = false;
}

// Call this after anything that may alter the device's flags: they decide whether the size can be
// edited and which scale notice is shown.
void CFileInDlg::UpdateEnableState() {
    const uint32_t flags = device->GetFlags();
    const bool on = M::SizeEnabled(flags);
    quickScaling->setEnabled(on);
    widthEdit->setEnabled(on);
    heightEdit->setEnabled(on);
    scaleNotice->setText(M::ScaleNotice(flags));
}

void CFileInDlg::UpdateElevationTexts() {
    float ul = 0, uh = 0, fl = 0, fh = 0;
    device->GetUserRange(ul, uh);
    device->GetFileRange(fl, fh);
    auto format = [](float v) {
        Tellurix::AppCore* app = FileInApp();
        return app ? std::string(app->FormatElevation(v, 0).c_str()) : std::to_string(v);
    };
    // Both the user's and the file's range are handed over, and the mode and flags settle which of
    // them is shown and whether it is editable.
    const M::ElevationTexts t =
        M::ElevationTextsFor(device->GetSettings().elevationMode, device->GetFlags(), ul, uh, fl, fh, format);
    lowEdit->setText(QString::fromStdString(t.low));
    highEdit->setText(QString::fromStdString(t.high));
    lowEdit->setEnabled(t.enabled);
    highEdit->setEnabled(t.enabled);
}

// For use once a packet is known to exist: it states a successful read and passes no error text.
void CFileInDlg::ShowFileDetails() {
    int w = 1, h = 1;
    device->GetFileSize(w, h);
    SetDetails(M::FileDetails(true, w, h, true, "", device->GetVoidCells(), device->GetVoidValue()));
}

void CFileInDlg::SetDetails(const std::string& text) {
    // A zero-width space after each separator lets a path without blanks wrap.
    QString shown;
    for (const QChar c : QString::fromStdString(text)) {
        shown += c;
        if (c == '/' || c == '\\' || c == '_' || c == '-') shown += QChar(0x200B);
    }
    details->setText(shown);
    // The tooltip keeps the text without the added break characters.
    details->setToolTip(QString::fromStdString(text));
    // Before the dialog is shown the label has no final width to wrap to; showEvent does the first
    // fit.
    if (isVisible()) FitDetails();
}

void CFileInDlg::FitDetails() {
    // A top-level layout does not follow a wrapping label's height for its width: the label
    // asks for it as its minimum, and the dialog grows to that.
    QLayout* l = layout();
    if (!l) return;
    // The old minimum is cleared first, or a short text after a long one would keep the tall
    // label. Activating the layout then settles the width, from which the wrapped height is
    // computed.
    details->setMinimumHeight(0);
    l->activate();
    details->setMinimumHeight(details->heightForWidth(details->width()));
    l->activate();
    const QSize least = minimumSizeHint().expandedTo(minimumSize());
    // The dialog only grows. At 600 by 400 with a least size of 500 by 450 it becomes 600 by 450,
    // so a size the user has enlarged is not taken back.
    if (least.height() > height() || least.width() > width()) resize(size().expandedTo(least));
}

void CFileInDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FitDetails();
}

void CFileInDlg::OnLoad() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QString(), QString(), QString::fromStdString(Tellurix::QtFileFilterString(M::kLoadFilter)));
    // An empty result means the file dialog was cancelled, and nothing changes.
    if (chosen.isEmpty()) return;
    std::string path = chosen.toStdString();
    // The path is made relative only if the absolute-path flag is off and the device belongs to a
    // world; otherwise it stays as chosen.
    if (!(device->GetFlags() & FileInput::kFlagAbsolutePath))
        if (const DeviceWorld* w = device->GetWorld()) path = w->MakeRelativePath(path);
    // Checked after the path is made relative, since that is the form to be stored, and before the
    // device is touched, so a refused name leaves the previous file in place.
    if (!M::NameFits(path)) {
        FileInBox(kNameTooLong, "", Tellurix::TX_MB_OK);
        return;
    }
    device->SetFileName(path.c_str());
    nameEdit->setText(QString::fromStdString(path));
    // Dropped before the packet is requested below, so that data from the previous file cannot
    // stand in for the new one.
    device->DropFile();
    ReportChanged();
    UpdateEnableState();
    UpdateElevationTexts();
    if (device->GetFilePacket()) {
        ShowFileDetails();
        OnRefresh();
    } else {
        // The new name stays stored after a failed read, and the reason takes the place of the
        // file details.
        SetDetails(M::ReadErrorText(path, device->GetReadError()));
    }
}

// Also the last step of a successful load. The data is dropped first, so the GetFilePacket call at
// the end does not get the old packet.
void CFileInDlg::OnRefresh() {
    device->DropFile();
    // The file read again is a change the device's record does not show.
    if (const DeviceWorld* world = device->GetWorld()) world->Falsify(device);
    ReportChanged();
    if (device->GetFilePacket()) ShowFileDetails();
}

void CFileInDlg::OnCreateExtents() {
    // The extents are taken from the file, so one must be readable before the question is even
    // asked.
    if (!device->GetFilePacket()) {
        FileInBox(kNoFile, "", Tellurix::TX_MB_OK);
        return;
    }
    if (FileInBox(kCreateQuestion, "Project Modification", Tellurix::TX_MB_YESNO) == Tellurix::TX_IDYES)
        device->CreateExtentFromFile();
}

void CFileInDlg::OnQuickScaling(int position) {
    int fw = 0, fh = 0;
    const bool hasFile = device->GetFilePacket() != nullptr;
    if (hasFile) device->GetFileSize(fw, fh);
    // Without a file both sizes stay 0 and the aspect is treated as free, so no ratio is formed
    // from a zero size.
    const bool aspect = hasFile && (device->GetFlags() & FileInput::kFlagPreserveAspect);
    const M::Size s = M::SizeFromQuickScaling(position, aspect, fw, fh);
    const FileInput::Placement p = device->GetPlacement();
    device->SetPlacement(p.originX, p.originY, s.width, s.height);
    // The slider being dragged is left where it is; only the texts follow.
    UpdatePlacement(false);
    ReportChanged();
}

void CFileInDlg::OnOriginEdited(bool xAxis) {
    if (updating) return;
    FileInput::Placement p = device->GetPlacement();
    float v = 0.0f;
    // Text that cannot be read as a distance is replaced by the stored value, and the device is
    // not changed.
    if (!Tellurix::Units::ReadTypedDistance((xAxis ? xEdit : yEdit)->text().toStdString(), -1, v)) return UpdatePlacement(false);
    if (xAxis) p.originX = v;
    else p.originY = v;
    // Both axes are passed on, the one not edited with the value just read from the device.
    SetOrigin(p.originX, p.originY);
    UpdatePlacement(true);
    ReportChanged();
}

void CFileInDlg::OnSizeEdited(bool widthSide) {
    if (updating) return;
    const FileInput::Placement p = device->GetPlacement();
    int fw = 0, fh = 0;
    device->GetFileSize(fw, fh);
    const bool aspect = device->GetFlags() & FileInput::kFlagPreserveAspect;
    float v = 0.0f;
    if (!Tellurix::Units::ReadTypedDistance((widthSide ? widthEdit : heightEdit)->text().toStdString(), -1, v)) return UpdatePlacement(false);
    // The typed side goes in with the other side's present length and the file's dimensions, so
    // the model can either keep that length or derive it from the file's proportions.
    const M::Size s = widthSide ? M::SizeFromTypedWidth(v, p.height, aspect, fw, fh)
                                : M::SizeFromTypedHeight(v, p.width, aspect, fw, fh);
    device->SetPlacement(p.originX, p.originY, s.width, s.height);
    // True, so the quick scaling slider moves to match the new width.
    UpdatePlacement(true);
    ReportChanged();
}

void CFileInDlg::OnElevationEdited(bool low) {
    if (updating) return;
    float v = 0.0f;
    if (!M::ParseElevation((low ? lowEdit : highEdit)->text().toStdString(), v)) {
        Tellurix::Units::ShowRefusal("Please enter a height in metres: a number, optionally followed by m.");
        // After the refusal the boxes go back to the stored range.
        return UpdateElevationTexts();
    }
    float ul = 0, uh = 0;
    // Both ends are read first, because SetUserRange takes them together and the end not edited
    // must keep its value.
    device->GetUserRange(ul, uh);
    if (low) ul = v;
    else uh = v;
    device->SetUserRange(ul, uh);
    ReportChanged();
}

// Flips one flag in the stored settings. The matching box was set from the same flag and clicked
// fires once per click, so the two stay in step. Pass dropFile for a flag that affects the loaded
// data, as flipping the Y-axis does.
void CFileInDlg::ToggleFlag(uint32_t flag, bool dropFile) {
    FileInputSettings st = device->GetSettings();
    st.flags ^= flag;
    device->SetSettings(st);
    if (dropFile) device->DropFile();
    ReportChanged();
}

void CFileInDlg::accept() {
    // Read again here instead of kept from the constructor, as an old copy would undo the edits
    // made while the dialog was open.
    FileInputSettings st = device->GetSettings();
    st.autoRefresh = autoRefreshBox->isChecked() ? 1 : 0;
    device->SetSettings(st);
    QDialog::accept();
}

// A device of another type, or null, answers 0 and leaves *changed untouched.
int CFileInDlg::RunHook(Device* d, bool* changed) {
    auto* in = dynamic_cast<FileInput*>(d);
    if (!in) return 0;
    CFileInDlg dlg(in, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    // Set on Cancel too, because edits reach the device while the dialog is open and Cancel does
    // not take them back.
    if (changed) *changed = true;
    return answer;
}
