#pragma once
// The side panel's preview without Qt: what a packet becomes (mesh or image, with the flags,
// the area size and the status text), the camera, the light drags, the letterbox and the
// mouse schemes. The widget carries the plan out with the mesh cache and the view engine and
// draws what the model describes.
#include <array>
#include <optional>
#include <string>

class TXPacket;
struct WorldArea;

namespace Tellurix {

class CTellurixDoc;
class DocumentObserver;

// The conversion a packet needs.
enum class PreviewBuild {
    None,               // nothing shown (no packet or a type the preview does not draw)
    HeightfieldMesh,    // GLMeshCache::AddHeightfield, with the flat flag
    HeightfieldGrey,    // RenderHeightfieldGrey
    HeightfieldImage,   // the view engine's RenderHeightfield
    BitmapImage,        // RenderBitmapPacket
    ComboMesh,          // BuildHeightfieldMesh with the bitmap part's texture
    ComboImage,         // the view engine's RenderTerrainCombo
    MeshPacket,         // GLMeshCache::AddMeshPacket, then FitView
};

struct PreviewPlan {
    PreviewBuild build = PreviewBuild::None;
    int resample = 0;             // > 0: a heightfield meshed from a resample of resample × resample
    bool viewModeZero = false;    // the combination image is rendered with view mode 0
    bool fitAfter = false;
};

struct PreviewSettings {
    bool preview3d = true;        // "3D_leftbar"
    bool displayHint = true;      // the display-hint setting
    int sizeLimit = 512;          // "3d_size_limit"
};

struct PreviewRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PreviewRect&) const = default;
};

struct PreviewVector {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct PreviewPerspective {
    double fovY = 35.0;
    double zNear = 0.0;
    double zFar = 0.0;
};

enum class PreviewPaint { Black, Flat, GL };

class PanelPreviewModel {
public:
    static constexpr unsigned kLetterboxColor = 0xE0E0E0;
    static constexpr float kMinDistance = 0.25f;
    enum Button : int { kLeft = 1, kRight = 2, kMiddle = 4 };

    // Steps of a new packet: flags, status and area size set; what to convert returned.
    PreviewPlan SetPacket(const TXPacket* packet, const PreviewSettings& settings);

    // Half the larger side of the active area when area-centred, else 0.5, over tan 17.5° + 0.1.
    void FitView(const WorldArea& active);
    void ResetView();
    PreviewPerspective SetupPerspective() const;

    // What painting does with a bitmap or a mesh in hand.
    PreviewPaint PaintKind(bool hasBitmap, bool hasMesh, bool preview3d, bool scriptHoldsWorld) const;
    // The rectangle a bitmap is stretched into; the rest of the area is the letterbox colour.
    static PreviewRect Letterbox(int areaWidth, int areaHeight, int bitmapWidth, int bitmapHeight);
    // The light for a pointer at (px, py) from the area's centre, for an area of w × h.
    static PreviewVector LightDrag3D(float px, float py, float w, float h);
    static PreviewVector LightDrag2D(float px, float py, float w, float h);

    // Mouse over the area, in area coordinates; `buttons` of Button. A light drag is one edit
    // of the world's light (hint 41 with `sender` at each step, 42 at the left button's
    // release), ended by EndLightDrag at any button's press or release.
    struct MouseOutcome {
        bool repaint = false;
        bool previewAgain = false;   // the previewed device is to be previewed anew
    };
    void Press(int x, int y);
    void EndLightDrag(CTellurixDoc& doc);
    MouseOutcome Move(int x, int y, int buttons, CTellurixDoc& doc, DocumentObserver* sender);
    void LeftRelease(CTellurixDoc& doc, DocumentObserver* sender);
    void DoubleClick() { dragged = false; }

    // The OpenGL light position (a directional light): the world's light as the document
    // published it; during a light drag in view mode 0, which draws unlit, the light at the
    // drag's start.
    std::array<float, 4> GLLight(const CTellurixDoc& doc) const;

    int areaWidth = 164, areaHeight = 164;
    float yaw = 0.0f, pitch = 45.0f, distance = 2.0f;
    float areaSize = 1.0f;
    bool areaCentred = true, twoDOnly = false, flat = false, unlit = false;
    bool dragged = false;
    std::string status = "No Output";
    int lastX = -1, lastY = -1;

private:
    std::optional<std::array<float, 3>> dragStartLight;
    void ApplyLight(const PreviewVector& v, CTellurixDoc& doc, DocumentObserver* sender);
};

} // namespace Tellurix
