/*
 * Runs the modal editor for a Colorizer: RunHook opens the dialog, returns the answer and compares
 * the device before and after. Controls write straight into the device, with its lock held for
 * gradient keys and imported colours, and Report announces the change. Two paths keep the colour
 * display in step: ShowSelectedKey carries the selected key's colour to the bars and edits, and
 * ApplyChannelBars carries the bar markers back to the key. The busy flag keeps values set by the
 * code from being taken for user edits. Open fills the controls before the constructor connects
 * their signals, and that order matters.
 */
#include "plugins/standard/dialogs/ColorizerDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>

#include "core/Units.h"
#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/image/ColorTable.h"
#include "core/packet/BMPacket.h"
#include "core/platform/Numbers.h"
#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "gui/DeviceHelp.h"
#include "gui/DialogButtons.h"
#include "gui/FileFilters.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/dialogs/GradientEditor.h"
#include "plugins/standard/dialogs/PresetControl.h"
#include "plugins/standard/filters/Colorizer.h"
#include "plugins/standard/filters/ColorizerDialogModel.h"
#include "plugins/standard/formats/TerrainFileType.h"
#include "gui/ReadOnlyBox.h"
#include "gui/TypedEdit.h"

using Corvex::ColorizerEdits;

namespace {

// Pairs of label and pattern separated by bars, with a double bar at the end. OnSelectFile turns
// this into Qt's filter form before use.
constexpr const char* kImageFilter =
    "All data files|*.tga;*.bmp;*.png;*.tif;*.tiff;|PNG bitmap(*.png)|*.png|TIFF bitmap(*.tiff;*.tif)|*.tif;*.tiff|"
    "BMP bitmap(*.bmp)|*.bmp|TGA bitmap(*.tga)|*.tga||";
constexpr const char* kNoFile = "No file loaded";

// Without an application object the folder is empty, so the colour table paths built from it
// shrink to the bare file constants.
std::string ProgramFolder() {
    Tellurix::AppCore* app = Tellurix::GetAppCore();
    return app ? std::string(app->GetProgramFolder()) : std::string();
}

void Log(const std::string& text) {
    if (Tellurix::AppCore* app = Tellurix::GetAppCore()) app->Log(0, text.c_str());
}

// The horizontal up-down "Cycle keypoints:": two arrows, each press one delta (-1 left, +1
// right). Its position runs 0..2 and clamps; a press at either end still reports its delta.
class KeyCycler : public QWidget {
public:
    // Auto-repeat makes a held arrow walk on through the keys. The delta is captured by value
    // because the loop variable is gone by the time a click arrives.
    explicit KeyCycler(std::function<void(int)> onDelta) : onDelta(std::move(onDelta)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (int delta : {-1, 1}) {
            auto* b = new QToolButton(this);
            b->setArrowType(delta < 0 ? Qt::LeftArrow : Qt::RightArrow);
            b->setAccessibleName(delta < 0 ? "previous key" : "next key");
            b->setAutoRepeat(true);
            connect(b, &QToolButton::clicked, this, [this, delta] { Step(delta); });
            row->addWidget(b);
        }
    }
    // low must not exceed high, since std::clamp is undefined for a reversed range. Setting the
    // range does not run the callback.
    void SetRange(int low, int high, int at) {
        lowest = low, highest = high;
        position = std::clamp(at, low, high);
    }
    void Step(int delta) {
        position = std::clamp(position + delta, lowest, highest);
        if (onDelta) onDelta(delta);
    }

private:
    std::function<void(int)> onDelta;
    int lowest = 0, highest = 2, position = 1;
};

// The edit is created without a parent; the layout it is added to hands it to the widget that
// carries the layout, which then owns it.
QLineEdit* NarrowEdit(int id, int width = 56) {
    auto* e = Tellurix::WithControlId(new QLineEdit, id);
    e->setMaximumWidth(width);
    return e;
}

} // namespace

