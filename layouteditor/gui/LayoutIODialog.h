#pragma once
// The shape import and export dialog: the file, its type, the units, flip, centre and the
// elevation mapping, over LayoutIODialogState. Run modally; after OK the caller reads the path
// and GetImportTransform.
#include <QDialog>

#include <functional>
#include <string>

#include "layouteditor/model/LayoutIODialogState.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTextEdit;

namespace Tellurix {

class CLayoutIODlg : public QDialog {
public:
    CLayoutIODlg(LayoutGenerator* layout, const WorldSettings* world, bool import, QWidget* parent = nullptr,
                 const RenderExtent* extent = nullptr);

    // The file dialog of the browse button (1016); tests set one that answers a name. Answers
    // the chosen name or empty on Cancel.
    std::function<std::string(QWidget* parent, bool import, const char* filter)> fileDialog;

    LayoutIODialogState& State() { return state; }
    std::string Path() const { return state.Path(); }
    void GetImportTransform(float (&scale)[3], float (&offset)[3]) const { state.GetImportTransform(scale, offset); }

    // The browse button's work once a name is chosen.
    void ChooseFile(const std::string& path);
    void accept() override;

private:
    void OnBrowse();
    void UpdateSizes();
    void SyncElevationBoxes();
    void SyncUnits();

    LayoutIODialogState state;
    QLineEdit* pathBox = nullptr;
    QLabel* typeBox = nullptr;
    QRadioButton* metres = nullptr;
    QRadioButton* kilometres = nullptr;
    QRadioButton* custom = nullptr;
    QLineEdit* factor = nullptr;
    QLineEdit* sourceWidth = nullptr;
    QLineEdit* sourceHeight = nullptr;
    QLineEdit* width = nullptr;
    QLineEdit* height = nullptr;
    QLineEdit* pageWidth = nullptr;
    QLineEdit* pageHeight = nullptr;
    QLineEdit* pageWorldWidth = nullptr;
    QLineEdit* pageWorldHeight = nullptr;
    QCheckBox* flip = nullptr;
    QCheckBox* centre = nullptr;
    QCheckBox* defaultElevation = nullptr;
    QLineEdit* targetMin = nullptr;
    QLineEdit* targetMax = nullptr;
    QTextEdit* warning = nullptr;
};

// The standard file dialog: open for an import, save for an export, the filter as Qt name filters.
std::string RunShapeFileDialog(QWidget* parent, bool import, const char* filter);

} // namespace Tellurix
