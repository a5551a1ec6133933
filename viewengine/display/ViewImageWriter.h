#pragma once
// The views' image export: a 32-bit screen image (0x00RRGGBB pixels, row 0 first) as an
// uncompressed bottom-up BMP at one file pixel per image pixel, 24 bits (rows padded to four
// bytes) or 32 bits a pixel. Written under a temporary name and renamed into place, so a
// failed save leaves no file and keeps an old one.
#include <functional>
#include <string>

class Bitmap;

namespace Tellurix {

// The fourth byte of a 32-bit file pixel: 0, or the image pixel's top byte (an alpha).
enum class ViewImageAlpha { Zero, FromTopByte };

// False with the reason in `why` when the file cannot be opened, written or closed.
bool WriteViewImageBMP(const Bitmap& image, const std::string& path, int bitsPerPixel, std::string* why = nullptr,
                       ViewImageAlpha alpha = ViewImageAlpha::Zero);

// Test hooks: when set, a false answer makes that step fail as the system call would.
struct ViewImageWriterHooks {
    static inline std::function<bool()> write;
    static inline std::function<bool()> close;
};

} // namespace Tellurix