ColorizeDlg2::ColorizeDlg2(Colorizer* d, ColorGradient* g, bool plain, QWidget* parent)
    : QDialog(parent), device(d), gradient(g), plainValues(plain) {
    setWindowTitle("Colorize");
    auto* top = new QVBoxLayout(this);

    preset = new CPresetControl;
    preset->SetDevice(device);
    preset->Create(this, QRect(10, 0, 400, 52));
    preset->setMinimumHeight(52);
    top->addWidget(preset);

    auto* methodRow = new QHBoxLayout;
    methodRow->addWidget(new QLabel("Select colorizing method:"));
    methodList = Tellurix::WithControlId(new QComboBox, 1033);
    // The item index is the stored value of "Method": OnMethodPicked writes it and
    // UpdateMethodControls selects by it. Reordering these texts would change what a saved device
    // means.
    methodList->addItems({"Create custom gradient", "Use current world colors", "Import by colortable"});
    methodRow->addWidget(methodList, 1);
    top->addLayout(methodRow);

    // The custom gradient: editor, operations, key cycling and location.
    auto* custom = new QGroupBox("Custom Gradient");
    auto* customLayout = new QVBoxLayout(custom);
    editor = Tellurix::WithControlId(new CGradient, 1098);
    editor->setMinimumHeight(56);
    customLayout->addWidget(editor);
    auto* operations = new QHBoxLayout;
    operations->addWidget(new QLabel("Operations:"));
    clearButton = Tellurix::WithControlId(new QPushButton("Clear All..."), 1025);
    spaceButton = Tellurix::WithControlId(new QPushButton("Space Evenly"), 1026);
    reverseButton = Tellurix::WithControlId(new QPushButton("Reverse"), 1027);
    operations->addWidget(clearButton);
    operations->addWidget(spaceButton);
    operations->addWidget(reverseButton);
    operations->addStretch(1);
    operations->addWidget(new QLabel("Cycle keypoints:"));
    cycle = Tellurix::WithControlId(new KeyCycler([this](int delta) { OnCycleKeys(delta); }), 1035);
    operations->addWidget(cycle);
    operations->addWidget(new QLabel("Keypoint:"));
    locationEdit = NarrowEdit(1028, 120);
    operations->addWidget(locationEdit);
    customLayout->addLayout(operations);

    // The colour picker: three bars with their names and values, the channel mode.
    auto* picker = new QGroupBox("Color Selection");
    auto* pickerLayout = new QGridLayout(picker);
    const char* const names[] = {"Red", "Green", "Blue"};
    // The index i ties a row together and also picks the colour component and the entry in
    // channels. The second row, i = 1, gets label 1107, bar 1100 and edit 1104, and works on c.g.
    for (int i = 0; i < 3; ++i) {
        barLabels[i] = Tellurix::WithControlId(new QLabel(names[i]), 1106 + i);
        barLabels[i]->setMinimumWidth(70);
        bars[i] = Tellurix::WithControlId(new CGradient, 1099 + i);
        // In marker mode the bar's value is its markerLocation. ApplyChannelBars reads the three
        // markers back as the current colour, so they are the dialog's working copy of it.
        bars[i]->Model().markerMode = true;
        bars[i]->Model().margin = 0;
        bars[i]->setMinimumHeight(20);
        channelEdits[i] = NarrowEdit(1103 + i);
        pickerLayout->addWidget(barLabels[i], i, 0);
        pickerLayout->addWidget(bars[i], i, 1);
        pickerLayout->addWidget(channelEdits[i], i, 2);
    }
    auto* modes = new QVBoxLayout;
    auto* rgb = Tellurix::WithControlId(new QPushButton("RGB"), 1012);
    auto* hsl = Tellurix::WithControlId(new QPushButton("HSL"), 1013);
    // Auto-exclusive buttons exclude each other among siblings. Both end up as children of the
    // picker box through its layout, so checking one releases the other without a button group.
    for (QPushButton* b : {rgb, hsl}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        modes->addWidget(b);
    }
    rgbRadio = rgb;
    hslRadio = hsl;
    pickerLayout->addLayout(modes, 0, 3, 3, 1);
    pickerLayout->setColumnStretch(1, 1);
    customLayout->addWidget(picker);
    top->addWidget(custom);

    auto* tables = new QGroupBox("Colorize by colortable:");
    auto* tablesLayout = new QHBoxLayout(tables);
    tablesLayout->addWidget(new QLabel("Select coloration:"));
    tableList = Tellurix::WithControlId(new QComboBox, 1034);
    tablesLayout->addWidget(tableList, 1);
    top->addWidget(tables);

    auto* file = new QGroupBox("Colorize from file:");
    auto* fileLayout = new QGridLayout(file);
    fileButton = Tellurix::WithControlId(new QPushButton("Select file..."), 1016);
    fileEdit = Tellurix::WithControlId(new QLineEdit, 1022);
    Tellurix::ShowReadOnly(fileEdit);
    fileLayout->addWidget(fileButton, 0, 0);
    fileLayout->addWidget(fileEdit, 0, 1, 1, 2);
    auto* rowLabel = new QLabel("Each horizontal row in the file defines a color gradient. Select row:");
    rowLabel->setWordWrap(true);
    fileLayout->addWidget(rowLabel, 1, 0, 1, 3);
    rowSlider = Tellurix::WithControlId(new QSlider(Qt::Horizontal), 1024);
    rowEdit = NarrowEdit(1021);
    Tellurix::ShowReadOnly(rowEdit);
    fileLayout->addWidget(rowSlider, 2, 0, 1, 2);
    fileLayout->addWidget(rowEdit, 2, 2);
    fileLayout->setColumnStretch(1, 1);
    top->addWidget(file);

    auto* help = Tellurix::AddOkCancelButtons(this, top)->addButton("Help", QDialogButtonBox::HelpRole);
    Tellurix::WithControlId(help, 9);
    connect(help, &QPushButton::clicked, this, [] { Tellurix::ShowDeviceHelp(Colorizer::kTag); });

    // The controls are filled before the connections below exist, so setting their first values
    // runs none of these handlers and cannot write back into the device.
    Open();

    connect(rgb, &QPushButton::clicked, this, [this] { OnChannelMode(Corvex::RgbChannels); });
    connect(hsl, &QPushButton::clicked, this, [this] { OnChannelMode(Corvex::HslChannels); });
    connect(clearButton, &QPushButton::clicked, this, &ColorizeDlg2::OnClearAll);
    connect(spaceButton, &QPushButton::clicked, this, &ColorizeDlg2::OnSpaceEvenly);
    connect(reverseButton, &QPushButton::clicked, this, &ColorizeDlg2::OnReverse);
    // activated fires for a choice made by the user, not for setCurrentIndex, so
    // UpdateMethodControls can set the list without coming back through OnMethodPicked.
    connect(methodList, &QComboBox::activated, this, &ColorizeDlg2::OnMethodPicked);
    connect(tableList, &QComboBox::activated, this, &ColorizeDlg2::OnTablePicked);
    connect(fileButton, &QPushButton::clicked, this, &ColorizeDlg2::OnSelectFile);
    // Only the thumb being dragged picks a row.
    connect(rowSlider, &QSlider::sliderMoved, this, &ColorizeDlg2::OnRowTracked);
    for (int i = 0; i < 3; ++i)
        Tellurix::OnTyped(channelEdits[i], this, [this, i] { OnChannelTyped(i); });
    // textChanged also fires when the code sets the text. ShowKeyLocation therefore raises busy
    // around its setText, and OnLocationTyped returns at once when it sees the flag.
    connect(locationEdit, &QLineEdit::textChanged, this, [this] { OnLocationTyped(); });
}

