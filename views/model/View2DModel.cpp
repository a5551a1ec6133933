/*
 * Turns the selected device's packet into an image and works out which part of it lands where in
 * the client area. Hints that concern the selected device convert at once in a visible view; in a
 * hidden one they only clear upToDate, and OnShow converts later. Scrolling and dragging move the
 * offsets, and Paint clamps them to the zoomed image before it answers, so drawing should use
 * Paint's result rather than the raw offsets.
 */
#include "views/model/View2DModel.h"

#include <algorithm>

#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/TextPacket.h"
#include "core/platform/MessageBoxCodes.h"
#include "viewengine/display/ViewImageWriter.h"

namespace Tellurix {

PacketRef View2DModel::PacketOfDevice(Device* device) {
    if (!device) return nullptr;
    PacketRef p = device->GetPreviewPacket(0);
    if (!p) p = device->GetPreviewPacket(1);
    return p;
}

void View2DModel::SetSelectedPacket(Device* device, bool recordUpToDate, bool now) {
    const bool shown = SetPacket(PacketOfDevice(device));
    // Light and colour changes pass false here, which leaves the flag as the last selection or
    // build hint set it.
    if (recordUpToDate) upToDate = shown;
    Repaint(now);
}

void View2DModel::OnUpdate(ViewHint hint, const HintObject* object) {
    if (!created) return;
    switch (hint) {
    case ViewHint::WorldLoaded:
    case ViewHint::DevicesAdded:
        // The image is dropped even in a hidden view, and the cleared flag makes the next OnShow
        // look at the selection again.
        SetPacket(nullptr);
        upToDate = false;
        Repaint(false);
        break;
    case ViewHint::SelectionChanged:
        if (!visible) upToDate = false;
        else SetSelectedPacket(object ? object->device : nullptr, true, true);
        break;
    case ViewHint::BuildDone:
    case ViewHint::PreviewsRestarted:
    case ViewHint::DeviceChanged:
    case ViewHint::PreviewLockChanged:
        if (!visible) upToDate = false;
        else SetSelectedPacket(doc.GetSelectedDevice(), true, true);
        break;
    case ViewHint::UndoApplied:
        // The device shown before may be gone: the selection now (or none) is shown.
        if (!visible) upToDate = false;
        else SetSelectedPacket(doc.GetSelectedDevice(), true, true);
        break;
    case ViewHint::LightChanged:
    case ViewHint::ColorTableChanged:
        if (!visible) upToDate = false;
        else SetSelectedPacket(doc.GetSelectedDevice(), false, false);
        break;
    default:
        break;
    }
}

const char* View2DModel::StatusText() const { return doc.GetSelectedDevice() ? kNotBuiltText : kNoDeviceText; }

void View2DModel::OnShow() {
    visible = true;
    // A device that still gives no image leaves the flag false, so the next show tries again.
    if (!upToDate && doc.GetSelectedDevice()) upToDate = SetPacket(PacketOfDevice(doc.GetSelectedDevice()));
}

bool View2DModel::SetPacket(PacketRef packet) {
    if (!packet) {
        image.reset();
        ++imageGeneration;
        return false;
    }
    // The pin holds the packet through the conversion, so the parameter's own reference can go.
    PinnedPacketRef pin(packet);
    packet.Reset();
    textMode = false;
    std::unique_ptr<Bitmap> next;
    const PacketRef& p = pin.Ref();
    switch (p->GetType()) {
    case PACKET_HEIGHTFIELD:
        ++conversions;
        // The grey rendering needs both the document's mask display and bit 0 of the packet's
        // hint; with either missing the document's view engine draws the field.
        next = doc.MaskDisplay() && (p->displayHint & 1) ? CTellurixDoc::InternalViewEngine::RenderHeightfieldGrey(p)
                                                       : doc.ViewEngine().RenderHeightfield(p);
        break;
    case PACKET_BITMAP:
        ++conversions;
        next = CTellurixDoc::InternalViewEngine::RenderBitmapPacket(p);
        break;
    case PACKET_TERRAIN_COMBO:
        ++conversions;
        next = doc.ViewEngine().RenderTerrainCombo(p);
        break;
    case PACKET_TEXT: {
        textMode = true;
        const char* t = static_cast<const TextPacket*>(p.Get())->GetText();
        text = t ? t : "";
        break;
    }
    default:
        break;
    }
    // The on-screen size of the image before, kept for the next one.
    const int shownSize = std::max(int(float(imageWidth) * zoom), int(float(imageHeight) * zoom));
    image = std::move(next);
    // Raised even when the conversion gave nothing, since the old image is gone either way.
    ++imageGeneration;
    // Text packets and unhandled types end here too. Image size and zoom stay untouched, so the
    // next image still inherits the on-screen size of the last one.
    if (!image) return false;
    imageWidth = image->width;
    imageHeight = image->height;
    // The new longer side takes over the old one's screen length: after 512 pixels at zoom 1, an
    // image 1024 wide and 512 high gets zoom 0.5. The 1 in the list prevents a division by zero
    // for an empty image.
    const int longer = std::max({imageWidth, imageHeight, 1});
    zoom = std::clamp(float(shownSize) / float(longer), kMinZoom, kMaxZoom);
    // Run again with the same client size because the scroll ranges depend on the new image's
    // dimensions.
    SetClientSize(clientWidth, clientHeight);
    return true;
}

// The ranges count image pixels and ignore the zoom: an image 1024 wide in a client 800 wide gives
// maxX = 223. Without an image both are 0.
void View2DModel::SetClientSize(int width, int height) {
    clientWidth = width;
    clientHeight = height;
    maxX = image ? std::max(0, imageWidth - width - 1) : 0;
    maxY = image ? std::max(0, imageHeight - height - 1) : 0;
    offsetX = offsetY = 0;
}

// Each axis is handled alone. An image smaller than the client is centred: 200 pixels at zoom 1 in
// a client of 400 run from 100 to 300. A larger one fills the client from 0, and the offset picks
// the part shown.
View2DModel::PaintGeometry View2DModel::Paint() {
    PaintGeometry g;
    const int cw = clientWidth, ch = clientHeight;
    const int zw = int(float(imageWidth) * zoom), zh = int(float(imageHeight) * zoom);
    g.x0 = std::max(0, cw / 2 - zw / 2);
    g.y0 = std::max(0, ch / 2 - zh / 2);
    g.x1 = zw > cw ? cw : g.x0 + zw;
    g.y1 = zh > ch ? ch : g.y0 + zh;
    g.overflow = (zw > cw ? 1 : 0) + (zh > ch ? 1 : 0);
    // The furthest offset, in image pixels, that still fills the client: 512 pixels at zoom 2 in a
    // client of 800 give (1024 - 800) / 2 = 112, and the 400 source pixels then end exactly at
    // 512.
    const int mx = std::max(0, int((zoom * float(imageWidth) - float(cw)) / zoom));
    const int my = std::max(0, int((zoom * float(imageHeight) - float(ch)) / zoom));
    offsetX = std::clamp(offsetX, 0, mx);
    offsetY = std::clamp(offsetY, 0, my);
    g.hasImage = image != nullptr;
    g.srcX = offsetX;
    g.srcY = offsetY;
    g.srcWidth = int(float(g.x1 - g.x0) / zoom);
    g.srcHeight = int(float(g.y1 - g.y0) / zoom);
    return g;
}

void View2DModel::OnScroll(bool vertical, Scroll code, int position) {
    int& offset = vertical ? offsetY : offsetX;
    const int maximum = vertical ? maxY : maxX;
    switch (code) {
    case Scroll::LineBack: offset = std::max(0, offset - 1); break;
    case Scroll::LineForward: offset = std::min(maximum, offset + 1); break;
    case Scroll::PageBack: offset = std::max(0, offset - 10); break;
    case Scroll::PageForward: offset = std::min(maximum, offset + 10); break;
    // Taken as given, without the range check of the other codes; the next Paint clamps it.
    case Scroll::Thumb: offset = position; break;
    case Scroll::Other: break;
    }
    Repaint(vertical);
}

void View2DModel::LeftPress(int x, int y) {
    panning = true;
    lastX = x;
    lastY = y;
}

void View2DModel::LeftRelease() { panning = false; }

void View2DModel::RightPress(int x, int y) {
    zooming = true;
    lastX = x;
    lastY = y;
}

bool View2DModel::RightRelease() {
    // A right press counts as a click only if no MouseMove came while the button was down, because
    // each such move sets zoomDragged, even one without vertical distance.
    const bool switchBack = zooming && !zoomDragged;
    zooming = false;
    zoomDragged = false;
    return switchBack;
}

bool View2DModel::MouseMove(int x, int y) {
    const int dx = x - lastX, dy = y - lastY;
    bool changed = false;
    if (panning) {
        // The image follows the pointer. The signs differ because screen y grows downwards while
        // offsetY counts rows from the image's bottom edge.
        offsetX -= dx;
        offsetY += dy;
        changed = true;
    }
    if (zooming) {
        // Each pixel changes the zoom by 5 percent of its current value, and upward movement
        // enlarges: two pixels up at zoom 2 give 2.2.
        zoom -= float(dy) * zoom * 0.05f;
        zoomDragged = true;
        zoom = SnapZoom(zoom);
        changed = true;
    }
    if (changed) {
        lastX = x;
        lastY = y;
    }
    return changed;
}

// Also proportional to the current zoom: a delta of 120 takes 1 to 1.12, just past the band that
// snaps back to 1.
void View2DModel::Wheel(int delta) { zoom = SnapZoom(zoom + zoom * 0.001f * float(delta)); }

bool View2DModel::SaveViewAsBitmap() {
    UIServices* ui = GetUIServices();
    if (!image) {
        ui->ShowMessageBox(kNoImageText, kNoImageTitle, TX_MB_OK);
        return false;
    }
    std::string path;
    // A cancelled dialog returns false without a message, unlike a failed write.
    if (!ui->ChooseSaveFile(".bmp", "Terrain View.bmp", "Windows Bitmap(*.bmp)|*.bmp||", true, path)) return false;
    std::string why;
    if (WriteViewImageBMP(*image, path, 24, &why)) return true;
    const std::string text = "Could not save the view image to " + path + ":\n" + why;
    ui->ShowMessageBox(text.c_str(), kNoImageTitle, TX_MB_OK);
    return false;
}

float View2DModel::SnapZoom(float z) {
    if (z > 0.9f && z < 1.1f) z = 1.0f;
    // Written as a negated comparison so that a NaN, which fails every comparison, also becomes
    // kMinZoom.
    if (!(z >= kMinZoom)) z = kMinZoom;
    if (z > kMaxZoom) z = kMaxZoom;
    return z;
}

} // namespace Tellurix
