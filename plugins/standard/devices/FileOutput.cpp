/*
 * Writes the heightfield at the primary input to disk in the chosen format, together with the
 * optional metadata text. A write first copies the settings under the device's lock, then works
 * from that copy without the lock: ResolveName makes the final path, and the format's row in
 * kFormats gives the writer. Whole packets go through WriteList, and PNG can also be written row
 * by row through WriteRows. RunCommand writes on request and reports the result in a message. The
 * record keeps the settings, and Load still reads its older layouts.
 */
#include "plugins/standard/devices/FileOutput.h"

#include <cctype>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/packet/TextPacket.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Paths.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/formats/TerrainFileType.h"

// ---- names ------------------------------------------------------------------------------------

namespace OutputNames {

// Gives the stem with its folder and the extension without its dot: "maps/a.ter" becomes "maps/a"
// and "ter". Without an extension it returns false and leaves both results as they were, so
// callers must not use them then.
bool SplitExtension(const std::string& name, std::string& stem, std::string& extension) {
    const std::string ext = Tellurix::Paths::Extension(name);
    if (ext.empty()) return false;
    const std::string normal = Tellurix::Paths::Normalize(name);
    stem = normal.substr(0, normal.size() - ext.size());
    extension = ext.substr(1);
    return true;
}

std::string ApplyExtension(const std::string& name, const char* ext) {
    return Tellurix::Paths::ReplaceExtension(name, ext ? ext : "");
}

// Gives a name the extension of its format, but keeps one that the format's filter also lists. For
// PNG, "a" becomes "a.png" and "a.ter" becomes "a.png"; for TIFF, "a.tiff" stays. The comparison
// ignores case, so "A.PNG" is returned unchanged. A format without an extension leaves the name
// alone.
std::string WithFormatExtension(const std::string& name, const char* ext, const char* filter) {
    if (!ext || !*ext) return name;
    auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    const std::string have = lower(Tellurix::Paths::Extension(name));
    if (have.empty()) return Tellurix::Paths::Normalize(name) + ext;
    if (have == lower(ext)) return name;
    // The patterns of the filter's descriptions and patterns alike: "*.tif;*.tiff".
    const std::string patterns = lower(filter ? filter : "");
    // Each "*." starts a pattern that runs over letters, digits and dots, so ';', ')' and '|' end
    // it. In "*.tif;*.tiff" the pieces compared are ".tif" and then ".tiff"; whole pieces must
    // match, so ".tiff" is not accepted on the strength of ".tif".
    for (size_t at = patterns.find("*."); at != std::string::npos; at = patterns.find("*.", at + 2)) {
        size_t end = at + 1;
        while (end < patterns.size() && (std::isalnum(static_cast<unsigned char>(patterns[end])) || patterns[end] == '.'))
            ++end;
        if (patterns.compare(at + 1, end - at - 1, have) == 0 && end - at - 1 == have.size()) return name;
    }
    return ApplyExtension(name, ext);
}

// Puts the suffix between stem and extension: "out/a.png" with an empty separator and the suffix
// "_x0_y1" gives "out/a_x0_y1.png". A name without an extension fails and leaves the result
// untouched.
bool TileName(const std::string& name, const char* separator, const char* suffix, std::string& out) {
    std::string stem, ext;
    if (!SplitExtension(name, stem, ext)) return false;
    out = stem + separator + (suffix ? suffix : "") + "." + ext;
    return true;
}

bool FileExists(const std::string& name) {
    struct stat st;   // stat, not an open, which would wait on a pipe
    return ::stat(name.c_str(), &st) == 0;
}

std::string Resolve(const Device& device, const std::string& stored) {
    if (const DeviceWorld* w = device.GetWorld()) return w->MakeAbsolutePath(stored);
    return Tellurix::Paths::Normalize(stored);
}

// Resolves the name and makes its folder if there is none yet. A folder that cannot be made is
// only logged here; the name is returned all the same, so the caller learns of the trouble from
// the write itself.
std::string ResolveForWriting(const Device& device, const std::string& stored) {
    const std::string name = Resolve(device, stored);
    const std::string folder = Tellurix::Paths::Folder(name);
    if (folder.empty()) return name;
    // Outputs may be written on several workers at once: one makes and names a shared folder.
    static std::mutex making;
    // The check and the making both happen under this mutex. Otherwise two workers could both find
    // the folder absent, and both would try to make it and log it.
    const std::lock_guard<std::mutex> hold(making);
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0) return name;
    std::string why;
    const bool made = Tellurix::Paths::MakeFolders(folder, why);
    if (Tellurix::AppCore* app = Tellurix::GetAppCore()) {
        const std::string line = made ? "Output " + Tellurix::Paths::Printable(device.GetName()) + ": made the folder " +
                                            Tellurix::Paths::Printable(folder)
                                      : "Output " + Tellurix::Paths::Printable(device.GetName()) + ": " + why;
        app->Log(0, line.c_str());
    }
    return name;
}

