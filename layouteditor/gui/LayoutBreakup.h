#pragma once
// The shape breakup dialog (310): three sliders over the breakup parameters of the layout that
// the view's shape editor edits, thin over LayoutBreakupModel. Modal, owned by the view.
#include <QDialog>

#include <map>

#include "layouteditor/model/LayoutBreakupModel.h"

class QLineEdit;
class QSlider;

namespace Tellurix {

class CLayoutBreakup : public QDialog {
public:
    // `target` null: no layout is edited and the sliders change nothing.
    CLayoutBreakup(LayoutGenerator* target, LayoutResyncView* view, QWidget* parent = nullptr);
    const LayoutBreakupModel& Model() const { return model; }

private:
    void RefreshTexts();

    LayoutBreakupModel model;
    std::map<int, QLineEdit*> texts;
};

} // namespace Tellurix
