/*
 * Shows a modal dialog with two combo boxes filled from one list of names, so that a combo index
 * is at the same time a colour table row. Run drives the whole cycle: it builds the dialog,
 * executes it and copies the rows back after OK. A terrain pick writes both rows to the document
 * and updates its views, while a mask pick alone waits for the next terrain pick or OK.
 */
#include "views/dialogs/ColorSelect.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/doc/TellurixDoc.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/DialogButtons.h"
#include "core/image/ColorTable.h"

namespace Tellurix {

namespace {

std::string NamesFilePath() {
    GlobalAccess* ga = GetGlobalAccess();
    const std::string folder = ga && ga->app ? std::string(ga->app->GetProgramFolder()) : std::string();
    // An empty folder leaves a relative path, which is resolved against the working directory.
    return folder + kColorTableNamesFile;
}

// A list's selection, or the row it had when nothing is selected.
int32_t SelectionOr(const QComboBox* list, int32_t row) {
    // A combo box answers -1 when nothing is selected, and this fallback keeps that -1 from
    // replacing a real row.
    return list->currentIndex() >= 0 ? list->currentIndex() : row;
}

} // namespace

ColorSelect::ColorSelect(CTellurixDoc* owner, int32_t terrainRow, int32_t maskRow, QWidget* parent)
    : QDialog(parent), owner(owner), terrainRow(terrainRow), maskRow(maskRow) {
    setObjectName("id165");
    setWindowTitle("Select Color Table");
    auto* layout = new QVBoxLayout(this);
    auto* terrainLabel = new QLabel("Color Table for Terrain", this);
    terrainLabel->setAlignment(Qt::AlignCenter);
    terrainList = new QComboBox(this);
    terrainList->setObjectName("id1033");
    auto* maskLabel = new QLabel("Color Table for Masks", this);
    maskLabel->setAlignment(Qt::AlignCenter);
    maskList = new QComboBox(this);
    maskList->setObjectName("id1034");
    layout->addWidget(terrainLabel);
    layout->addWidget(terrainList);
    layout->addWidget(maskLabel);
    layout->addWidget(maskList);
    AddOkCancelButtons(this, layout)->button(QDialogButtonBox::Ok)->setDefault(true);
    FillLists();
    // Only the user's picks preview; filling and the initial selection do not.
    connect(terrainList, &QComboBox::activated, this, [this](int) { OnTerrainPicked(); });
}

void ColorSelect::FillLists() {
    terrainList->clear();
    maskList->clear();
    std::vector<std::string> names;
    // Without a document no rows are asked for, so the lists stay empty.
    const int rows = owner ? owner->ColorTable().height : 0;
    // After a failed read both lists are empty, and OK then returns the rows the dialog was given.
    if (!ReadColorTableNames(NamesFilePath(), rows, names)) {
        GetUIServices()->ShowMessageBox("Could not open colors.txt file!", "Tellurix", TX_MB_OK);
        return;
    }
    for (const std::string& name : names) {
        const QString text = QString::fromStdString(name);
        terrainList->addItem(text);
        maskList->addItem(text);
    }
    // Adding the first item selects it by itself, so an unusable row must set -1 explicitly: row
    // 12 with 10 names selects nothing instead of entry 0.
    terrainList->setCurrentIndex(terrainRow >= 0 && terrainRow < terrainList->count() ? terrainRow : -1);
    maskList->setCurrentIndex(maskRow >= 0 && maskRow < maskList->count() ? maskRow : -1);
}

void ColorSelect::OnTerrainPicked() {
    if (!owner) return;
    owner->SetColorRows(SelectionOr(terrainList, owner->GetColorRow()), SelectionOr(maskList, owner->GetMaskColorRow()));
    owner->UpdateAllViews(nullptr, ViewHint::ColorTableChanged);
}

void ColorSelect::accept() {
    // Run reads these two members once exec has returned.
    terrainRow = SelectionOr(terrainList, terrainRow);
    maskRow = SelectionOr(maskList, maskRow);
    QDialog::accept();
}

bool ColorSelect::Run(CTellurixDoc& doc, int32_t& terrainRow, int32_t& maskRow, QWidget* parent) {
    ColorSelect dialog(&doc, terrainRow, maskRow, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    terrainRow = dialog.terrainRow;
    maskRow = dialog.maskRow;
    return true;
}

} // namespace Tellurix
