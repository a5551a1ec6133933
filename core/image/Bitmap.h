#pragma once
// The program's plain image: a pixel block with its size, format and name, loaded from
// uncompressed TGA and BMP files, stored in the "GFX" records and written as TGA.
#include <cstdint>
#include <iosfwd>
#include <string>

class Bitmap {
public:
    // Pixel formats: 16-bit pixels as a 16-bit TGA stores them (0, and 1 read the same way),
    // and 32-bit pixels whose bytes are blue, green, red, alpha (or zero).
    enum Format : int32_t { Format16 = 0, Format16Alt = 1, Format32 = 3 };
    static constexpr size_t kNameSize = 64;

    Bitmap() = default;
    Bitmap(const Bitmap& other) { CopyFrom(other); }
    Bitmap& operator=(const Bitmap& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    virtual ~Bitmap();

    // Returns the pixels to the packet core's heap; data becomes null.
    virtual void Clear();
    // Copies sizes, format, name and a new block with the same bytes.
    virtual void CopyFrom(const Bitmap& other);

    // A zeroed 32-bit bitmap (format 3). Sizes below 0 count as 0.
    void Create(int w, int h);

    // Loaders answer false on a file they cannot read; `why` (optional) receives the reason.
    // The bitmap is then cleared.
    bool LoadTGA(const std::string& path, std::string* why = nullptr);
    bool LoadBMP(const std::string& path, std::string* why = nullptr);
    // Uncompressed TGA with a top-left origin; replaces an existing file only when complete.
    bool SaveTGA(const std::string& path, std::string* why = nullptr) const;

    // The "GFX2" record; Load also reads "GFX1" and "GFX0". A strict load (records from
    // devices, such as a macro's icon) also refuses a name longer than the name field and a
    // data size other than width x height x bytes per pixel.
    bool Save(std::ostream& out) const;
    bool Load(std::istream& in, bool strict = false);

    // Bytes a pixel of the format takes (0 for a format without pixels).
    static int BytesPerPixel(int32_t format);
    int RowLength() const { return width; }
    const uint8_t* Pixels() const { return data; }
    uint8_t* Pixels() { return data; }
    // Takes over a block from the packet core's heap as the pixel data.
    void Adopt(uint8_t* block, int w, int h, int32_t fmt, int64_t size);
    void SetName(const std::string& text);

    int32_t width = 0;
    int32_t height = 0;
    int32_t width2 = 0;
    int32_t height2 = 0;
    int64_t dataSize = 0;
    uint8_t* data = nullptr;
    int32_t format = Format32;
    char name[kNameSize] = {};

private:
    void Reset();
    bool Allocate(uint64_t size);
};
