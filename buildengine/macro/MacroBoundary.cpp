/*
 * Moves packets, parameter values and documentation across the edge between a macro and its inner
 * world. During an inner build MacroIn and MacroParam fetch what arrives at the owner macro and
 * set it as their outputs, while MacroOut checks what gathered at its inputs and leaves it for the
 * macro to take. Set-up dialogs hand back rows with a status, and applying them changes this
 * device and the owner in the same walk, so an index keeps meaning the same port or parameter on
 * both sides.
 */
#include "buildengine/macro/MacroBoundary.h"

#include <climits>
#include <cstring>

#include "buildengine/macro/MacroDev.h"
#include "buildengine/macro/MacroTypes.h"
#include "core/io/BinaryStream.h"
#include "core/packet/ParamPacket.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"

namespace {

constexpr int kHeightfield = 4;
constexpr int kParameterPacket = 1;
constexpr int kScalarPacket = 2;

// The length is checked for sign, against the text limit and against the bytes left in the record
// before the string is sized, so a damaged length cannot cause a huge allocation. A length of 0
// gives an empty text.
bool ReadLengthText(Tellurix::BinaryReader& in, std::string& text) {
    int32_t length = 0;
    if (!in.Read(length)) return false;
    if (length < 0 || length > MacroHelp::kMaxTextBytes || !in.Fits(uint64_t(length), 1))
        return in.Fail("documentation text length outside the record");
    text.assign(size_t(length), '\0');
    return in.ReadBytes(text.data(), uint64_t(length));
}

// The length field is a signed 32-bit number, so a longer text is refused before anything of it is
// written.
bool WriteLengthText(Tellurix::BinaryWriter& out, const std::string& text) {
    if (text.size() > size_t(INT32_MAX)) return false;
    out.Write<int32_t>(static_cast<int32_t>(text.size()));
    return out.WriteBytes(text.data(), text.size());
}

} // namespace

// ---- MacroIn and MacroOut ------------------------------------------------------------------

bool MacroPortDevice::Load(Tellurix::BinaryReader& in) {
    if (!in.ExpectTag(GetTag())) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    if (version < 2 || version > kWideMaskVersion) return false;
    // Drops the ports the device had, since the loop below appends one port for each record.
    SetupPorts(0, 0, kHeightfield);
    uint8_t count = 0;
    if (!in.Read(count)) return false;
    // Version 2: name, int32 style, int32 mask; 3: name, style byte, mask byte; 4: name,
    // style byte, int32 mask.
    const uint64_t recordSize = version == 2 ? 32 : version == 3 ? 26 : 29;
    // Checks the whole port table at once before any port is made: 3 ports of version 3 need 3 *
    // 26 = 78 bytes.
    if (!in.Fits(count, recordSize)) return in.Fail("port records larger than the record");
    for (int k = 0; k < count; ++k) {
        char name[Port::kNameSize];
        if (!in.ReadFixedString(name, sizeof name)) return false;
        int32_t style = 0;
        // Version 2 keeps this default; versions 3 and 4 overwrite it with the stored mask.
        int32_t mask = kHeightfield;
        if (version == 2) {
            int32_t ignored = 0;
            if (!in.Read(style) || !in.Read(ignored)) return false;   // the mask stays a heightfield
        } else {
            uint8_t styleByte = 0;
            if (!in.Read(styleByte)) return false;
            style = styleByte;
            if (version == 3) {
                uint8_t maskByte = 0;
                if (!in.Read(maskByte)) return false;
                mask = maskByte;
            } else if (!in.Read(mask)) {
                return false;
            }
        }
        // Position -1 appends, so the new port is the one at BoundaryCount() - 1.
        AddPort(BoundaryKind(), kHeightfield, -1);
        Port* p = BoundaryPort(BoundaryCount() - 1);
        p->SetName(name);
        p->style = style;
        p->acceptedTypes = mask;
    }
    return LoadBase(in);
}

