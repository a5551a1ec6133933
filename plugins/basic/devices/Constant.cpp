/*
 * Each build allocates a new heightfield over the context's area, fills it with the current height
 * and hands it to output 0.
 */
#include "plugins/basic/devices/Constant.h"

#include <algorithm>

#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

ConstantHeight::ConstantHeight() : BasicDevice(kTag, &Brisel::CreateDevice<ConstantHeight>, kRecordVersion) {
    SetupPorts(0, 1, PACKET_HEIGHTFIELD);
    AddParameter(Parameter("Height", PT_FLOAT, ParameterValue::Float(0.0f), ParameterValue::Float(0.0f),
                           ParameterValue::Float(1.0f), PS_ELEVATION));
    // Index 0 is the parameter added just above, so this must follow it.
    Brisel::DescribeParameter(*this, 0, "The height to set the terrain level at");
}

void FillConstant(float* cells, uint64_t count, float height) {
    // A field without cells is left alone.
    if (cells) std::fill(cells, cells + count, height);
}

bool ConstantHeight::Activate(BuildContext& context) {
    HFieldRef field = HField::CreateWithArea(context.area);
    float height = GetFloatParameter("Height");
    FillConstant(field->cells, field->CellCount(), height);
    field->SetTag(GetName());
    // The move gives up this reference, so the tag is set first.
    SetOutput(std::move(field), 0, context);
    return true;
}
