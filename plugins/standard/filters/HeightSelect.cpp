/*
 * Measuring costs nothing here: Measure answers a pointer into the input's own cells at the start
 * of row `first`, and leaves its `out` buffer unwritten.
 */
#include "plugins/standard/filters/HeightSelect.h"

#include "core/packet/HField.h"
#include "plugins/standard/devices/CorvexDevice.h"

HeightSelect::HeightSelect() { SetIdentity(kTag, &Corvex::CreateDevice<HeightSelect>, &Corvex::DestroyDevice); }

const char* HeightSelect::GetDescription() const {
    return "Select parts of the input that are within a range of heights";
}

const float* HeightSelect::Measure(const HField& input, float*, int first, int) const {
    return input.cells + static_cast<size_t>(first) * static_cast<size_t>(input.Width());
}
