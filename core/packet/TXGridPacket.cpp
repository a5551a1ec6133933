/*
 * Keeps a packet's single block of cells in step with its area. Blocks come from the packet core's
 * heap and must go back to it.
 */
#include "core/packet/TXGridPacket.h"

#include "core/GlobalAccess.h"
#include "core/TXException.h"

template <class T>
TXGridPacket<T>::~TXGridPacket() {
    FreeCells(cells);
    cells = nullptr;
}

template <class T>
uint64_t TXGridPacket<T>::GetDataSize() const {
    // 0 while the cells are paged out, though the area keeps its size.
    return cells ? area.CellCount() * sizeof(T) : 0;
}

template <class T>
void TXGridPacket<T>::FreeData() {
    T* c = cells;
    cells = nullptr;
    FreeCells(c);
}

template <class T>
T* TXGridPacket<T>::AllocateCells(uint64_t count) {
    if (count == 0) return nullptr;
    // Refuses counts whose byte size would wrap to a small allocation.
    if (count > UINT64_MAX / sizeof(T)) throw Tellurix::OutOfMemoryException(UINT64_MAX, 0);
    return static_cast<T*>(Tellurix::RequirePacketCore()->Allocate(count * sizeof(T), true));
}

template <class T>
void TXGridPacket<T>::FreeCells(T* block) {
    if (!block) return;
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->packets) ga->packets->Free(block);
}

template <class T>
void TXGridPacket<T>::SetArea(const WorldArea& a) {
    // New content replaces what a page file holds; paging it in later would bring the old
    // data back over the new.
    if (IsPagedOut()) {
        // Read first, because DiscardPageFile switches pageable off.
        bool wasPageable = GetPageable();
        DiscardPageFile();
        if (wasPageable) SetPageable(true);
    }
    // Freed before allocating, so both blocks are never held at once; if the allocation throws,
    // the new area stands with null cells.
    FreeData();
    area = a;
    cells = AllocateCells(area.CellCount());
}

template <class T>
void TXGridPacket<T>::AssignArea(const TXAreaPacket& src) {
    if (&src == this) return;
    // Compared before the base overwrites area. Width counts too: 2 × 6 and 3 × 4 both have 12
    // cells but different rows.
    bool sameSize = src.area.CellCount() == area.CellCount() && src.area.width == area.width;
    TXAreaPacket::AssignArea(src);
    if (!sameSize) FreeData();
}

template <class T>
void TXGridPacket<T>::SetAreaFrom(const TXAreaPacket& src) {
    SetArea(src.area);
}

template <class T>
void TXGridPacket<T>::AdoptCells(const WorldArea& a, T* block) {
    // Takes ownership of block, which must come from AllocateCells and hold a.CellCount() cells.
    FreeData();
    area = a;
    cells = block;
}

template class TXGridPacket<float>;
template class TXGridPacket<rgb96_data_element>;
