#pragma once
// The 2D view without its window: the packet shown and its image, the on-screen size kept
// across packets, zoom, scroll ranges and offsets, the paint rectangle and the mouse rules.
// The widget forwards hints, sizes, scroll and mouse events here and only draws what
// PaintGeometry answers. Image row 0 is the bottom row on screen; the vertical offset counts
// rows from the image's bottom edge.
#include <functional>
#include <memory>
#include <string>

#include "app/doc/ViewHint.h"
#include "core/image/Bitmap.h"
#include "core/packet/PacketRef.h"

class Device;

namespace Tellurix {

class CTellurixDoc;

class View2DModel {
public:
    static constexpr float kMinZoom = 0.01f;
    static constexpr float kMaxZoom = 32.0f;
    static constexpr int kInitialImageSize = 512;
    static constexpr const char* kNotBuiltText =
        "(2D View) The selected device is not yet built. Press the build (orange) button to create.";
    static constexpr const char* kNoDeviceText = "(2D View) No device is selected.";
    static constexpr const char* kNoImageText = "You must build the world before exporting any images.";
    static constexpr const char* kNoImageTitle = "Error in view export";

    explicit View2DModel(CTellurixDoc& doc) : doc(doc) {}

    // The device's preview packet from the build results, else from the preview results.
    static PacketRef PacketOfDevice(Device* device);

    // The document's hints. Repaints go through `repaint` (true: at once).
    void OnUpdate(ViewHint hint, const HintObject* object);
    // The window became visible.
    void OnShow();
    // The text shown without an image: no device to show, or one not built.
    const char* StatusText() const;
    // True when an image is shown. A text packet turns text mode on (no image).
    bool SetPacket(PacketRef packet);

    // The client size: the scroll ranges follow and both offsets return to 0.
    void SetClientSize(int width, int height);

    struct PaintGeometry {
        bool hasImage = false;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // screen rectangle of the image
        int overflow = 0;                      // dimensions larger than the client
        int srcX = 0, srcY = 0;                // first image column, first row from the bottom
        int srcWidth = 0, srcHeight = 0;       // image pixels drawn into the rectangle
    };
    // The paint step: clamps the offsets to the zoomed extent, then answers the rectangle.
    PaintGeometry Paint();

    // Scroll bar codes.
    enum class Scroll { LineBack, LineForward, PageBack, PageForward, Thumb, Other };
    void OnScroll(bool vertical, Scroll code, int position = 0);

    // Mouse, in client coordinates (y grows downwards). Each answers true when a repaint is due.
    void LeftPress(int x, int y);
    void LeftRelease();
    void RightPress(int x, int y);
    // True when the right click did not move: the frame switches back to the previous view.
    bool RightRelease();
    bool MouseMove(int x, int y);
    void Wheel(int delta);

    // The save command: the image as a 24-bit BMP at a path the save dialog gives. A missing
    // image or a failed write is told in a message box; false when nothing was saved.
    bool SaveViewAsBitmap();

    // Within 0.1 of 1 becomes 1, then clamped to 0.01..32.
    static float SnapZoom(float zoom);

    const Bitmap* Image() const { return image.get(); }
    // Raised whenever the image is replaced or dropped: a window's copy of the image is current
    // while it holds the same number (a new image may reuse the old one's address).
    uint64_t ImageGeneration() const { return imageGeneration; }
    CTellurixDoc& doc;
    std::function<void(bool now)> repaint;
    // Conversions run so far (a hidden view runs none).
    int conversions = 0;

    bool created = false;
    bool visible = false;
    bool upToDate = false;
    int offsetX = 0, offsetY = 0;
    int maxX = 0, maxY = 0;
    float zoom = 1.0f;
    bool panning = false, zooming = false, zoomDragged = false;
    bool textMode = false;
    std::string text;
    int lastX = 0, lastY = 0;
    int imageWidth = kInitialImageSize, imageHeight = kInitialImageSize;
    int clientWidth = 0, clientHeight = 0;

private:
    void Repaint(bool now) {
        if (repaint) repaint(now);
    }
    void SetSelectedPacket(Device* device, bool recordUpToDate, bool now);
    std::unique_ptr<Bitmap> image;
    uint64_t imageGeneration = 0;
};

} // namespace Tellurix
