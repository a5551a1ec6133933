#pragma once
// The big tile chooser: a resizable modal dialog with a large tile picker over the tile set
// of the active extent, and the numbers of the tile under the mouse. The picker edits the
// tile set directly, so every change stays however the dialog is closed.
#include <QDialog>

#include <functional>

#include "gui/tiles/TilePicker.h"

class QFrame;
class QLineEdit;

namespace Tellurix {

class CBigTileChooser : public QDialog {
public:
    // `tileSet` is not owned; `selectionChanged` runs after each change of its selection.
    CBigTileChooser(TiledBuildData* tileSet, std::function<void()> selectionChanged, QWidget* parent = nullptr);

    CTilePicker* Picker() const { return picker; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowTileNumbers(Coord tile);

    TiledBuildData* tileSet;
    std::function<void()> selectionChanged;
    QLineEdit* columnEdit = nullptr;
    QLineEdit* rowEdit = nullptr;
    QFrame* frame = nullptr;
    CTilePicker* picker = nullptr;
};

} // namespace Tellurix