ColorizeDlg2::~ColorizeDlg2() = default;

int ColorizeDlg2::Method() const { return device->GetIntParameter("Method"); }

void ColorizeDlg2::Open() {
    // 1. The preset control's callback updates the dialog from the device.
    preset->Refresh();
    // Set after Refresh, so nothing Refresh does can reach UpdateMethodControls through this
    // callback and report a change while the dialog is still opening.
    preset->SetChangeCallback([this] { UpdateMethodControls(); });
    // 2.
    methodList->setCurrentIndex(Method());
    fileEdit->setText("Not Loaded");
    rowSlider->setValue(0);
    rowEdit->setText("0");
    // 3. The stored file is shown again; the colours it gave stay as they are.
    std::string importFile;
    {
        // The name is copied out under the lock and the file is read after the block ends, so slow
        // disk work does not hold up other users of the device.
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        importFile = device->importFile;
    }
    LoadImportFile(importFile, true);
    // 4.
    LoadColorTables();
    // 5.
    int32_t tableIndex = 0, importRow = 0;
    {
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        tableIndex = device->colorTableIndex;
        importRow = device->importRow;
    }
    // This needs the list already filled by LoadColorTables. An index outside it shows no choice
    // instead of a wrong one: with 20 names, a stored 25 gives -1.
    tableList->setCurrentIndex(tableIndex >= 0 && tableIndex < tableList->count() ? tableIndex : -1);
    // Comes after LoadImportFile, which sets the slider's range from the image. With QSlider's
    // default range of 0 to 99, a stored row of 150 would be cut to 99.
    rowSlider->setValue(importRow);
    rowEdit->setText(QString::number(importRow));
    // 6. The editor changes the device's keys under the device's lock.
    editor->SetGradient(gradient);
    editor->Model().SetLock(&device->Lock());
    // 7, 8.
    BuildChannelBars(channelMode, {1.0f, 1.0f, 1.0f});
    // The bars are given the addresses of the three member gradients once. BuildChannelBars later
    // refills those same objects, so a repaint is enough to show new colours.
    for (int i = 0; i < 3; ++i) bars[i]->SetGradient(&channels[i]);
    // 9.
    static_cast<KeyCycler*>(cycle)->SetRange(0, 2, 1);
    // 10.
    editor->SetChangeCallback([this](bool changed) { OnEditorChanged(changed); });
    // One handler serves the three bars. It need not know which one moved, because
    // ApplyChannelBars reads every marker again.
    for (CGradient* bar : bars) bar->SetChangeCallback([this](bool changed) { OnBarChanged(changed); });
    // 11. Opening changes nothing, so it reports nothing.
    UpdateMethodControls(false);
    (channelMode == Corvex::HslChannels ? hslRadio : rgbRadio)->setChecked(true);
}

