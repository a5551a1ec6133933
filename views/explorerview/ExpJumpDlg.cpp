/*
 * Puts two labelled line edits in a row above OK and Cancel and gives their texts back unparsed,
 * leaving the conversion to coordinates to the caller.
 */
#include "views/explorerview/ExpJumpDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace Tellurix {

ExpJumpDlg::ExpJumpDlg(const ExplorerJumpState& state, QWidget* parent) : QDialog(parent) {
    setObjectName("ExpJumpDlg");
    setWindowTitle("Jump To");
    auto* box = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    // Each call appends a label and its edit to the same row, so the order of calls is the order
    // from left to right. The id becomes the object name: 1021 gives "id1021".
    auto edit = [this, row](const char* label, int id, const std::string& text) {
        row->addWidget(new QLabel(label, this));
        auto* e = new QLineEdit(QString::fromStdString(text), this);
        e->setObjectName(QString("id%1").arg(id));
        e->setMaxLength(255);
        row->addWidget(e);
        return e;
    };
    x = edit("X:", 1021, state.x);
    y = edit("Y:", 1022, state.y);
    box->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
}

ExplorerJumpState ExpJumpDlg::State() const { return {x->text().toStdString(), y->text().toStdString()}; }

} // namespace Tellurix
