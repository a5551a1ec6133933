#pragma once
// The 3D view (view kind 2): the shown device's packet as a lit, textured mesh under an
// orbiting or free camera, with the ground grid, the water box and a short text overlay. The
// camera, input and hint rules live in View3DModel; the meshes are made by a mesh worker
// thread on a context of its own (MeshWorkerProtocol) and handed over by id to the 17 ms
// timer, which also pans from the arrow keys and drives the full-detail snapshot.
#include <QTimer>

#include <memory>
#include <set>
#include <string>

#include "app/doc/ViewHint.h"
#include "core/packet/PacketRef.h"
#include "viewengine/mesh/MeshDrawState.h"
#include "views/gl/ViewGL.h"
#include "views/model/View3DModel.h"

class QThread;

namespace Tellurix {

class CTellurixDoc;
class MeshWorkerProtocol;
class WorkerGLContext;

class OpenGLView : public ViewGLWidget, public DocumentObserver {
public:
    static constexpr int kCmdSaveViewImage = 159;
    static constexpr int kTimerMs = 17;
    static constexpr const char* kDefaultSaveName = "3D View.bmp";

    OpenGLView(CTellurixDoc& doc, QWidget* parent = nullptr);
    ~OpenGLView() override;

    void OnUpdate(DocumentObserver* sender, ViewHint hint, const HintObject* object) override;
    // A packet to the worker (true), or null: the mesh is dropped and the status text shown.
    bool SetPacket(PacketRef packet);

    // The toolbar's commands (32805 ... 32894) and their check marks.
    void OnCommand(int id);
    bool CommandChecked(int id) const { return model.CommandChecked(id); }
    // Command 159: the save dialog, then SaveViewImage. Failures are told in a message box.
    void OnSaveViewAsBitmap();
    // The view drawn at its size and written as a 32-bit BMP (alpha 255 where something was
    // drawn); false with the reason otherwise.
    bool SaveViewImage(const std::string& path, std::string* why = nullptr);

    // Command 32840: draws the full-resolution result progressively; nothing without one.
    void StartSnapshot();
    bool SnapshotActive() const { return snapshot.active; }
    int SnapshotNextRow() const { return snapshot.nextRow; }
    uint32_t CurrentMesh() const { return currentMesh; }
    bool Busy() const;

    View3DModel model;
    // Set-ups of the view's contexts and releases at their end; the last row a snapshot drew.
    int contextSetUps = 0;
    int contextReleases = 0;
    int snapshotLastRow = -1;

protected:
    void InitializeView() override;
    void PaintView() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class WorkerBuilder;
    struct Snapshot {
        PinnedPacketRef source;
        HFieldRef field;
        BMPacketRef bitmap;   // may be null
        int nextRow = -1;
        bool active = false;   // rows still to draw; once clear, the finished picture is shown
    };

    void OnTimer();
    void UpdatePerspective();
    void ApplyPerspective();
    // The scene into the bound frame buffer, with the view's context current.
    void DrawScene();
    void ApplyCamera(const WorldArea& area, bool centred);
    void DrawWaterBox(float width, float height, bool offset);
    void PaintOverlay();
    void DrawSnapshotSlice();
    // Rows first..end of the snapshot (the skirt with row 0, the water with the last), with
    // the projection set.
    void DrawSnapshotRows(int first, int end);
    void ResetSnapshotTexturing();
    void EndSnapshot();
    void RemoveMesh(uint32_t id);

    std::unique_ptr<WorkerBuilder> builder;
    std::unique_ptr<MeshWorkerProtocol> worker;
    std::unique_ptr<QThread> thread;
    std::unique_ptr<WorkerGLContext> workerContext;
    QTimer timer;
    uint32_t currentMesh = 0;
    View3DPerspective perspective;
    std::set<int> keysDown;
    Snapshot snapshot;
    bool snapshotPaint = false;   // the next paint draws the snapshot's slice, not the scene
    MeshDrawState drawState;      // from the document's shading mode, before the mesh is drawn
};

} // namespace Tellurix
