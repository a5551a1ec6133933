#pragma once
// The 2D view (view kind 3): the selected device's output as a picture, centred, zoomable
// and scrollable, or as read-only text for a text packet. The rules live in View2DModel;
// this widget forwards events to it and draws what it answers.
#include <QAbstractScrollArea>
#include <QImage>

#include "app/doc/ViewHint.h"
#include "views/model/View2DModel.h"

class QPlainTextEdit;

namespace Tellurix {

class CTellurixDoc;

class View2D : public QAbstractScrollArea, public DocumentObserver {
public:
    static constexpr int kTextBoxId = 34099;
    View2D(CTellurixDoc& doc, QWidget* parent = nullptr);
    ~View2D() override;

    void OnUpdate(DocumentObserver* sender, ViewHint hint, const HintObject* object) override;
    // Command 159 while this is the current view.
    void OnSaveViewAsBitmap() { model.SaveViewAsBitmap(); }

    View2DModel model;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int, int) override {}

private:
    void SyncWidgets();
    void OnScrollAction(bool vertical, int action);
    // Runs a model step; the engine running out of memory leaves the old image.
    template <class Step>
    void Guarded(Step step);

    QPlainTextEdit* textBox = nullptr;
    uint64_t cachedGeneration = ~uint64_t(0);   // the model's image the cached copy was made from
    QImage cached;   // the image with row 0 at the bottom
};

} // namespace Tellurix
