#pragma once
// The curve editor (dialog 230): a modal dialog over CurveEditorModel. The caller sets the
// model's curve and settings, runs the dialog and, on OK, copies the curve back; Cancel leaves
// the edited curve in the model. Also the plug-ins' curve dialog (CommonCurveDialog) and the
// layout library's dialog hooks.
#include <QDialog>

#include "core/CurvesInterface.h"
#include "layout/LayoutHooks.h"
#include "layouteditor/model/CurveEditorModel.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace Tellurix {

class CurvePlot;

class LayoutCurveEditor : public QDialog {
public:
    explicit LayoutCurveEditor(QWidget* parent = nullptr);

    CurveEditorModel& Model() { return model; }
    // The plot (control 1051), 576 x 384 pixels.
    QWidget* Plot() const;

    // Runs the editor on the curve with the lofting settings; true and the curve on OK.
    static bool EditLoftingCurve(LoftingCurveRequest& request);

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class CurvePlot;
    void RefreshPresets();
    void RefreshDeleteButton();
    void Redraw();

    CurveEditorModel model;
    bool opened = false;
    CurvePlot* plot = nullptr;
    QWidget* axes = nullptr;
    QGroupBox* presetGroup = nullptr;
    QComboBox* presetCombo = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QRadioButton* vertexMode = nullptr;
    QRadioButton* drawMode = nullptr;
    QComboBox* interpolation = nullptr;
};

// The curve dialog handed to plug-ins: the editor with its defaults, run modally.
class CommonCurveDialog final : public CurvesInterface {
public:
    CommonCurveDialog() = default;
    void Release() override;
    void Configure(void*) override {}
    bool DoModal() override;
    bool Update() override { return true; }
    LayoutCurveEditor& Editor() { return editor; }

private:
    ~CommonCurveDialog() override = default;
    // No Qt parent: the owner could otherwise delete the editor that this object holds.
    LayoutCurveEditor editor;
};

// Fills the layout library's dialog hooks: the lofting curve in the editor, the precise vertex
// in CPreciseVertexDlg.
void FillLayoutDialogHooks(LayoutDialogHooks& hooks);

} // namespace Tellurix
