// World files (".trd"): the world record "SPRWorld" followed by the document's view block.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Paths.h"

namespace Tellurix {

namespace {

// World files beyond this size are refused before they are read into memory.
constexpr uint64_t kMaxWorldFileBytes = uint64_t(1) << 31;

void LogLine(const std::string& text) {
    if (GlobalAccess* ga = GetGlobalAccess(); ga && ga->app) ga->app->Log(0, text.c_str());
}

// "cannot open X: reason" as the sentence of a message.
std::string Sentence(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

bool ReadWholeFile(const std::string& path, std::vector<char>& data, std::string& why) {
    std::string reason;
    FILE* f = Paths::OpenForReading(path, reason);
    if (!f) {
        why = Sentence(reason);
        return false;
    }
    struct stat st;
    if (::fstat(::fileno(f), &st) != 0) {
        why = Sentence("cannot read " + path + ": " + std::strerror(errno));
        std::fclose(f);
        return false;
    }
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxWorldFileBytes) {
        why = "Cannot read the file " + path + ": it is larger than 2 GiB.";
        std::fclose(f);
        return false;
    }
    data.resize(static_cast<size_t>(st.st_size));
    errno = 0;
    const size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
    const int err = errno;
    std::fclose(f);
    if (got != data.size()) {
        why = Sentence("cannot read " + path + ": " + (err ? std::strerror(err) : "the file ended early"));
        return false;
    }
    return true;
}

// Why the bytes of the file at `path` are no world that loads whole, or "" when they are one.
// They are read into a world of their own: nothing of the open world is touched.
std::string WhyNoWholeWorld(const std::vector<char>& data, const std::string& path) {
    if (data.size() < 8 || std::memcmp(data.data(), "SPRWorld", 8) != 0)
        return "The file " + path + " is not a Tellurix world file.";
    MemoryInputStream stream(data.data(), data.size());
    BinaryReader reader(stream);
    DeviceWorld trial;
    trial.reportsLinkFailures = false;
    try {
        if (trial.Load(reader)) return {};
    } catch (const TXException& e) {
        return WorldLoadFailure::Reason(path, e.what());
    }
    // The reason first, then what it means for the user: nothing of the file was opened.
    return WorldLoadFailure::Reason(path, trial.GetRecordError()) + "\n\n" +
           WorldLoadFailure::RefusalMeaning(trial.MissingDeviceType());
}

} // namespace

// ---- the view block ----

bool DocumentViewBlock::Read(BinaryReader& in, std::string* why) {
    *this = DocumentViewBlock{};
    int32_t v = 0;
    if (!in.Read(v)) return false;   // a file without a view block
    if (v <= 0) {
        if (why) *why = "view block version " + std::to_string(v) + " is not valid";
        return false;
    }
    version = v;
    // Versions 7 and 8 carry a value nobody reads.
    if (v == 7 || v == 8) {
        int32_t extra = 0;
        if (!in.Read(extra)) return true;
    }
    if (v >= 4) {
        IntPoint o{};
        float z = 1.0f;
        if (!in.Read(o.x) || !in.Read(o.y) || !in.Read(z)) return true;
        origin = o;
        zoom = z;
        hasOrigin = true;
    }
    if (!in.Read(colorRow)) {
        colorRow = 0;
        return true;
    }
    if (v >= 3) {
        uint8_t flag = 0;
        if (!in.Read(flag)) return true;
        lightFlag = flag;
        if (flag) {
            float l[3], e[2];
            if (!in.Read(l[0]) || !in.Read(l[1]) || !in.Read(l[2]) || !in.Read(e[0]) || !in.Read(e[1])) return true;
            for (int i = 0; i < 3; ++i) light[i] = l[i];
            lightExtra[0] = e[0];
            lightExtra[1] = e[1];
        }
    }
    if (v >= 5) {
        if (!in.Read(treeMode)) {
            treeMode = 0;
            return true;
        }
        hasTreeMode = true;
    }
    if (v >= 6) {
        if (!in.Read(lockedIndex)) {
            lockedIndex = -1;
            return true;
        }
        hasLockedIndex = true;
    }
    return true;
}

bool DocumentViewBlock::Write(BinaryWriter& out) const {
    out.Write<int32_t>(kVersion);
    out.Write<int32_t>(origin.x);
    out.Write<int32_t>(origin.y);
    out.Write<float>(zoom);
    out.Write<int32_t>(colorRow);
    out.Write<uint8_t>(0);
    out.Write<int32_t>(treeMode);
    out.Write<int32_t>(lockedIndex);
    return out.Ok();
}

// ---- loading ----

bool CTellurixDoc::LoadWorld(std::istream& in, const std::string& folder) {
    selectedDevice = nullptr;
    ClearPreviewLock();
    previewEngine.target = nullptr;
    activeWorld = 0;
    ResetWorldStack();
    BinaryReader reader(in);
    // Peek at the tag: a stream without a world record answers false, a record that fails
    // inside raises WorldLoadFailure.
    char tag[8] = {};
    bool isWorld = reader.ReadBytes(tag, 8) && std::memcmp(tag, "SPRWorld", 8) == 0;
    if (reader.Ok() && !reader.StepBack(8)) isWorld = false;
    if (!isWorld) {
        mainWorld.Clear();
        mainWorld.recordError = WorldLoadFailure::kNotAWorld;
        return false;
    }
    bool ok = mainWorld.ClearAndLoad(reader);
    if (mainWorld.fields.useWorldFileFolder && !folder.empty())
        mainWorld.fields.pathFolder = Paths::EnsureTrailingSeparator(Paths::Normalize(folder));
    if (!ok) throw WorldLoadFailure(mainWorld.GetRecordError(), mainWorld.MissingDeviceType());
    return true;
}

bool CTellurixDoc::ReadWorldFile(std::istream& in, const std::string& path) {
    lastOpen.message.clear();
    std::string folder = path.empty() ? std::string() : Paths::Folder(Paths::Normalize(path));
    if (!LoadWorld(in, folder)) throw WorldLoadFailure(mainWorld.GetRecordError(), mainWorld.MissingDeviceType());

    BinaryReader reader(in);
    DocumentViewBlock block;
    std::string why;
    storedView.stored = false;
    if (block.Read(reader, &why)) {
        // A row below 0 is damage: the first row. Past the last row: the last.
        if (block.colorRow < 0) {
            lastOpen.message = "colour row " + std::to_string(block.colorRow) + " rejected";
            block.colorRow = 0;
        }
        SetColorRows(std::min(block.colorRow, std::max(colorTable.height - 1, 0)), maskColorRow);
        if (block.hasTreeMode) treeMode = (block.treeMode >= 0 && block.treeMode <= 2) ? block.treeMode : 0;
        ClearPreviewLock();
        if (block.hasLockedIndex) {
            if (block.lockedIndex >= 0 && block.lockedIndex < mainWorld.DeviceCount())
                SetPreviewLockedDevice(mainWorld.Devices()[static_cast<size_t>(block.lockedIndex)]);
            else if (block.lockedIndex != -1)
                lastOpen.message = "preview-locked device " + std::to_string(block.lockedIndex) + " rejected";
        }
        IntPoint origin = block.hasOrigin ? block.origin : IntPoint{0, 0};
        float zoom = block.hasOrigin ? block.zoom : 1.0f;
        if (!(zoom > 0.0f) || !std::isfinite(zoom)) zoom = 1.0f;
        GraphEditorView* view = frame ? frame->GetGraphEditor() : nullptr;
        if (view) {
            // Before version 8 the origin was the centre of the drawing area.
            if (block.version < 8) {
                IntPoint size = view->GetDrawingSize();
                origin.x += size.x / 2;
                origin.y += size.y / 2;
            }
            view->SetOrigin(origin);
            view->SetZoom(zoom);
        }
        storedView.origin = origin;
        storedView.zoom = zoom;
        storedView.stored = block.hasOrigin;
        if (block.lightFlag) {
            for (int i = 0; i < 3; ++i) storedView.light[i] = block.light[i];
            storedView.lightExtra[0] = block.lightExtra[0];
            storedView.lightExtra[1] = block.lightExtra[1];
        }
    } else if (!why.empty()) {
        lastOpen.message = why;
    }
    // Nothing we write follows the view block: bytes there are another writer's or damage,
    // and the world opens without them, saying so.
    if (why.empty() && reader.Ok() && reader.Remaining() != BinaryReader::kUnknown && reader.Remaining() > 0) {
        const std::string unread = std::to_string(reader.Remaining()) + " bytes after the world's last record were not read";
        lastOpen.message = lastOpen.message.empty() ? unread : lastOpen.message + "; " + unread;
    }
    if (!lastOpen.message.empty()) LogLine(WorldLoadFailure::Reason(path, lastOpen.message));

    BuildColorRamps();
    PublishLight();
    UpdateAllViews(nullptr, ViewHint::WorldLoaded);
    Device* first = mainWorld.Devices().empty() ? nullptr : mainWorld.Devices().front();
    SetSelectedDevice(first);
    StartUndoHistory();
    return true;
}

bool CTellurixDoc::WriteWorldFile(std::ostream& out, const std::string& path) {
    if (mainWorld.fields.useWorldFileFolder && !path.empty())
        mainWorld.fields.pathFolder = Paths::Folder(Paths::Normalize(path));
    BinaryWriter writer(out);
    if (!mainWorld.Save(writer)) return false;
    DocumentViewBlock block;
    GraphEditorView* view = frame ? frame->GetGraphEditor() : nullptr;
    block.origin = view ? view->GetOrigin() : storedView.origin;
    block.zoom = view ? view->GetZoom() : storedView.zoom;
    block.colorRow = colorRow;
    block.treeMode = treeMode;
    // A lock on a device outside the main world (inside a macro) is not stored: -1.
    int index = previewLocked ? mainWorld.IndexOf(previewLocked) : -1;
    block.lockedIndex = index >= 0 ? index : -1;
    return block.Write(writer) && writer.Flush();
}

bool CTellurixDoc::ReadWholeWorld(const std::string& path, std::vector<char>& data) {
    std::string why;
    lastOpen.unreadable = false;
    if (!ReadWholeFile(path, data, why)) {
        lastOpen.unreadable = true;
        lastOpen.message = why;
        ShowBox(why, "Tellurix", TX_MB_OK | TX_MB_ICONERROR);
        return false;
    }
    // A file that is no world, or one that does not load whole, leaves the open world, its
    // title and its undo history as they are.
    why = WhyNoWholeWorld(data, path);
    if (!why.empty()) {
        lastOpen.message = why;
        LogLine(why);
        ShowBox(why, "Tellurix", TX_MB_OK | TX_MB_ICONERROR);
        return false;
    }
    return true;
}

bool CTellurixDoc::OpenDocument(const std::string& path) {
    std::vector<char> data;
    return ReadWholeWorld(path, data) && OpenCheckedDocument(path, data);
}

bool CTellurixDoc::OpenCheckedDocument(const std::string& path, const std::vector<char>& data) {
    treeMode = 0;
    MemoryInputStream stream(data.data(), data.size());
    std::string failure, box;
    try {
        ReadWorldFile(stream, path);
    } catch (const ComponentInputVersionException& e) {
        failure = box = e.what();
    } catch (const TXException& e) {
        failure = box = e.what();
        // The box says why first, then what it means for the user.
        if (const auto* w = dynamic_cast<const WorldLoadFailure*>(&e); w && !w->Detail().empty()) {
            const std::string reason = WorldLoadFailure::Reason(path, w->Detail());
            LogLine(reason);
            box = reason + "\n\n" + failure;
        }
    }
    if (!failure.empty()) {
        lastOpen.message = failure;
        ShowBox(box, "Tellurix", TX_MB_OK);
        // What loaded of the failed world does not stay as the new project.
        ClearWorld();
        NewProject();
        return true;
    }
    BindDocumentFile(path, data.data(), data.size());
    MarkSaved();
    if (frame) frame->SetTitle(title);
    return true;
}

bool CTellurixDoc::SaveDocument(const std::string& path, std::string* why) {
    std::ostringstream memory(std::ios::binary);
    // The record holds the folder it is written to; a save that fails leaves the world's own.
    const std::string folderBefore = mainWorld.fields.pathFolder;
    if (!WriteWorldFile(memory, path)) {
        mainWorld.fields.pathFolder = folderBefore;
        if (why) *why = mainWorld.GetRecordError().empty() ? "The world could not be written." : mainWorld.GetRecordError();
        return false;
    }
    mainWorld.fields.pathFolder = folderBefore;
    const std::string bytes = memory.str();
    Paths::FileReplacer file;
    const bool written = file.Open(path) && (forTest.saveWrite ? forTest.saveWrite(file, bytes.data(), bytes.size())
                                                               : file.Write(bytes.data(), bytes.size()));
    if (!written || !file.Commit()) {
        if (why) *why = file.Error().empty() ? "Cannot write the file " + path : file.Error();
        return false;
    }
    BindDocumentFile(path, bytes.data(), bytes.size());
    FollowDocumentFolder();
    MarkSaved();
    return true;
}

bool CTellurixDoc::ImportDevices(const std::string& given) {
    std::string path = given;
    if (path.empty()) {
        if (!frame || !frame->ChooseOpenFile(".trd", "project.trd", "Tellurix Datafile (*.trd)|*.trd||", path))
            return false;
    }
    std::ifstream in;
    std::string why;
    if (!Paths::OpenForReading(in, path, why)) {
        LogLine("Import Devices: " + why);
        return false;
    }
    BinaryReader reader(in);
    std::vector<Device*> added;
    DocumentEdit edit(*this);
    try {
        // A record read only in part keeps the devices read; the user is told, as for an open.
        if (!mainWorld.Load(reader, &added)) {
            const std::string reason = WorldLoadFailure::Reason(path, mainWorld.GetRecordError());
            LogLine(reason);
            ShowBox(reason + "\n\n" + WorldLoadFailure::Meaning(mainWorld.MissingDeviceType()), "Tellurix", TX_MB_OK);
        }
    } catch (const TXException& e) {
        ShowBox(e.what(), "Tellurix", TX_MB_OK);
    }
    // The devices join the world on view: it is fitted, not put back to a stored view.
    storedView.stored = false;
    edit.Hint(ViewHint::WorldLoaded).End();
    if (GraphEditorView* view = frame ? frame->GetGraphEditor() : nullptr) {
        view->SelectDevices(added);
        RequestPreviewRebuild();
        UpdateAllViews(nullptr, ViewHint::PreviewsRestarted);
    }
    return true;
}

void CTellurixDoc::BindDocumentFile(const std::string& path, const void* bytes, size_t count) {
    documentPath = path;
    diskStamp = Paths::FileStamp::Of(path, bytes, count);
    title = Paths::FileName(Paths::Normalize(path));
}

void CTellurixDoc::FollowDocumentFolder() {
    if (!mainWorld.fields.useWorldFileFolder || documentPath.empty()) return;
    const std::string folder = Paths::Folder(Paths::Normalize(documentPath));
    if (mainWorld.fields.pathFolder == folder) return;
    mainWorld.fields.pathFolder = folder;
    // The next edit starts from the world as it is, folder included: the folder is no change.
    TakePresent();
}

void CTellurixDoc::ForgetDocumentFile() {
    title = "New Project";
    documentPath.clear();
    diskStamp = {};
}

void CTellurixDoc::SetDocumentPathForTest(const std::string& path) {
    documentPath = path;
    title = Paths::FileName(Paths::Normalize(path));
}

void CTellurixDoc::NewProject() {
    if (startupFinished) {
        // The template is read once: a template that fails inside brings us back here, and
        // that nested new project is an empty one.
        bool opened = false;
        if (!readingTemplate) {
            readingTemplate = true;
            std::string path = DocumentsFolder() + kTemplateFile;
            std::vector<char> data;
            std::string why;
            if (ReadWholeFile(path, data, why)) opened = OpenDocument(path);
            readingTemplate = false;
        }
        if (!opened) {
            ClearWorld();
            UpdateAllViews(nullptr, ViewHint::WorldLoaded);
        }
    }
    ForgetDocumentFile();
    if (frame) frame->SetTitle(title);
    UpdateAllViews(nullptr, ViewHint::WorldLoaded);
    RefreshPreviews(true);
    if (frame) frame->ShowView(1);
    MarkEdited();
    MarkSaved();
    mainWorld.fields.pathFolder = DocumentsFolder();
    StartUndoHistory();
}

} // namespace Tellurix