void ColorizeDlg2::LoadColorTables() {
    tableList->clear();
    const std::string folder = ProgramFolder();
    std::string why;
    if (!Tellurix::LoadColorTableImage(colorTable, folder + Tellurix::kColorTableFile, &why))
        Log("Colorize: colour tables not loaded (" + why + "), a grey table stands in");
    std::vector<std::string> names;
    // The image has to be loaded first, because its height is passed on to the reading of the
    // names.
    Tellurix::ReadColorTableNames(folder + Tellurix::kColorTableNamesFile, colorTable.height, names);
    for (const std::string& name : names) tableList->addItem(QString::fromStdString(name));
}

void ColorizeDlg2::Report() { Corvex::NotifyDeviceChanged(*device); }

void ColorizeDlg2::KeyVanished(const char* what) {
    Log(std::string("Colorize: ") + what);
    editor->Model().ClearSelection();
    editor->update();
}

// Brings the dialog in line with the device after a method choice or a preset change. The keys may
// be different ones by then, so the selection is dropped first and the picker falls back to black.
// Open passes false to do the same without a report.
void ColorizeDlg2::UpdateMethodControls(bool report) {
    editor->Model().ClearSelection();
    ShowSelectedKey();
    const int m = Method();
    // A method value without a list entry leaves the list blank and does not pick a neighbour.
    methodList->setCurrentIndex(m >= 0 && m < methodList->count() ? m : -1);
    const bool custom = m == Colorizer::CustomGradient;
    const bool imported = m == Colorizer::ImportedColors;
    // The list type is spelled out because the elements are pointers to different classes, from
    // which a plain braced list could not deduce a common type. A method that is neither the
    // custom gradient nor the import disables both groups.
    for (QWidget* w : std::initializer_list<QWidget*>{editor, bars[0], bars[1], bars[2], clearButton, spaceButton,
                                                      reverseButton, locationEdit, channelEdits[0], channelEdits[1],
                                                      channelEdits[2], cycle, rgbRadio, hslRadio})
        w->setEnabled(custom);
    for (QWidget* w : std::initializer_list<QWidget*>{tableList, rowSlider, fileButton, rowEdit, fileEdit})
        w->setEnabled(imported);
    UpdateChannelLabels();
    update();
    if (report) Report();
}