// Looks through the masks first, because the version byte precedes the port records and decides
// the width of every mask. One port with mask 256 turns the whole record into version 4; masks
// from 0 to 255 keep it at version 3. The style is cut to its low byte in both.
bool MacroPortDevice::Save(Tellurix::BinaryWriter& out) {
    const int n = BoundaryCount();
    if (n > 255) return false;   // the count is one byte, and world links reach index 255 only
    bool wide = false;
    for (int i = 0; i < n; ++i) {
        int32_t mask = BoundaryPort(i)->acceptedTypes;
        if (mask < 0 || mask > 255) wide = true;
    }
    out.WriteTag(GetTag());
    out.Write<uint8_t>(wide ? kWideMaskVersion : kRecordVersion);
    out.Write<uint8_t>(static_cast<uint8_t>(n));
    for (int i = 0; i < n; ++i) {
        const Port* p = BoundaryPort(i);
        out.WriteFixedString(p->name, Port::kNameSize);
        out.Write<uint8_t>(static_cast<uint8_t>(p->style & 0xFF));
        if (wide) out.Write<int32_t>(p->acceptedTypes);
        else out.Write<uint8_t>(static_cast<uint8_t>(p->acceptedTypes));
    }
    return SaveBase(out);
}

// Sizes the ports like the source's, then copies style, mask and name by index. A source of
// another type, null or the device itself changes nothing. The owner pointer is not touched here,
// so the copy does not start answering to the source's macro.
void MacroPortDevice::CopyFrom(Device* other) {
    auto* source = dynamic_cast<MacroPortDevice*>(other);
    if (!source || source == this) return;
    SetupPorts(source->InputCount(), source->OutputCount(), kHeightfield);
    for (int i = 0; i < BoundaryCount() && i < source->BoundaryCount(); ++i) {
        Port* p = BoundaryPort(i);
        const Port* q = source->BoundaryPort(i);
        p->style = q->style;
        p->acceptedTypes = q->acceptedTypes;
        p->SetName(q->name);
    }
    Device::CopyFrom(other);
}

std::vector<Tellurix::MacroPortRow> MacroPortDevice::CurrentRows() const {
    std::vector<Tellurix::MacroPortRow> rows;
    for (int i = 0; i < BoundaryCount(); ++i) {
        const Port* p = BoundaryPort(i);
        // The last field is the row's status. An index of 0 or more marks an existing port, which
        // ApplyPortRows tells apart from its codes for new and deleted rows.
        rows.push_back(Tellurix::MacroPortRow{p->name, p->style, p->acceptedTypes, i});
    }
    return rows;
}

// Writes one row to the boundary port and to the owner's port of the same index. Both must already
// exist at k, so ApplyPortRows adds a new pair before it calls this; an index without a boundary
// port is ignored.
void MacroPortDevice::TakeRow(int k, const Tellurix::MacroPortRow& row) {
    Port* p = BoundaryPort(k);
    if (!p) return;
    // The macro's port below copies the name from this port rather than from the row, so both hold
    // the same text even if the port stored it shortened.
    p->SetName(row.name.c_str());
    p->style = row.style;
    p->acceptedTypes = row.mask;
    // The macro's port mirrors it, name included, so the two never disagree.
    if (Port* m = owner ? owner->GetPort(k, MacroKind()) : nullptr) {
        m->SetName(p->name);
        m->style = row.style;
        m->acceptedTypes = row.mask;
    }
}

// k is the index in the port list as it stands after the rows handled so far. With ports A, B, C
// and the rows keep A, delete B, keep C, new D: A stays at 0, B is removed at 1, C is now at 1 and
// is updated there, and D is inserted at 2.
bool MacroPortDevice::ApplyPortRows(const std::vector<Tellurix::MacroPortRow>& rows) {
    int k = 0;
    for (const Tellurix::MacroPortRow& row : rows) {
        if (row.status >= 0) {   // an existing port kept
            TakeRow(k, row);
            ++k;
        } else if (row.status == Tellurix::MACRO_ROW_DELETED) {
            // k does not advance after a removal, because the next port has moved into this index.
            // Both sides lose the same index, which keeps them matched.
            if (owner) owner->RemovePort(MacroKind(), k);
            RemovePort(BoundaryKind(), k);
        } else if (row.status == Tellurix::MACRO_ROW_NEW) {
            // Inserted at k, which is the end when the new rows follow the listed ones.
            if (owner) owner->AddPort(MacroKind(), kHeightfield, k);
            AddPort(BoundaryKind(), kHeightfield, k);
            TakeRow(k, row);
            ++k;
        }   // MACRO_ROW_NEW_DELETED: nothing
    }
    return true;
}

