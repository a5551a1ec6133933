/*
 * Shows and edits a tiled file input's settings, with two small helper dialogs: one turns a first
 * and a last tile file into a stream specifier, the other takes typed tile extents. The main
 * dialog builds its controls, fills them from a copy of the device's block, and connects the
 * handlers last. User edits go straight into the device through EditBlock, and the refresh methods
 * then read a new copy back into the controls. Edits that outdate cached tiles may only set
 * flushPending; Notify or OkSteps carries out the flush later. The cache is reached under the
 * device's lock, and where the cache's own lock is needed it is taken second.
 */
#include "plugins/tiled/dialogs/TiledInputDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <mutex>

#include "core/GlobalAccess.h"
#include "core/Units.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Numbers.h"
#include "core/world/DeviceWorld.h"
#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "gui/DeviceHelp.h"
#include "gui/DialogButtons.h"
#include "gui/FileFilters.h"
#include "gui/tiles/TilePicker.h"
#include "plugins/tiled/devices/TileCache.h"
#include "plugins/tiled/devices/TileStreamDerivation.h"
#include "plugins/tiled/devices/TiledFileInput.h"
#include "plugins/tiled/devices/TiledInputTexts.h"
#include "gui/ReadOnlyBox.h"
#include "gui/TypedEdit.h"

using Tellurix::WithControlId;
namespace T = TiledInputTexts;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Label and pattern alternate between the bars, and several patterns for one label are joined by
// semicolons. A bar too many or too few would shift every later pair. Choose converts the whole
// string to Qt's form before use.
const char kTileFilter[] =
    "All data files|*.ter;*.hf2;*.hfz;*.tif;*.tiff;*.png;*.tga;*.bmp;*.bt;*.r32;*.r16;*.raw;|Terragen "
    "terrain(*.ter)|*.ter|HF2 terrain (*.hf2, *.hfz)|*.hf2;*.hfz|TIFF (*.tif, *.tiff)|*.tif;*.tiff|PNG "
    "bitmap(*.png)|*.png|BMP bitmap(*.bmp)|*.bmp|TGA heightmap(*.tga)|*.tga|VTP BT(*.bt)|*.bt|32bit-FP "
    "RAW(*.r32)|*.r32|16bit RAW(*.r16)|*.r16|8bit RAW(*.raw)|*.raw||";

// Without a UI core the text is dropped silently, so callers must not rely on the user having seen
// it.
void Box(const char* text) {
    if (Tellurix::CommonUICore* ui = Tellurix::GetUICore()) ui->MessageBox(text, Tellurix::TX_MB_OK);
}

// Handed to TilesetFacts as its formatter, so the facts and the extent boxes show distances alike.
// Without an application core the plain number is printed.
std::string Distance(float v) {
    Tellurix::AppCore* app = Tellurix::GetAppCore();
    return app ? std::string(app->FormatDistance(v, 0).c_str()) : Tellurix::Numbers::Format("%g", v);
}

// The elevation counterpart of Distance, handed to AltitudeTexts; it has the same plain-number
// fallback.
std::string Elevation(float v) {
    Tellurix::AppCore* app = Tellurix::GetAppCore();
    return app ? std::string(app->FormatElevation(v, 0).c_str()) : Tellurix::Numbers::Format("%g", v);
}


QString Q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// ---- TFPick ---------------------------------------------------------------------------------

TFPick::TFPick(QWidget* parent) : QDialog(parent) {
    // Slot 0 is the starting tile and slot 1 the ending tile. Button, edit, files and chosen all
    // use that index, so the captions and ids must stay in this order.
    setObjectName("id1001");
    setWindowTitle("Tiled File Input Stream Selector");
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    const char* captions[2] = {"Enter starting tile in tileset", "Enter ending tile in tileset"};
    const int buttonIds[2] = {1001, 1002}, editIds[2] = {1000, 1003};
    for (int k = 0; k < 2; ++k) {
        auto* button = WithControlId(new QPushButton(captions[k]), buttonIds[k]);
        fileEdits[k] = Tellurix::ShowReadOnly(WithControlId(new QLineEdit, editIds[k]));
        fileEdits[k]->setMinimumWidth(360);
        grid->addWidget(button, k, 0);
        grid->addWidget(fileEdits[k], k, 1);
        // k is captured by value because the loop variable no longer exists when the button is
        // clicked.
        connect(button, &QPushButton::clicked, this, [this, k] { Choose(k); });
    }
    auto* relativeBox = WithControlId(new QCheckBox("Use relative path to file"), 1011);
    top->addWidget(relativeBox);
    // The flag is flipped, not read from the box, so it has to start out false like the unticked
    // new box. The clicked signal comes from the user's clicks and not from setChecked.
    connect(relativeBox, &QCheckBox::clicked, this, [this] { relative = !relative; });
    Tellurix::AddOkCancelButtons(this, top);
}