// Takes the selected key's colour from the gradient to the bars, the value edits and the location
// box. Without a selection, or when the lookup throws, the colour stays black. In RGB mode a key
// of (1, 0.5, 0) puts the markers at 1, 0.5 and 0 and the edits at 1.000, 0.500 and 0.000.
void ColorizeDlg2::ShowSelectedKey() {
    rgb96_data_element c{0.0f, 0.0f, 0.0f};
    const int64_t selected = editor->Model().selectedKey;
    if (selected != -1) {
        try {
            c = gradient->get(selected);
        } catch (const Tellurix::TXException& e) {
            KeyVanished(e.what());
        }
    }
    // From here on r, g and b hold the channels of the current mode, not necessarily red, green
    // and blue. Bars, markers and edits expect them in this form.
    if (channelMode == Corvex::HslChannels) c = Corvex::RGBToHSV(c);
    BuildChannelBars(channelMode, c);
    const float marker[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
        bars[i]->Model().markerLocation = marker[i];
        bars[i]->update();
    }
    ShowChannelValues(c);
    ShowKeyLocation();
}

void ColorizeDlg2::BuildChannelBars(int mode, const rgb96_data_element& c) { Corvex::BuildChannelBars(mode, c, channels); }

// The way back from ShowSelectedKey: the three markers form a colour, the bars and edits are
// redrawn for it, and the selected key takes it. Without a selected key the bars and edits still
// follow, and the gradient is left alone.
void ColorizeDlg2::ApplyChannelBars() {
    rgb96_data_element c{bars[0]->Model().markerLocation, bars[1]->Model().markerLocation,
                         bars[2]->Model().markerLocation};
    BuildChannelBars(channelMode, c);
    ShowChannelValues(c);
    // The conversion must wait until the bars and edits have been served, since they show the
    // channels of the current mode, while the gradient stores RGB.
    if (channelMode == Corvex::HslChannels) c = Corvex::HSVToRGB(c);
    const int64_t selected = editor->Model().selectedKey;
    if (selected != -1) {
        std::unique_lock<std::recursive_mutex> g(device->Lock());
        // The key is looked up by id under the lock, because the editor remembers an id and not a
        // place in the vector. The pointer-like result is used before the lock is released.
        auto key = std::find_if(gradient->keys.begin(), gradient->keys.end(),
                                [selected](const auto& k) { return k.id == selected; });
        if (key != gradient->keys.end()) {
            key->value = c;
        } else {
            // Released by hand so that the logging and repainting in KeyVanished do not run under
            // the device's lock.
            g.unlock();
            KeyVanished("Gradient<T>::getLocation provided with bad key.");
        }
        editor->update();
    }
    for (CGradient* bar : bars) bar->update();
}

void ColorizeDlg2::ShowChannelValues(const rgb96_data_element& c) {
    // The old flag is put back, not simply cleared. OnBarChanged and OnChannelTyped come here with
    // busy already set, and clearing it would open the handlers again in the middle of their work.
    const bool wasBusy = busy;
    busy = true;
    const float v[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i)
        channelEdits[i]->setText(QString::fromStdString(Tellurix::Numbers::Format("%1.3f", static_cast<double>(v[i]))));
    busy = wasBusy;
}

void ColorizeDlg2::ShowKeyLocation() {
    const float location = editor->GetSelectedLocation();
    // The type passed on chooses between plain numbers and elevations. Without an application
    // object the location is written with %g and no such choice, so 0.25 reads 0.25.
    const int type = plainValues ? 3 : 1;
    std::string text;
    if (Tellurix::AppCore* app = Tellurix::GetAppCore()) {
        const auto formatted = app->FormatElevation(location, type);
        text.assign(formatted.begin(), formatted.end());
    } else {
        text = Tellurix::Numbers::Format("%g", static_cast<double>(location));
    }
    const bool wasBusy = busy;
    busy = true;
    locationEdit->setText(QString::fromStdString(text));
    busy = wasBusy;
}

void ColorizeDlg2::UpdateChannelLabels() {
    const bool hsl = channelMode == Corvex::HslChannels;
    const char* const names[2][3] = {{"Red", "Green", "Blue"}, {"Hue", "Saturation", "Luminosity"}};
    for (int i = 0; i < 3; ++i) barLabels[i]->setText(names[hsl ? 1 : 0][i]);
}

