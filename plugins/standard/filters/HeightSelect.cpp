#include "plugins/standard/filters/HeightSelect.h"

#include <cstring>

#include "core/packet/HField.h"
#include "plugins/standard/devices/CorvexDevice.h"

HeightSelect::HeightSelect() { SetIdentity(kTag, &Corvex::CreateDevice<HeightSelect>, &Corvex::DestroyDevice); }

const char* HeightSelect::GetDescription() const {
    return "Select parts of the input that are within a range of heights";
}

void HeightSelect::Measure(const HField& input, float* out) const {
    if (input.cells && out != input.cells)
        std::memcpy(out, input.cells, static_cast<size_t>(input.CellCount()) * sizeof(float));
}