namespace {
std::atomic<SaveFileHook> gSaveFileHook{nullptr};
}
void SetSaveFileHook(SaveFileHook hook) { gSaveFileHook.store(hook); }
SaveFileHook GetSaveFileHook() { return gSaveFileHook.load(); }

} // namespace OutputNames

// ---- formats ----------------------------------------------------------------------------------

namespace {

using WriterFn = bool (TerrainFileWriter::*)(const std::string&);

struct FormatRow {
    const char* label;
    WriterFn writer;
    const char* extension;
    const char* filter;
};

// Indexed by the format number, which is also what the record stores, so moving a row would change
// the format of saved worlds. The null row has no writer; WriteList must return before it reaches
// the call for that format. The filter also decides which extensions WithFormatExtension keeps.
const FormatRow kFormats[FileOutput::kFormatCount] = {
    {"Null Output", nullptr, nullptr, nullptr},
    {"Terragen", &TerrainFileWriter::WriteTerragen, ".ter", "Terragen terrain(*.ter)|*.ter||"},
    {"RAW", &TerrainFileWriter::WriteRaw8, ".raw", "8bit RAW data(*.raw)|*.raw||"},
    {"RAW16", &TerrainFileWriter::WriteRaw16, ".r16", "16bit RAW data(*.r16)|*.r16||"},
    {"RAW-FP32", &TerrainFileWriter::WriteRaw32, ".r32", "32bit-RAW data(*.r32)|*.r32||"},
    {"BT (VTP format)", &TerrainFileWriter::WriteBT, ".bt", "BT format terrain(*.bt)|*.bt||"},
    {"BMP", &TerrainFileWriter::WriteBMP, ".bmp", "Windows BMP(*.bmp)|*.bmp||"},
    {"TGA", &TerrainFileWriter::WriteTGA, ".tga", "TGA graphic file(*.tga)|*.tga||"},
    {"TIFF (16bit)", &TerrainFileWriter::WriteTIFF16, ".tif", "TIFF File(*.tif;*.tiff)|*.tif;*.tiff||"},
    {"Leveller", &TerrainFileWriter::WriteLeveller, ".ter", "Leveller format(*.ter)|*.ter||"},
    {"PGM (ASCII)", &TerrainFileWriter::WritePGM, ".pgm", "Portable Gray Map(*.pgm)|*.pgm||"},
    {"PNG", &TerrainFileWriter::WritePNG, ".png", "Portable Network Graphic (*.png)|*.png||"},
    {"Povray-TGA", &TerrainFileWriter::WritePovrayTGA, ".tga", "TGA graphic file(*.tga)|*.tga||"},
    {"HFZ", &TerrainFileWriter::WriteHF2, ".hfz", "HFZ terrain(*.hfz;*.hf2)|*.hfz;*.hf2||"},
};

// Radio position -> format index.
constexpr int kRadioOrder[FileOutput::kFormatCount] = {0, 7, 2, 6, 1, 9, 11, 12, 3, 4, 5, 10, 8, 13};

const char kNoFormat[] = "No file written. Select a file format and name to export a file.";
const char kTerrainBuildFirst[] = "The world must be built before you can export your terrain.\n Would you like to do so now?";
const char kNotConnected[] =
    "This device is not connected properly.\nDouble check that you have connected the primary input to your network!";
const char kWriterFailed[] = "Error saving the File: File Exporter Error";
const char kExportError[] = "Error during export:\n";
const char kNoMemory[] = "Not enough system memory remaining to form output file.";

// Shows the text in a message box when there is a user interface, and otherwise logs it, so that a
// run without one still leaves a trace. The flags matter to the box only.
void Tell(const std::string& text, unsigned flags = Tellurix::TX_MB_OK) {
    if (Tellurix::CommonUICore* ui = Tellurix::GetUICore()) ui->MessageBox(text.c_str(), flags);
    else if (Tellurix::AppCore* app = Tellurix::GetAppCore()) app->Log(0, text.c_str());
}

bool ValidFormat(int format) { return format >= 0 && format < FileOutput::kFormatCount; }

} // namespace

