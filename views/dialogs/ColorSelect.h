#pragma once
// The colour-table chooser (dialog 165): terrain and mask tables picked by name. A terrain
// pick previews at once in every view through the owner's rows; OK keeps the picks in
// terrainRow and maskRow, and the caller restores the owner's rows after Cancel.
#include <QDialog>

class QComboBox;

namespace Tellurix {

class CTellurixDoc;

class ColorSelect : public QDialog {
public:
    // The lists are filled here from the names file beside the program.
    ColorSelect(CTellurixDoc* owner, int32_t terrainRow, int32_t maskRow, QWidget* parent = nullptr);

    // The chooser hook of the colour-table command: true for OK, with the rows picked.
    static bool Run(CTellurixDoc& doc, int32_t& terrainRow, int32_t& maskRow, QWidget* parent);

    void accept() override;

    CTellurixDoc* owner = nullptr;
    int32_t terrainRow = 0;
    int32_t maskRow = 0;

private:
    void FillLists();
    void OnTerrainPicked();

    QComboBox* terrainList = nullptr;   // 1033
    QComboBox* maskList = nullptr;      // 1034
};

} // namespace Tellurix
