#pragma once
// The layout view's general panel (overview page): the handle-mode toolbar, the render-extent
// buttons and the new layouts attached to the selected device, over LayoutGeneralState.
#include <QWidget>

#include "layout/model/LayoutGeneralState.h"

class QAbstractButton;
class QCheckBox;
class QToolBar;

namespace Tellurix {

class LayoutGeneralDialog : public QWidget {
public:
    LayoutGeneralDialog(CTellurixDoc& doc, LayoutViewModel& view, QWidget* parent);

    // Enables the device buttons for the device (null allowed) and sets 1089.
    void UpdateButtons(Device* device);
    // The mode toolbar's icon (0 navigate, 1 render extents, 2 device edit) in one state.
    static QIcon ModeIcon(int which);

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

} // namespace Tellurix
