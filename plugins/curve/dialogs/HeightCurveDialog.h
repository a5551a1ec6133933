#pragma once
// The height curve's dialog (resource 9, "Height Curve Transform"): a thin window over
// HeightCurveModel. Mouse events anywhere in the dialog go to the model in dialog
// coordinates; the canvas only shows the model's image.
#include <QDialog>

#include "plugins/curve/devices/HeightCurveModel.h"

class HeightCurve;
class QLineEdit;
class QSlider;
class QWidget;

class CHeightDialog : public QDialog {
public:
    explicit CHeightDialog(HeightCurve& device, QWidget* parent = nullptr);

    HeightCurveModel& Model() { return model; }
    void accept() override;

    // Runs the dialog for the device's hook (answers 1 on OK).
    static int RunHook(HeightCurve& device, bool* changed);

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The slider and its text from the model, then the canvas repainted.
    void Refresh();
    void PlaceCanvas();

    HeightCurveModel model;
    QWidget* canvas = nullptr;
    QSlider* slider = nullptr;
    QLineEdit* strength = nullptr;
};