// Records a path for slot 0 or 1 and ignores any other index. The chosen flag goes to Derive
// together with the path, so a slot that was never filled can be told from one that was.
void TFPick::SetFile(int which, const std::string& path) {
    if (which < 0 || which > 1) return;
    files[which] = path;
    chosen[which] = true;
    fileEdits[which]->setText(Q(path));
}

void TFPick::Choose(int which) {
    const QString name = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      Q(Tellurix::QtFileFilterString(kTileFilter)));
    // Cancelling the file dialog gives an empty name, and the earlier choice then stays.
    if (!name.isEmpty()) SetFile(which, name.toStdString());
}

// OK succeeds only if a specifier can be derived from the two files. Derive writes it into the
// member that OnSpecify reads after an accepted dialog.
void TFPick::accept() {
    using namespace TileStreamDerivation;
    const Result r = Derive(files[0], chosen[0], files[1], chosen[1], specifier);
    if (r != Result::Derived) {
        Box(FailureText(r));   // "Parsing Error"; the dialog stays open
        return;
    }
    QDialog::accept();
}

// ---- CExtentsDlg ----------------------------------------------------------------------------

CExtentsDlg::CExtentsDlg(int32_t sx, int32_t sy, int32_t nx, int32_t ny, QWidget* parent)
    : QDialog(parent), startX(sx), startY(sy), tilesX(nx), tilesY(ny) {
    // The four boxes start with the caller's numbers. The members start with the same numbers and
    // change only in accept.
    setObjectName("id1006");
    setWindowTitle("Verify Extents");
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    const char* labels[4] = {"Start X:", "Start Y:", "Width", "Height"};
    const int32_t values[4] = {sx, sy, nx, ny};
    for (int k = 0; k < 4; ++k) {
        edits[k] = WithControlId(new QLineEdit(Q(Tellurix::Numbers::Format("%d", values[k]))), 1000 + k);
        // Lays the four pairs out two to a row, label then box. For k = 3, Height, the row is 3 /
        // 2 = 1, the label's column (3 % 2) * 2 = 2 and the box's column 3.
        grid->addWidget(new QLabel(labels[k]), k / 2, (k % 2) * 2);
        grid->addWidget(edits[k], k / 2, (k % 2) * 2 + 1);
    }
    Tellurix::AddOkCancelButtons(this, top);
}

// Copies the typed numbers to the members only after they pass the check, so a refused entry
// leaves the members as they were and the dialog open for correction.
void CExtentsDlg::accept() {
    T::HandExtents e = T::ParseHandExtents(edits[0]->text().toStdString(), edits[1]->text().toStdString(),
                                           edits[2]->text().toStdString(), edits[3]->text().toStdString());
    // A null result means the numbers are acceptable; otherwise it is the text to show. The check
    // must come before the casts to 32 bits below.
    if (const char* refusal = T::CheckHandExtents(e)) {
        Box(refusal);
        return;
    }
    startX = int32_t(e.startX);
    startY = int32_t(e.startY);
    tilesX = int32_t(e.tilesX);
    tilesY = int32_t(e.tilesY);
    QDialog::accept();
}

// ---- TiledInputDlg --------------------------------------------------------------------------

