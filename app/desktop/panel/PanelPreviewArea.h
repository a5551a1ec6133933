#pragma once
// The side panel's preview area: black, with the shown packet's status text. The picture
// itself comes with the preview's own class.
#include <QWidget>

#include <string>

#include "app/panel/SidePanel.h"

class TXPacket;

namespace Tellurix {

class PanelPreviewArea : public QWidget, public SidePanelPreview {
public:
    static constexpr int kSize = 164;

    explicit PanelPreviewArea(QWidget* parent);

    void PreviewDevice(Device* device) override;
    void ShowPortPacket(Device* device, int output) override;
    void FitView() override { update(); }
    void ResetView() { update(); }
    void SetLight(const float light[3]) override;
    void Repaint() override { repaint(); }

    const std::string& StatusText() const { return status; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetPreviewPacket(const TXPacket* packet);

    std::string status = "No Output";
    float lightPosition[4] = {0.0f, 0.0f, 5.0f, 0.0f};
};

} // namespace Tellurix
