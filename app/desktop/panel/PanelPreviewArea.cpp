/*
 * Turns the packet a device offers into a status text and paints that text centred on black. Only
 * the text is kept, never the packet, so the packet reference can end with each call.
 */
#include "app/desktop/panel/PanelPreviewArea.h"

#include <QPainter>

#include "app/panel/PreviewStatus.h"
#include "core/device/Device.h"
#include "core/packet/PacketRef.h"

namespace Tellurix {

namespace {
constexpr int kPreviewResultSet = 1;
}

PanelPreviewArea::PanelPreviewArea(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
    // rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PanelPreviewArea::PreviewDevice(Device* device) {
    PacketRef packet = device ? device->GetPreviewPacket(kPreviewResultSet) : PacketRef();
    SetPreviewPacket(packet.Get());
    repaint();
}

// Unlike PreviewDevice this does not repaint; the new text shows at the next paint.
void PanelPreviewArea::ShowPortPacket(Device* device, int output) {
    PacketRef packet = device ? device->GetOutputPacket(kPreviewResultSet, output) : PacketRef();
    SetPreviewPacket(packet.Get());
}

void PanelPreviewArea::SetPreviewPacket(const TXPacket* packet) { status = PreviewStatusText(packet); }

void PanelPreviewArea::SetLight(const float light[3]) {
    for (int i = 0; i < 3; ++i) lightPosition[i] = light[i];
}

void PanelPreviewArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (status.empty()) return;
    p.setPen(QColor(220, 220, 220));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(status));
}

} // namespace Tellurix
