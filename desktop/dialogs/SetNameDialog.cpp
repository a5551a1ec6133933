/*
 * Edits a name on a private copy of the caller's state and hands it back only on OK. Run fills the
 * dialog from the state, and Name() passes the edited text through the state's own acceptance step
 * before it is stored.
 */
#include "desktop/dialogs/SetNameDialog.h"

#include "desktop/dialogs/Utf8BytesValidator.h"
#include "gui/DialogButtons.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Tellurix {

CSetName::CSetName(const NameDialogState& initial, QWidget* parent) : QDialog(parent), state(initial) {
    setObjectName("id166");
    setWindowTitle(state.Title());
    auto* layout = new QVBoxLayout(this);
    prompt = new QLabel(state.Prompt(), this);
    prompt->setObjectName("id1049");
    layout->addWidget(prompt);
    edit = new QLineEdit(this);
    edit->setObjectName("id1021");
    edit->setValidator(new Utf8BytesValidator(kNameDialogMaxBytes, edit));
    // setText bypasses the validator, so a long name is cut here first. The limit counts bytes,
    // not letters: 22 bytes hold 22 ASCII letters but only 11 two-byte ones such as é.
    edit->setText(QString::fromStdString(CutUtf8(state.name, kNameDialogMaxBytes)));
    edit->selectAll();
    layout->addWidget(edit);
    AddOkCancelButtons(this, layout);
}

std::string CSetName::Name() const { return state.Accepted(edit->text().toStdString()); }

bool CSetName::Run(NameDialogState& state, QWidget* parent) {
    CSetName dialog(state, parent);
    // On Cancel the caller's state is left untouched.
    if (dialog.exec() != QDialog::Accepted) return false;
    state.name = dialog.Name();
    return true;
}

} // namespace Tellurix