const char* FileOutput::FormatExtension(int f) { return ValidFormat(f) ? kFormats[f].extension : nullptr; }
const char* FileOutput::FormatFilter(int f) { return ValidFormat(f) ? kFormats[f].filter : nullptr; }
const char* FileOutput::FormatLabel(int f) { return ValidFormat(f) ? kFormats[f].label : nullptr; }

// The inverse of FormatAtRadioPosition: format 7 gives position 1, because kRadioOrder[1] is 7. An
// unknown format gives -1, while an unknown position gives format 0 in the other direction.
int FileOutput::RadioPositionOf(int f) {
    for (int p = 0; p < kFormatCount; ++p)
        if (kRadioOrder[p] == f) return p;
    return -1;
}
int FileOutput::FormatAtRadioPosition(int p) { return p >= 0 && p < kFormatCount ? kRadioOrder[p] : 0; }

// ---- device -----------------------------------------------------------------------------------

FileOutput::FileOutput() {
    SetIdentity(kTag, &Corvex::CreateDevice<FileOutput>, &Corvex::DestroyDevice);
    SetupPorts(2, 0, PACKET_HEIGHTFIELD);
    inputs[1]->acceptedTypes = PACKET_TEXT;
    inputs[1]->style = PORT_STYLE_HIGHLIGHT;   // the metadata is optional
}

const char* FileOutput::GetInputName(int i) const {
    if (i == 0) return "Primary Input";
    if (i == 1) return "Metadata Input";
    return Output::GetInputName(i);
}

void FileOutput::SetFileName(const char* text) {
    std::lock_guard<std::recursive_mutex> g(lock);
    std::snprintf(fileName, sizeof fileName, "%s", text ? text : "");
}

// All fields are copied under one lock, so a write cannot pair the format of one edit with the
// file name of another. strnlen keeps the read inside the array even if it holds no terminator.
FileOutputSettings FileOutput::TakeSettings() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    FileOutputSettings s;
    s.format = format;
    s.fileName.assign(fileName, strnlen(fileName, sizeof fileName));
    s.saveEveryBuild = saveEveryBuild;
    s.incremental = incremental;
    s.absolutePath = absolutePath;
    s.tiled = tiled;
    return s;
}

// Reading and advancing are one locked step, so two writes at once cannot get the same number. A
// number is used up even if the file named with it turns out to exist.
int32_t FileOutput::TakeVersionNumber() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return nextVersion++;
}

bool FileOutput::EditParameters() {
    // The dialog edits the fields (not parameters); no built result depends on them.
    if (Corvex::DialogHook hook = Corvex::FindDialogHook(kTag)) {
        bool changed = false;
        hook(this, &changed);
    }
    return false;
}

void FileOutput::CopyFrom(Device* other) {
    auto* o = dynamic_cast<FileOutput*>(other);
    if (o && o != this) {
        // The source's values are read first, and its lock is released before this device's own is
        // taken. The two locks are not held together here, so two devices copying from each other
        // cannot deadlock in this block.
        const FileOutputSettings s = o->TakeSettings();
        int32_t version = 0;
        {
            std::lock_guard<std::recursive_mutex> g(o->lock);
            version = o->nextVersion;
        }
        std::lock_guard<std::recursive_mutex> g(lock);
        format = s.format;
        saveEveryBuild = s.saveEveryBuild;
        incremental = s.incremental;
        absolutePath = s.absolutePath;
        tiled = s.tiled;
        nextVersion = version;
        std::snprintf(fileName, sizeof fileName, "%s", s.fileName.c_str());
    }
    Output::CopyFrom(other);
}