TiledInputDlg::TiledInputDlg(TiledFileInput* d, bool* redetectFlag, QWidget* parent)
    : QDialog(parent), device(d), redetect(redetectFlag) {
    // The order matters: build the controls, fill them, then connect the handlers. Connecting the
    // budget slider before it is filled, for example, would run OnBudget on the opening value and
    // mark the budget as changed.
    setObjectName("id1000");
    setWindowTitle("Tiled File Input");
    const TilesetBlock b = device->GetBlock();
    specifier = b.data.specifier;
    // Kept from before any edit made here, because the RGB box changes the device at once.
    // CommitEdit receives it when the user leaves through the layout button.
    rgbAtOpen = b.data.rgb != 0;

    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    top->addLayout(left);
    top->addLayout(right);

    // Input stream and tileset
    auto* streamBox = new QGroupBox("Tileset");
    auto* stream = new QGridLayout(streamBox);
    stream->addWidget(new QLabel("Input Stream Specifier:"), 0, 0, 1, 4);
    specifierEdit = Tellurix::ShowReadOnly(WithControlId(new QLineEdit, 1000));
    specifierEdit->setMinimumWidth(380);
    stream->addWidget(specifierEdit, 1, 0, 1, 4);
    auto* specify = WithControlId(new QPushButton("Specify from Files..."), 1011);
    statusEdit = Tellurix::ShowReadOnly(WithControlId(new QLineEdit, 1040));
    auto* validate = WithControlId(new QPushButton("Validate Tileset"), 1001);
    stream->addWidget(specify, 2, 0, 1, 2);
    stream->addWidget(statusEdit, 2, 2);
    stream->addWidget(validate, 2, 3);
    autoDimensions = WithControlId(new QCheckBox("Automatically determine tileset dimensions"), 1036);
    setButton = WithControlId(new QPushButton("Set.."), 1046);
    stream->addWidget(autoDimensions, 3, 0, 1, 3);
    stream->addWidget(setButton, 3, 3);
    stream->addWidget(new QLabel("Tile Extents:"), 4, 0);
    extentsText = WithControlId(new QLabel, 1012);
    stream->addWidget(extentsText, 4, 1, 1, 3);
    stream->addWidget(new QLabel("Format:"), 5, 0);
    formatText = WithControlId(new QLabel, 1016);
    stream->addWidget(formatText, 5, 1, 1, 3);
    stream->addWidget(new QLabel("Tile Resolution:"), 6, 0);
    resolutionText = WithControlId(new QLabel, 1018);
    stream->addWidget(resolutionText, 6, 1, 1, 3);
    stream->addWidget(new QLabel("Tile numbering starts at:"), 7, 0, 1, 2);
    startXEdit = Tellurix::ShowReadOnly(WithControlId(new QLineEdit, 1042));
    startYEdit = Tellurix::ShowReadOnly(WithControlId(new QLineEdit, 1043));
    stream->addWidget(startXEdit, 7, 2);
    stream->addWidget(startYEdit, 7, 3);
    selectedOnly = WithControlId(new QCheckBox("Import only selected tiles..."), 1017);
    stream->addWidget(selectedOnly, 8, 0, 1, 4);
    // The picker over the frame that marks its place.
    auto* frame = WithControlId(new QFrame, 1041);
    frame->setVisible(false);
    stream->addWidget(frame, 9, 0, 1, 3);
    picker = WithControlId(new Tellurix::CTilePicker, 1234);
    picker->setMinimumSize(200, 160);
    stream->addWidget(picker, 9, 0, 1, 3);
    auto* pickerButtons = new QVBoxLayout;
    autoDetect = WithControlId(new QPushButton("Auto-detect from disk"), 1044);
    auto* zoomed = WithControlId(new QPushButton("Zoomed tile picker"), 1045);
    zoomed->setVisible(false);
    zoomed->setEnabled(false);
    pickerButtons->addWidget(autoDetect);
    pickerButtons->addWidget(zoomed);
    pickerButtons->addStretch();
    stream->addLayout(pickerButtons, 9, 3);
    rgbBox = WithControlId(new QCheckBox("Interpret as RGB"), 1010);
    shareBox = WithControlId(new QCheckBox("Tiles share edge vertices"), 1015);
    flipBox = WithControlId(new QCheckBox("Flip Y-orientation of tiles"), 1014);
    stream->addWidget(rgbBox, 10, 0, 1, 2);
    stream->addWidget(shareBox, 10, 2, 1, 2);
    stream->addWidget(flipBox, 11, 0, 1, 4);
    left->addWidget(streamBox);

    // Placement
    auto* placeBox = new QGroupBox("World Placement");
    auto* place = new QGridLayout(placeBox);
    const char* extentLabels[4] = {"X:", "Y:", "Width:", "Height:"};
    const int extentIds[4] = {1005, 1006, 1008, 1009};
    // The index doubles as the index into the block's extents: 0 X, 1 Y, 2 width, 3 height.
    // RefreshExtents and OnExtentEdited rely on this order.
    for (int k = 0; k < 4; ++k) {
        extentEdits[k] = WithControlId(new QLineEdit, extentIds[k]);
        extentEdits[k]->setMinimumWidth(90);
        place->addWidget(new QLabel(extentLabels[k]), k / 2, (k % 2) * 2);
        place->addWidget(extentEdits[k], k / 2, (k % 2) * 2 + 1);
    }
    perTileWidth = WithControlId(new QLineEdit, 1023);
    perTileHeight = WithControlId(new QLineEdit, 1024);
    perTileWidth->setMinimumWidth(90);
    perTileHeight->setMinimumWidth(90);
    place->addWidget(new QLabel("Width per Tile:"), 2, 0);
    place->addWidget(perTileWidth, 2, 1);
    place->addWidget(new QLabel("Height per Tile:"), 2, 2);
    place->addWidget(perTileHeight, 2, 3);
    place->addWidget(new QLabel("Detail Scale:"), 3, 0);
    detailText = WithControlId(new QLabel, 1019);
    place->addWidget(detailText, 3, 1, 1, 3);
    auto* match = WithControlId(new QPushButton("Match to Current Extents"), 1007);
    auto* inLayout = WithControlId(new QPushButton("Set in Layout View"), 1026);
    place->addWidget(match, 4, 0, 1, 2);
    place->addWidget(inLayout, 4, 2, 1, 2);
    right->addWidget(placeBox);

    // Altitude
    auto* altBox = new QGroupBox("Altitude");
    auto* alt = new QGridLayout(altBox);
    altitudeList = WithControlId(new QComboBox, 1037);
    // The positions are the stored altitudeMode values: 0 natural, 1 full range, 2 specific range.
    // Reordering the texts would change the meaning of the modes already stored.
    altitudeList->addItems({"Natural (file) elevations", "Full range", "Specific range"});
    alt->addWidget(altitudeList, 0, 0, 1, 4);
    alt->addWidget(new QLabel("Elevation Span:"), 1, 0);
    lowEdit = WithControlId(new QLineEdit, 1028);
    highEdit = WithControlId(new QLineEdit, 1029);
    alt->addWidget(lowEdit, 1, 1);
    alt->addWidget(new QLabel("to"), 1, 2);
    alt->addWidget(highEdit, 1, 3);
    right->addWidget(altBox);

    // Cache
    auto* cacheBox = new QGroupBox("Performance Cache");
    auto* cache = new QGridLayout(cacheBox);
    budget = WithControlId(new QSlider(Qt::Horizontal), 1002);
    cache->addWidget(budget, 0, 0, 1, 4);
    cache->addWidget(new QLabel("Cache Size:"), 1, 0);
    usageEdit = Tellurix::ShowReadOnly(WithControlId(new QLineEdit, 1003));
    cache->addWidget(usageEdit, 1, 1, 1, 3);
    auto* preload = WithControlId(new QPushButton("Preload Cache"), 1004);
    auto* reset = WithControlId(new QPushButton("Reset Cache"), 1013);
    cache->addWidget(preload, 2, 0, 1, 2);
    cache->addWidget(reset, 2, 2, 1, 2);
    const char* counterLabels[3] = {"Hit Rate", "Miss Count", "Evictions"};
    hitRate = WithControlId(new QLabel, 1020);
    misses = WithControlId(new QLabel, 1021);
    evictions = WithControlId(new QLabel, 1025);
    QLabel* counters[3] = {hitRate, misses, evictions};
    for (int k = 0; k < 3; ++k) {
        cache->addWidget(new QLabel(counterLabels[k]), 3, k, Qt::AlignCenter);
        cache->addWidget(counters[k], 4, k, Qt::AlignCenter);
    }
    auto* resetCounters = WithControlId(new QPushButton("Reset Counters"), 1033);
    cache->addWidget(resetCounters, 4, 3);
    cache->addWidget(new QLabel("Protected Level:"), 5, 0, 1, 2);
    protectedLevel = WithControlId(new QLabel, 1022);
    cache->addWidget(protectedLevel, 5, 2, 1, 2);
    right->addWidget(cacheBox);

    QDialogButtonBox* buttons = Tellurix::AddOkCancelButtons(this, right);
    auto* help = WithControlId(buttons->addButton("Help", QDialogButtonBox::HelpRole), 3);
    connect(help, &QPushButton::clicked, this, [] { Tellurix::ShowDeviceHelp(TiledFileInput::kTag); });

    // Opening: the picker over a copy of the device's tiled record, then the controls.
    picker->SetChangeCallback([this] { OnPickerChanged(); });
    specifierEdit->setText(Q(specifier));
    // The range goes first, since a slider forces its value into the range it has at that moment
    // and would cut a larger budget down to Qt's default maximum.
    budget->setRange(T::kBudgetMin, T::kBudgetMax);
    {
        Guard g(device->Lock());
        const TFITileCache* c = device->GetCache();
        // The slider counts in steps of kBudgetStep, so a budget of three steps puts it at 3. With
        // no cache yet it asks for 0, which the slider limits to its range.
        budget->setValue(c ? int(c->GetBudget() / T::kBudgetStep) : 0);
    }
    // Sets the list without running OnAltitudeMode, which is tied to activated, a signal that only
    // a user's choice sends.
    altitudeList->setCurrentIndex(b.data.altitudeMode);
    RefreshCounters();
    RefreshFacts();
    RefreshAltitude();
    RefreshExtents();
    RefreshChecks();

    connect(validate, &QPushButton::clicked, this, &TiledInputDlg::OnValidate);
    connect(specify, &QPushButton::clicked, this, &TiledInputDlg::OnSpecify);
    connect(rgbBox, &QCheckBox::clicked, this, [this] {
        // Toggles the stored value and leaves the flush pending. The handler doesn't notify, so
        // the flush waits for the next Notify or for OkSteps.
        device->EditBlock([](TilesetBlock& k) { k.data.rgb = k.data.rgb ? 0 : 1; });
        flushPending = true;
        RefreshAltitude();
    });
    connect(shareBox, &QCheckBox::clicked, this, [this] {
        // This edit is announced at once. It doesn't ask for a flush itself, but Notify still
        // carries out one left pending by an earlier edit.
        device->EditBlock([](TilesetBlock& k) { k.common.sharedEdges = k.common.sharedEdges ? 0 : 1; });
        RefreshChecks();
        Notify();
    });
    connect(flipBox, &QCheckBox::clicked, this, [this] {
        // Like the RGB edit, this only marks the cached tiles for flushing and leaves the
        // announcement to a later step.
        device->EditBlock([](TilesetBlock& k) { k.common.flipY = k.common.flipY ? 0 : 1; });
        RefreshChecks();
        flushPending = true;
    });
    connect(autoDimensions, &QCheckBox::clicked, this, [this] {
        // The box shows the opposite of the flag: ticked means the extents are not hand-set.
        // RefreshChecks then enables or disables the Set button to match.
        device->EditBlock([](TilesetBlock& k) { k.common.options ^= TiledFileInput::kFlagHandSet; });
        RefreshChecks();
    });
    connect(setButton, &QPushButton::clicked, this, &TiledInputDlg::OnSetExtents);
    connect(selectedOnly, &QCheckBox::clicked, this, &TiledInputDlg::OnSelectedOnly);
    connect(autoDetect, &QPushButton::clicked, this, [this] {
        // The scan must come before RefreshFacts, which copies the device's present tiles for the
        // picker.
        device->ScanPresentTiles(true);
        Touched();
        RefreshFacts();
        if (Tellurix::AppCore* app = Tellurix::GetAppCore()) app->OnDeviceChanged(device);
    });
    connect(match, &QPushButton::clicked, this, &TiledInputDlg::OnMatchExtents);
    for (int k = 0; k < 4; ++k) {
        QLineEdit* e = extentEdits[k];
        Tellurix::OnTyped(e, this, [this, k, e] { OnExtentEdited(k, e); });
    }
    Tellurix::OnTyped(perTileWidth, this, [this] { OnPerTileEdited(true, perTileWidth); });
    Tellurix::OnTyped(perTileHeight, this, [this] { OnPerTileEdited(false, perTileHeight); });
    connect(altitudeList, &QComboBox::activated, this, &TiledInputDlg::OnAltitudeMode);
    Tellurix::OnTyped(lowEdit, this, [this] { OnRangeEdited(0, lowEdit); });
    Tellurix::OnTyped(highEdit, this, [this] { OnRangeEdited(1, highEdit); });
    // valueChanged also fires when code moves the slider, unlike the clicked and activated signals
    // used elsewhere. RefreshCounters therefore blocks signals while it sets the value.
    connect(budget, &QSlider::valueChanged, this, &TiledInputDlg::OnBudget);
    connect(preload, &QPushButton::clicked, this, [this] {
        // The scan runs inside this handler and holds up the window until it ends. Qt stacks
        // override cursors, so each set needs its own restore.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        device->ScanElevationRange();
        QApplication::restoreOverrideCursor();
        RefreshCounters();
        RefreshAltitude();
        Notify();
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        // Cleared because the flush below already does the pending work; left set, it would empty
        // the cache a second time at the next Notify.
        flushPending = false;
        {
            Guard g(device->Lock());
            if (TFITileCache* c = device->GetCache()) c->Flush();
        }
        RefreshCounters();
    });
    connect(resetCounters, &QPushButton::clicked, this, [this] {
        {
            Guard g(device->Lock());
            if (TFITileCache* c = device->GetCache()) {
                // The device's lock is taken first and the cache's second, as in OkSteps. Taking
                // them in the opposite order somewhere else could deadlock.
                std::lock_guard<std::recursive_mutex> cg(c->Lock());
                c->ResetCounters();
            }
        }
        RefreshCounters();
    });
    connect(specifierEdit, &QLineEdit::editingFinished, this, [this] { specifier = specifierEdit->text().toStdString(); });
    connect(inLayout, &QPushButton::clicked, this, [this] {
        // The OK steps first, so that the cache and the output follow the dialog's settings
        // before the layout view shows the device.
        OkSteps();
        device->CommitEdit(rgbAtOpen);
        // Calls the base class directly, because this class's accept would run OkSteps a second
        // time.
        QDialog::accept();
        if (Tellurix::AppCore* app = Tellurix::GetAppCore()) app->ShowDeviceInLayout(device);
    });
}

