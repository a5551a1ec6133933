/*
 * Writes an RGB bitmap, with an optional heightfield as its alpha, to a BMP, TIFF or PNG file. A
 * write command or a build hands over a packet list; the device works out the file name, adds the
 * tile's name when needed and calls the writer for the chosen format. For PNG it can also pull the
 * image row by row from a source. Packet rows run bottom-up, so the TIFF and PNG paths turn them
 * over while BMP keeps their order. The writers go through a file replacer and report success only
 * after its commit; failures return false with a reason if the caller asked for one.
 */
#include "plugins/standard/devices/BitmapOutput.h"

#include <tiffio.h>

#include <csetjmp>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/platform/Paths.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/standard/formats/FormatCommon.h"
#include "plugins/standard/formats/TiffLog.h"
#include "plugins/standard/formats/PngBands.h"

using TerrainFormats::To16;
using TerrainFormats::To8;

// ---- writers ----------------------------------------------------------------------------------

namespace {

// Returns false so that callers can store the reason and leave in one statement, also as the right
// side of an ||. A null why drops the text.
bool Fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

// What every writer checks first: a bitmap with cells, and an alpha of the same grid.
bool CheckInputs(const BMPacket* bitmap, const HField* alpha, std::string* why) {
    if (!bitmap || !bitmap->HasCells() || bitmap->Width() <= 0 || bitmap->Height() <= 0)
        return Fail(why, "no bitmap to write");
    // FillRowCells and the BMP loop use one index for both grids, so a smaller alpha would be read
    // past its end.
    if (alpha && (!alpha->HasCells() || alpha->Width() != bitmap->Width() || alpha->Height() != bitmap->Height()))
        return Fail(why, "the alpha heightfield does not match the bitmap's grid");
    return true;
}

// One image row (top first) as 8- or 16-bit samples; 16-bit in the given byte order.
// One image row from a row of cells (and of alpha, or null).
void FillRowCells(const rgb96_data_element* c, const float* a, int32_t width, int bits, bool bigEndian, uint8_t* out) {
    // Without an alpha the fourth value is only a filler and is not written. The output needs
    // width x n x (bits / 8) bytes, which the caller provides.
    const int n = a ? 4 : 3;
    for (int32_t x = 0; x < width; ++x) {
        const float v[4] = {c[x].r, c[x].g, c[x].b, a ? a[x] : 0.0f};
        for (int k = 0; k < n; ++k) {
            if (bits == 8) {
                *out++ = To8(v[k]);
            } else {
                const uint16_t s = To16(v[k]);
                // High byte first turns 0x1234 into the bytes 12 34, the order PNG demands.
                if (bigEndian) {
                    *out++ = uint8_t(s >> 8);
                    *out++ = uint8_t(s);
                } else {
                    // Keeps the machine's own order, which libtiff expects from its callers. The
                    // copy also works when out is not aligned for 16-bit values.
                    std::memcpy(out, &s, 2);
                    out += 2;
                }
            }
        }
    }
}

void FillRow(const BMPacket& b, const HField* alpha, int32_t imageRow, int bits, bool bigEndian, uint8_t* out) {
    // The packet's row 0 is the bottom of the picture: with 512 rows, image row 0 reads packet row
    // 511.
    const int32_t row = b.Height() - 1 - imageRow;
    // The address of a row's first cell stands for the whole row, which relies on its cells lying
    // next to each other.
    FillRowCells(&b.At(0, row), alpha ? &alpha->At(0, row) : nullptr, b.Width(), bits, bigEndian, out);
}

using TiffMessages::OnTiffError;
using TiffMessages::OnTiffWarning;
using TiffMessages::TiffLog;

} // namespace

