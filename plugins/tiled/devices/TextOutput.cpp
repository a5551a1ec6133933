/*
 * Saves a text packet to disk under a name taken from the device's parameters. The command, the
 * button and the build's write call all end in one routine, which checks the input and the name,
 * adds the tile name when needed, and replaces the target file. Settings are not cached: they are
 * looked up by parameter name at each use, so an edit counts from the next write on.
 */
#include "plugins/tiled/devices/TextOutput.h"

#include <cstring>

#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/PacketRef.h"
#include "core/packet/TextPacket.h"
#include "core/platform/Paths.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileOutput.h"

namespace {

const char kBuildFirst[] = "The world must be built before you can export your data.\n Would you like to do so now?";

// Lets a caller record the reason and return false in one statement; a null target drops the
// reason, as when Write calls.
bool Fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

} // namespace

// The parameter names are also the search keys of Flag, FileName and the file chooser. A name
// changed only here would make a flag read false or the file name read empty, without an error.
TextOutput::TextOutput() {
    SetIdentity(kTag, &Corvex::CreateDevice<TextOutput>, &Corvex::DestroyDevice);
    SetupPorts(1, 0, PACKET_TEXT);
    inputs[0]->SetName("Text Input");
    AddParameter(Parameter::Button("Specify Output File...", &TextOutput::OnSpecifyOutputFile), PF_NO_PORT);
    AddParameter(Parameter::Text("File Name", ""), PF_NO_PORT);
    AddParameter(Parameter::Boolean("Output File on every Build", false), PF_NO_PORT);
    AddParameter(Parameter::Boolean("Participate in Tiled Builds", true), PF_NO_PORT);
    AddParameter(Parameter::Button("Write output to disk!", &TextOutput::OnWriteButton), PF_NO_PORT);
}

const char* TextOutput::GetInputName(int i) const { return i == 0 ? "Text Input" : Output::GetInputName(i); }

const char* TextOutput::GetCommandName(int) const { return "Output Text Data to Disk"; }

bool TextOutput::Flag(const char* name) const {
    const Parameter* p = const_cast<TextOutput*>(this)->parameters.Find(name);
    return p && p->value.b != 0;
}

// A missing parameter or null text gives an empty string, which WriteList turns into a failure.
std::string TextOutput::FileName() const {
    const Parameter* p = const_cast<TextOutput*>(this)->parameters.Find("File Name");
    return p && p->GetText() ? p->GetText() : "";
}

// The setting holds back single tiles only; for other modes the answer is true.
bool TextOutput::ShouldWrite(int mode) const {
    return mode == PacketList::OneTile ? Flag("Participate in Tiled Builds") : true;
}

bool TextOutput::WritesEveryBuild() const { return Flag("Output File on every Build"); }

bool TextOutput::RunCommand(int) {
    // The cast relies on the helper handing back the device it was given.
    return OutputNames::RunWriteCommand(*this, kBuildFirst, [](Output& d, PacketList& l, std::string* w, std::string* y) {
        return static_cast<TextOutput&>(d).WriteList(l, w, y);
    });
}

bool TextOutput::Write(PacketList& list) { return WriteList(list, nullptr, nullptr); }

bool TextOutput::WriteList(PacketList& list, std::string* written, std::string* why) {
    TextPacketRef text = CastToTextPacket(list.Get(0));
    if (!text) return Fail(why, "no text at the input");
    const std::string stored = FileName();
    if (stored.empty()) return Fail(why, "no file name");
    std::string name = OutputNames::ResolveForWriting(*this, stored);
    // Only a tile of a participating device gets its tile name; the same string serves as source
    // and result.
    if (list.mode == PacketList::OneTile && Flag("Participate in Tiled Builds") &&
        !OutputNames::TileName(name, "", text->GetTag(), name))
        return Fail(why, "the file name has no extension to put the tile name before");
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(name)) return Fail(why, file.Error());
    const char* body = text->GetText();
    // A null body writes nothing but still goes on to the commit. A failed write is recorded on
    // the replacer, so the commit below is the one place where failure is reported.
    if (body && !file.Write(body, std::strlen(body))) file.SetError("cannot write " + name);
    if (!file.Commit()) return Fail(why, file.Error());
    if (written) *written = name;
    return true;
}

void TextOutput::OnSpecifyOutputFile(Device* device) {
    auto* d = dynamic_cast<TextOutput*>(device);
    OutputNames::SaveFileHook hook = OutputNames::GetSaveFileHook();
    if (!d || !hook) return;
    Parameter* p = d->parameters.Find("File Name");
    if (!p) return;
    std::string chosen;
    // The stored name changes only when the hook answers true, so a cancelled choice keeps the old
    // one.
    if (hook(d->FileName(), kFilter, chosen)) p->SetText(chosen.c_str());
}

void TextOutput::OnWriteButton(Device* device) {
    if (device) device->RunCommand(0);
}

bool TextOutput::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    // The byte has to be consumed even though its value decides nothing, or the base record would
    // be read one byte too early.
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    return LoadBase(in);
}

bool TextOutput::Save(Tellurix::BinaryWriter& out) {
    return Corvex::WriteRecordTag(*this, out) && out.Write(kRecordVersion) && SaveBase(out);
}