// A single tile is written only when tiled output is on; in other modes a format other than the
// null one is enough.
bool FileOutput::ShouldWrite(int mode) const {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (mode == PacketList::OneTile) return format != HOF_NULL && tiled != 0;
    return format != HOF_NULL;
}

bool FileOutput::AcceptsMergedGrid(int64_t width, int64_t height, int packetType, std::string* why) const {
    if (!Output::AcceptsMergedGrid(width, height, packetType, why)) return false;
    const uint64_t w = uint64_t(width), h = uint64_t(height);
    // The limits the format writers check when they write (formats/).
    const char* format = nullptr;
    // The sums are made in 64 bits so that a large grid cannot wrap round and appear to fit. A
    // limit changed in a writer must be changed here too, or a grid accepted here would fail when
    // it is written.
    switch (TakeSettings().format) {
    case HOF_PNG: format = w > 0x7FFFFFFFu / 2 || h > 0x7FFFFFFFu ? "PNG" : nullptr; break;
    case HOF_TGA:
    case HOF_POVRAY_TGA: format = w > 65535 || h > 65535 ? "TGA" : nullptr; break;
    // A row takes three bytes a pixel, rounded up to a multiple of four, and 54 bytes of headers
    // come on top. Five columns give 15 bytes, padded to 16; the total must fit in 32 bits.
    case HOF_BMP: format = ((w * 3 + 3) & ~uint64_t(3)) * h + 54 > 0xFFFFFFFFull ? "BMP" : nullptr; break;
    // Four bytes a cell must stay within a signed 32-bit count: a square of 23170 cells a side
    // fits, one of 23171 does not.
    case HOF_LEVELLER: format = w * h * 4 > 0x7FFFFFFFull ? "Leveller" : nullptr; break;
    case HOF_TERRAGEN: {
        const uint64_t m = std::min(w, h);
        // A shorter side that is a power of two counts as the size itself, and one point is added
        // to each side; any other is taken as size plus one. So 256 and 257 cells both give size
        // 256 and 257 points. The point counts are checked only for a grid that is not square.
        const bool pow2 = m != 0 && (m & (m - 1)) == 0;
        const uint64_t size = pow2 ? m : m - 1, xpts = w + (pow2 ? 1 : 0), ypts = h + (pow2 ? 1 : 0);
        format = size > 65535 || (w != h && (xpts > 65535 || ypts > 65535)) ? "Terragen" : nullptr;
        break;
    }
    default: break;
    }
    if (!format) return true;
    if (why) *why = std::string("the heightfield is too large for a ") + format + " file";
    return false;
}

bool FileOutput::Activate(BuildContext& context) {
    DeviceBuildResult* record = context.results ? context.results->FindDevice(this) : nullptr;
    // The base's activation is reached only when this build holds a heightfield for the primary
    // input. The save setting is then copied under the lock, before the base runs.
    if (!record || InputCount() < 1) return false;
    PinnedPacketRef first = record->GetInput(0);
    if (!first || first->GetType() != PACKET_HEIGHTFIELD) return false;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        writeEveryBuild = saveEveryBuild;
    }
    return Output::Activate(context);
}