bool WriteRGBBitmapBMP(const std::string& fileName, const BMPacket* bitmap, const HField* alpha, std::string* why) {
    if (!CheckInputs(bitmap, alpha, why)) return false;
    const uint64_t bytesPerPixel = alpha ? 4 : 3;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15 and are stored as
    // 16.
    const uint64_t stride = (uint64_t(bitmap->Width()) * bytesPerPixel + 3) / 4 * 4;
    const uint64_t image = stride * uint64_t(bitmap->Height());
    // The size field in the header has 32 bits and counts the 54 header bytes too. The sums are
    // done in 64 bits so that they cannot wrap before this test.
    if (image + 54 > 0xFFFFFFFFull) return Fail(why, "the bitmap is too large for a BMP file");
    // Fields not set below stay 0; for the compression field at offset 30 that means uncompressed
    // pixels.
    uint8_t hd[54] = {};
    hd[0] = 'B';
    hd[1] = 'M';
    TerrainFormats::PutU32(hd + 2, uint32_t(image + 54));   // the real file size
    // The pixels start after the 14-byte file header and the 40-byte info header, whose own size
    // is the next field.
    TerrainFormats::PutU32(hd + 10, 54);
    TerrainFormats::PutU32(hd + 14, 40);
    TerrainFormats::PutU32(hd + 18, uint32_t(bitmap->Width()));
    // A positive height declares the rows as bottom-up, which is why the loop below can take the
    // packet's rows in their own order.
    TerrainFormats::PutU32(hd + 22, uint32_t(bitmap->Height()));
    TerrainFormats::PutU16(hd + 26, 1);
    TerrainFormats::PutU16(hd + 28, uint16_t(bytesPerPixel * 8));
    TerrainFormats::PutU32(hd + 34, uint32_t(image));
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(fileName)) return Fail(why, file.Error());
    file.Write(hd, sizeof hd);
    // One buffer serves all rows. The pixel loop does not touch the padding at its end, so those
    // bytes remain 0.
    std::vector<uint8_t> row(size_t(stride), 0);
    for (int32_t y = 0; y < bitmap->Height(); ++y) {   // bottom-up: the packet's row 0 first
        const rgb96_data_element* c = &bitmap->At(0, y);
        const float* a = alpha ? &alpha->At(0, y) : nullptr;
        for (int32_t x = 0; x < bitmap->Width(); ++x) {
            uint8_t* p = row.data() + size_t(x) * bytesPerPixel;
            // BMP stores blue first, then green and red, with the alpha last.
            p[0] = To8(c[x].b);
            p[1] = To8(c[x].g);
            p[2] = To8(c[x].r);
            if (a) p[3] = To8(a[x]);
        }
        // The loop just stops here; the commit after it decides the result and the replacer
        // supplies the reason.
        if (!file.Write(row.data(), row.size())) break;
    }
    return file.Commit() || Fail(why, file.Error());
}

bool WriteRGBBitmapTIFF(const std::string& fileName, const BMPacket* bitmap, const HField* alpha, int bits,
                        std::string* why) {
    if (bits != 8 && bits != 16) return Fail(why, "TIFF bitmaps are written with 8 or 16 bits");
    if (!CheckInputs(bitmap, alpha, why)) return false;
    const uint16_t spp = alpha ? 4 : 3;
    Tellurix::Paths::FileReplacer file;
    // Only reserves the temporary name, because libtiff opens that path itself below.
    if (!file.Reserve(fileName)) return Fail(why, file.Error());
    // Lives outside the block because the handlers keep its address for as long as the TIFF handle
    // is open, including the close.
    TiffLog log;
    {
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        if (!opts) return Fail(why, "libtiff could not be set up");
        // The handlers belong to this one handle and not to the whole library, so the messages of
        // two simultaneous writes do not mix.
        TIFFOpenOptionsSetErrorHandlerExtR(opts, OnTiffError, &log);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, OnTiffWarning, &log);
        TIFF* tif = TIFFOpenExt(file.TempPath().c_str(), "w", opts);
        // libtiff takes what it needs from the options while opening, so they can be released
        // whether or not that worked.
        TIFFOpenOptionsFree(opts);
        if (!tif) return Fail(why, log.failed ? log.firstError : "cannot create " + fileName);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(bitmap->Width()));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(bitmap->Height()));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
        // Samples are interleaved pixel by pixel, as FillRow packs them.
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        // Each row is a strip of its own, so the scanlines can be handed over one at a time from
        // top to bottom.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_UINT));
        if (alpha) {
            // The fourth sample is an unassociated alpha, so readers treat it as one.
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
        }
        // Holds one packed row: 1000 pixels with alpha at 16 bits take 1000 x 4 x 2 = 8000 bytes.
        std::vector<uint8_t> line(size_t(bitmap->Width()) * spp * size_t(bits / 8));
        bool ok = true;
        for (int32_t i = 0; ok && i < bitmap->Height(); ++i) {
            FillRow(*bitmap, alpha, i, bits, false, line.data());
            ok = TIFFWriteScanline(tif, line.data(), uint32_t(i), 0) >= 0;
        }
        // Done explicitly because TIFFClose returns nothing: a failure to write the directory
        // would otherwise show only in the log.
        if (ok) ok = TIFFWriteDirectory(tif) != 0;
        // Must come before the commit, so that libtiff has written everything and released the
        // temporary file. The log is checked afterwards to include errors raised while closing.
        TIFFClose(tif);
        if (!ok || log.failed) return Fail(why, log.failed ? log.firstError : "cannot write " + fileName);
    }
    return file.Commit() || Fail(why, file.Error());
}

