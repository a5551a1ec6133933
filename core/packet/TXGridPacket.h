#pragma once
// Area packets that own one array of cells over their WorldArea (heightfields, bitmaps).
#include <cstdint>

#include "core/packet/TXPacket.h"

// A bitmap cell and a colour value: red, green, blue, normally 0 to 1.
struct rgb96_data_element {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};
static_assert(sizeof(rgb96_data_element) == 12, "bitmap cells are three packed floats");

inline rgb96_data_element operator+(const rgb96_data_element& a, const rgb96_data_element& c) {
    return {a.r + c.r, a.g + c.g, a.b + c.b};
}
inline rgb96_data_element operator-(const rgb96_data_element& a, const rgb96_data_element& c) {
    return {a.r - c.r, a.g - c.g, a.b - c.b};
}
inline rgb96_data_element operator*(const rgb96_data_element& a, float f) { return {a.r * f, a.g * f, a.b * f}; }
inline rgb96_data_element operator*(float f, const rgb96_data_element& a) { return a * f; }

// Cells are stored row by row: column x, row y is cells[x + y * width]; row 0 lies at y0.
template <class T>
class TXGridPacket : public TXAreaPacket {
public:
    using Element = T;

    ~TXGridPacket() override;
    uint64_t GetDataSize() const override;
    void FreeData() override;
    bool IsPageable() const override { return true; }
    // Frees the cells, copies the area and allocates width × height uninitialised cells
    // (allowPageOut true). Throws Tellurix::OutOfMemoryException. A page file of the old
    // content is discarded.
    void SetArea(const WorldArea& a) override;
    // As the base; cells that no longer match the new size are freed, so that the cells
    // never disagree with the area.
    void AssignArea(const TXAreaPacket& src) override;
    // SetArea with src's area.
    virtual void SetAreaFrom(const TXAreaPacket& src);

    int32_t Width() const { return area.width; }
    int32_t Height() const { return area.height; }
    uint64_t CellCount() const { return area.CellCount(); }
    bool HasCells() const { return cells != nullptr; }
    T& At(int32_t x, int32_t y) { return cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(area.width)]; }
    const T& At(int32_t x, int32_t y) const { return cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(area.width)]; }

    T* cells = nullptr;

protected:
    // A block of count cells from the shared heap (allowPageOut true); null for 0.
    static T* AllocateCells(uint64_t count);
    static void FreeCells(T* block);
    // Replaces area and cells at once (the record readers, after a complete read).
    void AdoptCells(const WorldArea& a, T* block);
};

extern template class TXGridPacket<float>;
extern template class TXGridPacket<rgb96_data_element>;
