#pragma once
// The shape dialogs of the layout view: the modeless shape properties window (248), the
// modeless shape list (308) and the modal precise vertex dialog (287), thin over their state
// in ShapeDialogState.h.
#include <QDialog>
#include <QPoint>

#include <functional>
#include <map>

#include "layouteditor/model/ShapeDialogState.h"

class QAbstractButton;
class QGridLayout;
class QLineEdit;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;

namespace Tellurix {

class LayoutShapeDlg : public QDialog, public LayoutShapeDialog {
public:
    // `plainMask` answers the edited layout's plain-mask flag (strength texts in type 3).
    LayoutShapeDlg(ShapeDialogTarget* target, std::function<bool()> plainMask, QWidget* parent = nullptr);

    // ---- LayoutShapeDialog ----
    bool IsShown() const override { return state.shown; }
    void Show() override;
    void FillEmpty() override;
    void Fill(const ShapeDialogContent& content) override;

    const ShapeDialogState& State() const { return state; }
    // The size the window was created with.
    QSize FullSize() const { return fullSize; }
    // Runs the curve editor for button 1017; tests replace it (true and the curve on OK).
    std::function<bool(LayoutCurve& curve, float xScale)> editCurve;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Refresh();
    void AddSliderRow(QGridLayout* grid, int row, const char* label, int sliderId, int editId);

    ShapeDialogState state;
    std::function<bool()> plainMask;
    QWidget* body = nullptr;
    QSize fullSize;
    std::map<int, QSlider*> sliders;
    std::map<int, QLineEdit*> edits;
    std::map<int, QAbstractButton*> buttons;
    QPoint dragOffset;
};

class ShapeListDlg : public QDialog {
public:
    explicit ShapeListDlg(ShapeListTarget* target, QWidget* parent = nullptr);
    // Rebuilds the tree from the edited layout; nothing without one.
    void Refresh();
    bool visibleFlag = false;
    QTreeWidget* Tree() const { return tree; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    LayoutShape* ShapeOf(QTreeWidgetItem* item) const;
    ShapeListTarget* target;
    QTreeWidget* tree = nullptr;
};

class CPreciseVertexDlg : public QDialog {
public:
    explicit CPreciseVertexDlg(const PreciseVertexFields& fields, QWidget* parent = nullptr);
    const PreciseVertexFields& Fields() const { return state.Fields(); }
    // The layout library's hook: true and the fields on OK.
    static bool Edit(PreciseVertexFields& fields);

private:
    PreciseVertexState state;
};

} // namespace Tellurix