namespace {
// The PNG file of width x height cells from fill (image row i, top first, into packed samples;
// on several threads at once when concurrentRows).
bool WriteRGBPNG(const std::string& fileName, int32_t width, int32_t height, bool alpha, int bits,
                 const PngBands::RowFiller& fill, bool concurrentRows, std::string* why) {
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(fileName)) return Fail(why, file.Error());
    PngBands::Image image;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.bitDepth = bits;
    // PNG colour type 6 is RGB with alpha, 2 is plain RGB.
    image.colourType = alpha ? 6 : 2;
    image.concurrentRows = concurrentRows;
    std::string error;
    // A failed encoding returns before the commit.
    if (!PngBands::Write(file.Stream(), image, fill, true, error)) return Fail(why, "PNG: " + error);
    return file.Commit() || Fail(why, file.Error());
}
} // namespace

bool WriteRGBBitmapPNG(const std::string& fileName, const BMPacket* bitmap, const HField* alpha, int bits,
                       std::string* why) {
    if (bits != 8 && bits != 16) return Fail(why, "PNG bitmaps are written with 8 or 16 bits");
    if (!CheckInputs(bitmap, alpha, why)) return false;
    // Assumes the widest pixel, 4 samples of 2 bytes, whatever the actual depth. Widths up to
    // 268435455 pass.
    if (uint64_t(bitmap->Width()) * 8 > 0x7FFFFFFFull) return Fail(why, "the bitmap is too large for a PNG file");
    // May run on several threads at once, which the true passed below permits: it only reads the
    // bitmap and the alpha and writes to the buffer it is given.
    auto fill = [&](uint32_t i, uint8_t* out) { FillRow(*bitmap, alpha, int32_t(i), bits, true, out); };
    return WriteRGBPNG(fileName, bitmap->Width(), bitmap->Height(), alpha != nullptr, bits, fill, true, why);
}

bool WriteRGBRowsPNG(const std::string& fileName, int32_t width, int32_t height,
                     const std::function<const rgb96_data_element*(int32_t)>& rowOf, int bits, std::string* why,
                     bool concurrentRows) {
    if (bits != 8 && bits != 16) return Fail(why, "PNG bitmaps are written with 8 or 16 bits");
    if (width <= 0 || height <= 0) return Fail(why, "the bitmap has no cells");
    if (uint64_t(width) * 8 > 0x7FFFFFFFull) return Fail(why, "the bitmap is too large for a PNG file");
    auto fill = [&](uint32_t i, uint8_t* out) {
        // The source is asked in packet order while PNG wants the top first: of 4 rows, image row
        // 0 fetches row 3. The row is packed at once, so its pointer has to stay valid only until
        // this call ends.
        FillRowCells(rowOf(height - 1 - int32_t(i)), nullptr, width, bits, true, out);
    };
    return WriteRGBPNG(fileName, width, height, false, bits, fill, concurrentRows, why);
}

void CompositeOverChecker(BMPacket& bitmap, const HField& alpha) {
    // Grids that do not match leave the bitmap as it is, without an error.
    if (!bitmap.HasCells() || !alpha.HasCells() || alpha.Width() != bitmap.Width() || alpha.Height() != bitmap.Height())
        return;
    for (int32_t i = 0; i < bitmap.Height(); ++i)
        for (int32_t j = 0; j < bitmap.Width(); ++j) {
            // Squares of 8 x 8 cells: cell (0, 0) is white, and at column 8 the exclusive or gives
            // 1, so the square is black. One square down and across gives 0 and white again.
            const float c = ((i / 8) ^ (j / 8)) % 2 == 0 ? 1.0f : 0.0f;
            const float a = alpha.At(j, i);
            rgb96_data_element& v = bitmap.At(j, i);
            // Blends from the checker towards the colour: an alpha of 1 keeps the colour and 0
            // shows the checker. A value of 0.5 over white at alpha 0.5 becomes (0.5 - 1) x 0.5 +
            // 1 = 0.75.
            v.r = (v.r - c) * a + c;
            v.g = (v.g - c) * a + c;
            v.b = (v.b - c) * a + c;
        }
}