// Turns the stored name into the path to write. A tile gets its packet's tag before the extension
// and skips the incremental numbering; other writes may get a number. It can make folders and use
// up version numbers, so it should be called once for each write, not to preview a name.
bool FileOutput::ResolveName(const PacketList& list, const PacketRef& field, const FileOutputSettings& s,
                             std::string& out) {
    const std::string resolved = OutputNames::WithFormatExtension(OutputNames::ResolveForWriting(*this, s.fileName),
                                                                  FormatExtension(s.format), FormatFilter(s.format));
    if (list.mode == PacketList::OneTile) {
        // The tiled build tags each tile's packet with the tile's name suffix.
        return OutputNames::TileName(resolved, "", field ? field->GetTag() : "", out);
    }
    out = resolved;
    // The plain name is used while it is free. If "a.png" and "a_3.png" exist and the next number
    // is 3, the loop tries 3, then takes "a_4.png" and leaves 5 as the next number. The search
    // does not restart from the lowest free number.
    if (s.incremental && OutputNames::FileExists(resolved)) {
        std::string stem, ext;
        const bool hasExt = OutputNames::SplitExtension(resolved, stem, ext);
        if (!hasExt) stem = resolved;
        // Bounded: a folder full of numbered files must not hang the write.
        for (int tries = 0; tries < 1000000; ++tries) {
            char number[16];
            std::snprintf(number, sizeof number, "_%d", TakeVersionNumber());
            std::string candidate = stem + number + (hasExt ? "." + ext : std::string());
            if (!OutputNames::FileExists(candidate)) {
                out = candidate;
                return true;
            }
        }
        return false;
    }
    return true;
}

bool FileOutput::Write(PacketList& list) { return WriteList(list, nullptr, nullptr); }

bool FileOutput::TakesRows(int packetType) const { return packetType == PACKET_HEIGHTFIELD && TakeSettings().format == HOF_PNG; }

// Writes a PNG from rows supplied on demand, without a whole heightfield packet. It returns 1 when
// written, 0 when it failed with the reason in why, and kRowsNotTaken when the format or type does
// not suit, in which case nothing has been touched. No metadata text is passed to the writer on
// this path.
int FileOutput::WriteRows(GridRowSource& rows, std::string* written, std::string* why) {
    const FileOutputSettings s = TakeSettings();
    // TakesRows reads the settings afresh, so the format may have changed since the copy above.
    // Testing the copy as well makes sure that the name resolved from it is that of a PNG.
    if (s.format != HOF_PNG || !TakesRows(rows.GetType())) return kRowsNotTaken;
    PacketList list(this, PacketList::SingleBuild);
    std::string name;
    if (!ResolveName(list, PacketRef(), s, name)) {
        if (why) *why = "the file name has no extension to put the tile name before";
        return 0;
    }
    if (written) *written = name;
    TerrainFileWriter writer{PacketRef()};
    const bool concurrent = rows.ConcurrentRows();
    // A source without concurrent rows lends its own row pointer. With a concurrent one, each
    // thread fills a buffer of its own, so threads do not overwrite each other's rows; the pointer
    // is good only until the same thread asks for another row.
    auto rowOf = [&rows, concurrent](int32_t y) -> const float* {
        if (!concurrent) return static_cast<const float*>(rows.Row(y));
        thread_local std::vector<float> row;   // the writer converts it before this thread's next row
        row.resize(static_cast<size_t>(rows.Width()));
        rows.RowInto(y, row.data());
        return row.data();
    };
    if (writer.WritePNGRows(name, rows.Width(), rows.Height(), rowOf, concurrent)) return 1;
    if (why) *why = writer.GetLastError();
    return 0;
}

// The null format counts as success and leaves written unset. The format is checked before it
// indexes kFormats, and the name is resolved only once a heightfield is present, so a missing
// input makes no folder and uses no version number. The name is reported before the writer runs,
// so it is set after a failed write too.
bool FileOutput::WriteList(PacketList& list, std::string* written, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const FileOutputSettings s = TakeSettings();
    if (s.format == HOF_NULL) return true;
    if (!ValidFormat(s.format)) return fail("unknown file format");
    PacketRef packet = list.Get(0);
    HFieldRef field = CastToHField(packet);
    if (!field) return fail("no heightfield at the primary input");
    TextPacketRef text = CastToTextPacket(list.Get(1));

    std::string name;
    if (!ResolveName(list, field, s, name)) return fail("the file name has no extension to put the tile name before");

    if (written) *written = name;
    TerrainFileWriter writer(field);
    if (text && text->GetText()) writer.metadata = text->GetText();
    if (!(writer.*kFormats[s.format].writer)(name)) return fail(writer.GetLastError());
    return true;
}

