/*
 * Fills a bitmap over the build area with the single colour held in the "Color" parameter. Save
 * leaves that colour to the base record, while an older record supplies it separately, ahead of
 * the base part. Activate converts it once and writes the same value to every cell.
 */
#include "plugins/standard/filters/ColorGenerator.h"

#include <algorithm>
#include <utility>

#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/BMPacket.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"

RGBConstantGenerator::RGBConstantGenerator() {
    SetIdentity(kTag, &Corvex::CreateDevice<RGBConstantGenerator>, &Corvex::DestroyDevice);
    SetupPorts(0, 1, PACKET_BITMAP);
    Parameter color = Parameter::Color("Color", 0x444444);
    color.maximum = ParameterValue::Int(0);
    AddParameter(color);
}

rgb96_data_element RGBConstantGenerator::ColorOf(uint32_t c) {
    // The top byte is ignored. The default 0x444444 has 68 in each channel, giving 68 / 255, about
    // 0.267.
    return {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>(c & 0xFF) / 255.0f};
}

bool RGBConstantGenerator::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    if (version == 2) {
        // These four bytes have to be consumed even if the parameter is missing, or the base
        // record would be read from the wrong place.
        uint32_t color = 0;
        if (!in.Read(color)) return false;
        if (Parameter* p = parameters.Find("Color")) p->value.color = color;
    }
    return LoadBase(in);
}

bool RGBConstantGenerator::Save(Tellurix::BinaryWriter& out) {
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && SaveBase(out);
}

bool RGBConstantGenerator::Activate(BuildContext& context) {
    BMPacketRef out = BMPacket::CreateWithArea(context.area);
    const rgb96_data_element cell = ColorOf(static_cast<uint32_t>(GetColorParameter("Color")));
    if (out->HasCells()) std::fill(out->cells, out->cells + out->CellCount(), cell);
    out->SetTag(GetName());
    SetOutput(std::move(out), 0, context);
    return true;
}