// ---- device -----------------------------------------------------------------------------------

namespace {
const char kBuildFirst[] = "The world must be built before you can export your data.\n Would you like to do so now?";

void FormatRule(Device* owner, ParameterRule*, bool) {
    if (auto* d = dynamic_cast<BitmapOutput*>(owner)) d->OnFormatChanged();
}
} // namespace

BitmapOutput::BitmapOutput() {
    SetIdentity(kTag, &Corvex::CreateDevice<BitmapOutput>, &Corvex::DestroyDevice);
    // Both inputs are created as bitmap ports; the next line turns the second one into a
    // heightfield input.
    SetupPorts(2, 0, PACKET_BITMAP);
    inputs[1]->acceptedTypes = PACKET_HEIGHTFIELD;
    inputs[1]->style = PORT_STYLE_HIGHLIGHT;   // the alpha is optional

    AddParameter(Parameter::Button("Specify Output File...", &BitmapOutput::OnSpecifyOutputFile), PF_NO_PORT);
    AddParameter(Parameter::Text("File Name", "image.bmp"), PF_NO_PORT);
    // The index of the choice is what the code tests. The extension table, FormatFilter,
    // TakesRows, WriteRows, AcceptsMergedGrid and WriteList all depend on this order, so a new
    // format belongs at the end and has to be added there too.
    AddParameter(Parameter::Choice("File Format", 0,
                                   {"BMP  (8bits/channel)", "TIFF (16bits/channel)", "PNG  (16bits/channel)",
                                    "TIFF (8bits/channel)", "PNG  (8bits/channel)"}),
                 PF_NO_PORT);
    AddParameter(Parameter::Boolean("Output File on every Build", false), PF_NO_PORT);
    AddParameter(Parameter::Boolean("Participate in Tiled Builds", true), PF_NO_PORT);
    AddParameter(Parameter::Boolean("Blend Across Tiles", true), PF_NO_PORT);
    AddParameter(Parameter::Button("Write output to disk!", &BitmapOutput::OnWriteButton), PF_NO_PORT);
    // Ties the file name to the format: the callback leads to OnFormatChanged, which gives the
    // name the extension of the chosen format.
    parameters.AddRule("File Name", "File Format", ParameterRule::Callback, ParameterValue::Int(0), &FormatRule);
}

const char* BitmapOutput::GetInputName(int i) const {
    if (i == 0) return "RGB Input";
    if (i == 1) return "Alpha Input";
    return Output::GetInputName(i);
}

const char* BitmapOutput::GetCommandName(int i) const { return i == 0 ? "Output Bitmap to Disk" : nullptr; }

int BitmapOutput::Format() const {
    // The const_cast serves the lookup alone; nothing is changed through it. A missing parameter
    // reads as format 0, BMP.
    const Parameter* p = const_cast<BitmapOutput*>(this)->parameters.Find("File Format");
    return p ? p->value.i : 0;
}
bool BitmapOutput::Flag(const char* name) const {
    const Parameter* p = const_cast<BitmapOutput*>(this)->parameters.Find(name);
    return p && p->value.b != 0;
}
std::string BitmapOutput::FileName() const {
    const Parameter* p = const_cast<BitmapOutput*>(this)->parameters.Find("File Name");
    // Returns a copy, so the result stays usable while the parameter's text is being replaced, as
    // OnFormatChanged does.
    return p && p->GetText() ? p->GetText() : "";
}

namespace {
const char* BitmapFormatExtension(int format) {
    static const char* const kExt[] = {".bmp", ".tif", ".png", ".tif", ".png"};
    // An unknown format yields an empty extension instead of reading past the table.
    return format >= 0 && format < 5 ? kExt[format] : "";
}
} // namespace

std::string BitmapOutput::ApplyFormatExtension(const std::string& name, int format) {
    return OutputNames::ApplyExtension(name, BitmapFormatExtension(format));
}

std::string BitmapOutput::FormatName(bool forWriting) const {
    // The name is resolved first and gets its extension afterwards. The writing paths pass true
    // and so go through ResolveForWriting.
    const int format = Format();
    const std::string name = forWriting ? OutputNames::ResolveForWriting(*this, FileName())
                                        : OutputNames::Resolve(*this, FileName());
    return OutputNames::WithFormatExtension(name, BitmapFormatExtension(format), FormatFilter(format));
}

