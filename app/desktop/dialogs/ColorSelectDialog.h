#pragma once
// The colour-table chooser (resource 165): terrain list 1033 and mask list 1034 with the
// names of the colour tables. A terrain pick recolours every view at once through the owner;
// OK keeps both picks, and the document's command puts the old rows back after Cancel.
#include <QDialog>

#include <cstdint>

class QComboBox;

namespace Tellurix {

class CTellurixDoc;

class ColorSelect : public QDialog {
public:
    ColorSelect(CTellurixDoc* owner, int32_t terrainRow, int32_t maskRow, QWidget* parent = nullptr);

    int32_t TerrainRow() const { return terrainRow; }
    int32_t MaskRow() const { return maskRow; }
    QComboBox* TerrainList() const { return terrainList; }
    QComboBox* MaskList() const { return maskList; }

    void accept() override;

    // The document's chooser hook: the dialog modally; true with the rows for OK.
    static bool Choose(CTellurixDoc& doc, int32_t& terrainRow, int32_t& maskRow, QWidget* parent);

private:
    void FillLists();
    void OnTerrainChanged();

    CTellurixDoc* owner;
    int32_t terrainRow;
    int32_t maskRow;
    QComboBox* terrainList = nullptr;
    QComboBox* maskList = nullptr;
};

} // namespace Tellurix