// Replaces the held image with the file at path, or with nothing if the path is empty or too long
// or the packet is not a bitmap. In that case the device keeps its file name and colours, and the
// empty image makes OnRowTracked and OnSelectFile skip their reports.
void ColorizeDlg2::LoadImportFile(const std::string& path, bool opening) {
    PacketRef loaded;
    // Longer names do not fit the device's record.
    if (!path.empty() && path.size() <= static_cast<size_t>(Colorizer::kMaxImportNameLength)) {
        TerrainFileReader reader;
        reader.asBitmap = true;
        loaded = reader.Read(path);
        if (!CastToBMPacket(loaded)) loaded = PacketRef();
    }
    image = loaded;
    BMPacketRef bitmap = CastToBMPacket(image);
    if (!bitmap) {
        fileEdit->setText(kNoFile);
        rowEdit->clear();
        return;
    }
    fileEdit->setText(QString::fromStdString(path));
    rowSlider->setRange(0, bitmap->Height());
    int32_t row = 0;
    {
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        device->importFile = path;
        row = device->importRow;
    }
    // While opening, the colours stored in the device stand, even if the file has changed on disk
    // since. A newly chosen file goes on to take its colours from the device's current row.
    if (opening) return;
    SelectImportRow(row);
}

void ColorizeDlg2::SelectImportRow(int row) {
    BMPacketRef bitmap = CastToBMPacket(image);
    // Valid rows run from 0 to Height() - 1. In an image of 64 rows, 63 is the last one accepted,
    // and 64 returns with the device unchanged.
    if (!bitmap || row < 0 || row >= bitmap->Height()) return;
    std::vector<rgb96_data_element> colors;
    if (!Corvex::ImageRow(*bitmap, row, colors)) return;
    // The colours are gathered into a local vector first, then row and colours are stored under
    // one lock. Whoever takes the same lock thus finds a row number that belongs to the colours
    // beside it.
    std::lock_guard<std::recursive_mutex> g(device->Lock());
    device->importRow = row;
    device->importedColors = std::move(colors);
}

// ---- callbacks and commands -----------------------------------------------------------------

void ColorizeDlg2::OnEditorChanged(bool changed) {
    // An editor callback during a bar or text edit is ignored; otherwise ShowSelectedKey would
    // reset the markers while they are being read. When changed is false the display is still
    // refreshed, but nothing is reported.
    if (busy) return;
    ShowSelectedKey();
    update();
    if (changed) Report();
}

void ColorizeDlg2::OnBarChanged(bool changed) {
    // Held through the report as well, so callbacks and text changes it sets off do not start a
    // second edit.
    busy = true;
    ApplyChannelBars();
    if (changed) Report();
    busy = false;
}

void ColorizeDlg2::OnChannelMode(int mode) {
    // Must be set before ShowSelectedKey, which converts the key's colour by this mode. The key
    // itself is not touched; the switch changes how its colour is displayed.
    channelMode = mode;
    BuildChannelBars(mode, {1.0f, 1.0f, 1.0f});
    ShowSelectedKey();
    UpdateChannelLabels();
}

void ColorizeDlg2::OnClearAll() {
    {
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        gradient->clear();
    }
    // The selection goes before ShowSelectedKey runs. Otherwise that would look up the id of a key
    // just removed and log it as vanished.
    editor->Model().ClearSelection();
    ShowSelectedKey();
    editor->update();
}

void ColorizeDlg2::OnSpaceEvenly() {
    {
        // The inner block ends the lock before the repaint and the report, so listeners are not
        // called from here with it held.
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        Corvex::SpaceKeysEvenly(*gradient);
    }
    editor->update();
    Report();
}

void ColorizeDlg2::OnReverse() {
    {
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        Corvex::ReverseKeys(*gradient);
    }
    editor->update();
    Report();
}

void ColorizeDlg2::OnMethodPicked(int index) {
    if (index < 0) return;
    // GetIntParameter gives a reference, so this assignment stores the method in the device.
    // UpdateMethodControls then reads it back, switches the enabled groups and reports.
    device->GetIntParameter("Method") = index;
    UpdateMethodControls();
}