const char* BitmapOutput::FormatFilter(int format) {
    switch (format) {
    case 0: return "BMP bitmap(*.bmp)|*.bmp||";
    // Formats that differ only in bit depth share one filter.
    case 1:
    case 3: return "TIFF image (*.tif;*.tiff)|*.tif;*.tiff||";
    case 2:
    case 4: return "PNG image (*.png)|*.png||";
    default: return nullptr;
    }
}

void BitmapOutput::OnFormatChanged() {
    if (Parameter* p = parameters.Find("File Name")) p->SetText(ApplyFormatExtension(FileName(), Format()).c_str());
}

void BitmapOutput::OnSpecifyOutputFile(Device* device) {
    auto* d = dynamic_cast<BitmapOutput*>(device);
    OutputNames::SaveFileHook hook = OutputNames::GetSaveFileHook();
    // Without an installed file dialog the button does nothing.
    if (!d || !hook) return;
    std::string chosen;
    // A false return leaves the current name untouched.
    if (!hook(d->FileName(), FormatFilter(d->Format()), chosen)) return;
    if (Parameter* p = d->parameters.Find("File Name"))
        p->SetText(ApplyFormatExtension(chosen, d->Format()).c_str());
}

void BitmapOutput::OnWriteButton(Device* device) {
    // Takes the same path as the device's command, so button and command behave alike.
    if (device) device->RunCommand(0);
}

bool BitmapOutput::EditParameters() {
    Tellurix::CommonUICore* ui = Tellurix::GetGlobalAccess() ? Tellurix::GetGlobalAccess()->ui : nullptr;
    if (!ui) return false;
    // The dialog works on the live parameters, so a full copy is kept to undo a cancelled edit.
    ParameterList snapshot = parameters;
    const int result = ui->EditParameters(this);
    if (result == 1) {
        OnFormatChanged();
    } else if (result == -1) {
        parameters = snapshot;
        // Set again after the whole list has been assigned, so that it names this device whatever
        // owner the copy carried.
        parameters.owner = this;
    }
    return false;   // no built result depends on the settings
}

bool BitmapOutput::BlendAcrossTiles() const { return Flag("Blend Across Tiles"); }

bool BitmapOutput::ShouldWrite(int mode) const {
    // The tile setting matters only when a single tile is written; in other modes the answer is
    // always true.
    return mode == PacketList::OneTile ? Flag("Participate in Tiled Builds") : true;
}

bool BitmapOutput::Activate(BuildContext& context) {
    DeviceBuildResult* record = context.results ? context.results->FindDevice(this) : nullptr;
    if (!record || InputCount() < 1) return false;
    // The pin is held until the base class has finished, so the bitmap that was checked here stays
    // in place meanwhile. A missing packet or one of another type fails the build step.
    PinnedPacketRef first = record->GetInput(0);
    if (!first || first->GetType() != PACKET_BITMAP) return false;
    // Stored before the base class runs, so that it already holds the current setting there.
    tiledBuilds = Flag("Participate in Tiled Builds") ? 1 : 0;
    return Output::Activate(context);
}

bool BitmapOutput::WritesEveryBuild() const { return Flag("Output File on every Build"); }

PacketRef BitmapOutput::GetFirstPacket(PacketList& list) {
    PacketRef first = list.Get(0);
    BMPacketRef bitmap = CastToBMPacket(first);
    HFieldRef alpha = CastToHField(list.Get(1));
    if (bitmap && alpha) {
        // The checker is painted into a clone because the list's own bitmap is still needed
        // unblended: WriteList stores its colours and the alpha separately.
        BMPacketRef clone = CastToBMPacket(bitmap->Clone());
        if (clone) {
            CompositeOverChecker(*clone, *alpha);
            return clone;
        }
    }
    // Reached without an alpha, without a bitmap or when cloning gave nothing; the input is then
    // passed on as it is.
    return first;
}

bool BitmapOutput::RunCommand(int) {
    // The command number is ignored, as there is just one command. The cast in the callback relies
    // on being handed the same device that is passed here.
    return OutputNames::RunWriteCommand(*this, kBuildFirst, [](Output& d, PacketList& l, std::string* w, std::string* y) {
        return static_cast<BitmapOutput&>(d).WriteList(l, w, y);
    });
}

// Nobody receives the name or the reason on this path; only success or failure is returned.
bool BitmapOutput::Write(PacketList& list) { return WriteList(list, nullptr, nullptr); }

bool BitmapOutput::TakesRows(int packetType) const {
    const int format = Format();
    // Only the two PNG formats have a row writer; BMP and TIFF need the complete bitmap in
    // WriteList.
    return packetType == PACKET_BITMAP && (format == 2 || format == 4);
}

