/*
 * Offers the rows of the document's colour table by name, one list for the terrain and one for the
 * mask. An item's index in either list is its row number, so picks need no translation. The
 * constructor fills the lists and selects the caller's rows; from then on a terrain change goes
 * straight to the document and its views. The dialog's own row fields change only in accept(), and
 * Choose() reads them once the modal loop has ended with OK.
 */
#include "app/desktop/dialogs/ColorSelectDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

#include "app/doc/TellurixDoc.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "views/engine/ColorTableNames.h"

namespace Tellurix {

namespace {

QLabel* CentredCaption(const char* text, const QRect& place, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(place);
    return label;
}

// A list's pick, or the row it had when the list shows none.
int32_t PickedRow(const QComboBox* list, int32_t row) { return list->currentIndex() >= 0 ? list->currentIndex() : row; }

} // namespace

ColorSelect::ColorSelect(CTellurixDoc* owner, int32_t terrainRow, int32_t maskRow, QWidget* parent)
    : QDialog(parent), owner(owner), terrainRow(terrainRow), maskRow(maskRow) {
    setObjectName("ColorSelect");
    setWindowTitle("Select Color Table");
    setFixedSize(280, 152);
    CentredCaption("Terrain color table", QRect(21, 9, 240, 14), this);
    terrainList = new QComboBox(this);
    terrainList->setObjectName("id1033");
    terrainList->setGeometry(12, 28, 258, 24);
    CentredCaption("Mask color table", QRect(20, 61, 240, 14), this);
    maskList = new QComboBox(this);
    maskList->setObjectName("id1034");
    maskList->setGeometry(12, 79, 258, 24);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("id1");
    ok->setGeometry(59, 118, 75, 24);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("id2");
    cancel->setGeometry(143, 118, 75, 24);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    FillLists();
    // Connected after filling: the initial selection is no pick.
    connect(terrainList, &QComboBox::currentIndexChanged, this, [this] { OnTerrainChanged(); });
}

void ColorSelect::FillLists() {
    terrainList->clear();
    maskList->clear();
    GlobalAccess* ga = GetGlobalAccess();
    const std::string folder = ga && ga->app ? std::string(ga->app->GetProgramFolder()) : std::string();
    const int rows = owner ? owner->colorTable.height : 0;
    std::vector<std::string> names;
    // On failure both lists stay empty, so PickedRow() falls back and OK returns the rows that the
    // dialog was given.
    if (!ReadColorTableNames(folder + kColorTableNamesFile, rows, names)) {
        GetUIServices()->ShowMessageBox("Could not open colors.txt file!", "Tellurix", TX_MB_OK);
        return;
    }
    for (const std::string& name : names) {
        terrainList->addItem(QString::fromStdString(name));
        maskList->addItem(QString::fromStdString(name));
    }
    // Set explicitly because a combo box selects its first item by itself when filled. A row
    // outside the list shows no selection: with 5 names, row 7 gives -1, and OK without a pick
    // still returns 7.
    terrainList->setCurrentIndex(terrainRow >= 0 && terrainRow < terrainList->count() ? terrainRow : -1);
    maskList->setCurrentIndex(maskRow >= 0 && maskRow < maskList->count() ? maskRow : -1);
}

// Sends the mask row along with the terrain row. The mask list has no handler of its own, so a
// mask pick shows in the views only with the next terrain change.
void ColorSelect::OnTerrainChanged() {
    if (!owner) return;
    owner->SetColorRows(PickedRow(terrainList, owner->colorRow), PickedRow(maskList, owner->maskColorRow));
    owner->UpdateAllViews(nullptr, ViewHint::ColorTableChanged);
}

// The OK button's connection to QDialog::accept arrives here because that slot is virtual. The
// picks are stored before the base class ends the modal loop.
void ColorSelect::accept() {
    terrainRow = PickedRow(terrainList, terrainRow);
    maskRow = PickedRow(maskList, maskRow);
    QDialog::accept();
}

// Both references are written only after OK; any other way of closing leaves them as they were.
bool ColorSelect::Choose(CTellurixDoc& doc, int32_t& terrainRow, int32_t& maskRow, QWidget* parent) {
    ColorSelect dialog(&doc, terrainRow, maskRow, parent ? parent : QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return false;
    terrainRow = dialog.TerrainRow();
    maskRow = dialog.MaskRow();
    return true;
}

} // namespace Tellurix
