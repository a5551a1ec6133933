#pragma once
// The layout view's two side panels: the general panel (overview page: the handle-mode
// toolbar, the render-extent buttons and the new layouts attached to the selected device, over
// LayoutGeneralState) and the property panel (layout pages: the edited layout's settings, the
// shape library, the brush and the file commands, over LayoutPropState).
#include <QWidget>

#include "layouteditor/model/LayoutGeneralState.h"
#include "layouteditor/model/LayoutPropState.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSlider;
class QToolBar;

namespace Tellurix {

class LayoutGeneralDialog : public QWidget {
public:
    LayoutGeneralDialog(CTellurixDoc& doc, LayoutViewModel& view, QWidget* parent);

    // Enables the device buttons for the device (null allowed) and sets 1089 and the modes.
    void UpdateButtons(Device* device);
    // The mode toolbar's update step: the current mode's button pressed.
    void UpdateModes();
    // The mode toolbar's icon (0 navigate, 1 render extents, 2 device edit) in one state.
    static QIcon ModeIcon(int which);

protected:
    // A deactivation takes the view out of the idle drawing list, as the view's own does.
    bool event(QEvent* event) override;

private:
    void Command(int id);

    CTellurixDoc& doc;
    LayoutViewModel& view;
    LayoutGeneralState state;
    QToolBar* modes = nullptr;
    QAbstractButton* mask = nullptr;
    QAbstractButton* height = nullptr;
    QAbstractButton* origin = nullptr;
    QCheckBox* onlySelected = nullptr;
};

// What the property panel asks of the view's own windows.
class LayoutPropHost {
public:
    // The shape list marked open, refreshed and shown.
    virtual void ShowShapeList() = 0;
    // The breakup dialog on the edited layout, modal; its result.
    virtual int RunBreakupDialog() = 0;

protected:
    ~LayoutPropHost() = default;
};

class LayoutPropDialog : public QWidget {
public:
    LayoutPropDialog(CTellurixDoc& doc, LayoutViewModel& view, LayoutPropHost& host, QWidget* parent);

    // The edited layout's settings into the controls.
    void Refresh();
    // The shape library's update step: the armed type's item chosen while the editor creates,
    // none otherwise.
    void UpdateLibrary();
    // Whether a shape is selected: the take and give buttons, the properties button's picture
    // and tooltip.
    void SetShapeSelected(bool selected);
    // 1003's choice (LayoutPropState::FileChoice): the import or export dialog, then the command.
    void RunFileCommand(int choice);

    LayoutPropState& State() { return state; }
    // The shape library's picture `which` (0 box, 1 circle, 2 polygon, 3 lines).
    static QIcon LibraryIcon(int which);
    // The brush button pictures: 263 shape properties, 264 give, 265 take, 276 brush properties.
    static QIcon BrushIcon(int bitmap);

private:
    void OnFileMenu();

    CTellurixDoc& doc;
    LayoutViewModel& view;
    LayoutPropHost& host;
    LayoutPropState state;
    QComboBox* quality = nullptr;
    QCheckBox* plainMask = nullptr;
    QCheckBox* breakup = nullptr;
    QCheckBox* invert = nullptr;
    QAbstractButton* fileButton = nullptr;
    QAbstractButton* take = nullptr;
    QAbstractButton* properties = nullptr;
    QAbstractButton* give = nullptr;
    QListWidget* library = nullptr;
    QSlider* background = nullptr;
    QLineEdit* backgroundText = nullptr;
};

} // namespace Tellurix