void ColorizeDlg2::OnTablePicked(int row) {
    std::vector<rgb96_data_element> colors;
    if (!Corvex::ColorTableRow(colorTable, row, colors)) return;
    {
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        // importedColors is shared with SelectImportRow, so a table row and an image row replace
        // each other and the last one picked counts. A row that ColorTableRow refuses has already
        // returned above, leaving index and colours as they were.
        device->colorTableIndex = row;
        device->importedColors = std::move(colors);
    }
    Report();
}

void ColorizeDlg2::OnSelectFile() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QString(), QString(), QString::fromStdString(Tellurix::QtFileFilterString(kImageFilter)));
    if (chosen.isEmpty()) return;
    LoadImportFile(chosen.toStdString());
    // A loaded file's row replaced the colours.
    if (image) Report();
}

void ColorizeDlg2::OnRowTracked(int position) {
    if (!image) return;
    rowEdit->setText(QString::number(position));
    SelectImportRow(position);
    Report();
}

void ColorizeDlg2::OnChannelTyped(int bar) {
    if (busy) return;
    float v = 0.0f;
    if (!Tellurix::Units::ReadInUnit(channelEdits[bar]->text().toStdString(), "", v)) {
        Tellurix::Units::ShowRefusal(Tellurix::Units::RangeRefused("a number", "0", "1"));
        // The markers still hold the last accepted values, so the edits are restored from them and
        // the refused text disappears.
        ShowChannelValues({bars[0]->Model().markerLocation, bars[1]->Model().markerLocation,
                           bars[2]->Model().markerLocation});
        return;
    }
    // Numbers outside the range are drawn in, not refused: 1.7 becomes 1 and -0.2 becomes 0.
    // ApplyChannelBars then rewrites the edit, so 1.7 turns into 1.000 on screen.
    bars[bar]->Model().markerLocation = std::clamp(v, 0.0f, 1.0f);
    bars[bar]->update();
    busy = true;
    ApplyChannelBars();
    busy = false;
}

void ColorizeDlg2::OnLocationTyped() {
    if (busy) return;
    busy = true;
    const int64_t selected = editor->Model().selectedKey;
    float location = 0.0f;
    if (!Tellurix::Units::ReadTypedElevation(locationEdit->text().toStdString(), location)) {
        ShowKeyLocation();
    } else {
        if (selected != -1) {
            try {
                // The guard lives inside the try block, so if move throws for an unknown key the
                // lock is already released when the handler calls KeyVanished.
                std::lock_guard<std::recursive_mutex> g(device->Lock());
                gradient->move(selected, location);
            } catch (const Tellurix::TXException& e) {
                KeyVanished(e.what());
            }
            editor->update();
        }
    }
    busy = false;
}

// Steps through the keys in the order of the gradient's vector, without wrapping. With nothing
// selected, either arrow picks the first key. With keys A, B and C and B selected, left goes to A
// and a further left stays there.
void ColorizeDlg2::OnCycleKeys(int delta) {
    Corvex::GradientEditModel& m = editor->Model();
    const auto& keys = gradient->keys;
    if (m.selectedKey == -1) {
        if (!keys.empty()) editor->SelectKey(keys.front().id);
    } else {
        auto at = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.id == m.selectedKey; });
        if (at == keys.end()) {
            KeyVanished("Gradient<T>::get provided with bad key.");
        } else if (delta < 1) {
            if (at != keys.begin()) editor->SelectKey((at - 1)->id);
        } else if (at + 1 != keys.end()) {
            editor->SelectKey((at + 1)->id);
        }
    }
    ShowSelectedKey();
}

// Returns 1 for OK and 0 for Cancel or a device of another type; in the latter case *changed is
// left as it was. Since edits are already in the device, a cancelled dialog can return 0 and still
// set *changed to true.
int ColorizeDlg2::RunHook(Device* d, bool* changed) {
    auto* colorizer = dynamic_cast<Colorizer*>(d);
    if (!colorizer) return 0;
    const ColorizerEdits before = ColorizerEdits::Of(*colorizer);
    int answer = 0;
    {
        ColorizeDlg2 dlg(colorizer, &colorizer->gradient, colorizer->InputHasPlainValues(), Tellurix::CurrentDialogParent());
        answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    }
    if (changed) *changed = !before.Same(ColorizerEdits::Of(*colorizer));
    return answer;
}
