#pragma once
// The side panel's preview area: the shown packet as a small OpenGL terrain or mesh, or as a
// letterboxed flat image, turned, zoomed and lit with the mouse (PanelPreviewModel decides).
// Where no OpenGL context can be made (the offscreen platform) it stays a plain widget that
// paints black with the status text; the GL drawing goes to a child ViewGLWidget otherwise.
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "app/panel/PreviewModel.h"
#include "app/panel/SidePanel.h"
#include "core/packet/PacketRef.h"
#include "viewengine/mesh/MeshDrawState.h"

class Bitmap;
class QPainter;

namespace Tellurix {

class PanelPreviewGL;
class ViewGLWidget;

class PanelPreviewArea : public QWidget, public SidePanelPreview {
public:
    static constexpr int kSize = 164;

    PanelPreviewArea(CTellurixDoc& doc, QWidget* parent);
    ~PanelPreviewArea() override;

    // The sender of the light hints (the panel).
    void SetSender(DocumentObserver* observer) { sender = observer; }

    void PreviewDevice(Device* device) override;
    void ShowPortPacket(Device* device, int output) override;
    void FitView() override;
    void ResetView();
    void Repaint() override;

    const std::string& StatusText() const { return model.status; }
    const PanelPreviewModel& Model() const { return model; }
    uint32_t MeshId() const { return meshId; }
    bool HasBitmap() const { return bitmap != nullptr; }
    // The GL child, null where no context can be made.
    ViewGLWidget* GLView() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void SetPreviewPacket(const PacketRef& packet);
    void Convert(const PacketRef& packet, const PreviewPlan& plan);
    void RemoveMesh();
    void ReleaseGL();
    void SetupPerspective();
    void DrawPreview3D();
    void PaintFlat(QPainter& p);
    void PaintStatus(QPainter& p);
    // The GL child's drawing, its context current: black, flat or the terrain.
    void PaintPreview();
    friend class PanelPreviewGL;

    CTellurixDoc& doc;
    DocumentObserver* sender = nullptr;
    PanelPreviewModel model;
    std::unique_ptr<Bitmap> bitmap;
    uint32_t meshId = 0;
    MeshDrawState drawState;   // from the document's shading mode, before the mesh is drawn
    PacketRef shown;   // the packet shown, converted again for a context made anew
    PanelPreviewGL* gl = nullptr;
};

} // namespace Tellurix
