#pragma once
// The explorer's jump dialog (dialog 185): the camera's X (id1021) and Y (id1022) as distance
// texts over an ExplorerJumpState; OK keeps the typed texts in the state.
#include <QDialog>

#include "views/model/ExplorerViewModel.h"

class QLineEdit;

namespace Tellurix {

class ExpJumpDlg : public QDialog {
public:
    static constexpr int kDialogId = 185;
    ExpJumpDlg(const ExplorerJumpState& state, QWidget* parent = nullptr);
    // The texts as they stand (the state on OK).
    ExplorerJumpState State() const;

private:
    QLineEdit* x = nullptr;
    QLineEdit* y = nullptr;
};

} // namespace Tellurix
