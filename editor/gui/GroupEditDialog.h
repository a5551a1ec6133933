#pragma once
// The group dialog: name, colour and opacity swatch, opacity up-down, description and the
// floating check box over a copy of the group's values.
#include <QDialog>

#include "editor/EditorServices.h"
#include "editor/GroupEditState.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace Tellurix {

// The colour dialog through QColorDialog, fully open, with the custom colours set.
class QtColourChooser : public ColourChooser {
public:
    explicit QtColourChooser(QWidget* parent = nullptr) : parent(parent) {}
    bool ChooseColour(int32_t& colour, const std::vector<uint32_t>& customColours) override;

private:
    QWidget* parent;
};

class CGroupEdit : public QDialog {
public:
    explicit CGroupEdit(QWidget* parent = nullptr);
    // The values shown on opening and read back after OK.
    GroupEditState state;
    // Null: QColorDialog.
    ColourChooser* chooser = nullptr;

    int exec() override;
    void accept() override;
    // The swatch's click.
    void ChooseColour();
    // One up-down step (a negative delta raises the opacity).
    void StepOpacity(int delta);

private:
    QLineEdit* nameEdit = nullptr;
    QPlainTextEdit* textEdit = nullptr;
    QCheckBox* floatingCheck = nullptr;
    QWidget* swatch = nullptr;
};

} // namespace Tellurix
