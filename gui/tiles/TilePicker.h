#pragma once
// The tile picker control: shows the tile grid of a tiled record and switches single tiles,
// or dragged rectangles of tiles, on and off. Its owner sets the record before showing it
// and learns about edits through the change callback and the changed flag.
#include <QColor>
#include <QWidget>

#include <array>
#include <functional>
#include <utility>

#include "gui/tiles/TilePickerModel.h"

namespace Tellurix {

class CTilePicker : public QWidget {
public:
    explicit CTilePicker(QWidget* parent = nullptr);

    // The record whose selection is edited (not owned).
    void SetTileData(TiledCommonData* data);
    // A second selection shown beside the edited one (not owned); null for none.
    void SetReferenceSelection(const TileSelectionContainer* reference);
    void SetChangeCallback(std::function<void()> callback) { model.changeCallback = std::move(callback); }
    void SetHoverCallback(std::function<void(Coord)> callback) { model.hoverCallback = std::move(callback); }

    bool Changed() const { return model.Changed(); }
    void ClearChanged() { model.ClearChanged(); }
    const TilePickerModel& Model() const { return model; }

    QSize sizeHint() const override { return {200, 200}; }

protected:
    // Qt's backing store double-buffers the paint: the scene is drawn off screen and copied.
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const QColor& ColourOf(uint32_t colourRef);
    void Apply(PickerResponse response);

    TilePickerModel model;
    // The picker's colours, converted from their 0x00BBGGRR values once.
    std::array<std::pair<uint32_t, QColor>, 6> palette;
    QColor other;
};

} // namespace Tellurix
