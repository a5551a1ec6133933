#pragma once
// The gradient editor control: paints a colour gradient as a strip with a marker per key and
// lets the user select, add, drag and remove keys; in marker mode one movable marker over a
// gradient it does not edit (the Colorizer dialog's channel bars). The widget only forwards
// its mouse events to the model and paints what the model answers.
#include <QWidget>

#include "plugins/standard/filters/GradientEditModel.h"

class CGradient : public QWidget {
public:
    explicit CGradient(QWidget* parent = nullptr);

    Corvex::GradientEditModel& Model() { return model; }
    const Corvex::GradientEditModel& Model() const { return model; }
    void SetGradient(ColorGradient* gradient) { model.SetGradient(gradient); }
    void SetChangeCallback(Corvex::GradientEditModel::ChangeCallback callback) {
        model.SetChangeCallback(std::move(callback));
    }
    void SelectKey(int64_t id);
    float GetSelectedLocation() const { return model.GetSelectedLocation(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawKey(class QPainter& painter, QPoint offset, const Corvex::KeyMarker& key) const;

    Corvex::GradientEditModel model;
};