// Works on a copy of the port data: a missing hook or a cancelled dialog answers false and leaves
// the ports as they were. The second argument tells the dialog which side is edited, 0 for the
// macro's inputs and 1 for its outputs.
bool MacroPortDevice::EditParameters() {
    Tellurix::MacroDialogHooks hooks = Tellurix::GetMacroDialogHooks();
    if (!hooks.editPorts) return false;
    std::vector<Tellurix::MacroPortRow> rows = CurrentRows();
    if (!hooks.editPorts(this, mirrorsInputs ? 0 : 1, rows)) return false;
    return ApplyPortRows(rows);
}

MacroIn::MacroIn() : MacroPortDevice(true) { SetIdentity(kTag, &CreateMacroIn, &DestroyMacroDevice); }
Device* MacroIn::Create() { return new MacroIn(); }

const char* MacroIn::GetOutputName(int i) const {
    return i >= 0 && i < OutputCount() ? outputs[size_t(i)]->name : "";
}

// Goes on after a missing packet, so the outputs that do have one are still set even when the
// result is false. An optional input without a packet does not count as missing. Without an owner
// no output is set, and one required port is enough to fail.
bool MacroIn::Activate(BuildContext& context) {
    bool complete = true;
    for (int i = 0; i < OutputCount(); ++i) {
        PacketRef packet = owner ? owner->RetrieveMacroInput(i, context) : PacketRef();
        if (!packet) {
            if (outputs[size_t(i)]->style == PORT_STYLE_NORMAL) complete = false;   // a required input
            continue;
        }
        SetOutput(std::move(packet), i, context);
    }
    return complete;
}

MacroOut::MacroOut() : MacroPortDevice(false) { SetIdentity(kTag, &CreateMacroOut, &DestroyMacroDevice); }
Device* MacroOut::Create() { return new MacroOut(); }

const char* MacroOut::GetInputName(int i) const { return i >= 0 && i < InputCount() ? inputs[size_t(i)]->name : ""; }

// Checks presence and leaves the packets in the result record, from which MacroDev::Activate takes
// them after the inner build. With no inputs at all it counts as built and sets no preview.
bool MacroOut::Activate(BuildContext& context) {
    if (!owner || !context.results) return false;
    DeviceBuildResult& record = context.results->doGetDevice(this);
    // The record is indexed by input below, so one made for a different number of ports cannot be
    // used.
    if (record.InputCount() != InputCount()) return false;
    bool complete = true;
    for (int i = 0; i < InputCount(); ++i)
        if (inputs[size_t(i)]->style == PORT_STYLE_NORMAL && !record.GetPacket(RESULT_SLOT_INPUT, i)) complete = false;
    // The preview of the whole macro is the packet at its first output.
    if (complete && InputCount() > 0) context.SetPreviewPacket(this, record.GetPacket(RESULT_SLOT_INPUT, 0));
    return complete;
}

void MacroOut::OnResultsReset() {
    if (!owner) return;
    // While the guard is set, MacroDev::OnResultsReset returns at once. Without it, reporting the
    // change outward would come back and drop the results of all inner devices, including those
    // still valid.
    owner->innerChangeGuard = 1;
    owner->Changed();
    owner->innerChangeGuard = 0;
}

// ---- MacroParam ----------------------------------------------------------------------------

MacroParam::MacroParam() { SetIdentity(kTag, &CreateMacroParam, &DestroyMacroDevice); }
Device* MacroParam::Create() { return new MacroParam(); }

const char* MacroParam::GetOutputName(int i) const {
    return i >= 0 && i < OutputCount() ? outputs[size_t(i)]->name : "";
}

