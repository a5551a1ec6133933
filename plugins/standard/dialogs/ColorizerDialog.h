#pragma once
// The Colorizer's dialog ("Colorize"): the gradient editor over the device's custom gradient
// with a colour picker of three channel bars in RGB or HSL, the choice of "Method", a built-in
// colour table row, and a colour row imported from an image file. Edits go straight into the
// device (under its lock) and are reported as they happen; nothing is restored on Cancel.
#include <QDialog>

#include "core/image/Bitmap.h"
#include "core/packet/PacketRef.h"
#include "plugins/standard/filters/Gradient.h"

class CGradient;
class CPresetControl;
class Colorizer;
class Device;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

class ColorizeDlg2 : public QDialog {
public:
    // `plainValues`: key locations are shown as plain numbers rather than elevations.
    ColorizeDlg2(Colorizer* device, ColorGradient* gradient, bool plainValues, QWidget* parent = nullptr);
    ~ColorizeDlg2() override;

    void UpdateMethodControls() { UpdateMethodControls(true); }
    void ShowSelectedKey();
    void ApplyChannelBars();
    void BuildChannelBars(int mode, const rgb96_data_element& c);
    void LoadImportFile(const std::string& path) { LoadImportFile(path, false); }
    void SelectImportRow(int row);
    void ShowChannelValues(const rgb96_data_element& c);
    void ShowKeyLocation();
    void UpdateChannelLabels();

    int ChannelMode() const { return channelMode; }
    CGradient* Editor() const { return editor; }
    CGradient* Bar(int i) const { return bars[i]; }
    const ColorGradient& ChannelGradient(int i) const { return channels[i]; }

    // Opens the dialog on a Colorizer; *changed tells whether the device differs from what it
    // was when the dialog opened.
    static int RunHook(Device* device, bool* changed);

private:
    void Open();
    void UpdateMethodControls(bool report);
    void LoadImportFile(const std::string& path, bool opening);
    void LoadColorTables();
    void Report();
    void OnEditorChanged(bool changed);
    void OnBarChanged(bool changed);
    void OnChannelMode(int mode);
    void OnClearAll();
    void OnSpaceEvenly();
    void OnReverse();
    void OnMethodPicked(int index);
    void OnTablePicked(int row);
    void OnSelectFile();
    void OnRowTracked(int position);
    void OnChannelTyped(int bar);
    void OnLocationTyped();
    void OnCycleKeys(int delta);
    // A key that vanished under a step: logged, the selection cleared.
    void KeyVanished(const char* what);
    int Method() const;

    Colorizer* device;
    ColorGradient* gradient;
    ColorGradient channels[3];
    int channelMode = 1;
    bool plainValues = false;
    Bitmap colorTable;
    PacketRef image;
    bool busy = false;

    CPresetControl* preset = nullptr;
    CGradient* editor = nullptr;
    CGradient* bars[3] = {};
    QLabel* barLabels[3] = {};
    QLineEdit* channelEdits[3] = {};
    QAbstractButton* rgbRadio = nullptr;
    QAbstractButton* hslRadio = nullptr;
    QAbstractButton* clearButton = nullptr;
    QAbstractButton* spaceButton = nullptr;
    QAbstractButton* reverseButton = nullptr;
    QWidget* cycle = nullptr;
    QLineEdit* locationEdit = nullptr;
    QComboBox* methodList = nullptr;
    QComboBox* tableList = nullptr;
    QAbstractButton* fileButton = nullptr;
    QLineEdit* fileEdit = nullptr;
    QSlider* rowSlider = nullptr;
    QLineEdit* rowEdit = nullptr;
};