int BitmapOutput::WriteRows(GridRowSource& rows, std::string* written, std::string* why) {
    if (!TakesRows(rows.GetType())) return kRowsNotTaken;
    const std::string name = FormatName(true);
    // Set before writing, so the caller knows the intended file after a failure as well.
    if (written) *written = name;
    const bool concurrent = rows.ConcurrentRows();
    auto rowOf = [&rows, concurrent](int32_t y) -> const rgb96_data_element* {
        // A source that cannot serve several threads lends its own row; the PNG writer is then
        // told not to ask for rows in parallel.
        if (!concurrent) return static_cast<const rgb96_data_element*>(rows.Row(y));
        // Every thread has its own buffer, so parallel requests do not overwrite each other.
        thread_local std::vector<rgb96_data_element> row;   // packed before this thread's next row
        // The buffer outlives this call and may still have the width of an earlier image.
        row.resize(static_cast<size_t>(rows.Width()));
        rows.RowInto(y, row.data());
        return row.data();
    };
    return WriteRGBRowsPNG(name, rows.Width(), rows.Height(), rowOf, Format() == 2 ? 16 : 8, why, concurrent) ? 1 : 0;
}

bool BitmapOutput::AcceptsMergedGrid(int64_t width, int64_t height, int packetType, std::string* why) const {
    // The base class may refuse first; the limits below only add to its own.
    if (!Output::AcceptsMergedGrid(width, height, packetType, why)) return false;
    const uint64_t w = uint64_t(width), h = uint64_t(height);
    // The limits the writers above check; an alpha input makes BMP rows a third longer.
    const int format = Format();
    // BMP is judged with 4 bytes per pixel even if no alpha is connected. A grid of 32768 x 32768
    // needs 4294967296 bytes plus 54 and is refused, one beyond the 32-bit range before the header
    // is even counted. TIFF gets no extra limit here.
    const bool tooLarge = format == 0   ? ((w * 4 + 3) / 4 * 4) * h + 54 > 0xFFFFFFFFull
                          : format == 2 || format == 4 ? w * 8 > 0x7FFFFFFFull || h > 0x7FFFFFFFull
                                                       : false;
    if (!tooLarge) return true;
    return Fail(why, format == 0 ? "the bitmap is too large for a BMP file" : "the bitmap is too large for a PNG file");
}

bool BitmapOutput::WriteList(PacketList& list, std::string* written, std::string* why) {
    // A missing bitmap ends the write, while a missing alpha just gives a file with three
    // channels.
    BMPacketRef bitmap = CastToBMPacket(list.Get(0));
    HFieldRef alpha = CastToHField(list.Get(1));
    if (!bitmap) return Fail(why, "no bitmap at the RGB input");
    const bool tile = list.mode == PacketList::OneTile;
    if (tile && !Flag("Participate in Tiled Builds")) return Fail(why, "the device takes no part in tiled builds");
    std::string name = FormatName(true);
    // Each tile gets a file of its own: the bitmap's tag goes before the extension, so a name
    // without one cannot be used.
    if (tile && !OutputNames::TileName(name, "", bitmap->GetTag(), name))
        return Fail(why, "the file name has no extension to put the tile name before");
    if (written) *written = name;
    bool ok = false;
    switch (Format()) {
    case 0: ok = WriteRGBBitmapBMP(name, bitmap.Get(), alpha.Get(), why); break;
    case 1: ok = WriteRGBBitmapTIFF(name, bitmap.Get(), alpha.Get(), 16, why); break;
    case 2: ok = WriteRGBBitmapPNG(name, bitmap.Get(), alpha.Get(), 16, why); break;
    case 3: ok = WriteRGBBitmapTIFF(name, bitmap.Get(), alpha.Get(), 8, why); break;
    case 4: ok = WriteRGBBitmapPNG(name, bitmap.Get(), alpha.Get(), 8, why); break;
    // Writes nothing for a format number outside the list.
    default: return Fail(why, "unknown file format");
    }
    return ok;
}

bool BitmapOutput::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    // The byte has to be consumed even though its value is ignored, or the base record would be
    // read one byte off.
    if (!in.Read(version)) return false;   // any version reads the same
    return LoadBase(in);
}

bool BitmapOutput::Save(Tellurix::BinaryWriter& out) {
    return Corvex::WriteRecordTag(*this, out) && out.Write(kRecordVersion) && SaveBase(out);
}