bool MacroParam::Load(Tellurix::BinaryReader& in) {
    if (!in.ExpectTag(kTag)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    if (version < 2) return false;
    uint8_t count = 0;
    if (!in.Read(count)) return false;
    // The record holds a count and no port data; MacroDev::MirrorBoundaryPorts gives the outputs
    // their names once the parameters are loaded.
    SetupPorts(0, count, kParameterPacket);
    // Version 2 kept 32 bytes per output that nothing reads; the names come from the macro.
    if (version == 2 && !in.Skip(uint64_t(count) * 32)) return false;
    return LoadBase(in);
}

bool MacroParam::Save(Tellurix::BinaryWriter& out) {
    // The count is stored in one byte.
    if (OutputCount() > 255) return false;
    out.WriteTag(kTag);
    out.Write<uint8_t>(kRecordVersion);
    out.Write<uint8_t>(static_cast<uint8_t>(OutputCount()));
    return SaveBase(out);
}

void MacroParam::CopyFrom(Device* other) {
    if (!other || other == this) return;
    SetupPorts(other->InputCount(), other->OutputCount(), kScalarPacket);
    Device::CopyFrom(other);
}

// A packet linked to the macro's parameter port wins over the parameter's own value. It answers
// true even when some outputs stay empty, so a missing parameter does not by itself fail the inner
// build.
bool MacroParam::Activate(BuildContext& context) {
    for (int i = 0; i < OutputCount(); ++i) {
        PacketRef arriving = owner ? owner->GetMacroParameterPacket(i, &context) : PacketRef();
        if (arriving) {
            // A clone: the arriving packet may be shared with other builds, and storing it
            // retags it.
            PacketRef copy = arriving->Clone();
            if (copy) SetOutput(std::move(copy), i, context);
            continue;
        }
        // There may be more outputs than parameters; the surplus ones get no packet.
        if (!owner || i >= owner->ParameterCount()) continue;
        const Parameter& source = owner->parameters.parameters[size_t(i)];
        ParamPacketRef packet = ParamPacket::Create();
        if (!packet) continue;
        Parameter& p = packet->parameter;
        p.value = source.value;
        p.minimum = source.minimum;
        p.maximum = source.maximum;
        p.type = source.type;
        p.style = source.style;
        p.flags = source.flags;
        SetOutput(std::move(packet), i, context);
    }
    return true;
}

// Both preview methods hand over to the macro's outputs device, so what is selected and which
// packet is shown agree. Without one, this device is the target and the packet is null.
Device* MacroParam::GetPreviewTarget() {
    if (owner && owner->GetOutputsDevice()) return owner->GetOutputsDevice();
    return this;
}

PacketRef MacroParam::GetPreviewPacket(int resultSet) {
    if (owner && owner->GetOutputsDevice()) return owner->GetOutputsDevice()->GetPreviewPacket(resultSet);
    return PacketRef();
}

std::vector<Tellurix::MacroParameterRow> MacroParam::CurrentRows() const {
    std::vector<Tellurix::MacroParameterRow> rows;
    if (!owner) return rows;
    for (int i = 0; i < owner->ParameterCount(); ++i)
        rows.push_back(Tellurix::MacroParameterRow{owner->parameters.parameters[size_t(i)], i});
    return rows;
}

// Same walk as MacroPortDevice::ApplyPortRows, but over the macro's parameters and this device's
// outputs. k stays put after a deletion and moves on after a kept or new row. Each step checks its
// own list's count, as the two may differ in length.
bool MacroParam::ApplyParameterRows(const std::vector<Tellurix::MacroParameterRow>& rows) {
    if (!owner) return false;
    int k = 0;
    for (const Tellurix::MacroParameterRow& row : rows) {
        if (row.status >= 0) {   // kept
            if (k < owner->ParameterCount()) {
                Parameter& current = owner->parameters.parameters[size_t(k)];
                // Buttons and read-only parameters other than texts keep their present contents,
                // whatever the row says. The output still takes the parameter's name below.
                bool locked = current.type == PT_BUTTON || ((current.flags & PF_READ_ONLY) && current.type != PT_TEXT);
                if (!locked) current = row.parameter;
                if (k < OutputCount()) outputs[size_t(k)]->SetName(current.name);
            }
            ++k;
        } else if (row.status == Tellurix::MACRO_ROW_DELETED) {
            // The links are cut before the parameter and the port are removed, so no inner device
            // stays linked to a port that is gone.
            if (k < OutputCount()) outputs[size_t(k)]->Disconnect(nullptr);
            owner->RemoveParameter(k);
            RemovePort(PK_OUTPUT, k);
        } else if (row.status == Tellurix::MACRO_ROW_NEW) {
            // The macro appends the parameter; the output follows it at the end.
            owner->AddParameter(row.parameter);
            AddPort(PK_OUTPUT, kParameterPacket, -1);
            outputs.back()->SetName(row.parameter.name);
            ++k;
        }
    }
    Changed();
    return true;
}

bool MacroParam::EditParameters() {
    Tellurix::MacroDialogHooks hooks = Tellurix::GetMacroDialogHooks();
    if (!hooks.editParameters || !owner) return false;
    std::vector<Tellurix::MacroParameterRow> rows = CurrentRows();
    // Taken before the dialog opens, because the dialog can change the owner's values directly.
    const std::vector<uint64_t> before = OwnerValues();
    if (!hooks.editParameters(this, rows)) {
        // The set-up dialog moves the macro's values while it is open and a Cancel keeps them:
        // the caller must hear of such a change (to rebuild, mark the world modified and record
        // it for undo), so it answers true as an OK does.
        if (OwnerValues() == before) return false;
        Changed();
        return true;
    }
    return ApplyParameterRows(rows);
}

// Compares as raw bits, which detects any changed value regardless of the parameter's type.
// Without an owner the list is empty.
std::vector<uint64_t> MacroParam::OwnerValues() const {
    std::vector<uint64_t> values;
    if (owner)
        for (const Parameter& p : owner->parameters.parameters) values.push_back(p.value.raw);
    return values;
}

// ---- MacroHelp -----------------------------------------------------------------------------

MacroHelp::MacroHelp() {
    SetIdentity(kTag, &CreateMacroHelp, &DestroyMacroDevice);
    icon.Create(kIconSize, kIconSize);
}

Device* MacroHelp::Create() { return new MacroHelp(); }

// The texts are read into locals and moved into the members after the icon has passed its checks,
// so a damaged text or icon leaves author and description as they were. A version 1 record has no
// icon and keeps the present one.
bool MacroHelp::Load(Tellurix::BinaryReader& in) {
    if (!in.ExpectTag(kTag)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    std::string a, d;
    if (!ReadLengthText(in, a) || !ReadLengthText(in, d)) return false;
    if (version > 1) {
        // Version 2: the icon record. Read strictly: its name must fit its field and its
        // pixels must be exactly what its size says.
        Bitmap loaded;
        // The bitmap reads from the underlying stream, past the reader, so the reader has to be
        // resynchronised afterwards, on failure as well as on success.
        if (!in.Ok() || !loaded.Load(in.Stream(), true)) {
            in.Resync();
            return in.Fail("macro icon record damaged");
        }
        in.Resync();
        if (loaded.width > kMaxIconSide || loaded.height > kMaxIconSide) return in.Fail("macro icon too large");
        icon.Clear();
        icon.CopyFrom(loaded);
    }
    author = std::move(a);
    description = std::move(d);
    return LoadBase(in);
}

bool MacroHelp::Save(Tellurix::BinaryWriter& out) {
    out.WriteTag(kTag);
    out.Write<uint8_t>(kRecordVersion);
    if (!WriteLengthText(out, author) || !WriteLengthText(out, description)) return false;
    // The icon writes to the underlying stream itself, so the writer's state is checked before it
    // is handed over.
    if (!out.Ok() || !icon.Save(out.Stream())) return false;
    return SaveBase(out);
}

void MacroHelp::CopyFrom(Device* other) {
    auto* source = dynamic_cast<MacroHelp*>(other);
    if (!source || source == this) return;
    author = source->author;
    description = source->description;
    icon.Clear();
    icon.CopyFrom(source->icon);
    Device::CopyFrom(other);
}

// The texts and the identifier travel in a copy that is taken over on OK, while the dialog
// receives the icon itself. Without an owner the dialog starts from an empty identifier and the
// edited one is dropped.
bool MacroHelp::EditParameters() {
    Tellurix::MacroDialogHooks hooks = Tellurix::GetMacroDialogHooks();
    if (!hooks.editDocumentation) return false;
    Tellurix::MacroDocumentation fields{author, description, owner ? owner->identifier : Tellurix::MacroGuid{}};
    if (!hooks.editDocumentation(this, icon, fields)) return false;
    author = fields.author;
    description = fields.description;
    if (owner) owner->identifier = fields.identifier;
    return true;
}