// Returns 1 for OK, and 0 for Cancel or for a device of another type. A 0 doesn't mean that the
// device is unchanged: the handlers edit it while the dialog is open, and cancelling undoes
// nothing here.
int TiledInputDlg::RunHook(Device* d, bool* changed) {
    auto* input = dynamic_cast<TiledFileInput*>(d);
    if (!input) return 0;
    TiledInputDlg dlg(input, changed, Tellurix::CurrentDialogParent());
    return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

// Does the pending flush before announcing the change, so that whoever reacts by reading tiles
// doesn't get ones made with the old settings. The lock is released before the core is called.
void TiledInputDlg::Notify() {
    if (flushPending) {
        Guard g(device->Lock());
        if (TFITileCache* c = device->GetCache()) c->Flush();
        flushPending = false;
    }
    if (Tellurix::AppCore* app = Tellurix::GetAppCore()) app->OnDeviceChanged(device);
}

// Brings the device in line with the dialog before it closes: first the specifier, then the cache
// work that was put off. Both flags are cleared at the end, so a repeated call would only set the
// specifier again.
void TiledInputDlg::OkSteps() {
    specifier = specifierEdit->text().toStdString();
    device->SetSpecifier(specifier.c_str());
    Guard g(device->Lock());
    TFITileCache* c = device->GetCache();
    // The eviction is asked for once here and not at every slider step; OnBudget only records that
    // the budget moved.
    if (c && budgetChanged) {
        std::lock_guard<std::recursive_mutex> cg(c->Lock());
        c->Evict(0);
    }
    if (c && flushPending) c->Flush();
    budgetChanged = flushPending = false;
}

void TiledInputDlg::accept() {
    OkSteps();
    QDialog::accept();
}

// Writes the stored extents back into the boxes. This gives accepted input its standard format and
// replaces refused input with the last good value.
void TiledInputDlg::RefreshExtents() {
    const TilesetBlock b = device->GetBlock();
    for (int k = 0; k < 4; ++k) extentEdits[k]->setText(Q(Distance(b.data.extents[k])));
}

// Rebuilds the texts derived from the block and gives the picker new data. It has to run after any
// edit of the tile counts or extents, since the size per tile depends on both.
void TiledInputDlg::RefreshFacts() {
    const TilesetBlock b = device->GetBlock();
    const T::Facts f = T::TilesetFacts(b, &Distance);
    extentsText->setText(Q(f.extents));
    startXEdit->setText(Q(f.startX));
    startYEdit->setText(Q(f.startY));
    formatText->setText(Q(f.format));
    resolutionText->setText(Q(f.resolution));
    detailText->setText(Q(f.detailScale));
    perTileWidth->setText(Q(f.widthPerTile));
    perTileHeight->setText(Q(f.heightPerTile));
    // The picker gets pointers to these two members, not to the device's own record, so they must
    // live as long as it uses them. Its edits land in pickerData, and OnPickerChanged carries them
    // to the device. Assigning here replaces whatever selection the copy held.
    pickerData = b.common;
    pickerPresent = device->GetPresentTiles();
    picker->SetTileData(&pickerData);
    picker->SetReferenceSelection(&pickerPresent);
    picker->update();
}

// Updates the range texts and which controls are enabled, but not the selected mode. A caller
// whose step may have changed the mode must set the list itself, as OnSpecify does.
void TiledInputDlg::RefreshAltitude() {
    const TilesetBlock b = device->GetBlock();
    const T::Altitude a = T::AltitudeTexts(b.data, &Elevation);
    altitudeList->setEnabled(a.listEnabled);
    lowEdit->setEnabled(a.editsEnabled);
    highEdit->setEnabled(a.editsEnabled);
    lowEdit->setText(Q(a.low));
    highEdit->setText(Q(a.high));
}

// Takes the figures under the device's lock and builds the texts after releasing it. Without a
// cache, the protected level and the slider keep what they last showed.
void TiledInputDlg::RefreshCounters() {
    T::CacheFigures figures;
    {
        Guard g(device->Lock());
        figures = T::ReadCache(device->GetCache());
    }
    const T::Counters c = T::CounterTexts(figures);
    usageEdit->setText(Q(c.usage));
    hitRate->setText(Q(c.hitRate));
    misses->setText(Q(c.misses));
    evictions->setText(Q(c.evictions));
    if (figures.present) {
        protectedLevel->setText(Q(c.protectedLevel));
        // A detection may have made the cache after opening: the slider shows its budget.
        const QSignalBlocker quiet(budget);
        // With signals on, this would call OnBudget, which would store the rounded budget, mark it
        // as changed and come back here. The division drops any part step: a budget of 2.5 steps
        // is shown as 2 while the cache keeps its real figure.
        budget->setValue(int(figures.budget / T::kBudgetStep));
    }
}

// Sets the boxes from the device's state, which also corrects a box whose click was not accepted.
// setChecked doesn't send clicked, so no toggle handler runs from here.
void TiledInputDlg::RefreshChecks() {
    const TilesetBlock b = device->GetBlock();
    rgbBox->setChecked(b.data.rgb != 0);
    shareBox->setChecked(b.common.sharedEdges != 0);
    flipBox->setChecked(b.common.flipY != 0);
    selectedOnly->setChecked(b.data.optionFlags & 1);
    // Detecting tiles from disk is offered only while the import is limited to selected tiles;
    // both lines test the same bit.
    autoDetect->setEnabled(b.data.optionFlags & 1);
    const bool handSet = (b.common.options & TiledFileInput::kFlagHandSet) != 0;
    autoDimensions->setChecked(!handSet);
    setButton->setEnabled(handSet);
}

// With hand-set dimensions the user confirms the extents first. Cancelling that dialog doesn't
// stop the validation, which goes on with the extents already stored.
void TiledInputDlg::OnValidate() {
    const bool handSet = (device->GetBlock().common.options & TiledFileInput::kFlagHandSet) != 0;
    if (handSet) OnSetExtents();
    const int result = device->DetectTileset(handSet);
    Touched();
    statusEdit->setText(T::ValidationText(result));
    RefreshFacts();
    RefreshCounters();
}

// Replaces the tileset by one picked from files. Nothing changes if the picker is cancelled. A
// relative path needs a world to be relative to; without one the specifier stays as derived.
void TiledInputDlg::OnSpecify() {
    TFPick pick(this);
    if (pick.exec() != QDialog::Accepted) return;
    specifier = pick.Specifier();
    if (pick.UseRelativePath())
        if (const DeviceWorld* w = device->GetWorld()) specifier = w->MakeRelativePath(specifier);
    specifierEdit->setText(Q(specifier));
    // The old tileset is reset before the new specifier is set, and validation follows both, so
    // detection doesn't start from the previous tileset's data.
    device->ResetTileset();
    device->SetSpecifier(specifier.c_str());
    Touched();
    OnValidate();
    // Reset and detection may change any part of the block, so every group of controls is read
    // again. The list is set here because RefreshAltitude leaves its index alone.
    altitudeList->setCurrentIndex(device->GetBlock().data.altitudeMode);
    RefreshCounters();
    RefreshFacts();
    RefreshAltitude();
    RefreshExtents();
    RefreshChecks();
}

// Asks for the extents and stores them as one edit. The edit begins only after the modal dialog
// has closed, so it is not held open while the user types.
void TiledInputDlg::OnSetExtents() {
    const Tellurix::TiledCommonData c = device->GetBlock().common;
    CExtentsDlg extents(c.startNumberX, c.startNumberY, c.tilesX, c.tilesY, this);
    if (extents.exec() != QDialog::Accepted) return;
    device->EditBlock([&](TilesetBlock& k) {
        k.common.startNumberX = extents.startX;
        k.common.startNumberY = extents.startY;
        k.common.tilesX = extents.tilesX;
        k.common.tilesY = extents.tilesY;
        // The selection grid must have the same size as the tile counts; OnPickerChanged compares
        // the two and drops a selection that doesn't fit.
        k.common.selection.Resize(extents.tilesX, extents.tilesY);
    });
    // The tiles present are looked up again for the new extents before RefreshFacts hands them to
    // the picker.
    device->ScanPresentTiles(false);
    Touched();
    RefreshFacts();
}

// Switches the import of selected tiles only, which needs a valid tileset. On an invalid one
// nothing is stored, and RefreshChecks takes back the tick that the click has already made.
void TiledInputDlg::OnSelectedOnly() {
    bool valid = false;
    device->EditBlock([&](TilesetBlock& k) {
        valid = k.data.valid != 0;
        if (!valid) return;
        // The setting is held in two places, and both are flipped in the same edit. They stay
        // equal only if they were equal before: off and off become on and on. Code that changes
        // one must change the other.
        k.common.options ^= TiledFileInput::kFlagSelectedOnly;
        k.data.optionFlags ^= 1;
    });
    RefreshChecks();
    if (!valid) return;
    RefreshFacts();
    Notify();
}

void TiledInputDlg::OnMatchExtents() {
    const DeviceWorld* w = device->GetWorld();
    if (!w) return;
    const Tellurix::RenderExtent& e = w->GetActiveExtent();
    // Turns the extent's two corners into an origin and a size: x0 = 1000 and x1 = 5000 give X
    // 1000 and Width 4000.
    device->SetExtents(e.x0, e.y0, e.x1 - e.x0, e.y1 - e.y0);
    RefreshExtents();
    RefreshFacts();
    Notify();
}

// Stores one typed extent, with index 0 to 3 for X, Y, width and height. Text that can't be read
// as a distance leaves the device alone, and the box returns to the stored value.
void TiledInputDlg::OnExtentEdited(int index, QLineEdit* edit) {
    if (updating) return;
    float v = 0.0f;
    if (!Tellurix::Units::ReadTypedDistance(edit->text().toStdString(), -1, v)) return RefreshExtents();
    device->EditBlock([&](TilesetBlock& k) { k.data.extents[index] = v; });
    RefreshExtents();
    RefreshFacts();
    Notify();
}

void TiledInputDlg::OnPerTileEdited(bool width, QLineEdit* edit) {
    float v = 0.0f;
    if (!Tellurix::Units::ReadTypedDistance(edit->text().toStdString(), -1, v)) return RefreshExtents();
    // Only the total size is stored, so the typed size per tile is multiplied by the tile count: 8
    // tiles across at 500 each store a width of 4000. With a count of zero the total becomes zero.
    device->EditBlock([&](TilesetBlock& k) {
        if (width) k.data.extents[2] = float(k.common.tilesX) * v;
        else k.data.extents[3] = float(k.common.tilesY) * v;
    });
    RefreshExtents();
    RefreshFacts();
    Notify();
}

// Stores the mode and, for the two modes other than natural, makes sure the elevation range is
// known. The scan runs after the edit has finished, and is skipped if the range was detected
// earlier.
void TiledInputDlg::OnAltitudeMode(int mode) {
    bool scan = false;
    device->EditBlock([&](TilesetBlock& k) {
        k.data.altitudeMode = mode;
        scan = mode > 0 && !k.data.rangeDetected;
    });
    if (scan) device->ScanElevationRange();
    Notify();
    RefreshAltitude();
}

// Index 0 is the low end of the specific range and 1 the high end. Input that isn't a number
// brings up a message, and RefreshAltitude then puts the stored figures back.
void TiledInputDlg::OnRangeEdited(int index, QLineEdit* edit) {
    float v = 0.0f;
    if (!Tellurix::Units::ReadInUnit(edit->text().toStdString(), "", v)) {   // the range stays
        Tellurix::Units::ShowRefusal("Please enter a number.");
        return RefreshAltitude();
    }
    device->EditBlock([&](TilesetBlock& k) { k.data.specificRange[index] = float(v); });
    Notify();
}

// Applies the slider to the cache at once, while it is still being dragged too. Without a cache it
// returns early and budgetChanged stays as it was, so OkSteps has no eviction to do for this move.
void TiledInputDlg::OnBudget(int position) {
    {
        Guard g(device->Lock());
        TFITileCache* c = device->GetCache();
        if (!c) return;
        // The cast comes before the multiplication so that the product is worked out in 64 bits.
        // The protected level is updated after the budget, under the same lock, so that it follows
        // the new figure.
        c->SetBudget(uint64_t(position) * T::kBudgetStep);
        device->UpdateProtectedLevel();
    }
    RefreshCounters();
    budgetChanged = true;
}

// Carries the picker's selection to the device. Only the selection is copied: the rest of
// pickerData dates from the last RefreshFacts and could undo later edits, such as a flip made
// since then.
void TiledInputDlg::OnPickerChanged() {
    const Tellurix::TileSelectionContainer selection = pickerData.selection;
    device->EditBlock([&](TilesetBlock& k) {
        // A selection whose size no longer matches the device is dropped: one made on an 8 by 8
        // grid is not stored once the tileset is 4 by 4.
        if (k.common.tilesX == selection.CountX() && k.common.tilesY == selection.CountY())
            k.common.selection = selection;
    });
    update();
    Notify();
}