bool FileOutput::RunCommand(int) {
    if (TakeSettings().format == HOF_NULL) {
        Tell(kNoFormat);
        return false;
    }
    auto write = [](Output& d, PacketList& l, std::string* w, std::string* y) {
        return static_cast<FileOutput&>(d).WriteList(l, w, y);
    };
    return OutputNames::RunWriteCommand(*this, kTerrainBuildFirst, write, kNotConnected);
}

// The shared course of a write on request, with the device's own writing passed in as a function.
// False means only that the world was not built; once the inputs have been fetched the result is
// true even if the write failed, and the message tells which it was.
bool OutputNames::RunWriteCommand(Output& device, const char* question, WriteFunction write, const char* noInput) {
    if (!device.BuiltOrBuildNow(question)) return false;
    std::string message;
    try {
        PacketList list;
        device.GetBuiltInputs(list);
        if (!list.Get(0)) {
            message = noInput;
        } else {
            std::string written, why;
            if (write(device, list, &written, &why)) message = "File " + written + " written successfully!";
            else message = std::string(kWriterFailed) + (why.empty() ? "" : "\n" + why);
        }
    } catch (const Tellurix::OutOfMemoryException&) {
        message = std::string(kExportError) + kNoMemory;
    } catch (const std::bad_alloc&) {
        message = std::string(kExportError) + kNoMemory;
    } catch (const std::exception& e) {
        message = std::string(kExportError) + Tellurix::DescribeException(e);
    }
    Tell(message);
    return true;
}

// ---- record -----------------------------------------------------------------------------------

bool FileOutput::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint32_t word = 0;
    if (!in.Read(word)) return false;
    std::unique_lock<std::recursive_mutex> g(lock);
    // Reads into a buffer first, so a failed read leaves the stored name as it was. A short field
    // fills only the front of the array; the zero at its last byte ends the string before any
    // older characters behind it.
    auto readName = [&](size_t size) {
        char buffer[kFileNameSize];
        if (!in.ReadBytes(buffer, size)) return false;
        buffer[size - 1] = 0;   // a full field still ends in a zero
        std::memcpy(fileName, buffer, size);
        fileName[kFileNameSize - 1] = 0;
        return true;
    };
    // Bit 0x1000 marks a record with a version in its low 12 bits: 0x1006 is version 6. Without
    // the bit there is no version, and the whole word is the format.
    if (!(word & 0x1000)) {
        // The oldest kind: the word is the format, then a 128-byte name.
        format = int32_t(word);
        if (!readName(128)) return false;
    } else {
        const uint32_t version = word & 0xFFF;
        int32_t f = 0;
        if (!in.Read(f)) return false;
        format = f;
        const bool current = version >= 4 && version <= 6;
        // Versions 4 to 6: a 2048-byte name; version 3: 256 bytes; any other: 128 bytes.
        const size_t nameSize = current ? 2048 : version == 3 ? 256 : 128;
        if (!readName(nameSize)) return false;
        // The order must match Save: incremental comes before the save setting. Fields that an
        // older version lacks are not read and keep the values the device already has.
        if (!in.Read(incremental) || !in.Read(saveEveryBuild)) return false;
        if ((version == 5 || version == 6) && !in.Read(absolutePath)) return false;   // version 5 on
        if (version == 6 && !in.Read(tiled)) return false;                            // version 6
    }
    // The lock covers only this class's fields and is released before the base reads its part of
    // the record.
    g.unlock();
    return LoadBase(in);
}

// Writes the newest layout whatever version was loaded. The name goes out as the full fixed field,
// so its length in the record does not depend on the text, and the last byte is set to zero first.
bool FileOutput::Save(Tellurix::BinaryWriter& out) {
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        fileName[kFileNameSize - 1] = 0;
        if (!Corvex::WriteRecordTag(*this, out) || !out.Write(uint32_t(0x1000 | kRecordVersion)) ||
            !out.Write(format) || !out.WriteBytes(fileName, kFileNameSize) || !out.Write(incremental) ||
            !out.Write(saveEveryBuild) || !out.Write(absolutePath) || !out.Write(tiled))
            return false;
    }
    return SaveBase(out);
}
