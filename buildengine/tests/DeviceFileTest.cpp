// Device files (".dev"): writing and reading back, the older versions, refusals and safe
// replacement; the macro library: its list with command ids, safe paths, the save command
// with its message boxes, the folder scan. The seed corpus of fuzz/device_file.cpp is written
// by the disabled test at the end:
//   txbuild_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteDeviceFileCorpus*'
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "buildengine/macro/DeviceFile.h"
#include "buildengine/tests/MacroTestDevices.h"
#include "core/platform/ClassicRandom.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/tests/ScratchFolder.h"

using namespace macrotest;
using namespace Tellurix;
namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// Builds one nested macro, turns it into device file bytes and checks what comes back through the
// loader, the library list, the save command and the folder scan. Record() gives the bytes of a
// device without a file header, so the tests can put headers of different versions, or damaged
// ones, in front of the same record. ReadBytes() feeds such bytes to the reader, and Describe()
// renders a device as text so that two of them can be compared. Files go to a scratch folder that
// belongs to the fixture.
Bytes Int(int32_t v) {
    Bytes b;
    // Low byte first: 1500 is 0x5DC and becomes DC 05 00 00. The cast to unsigned keeps the shifts
    // free of sign handling, and -1 becomes four FF bytes.
    for (int i = 0; i < 4; ++i) b.push_back(char(uint32_t(v) >> (8 * i)));
    return b;
}

Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes can be read back
    // on the next line of a test.
    std::ofstream(p, std::ios::binary) << b;
}

// Everything about a device and its inner worlds that a file keeps, without device ids.
std::string Describe(Device* d, int depth = 0) {
    std::ostringstream s;
    const std::string pad(size_t(depth) * 2, ' ');
    s << pad << d->GetTag() << " '" << d->name << "' at " << d->position.x << "," << d->position.y
      << " enabled " << int(d->enabled) << " bypassed " << int(d->bypassed) << "\n";
    // The parameters device's outputs accept parameters (1) once loaded and scalars (2) when
    // made from a selection; nothing is built differently for it, so it is left out.
    const bool parameterOutputs = std::strncmp(d->GetTag(), "MACP", 4) == 0;
    auto ports = [&](const char* what, const auto& list) {
        for (const Port* p : list)
            s << pad << " " << what << " '" << p->name << "' " << (parameterOutputs ? 0 : p->acceptedTypes) << "/"
              << p->style << "\n";
    };
    ports("in", d->inputs);
    ports("out", d->outputs);
    ports("param-port", d->parameterPorts);
    for (const Parameter& p : d->parameters.parameters)
        s << pad << " param '" << p.name << "' " << p.type << " " << p.value.raw << " " << p.minimum.raw << ".."
          << p.maximum.raw << " flags " << p.flags << "\n";
    if (auto* m = dynamic_cast<MacroDev*>(d)) {
        // libraryName and libraryDescription are not printed here, so a test that cares about them
        // has to compare them itself.
        s << pad << " reserved " << m->reserved << " id " << FormatMacroGuid(m->identifier) << "\n";
        // A preset adds its name and its number of parameters. A difference in the stored values
        // would not show in the text.
        for (const MacroPreset& p : m->presets) s << pad << " preset '" << p.name << "' " << p.parameters.Count() << "\n";
        DeviceWorld& w = m->innerWorld;
        for (Device* inner : w.Devices()) s << Describe(inner, depth + 1);
        // Links are written from the output side with positions in the device list, since ids
        // change on loading. The text therefore also depends on the order of the devices and of
        // each output's targets.
        for (size_t i = 0; i < w.Devices().size(); ++i)
            for (size_t j = 0; j < w.Devices()[i]->outputs.size(); ++j)
                for (const Port* t : w.Devices()[i]->outputs[j]->FanOut()) {
                    int index = 0, kind = 0;
                    // The port's index alone would be ambiguous between inputs and parameter
                    // ports, so its kind is printed as well.
                    t->GetOwner()->FindPort(t, &index, &kind);
                    s << pad << " link " << i << "." << j << " -> " << w.IndexOf(t->GetOwner()) << "." << index << "/"
                      << kind << "\n";
                }
    }
    if (auto* h = dynamic_cast<MacroHelp*>(d)) {
        s << pad << " author '" << h->author << "' description '" << h->description << "' icon " << h->icon.width
          << "x" << h->icon.height << " " << h->icon.dataSize << " ";
        uint64_t sum = 0;
        // Multiplying by 31 makes the sum depend on the order of the bytes: 1, 2 gives 33, but 2,
        // 1 gives 63. Overflow wraps, as the type is unsigned.
        for (int64_t i = 0; i < h->icon.dataSize; ++i) sum = sum * 31 + h->icon.data[i];
        s << sum << "\n";
    }
    return s.str();
}

struct DeviceFile : MacroFixture {
    coretest::ScratchFolder scratch{"tx_devfile"};
    // Members are initialised in the order they are declared, so scratch has to stay above dir.
    const fs::path dir = scratch.Dir();

    // A nested macro with presets, documentation, an icon and an identifier.
    MacroDev* MakeMacro() {
        Device* g = Add("MTGN");
        Device* a = Add("MTAD");
        Device* b = Add("MTMX");
        Device* c = Add("MTAD");
        Device* s = Add("MTSC");
        Link(g, 0, a, 0);
        Link(a, 0, b, 0);
        Link(g, 0, b, 1);
        Link(b, 0, c, 0);
        Link(s, 0, a, 0, PK_PARAMETER);
        Link(c, 0, Add("MTAD"), 0);
        MacroDev* inner = Collapse(*world, {a, b});
        inner->AddPreset("first");
        MacroDev* m = Collapse(*world, {inner, c});
        m->SetName("Terrace Maker");
        m->AddPreset("calm");
        m->reserved = 5;
        m->GetHelpDevice()->author = "Ann";
        m->GetHelpDevice()->description = "Terraces.";
        // Sets every third byte, with the value cut to 8 bits: i = 258 stores 2. A shifted or
        // shortened icon then changes the sum in Describe. The icon data must hold at least 4096
        // bytes.
        for (int i = 0; i < 4096; i += 3) m->GetHelpDevice()->icon.data[i] = uint8_t(i);
        return m;
    }
    // The result starts with the four-letter tag of the device; the magic text, version and flags
    // are left to the caller.
    Bytes Record(Device* d) {
        std::ostringstream os(std::ios::binary);
        BinaryWriter out(os);
        d->Save(out);
        return os.str();
    }
    // The returned pointer owns the device and is null when the bytes are refused. The version and
    // flags may be left out.
    DevicePtr ReadBytes(const Bytes& b, int* version = nullptr, uint8_t* flags = nullptr) {
        std::istringstream in(b, std::ios::binary);
        return DevicePtr(ReadDeviceFile(in, version, flags));
    }
};

TEST_F(DeviceFile, SavedMacroLoadsBackEqualExceptIds) {
    MacroDev* m = MakeMacro();
    const fs::path path = dir / "terrace.dev";
    std::string why;
    ASSERT_TRUE(SaveDeviceFile(path.string(), m, &why)) << why;
    const Bytes bytes = ReadFile(path);
    // The explicit length of 10 is needed because the flags byte is zero and would end a plain C
    // string: 8 bytes of magic, version 4, flags 0.
    EXPECT_EQ(bytes.substr(0, 10), Bytes("TXDEVICE\x04\x00", 10));
    EXPECT_EQ(bytes.substr(10, 4), "MACR");

    // Both start at values the file does not hold, so the checks below fail if the loader leaves
    // them alone.
    int version = -1;
    uint8_t flags = 9;
    DevicePtr loaded(LoadDeviceFile(path.string(), &version, &flags, &why));
    ASSERT_TRUE(loaded) << why;
    EXPECT_EQ(version, 4);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(Describe(loaded.get()), Describe(m));
    // Loading hands out new ids, also to inner devices, so a loaded copy can stand beside its
    // source. The macro's identifier is the exception and must come back unchanged.
    EXPECT_NE(loaded->GetId(), m->GetId());
    auto* back = static_cast<MacroDev*>(loaded.get());
    EXPECT_NE(back->GetInputsDevice()->GetId(), m->GetInputsDevice()->GetId());
    EXPECT_EQ(back->identifier, m->identifier);

    // The loaded macro builds what the saved one built in the same place.
    BuildResultSet set;
    BuildInto(*world, set, Area(0, 0, 1, 1, 5));
    const std::vector<float> expected = OutputCells(set, m);
    BuildResultSet otherSet;   // outlives the world that points at it
    DeviceWorld other;
    other.SetResultSet(0, &otherSet);
    Device* g = Add("MTGN", {}, &other);
    Device* s = Add("MTSC", {}, &other);
    // From here on the DevicePtr no longer deletes the device, which is handed to the other world.
    Device* placed = loaded.release();
    other.AddDevice(placed);
    // Feeds the same input and parameter port as in MakeMacro; otherwise the cells could differ
    // although the file was read correctly.
    Link(g, 0, placed, 0);
    Link(s, 0, placed, 0, PK_PARAMETER);
    BuildResultSet built;
    BuildInto(other, built, Area(0, 0, 1, 1, 5));
    // The cells are compared exactly, without a tolerance.
    EXPECT_EQ(OutputCells(built, placed), expected);
}

TEST_F(DeviceFile, OlderVersionsReadFromFixtures) {
    MacroDev* m = MakeMacro();
    const Bytes record = Record(m);
    const Bytes magic = "TXDEVICE";
    int version = 0;
    uint8_t flags = 0;

    // Version 1 has no flags byte. A name and a description, each after its 4-byte length, stand
    // between the version and the record.
    DevicePtr v1 = ReadBytes(magic + char(1) + Int(5) + "Named" + Int(4) + "Docs" + record, &version, &flags);
    ASSERT_TRUE(v1);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(static_cast<MacroDev*>(v1.get())->libraryName, "Named");
    EXPECT_EQ(static_cast<MacroDev*>(v1.get())->libraryDescription, "Docs");
    // Names beyond 1023 bytes keep their first 1023; the record after them still reads.
    DevicePtr longName = ReadBytes(magic + char(1) + Int(1500) + Bytes(1500, 'x') + Int(0) + record);
    ASSERT_TRUE(longName);
    EXPECT_EQ(static_cast<MacroDev*>(longName.get())->libraryName, Bytes(1023, 'x'));

    // In version 2 the record follows the version byte directly.
    DevicePtr v2 = ReadBytes(magic + char(2) + record, &version, &flags);
    ASSERT_TRUE(v2);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(Describe(v2.get()), Describe(m));
    // From version 3 a flags byte comes before the record. A number above the current 4, such as
    // 9, is read with the same layout and reported as it stands.
    for (int v : {3, 9}) {
        DevicePtr v3 = ReadBytes(magic + char(v) + char(1) + record, &version, &flags);
        ASSERT_TRUE(v3) << v;
        EXPECT_EQ(version, v);
        EXPECT_EQ(flags, 1);
    }
    EXPECT_STREQ(DeviceFileVersionText(4, 0), "Tellurix 2");
    // For version 3 the flags choose between two texts.
    EXPECT_STREQ(DeviceFileVersionText(3, 1), "Tellurix 1 Cendrel");
    EXPECT_STREQ(DeviceFileVersionText(3, 0), "Tellurix 1 Vessik");
    EXPECT_STREQ(DeviceFileVersionText(2, 0), "V0.99 Pellmar Edition");
    EXPECT_STREQ(DeviceFileVersionText(7, 0), "Unknown Macro Type");

    // Every entry must give a null device. The length of 1 << 30 claims a gigabyte where two bytes
    // follow, so a reader has to check lengths against what the stream really holds.
    const Bytes refused[] = {
        magic + char(0) + record,                                  // version 0
        Bytes("TXDEVICF") + char(4) + char(0) + record,            // wrong header
        magic + char(1) + Int(-1) + record,                        // negative name length
        magic + char(1) + Int(1 << 30) + "ab",                     // name beyond the file
        magic + char(4) + char(0) + "ZZZZ" + record.substr(4),     // unknown device type
        magic + char(4) + char(0) + record.substr(0, record.size() - 3),
        magic.substr(0, 5),
    };
    for (size_t i = 0; i < std::size(refused); ++i) EXPECT_FALSE(ReadBytes(refused[i], &version)) << i;
    // The byte after the wrong header says 4, but the reported version is 0, because nothing
    // behind an unknown header counts.
    ReadBytes(refused[1], &version);
    EXPECT_EQ(version, 0);
    EXPECT_FALSE(LoadDeviceFile((dir / "missing.dev").string()));
    // A folder given as the path must end in a null result, just like a missing file.
    EXPECT_FALSE(LoadDeviceFile(dir.string()));
}

TEST_F(DeviceFile, FailedSaveKeepsTheOldFile) {
    MacroDev* m = MakeMacro();
    const fs::path path = dir / "kept.dev";
    WriteFile(path, "old contents");
    // The count has to make the save fail as a whole; a shortened preset list would lose data
    // unnoticed.
    m->presets.resize(256);   // more presets than the record can hold
    std::string why;
    EXPECT_FALSE(SaveDeviceFile(path.string(), m, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(ReadFile(path), "old contents");
    // One entry means that the failed attempt left no partial file next to the old one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // SaveDeviceFile does not make missing folders, and the reason pointer may be left out.
    EXPECT_FALSE(SaveDeviceFile((dir / "no" / "such" / "folder.dev").string(), m));
}

TEST_F(DeviceFile, LibraryListSkipsWhatItCannotLoad) {
    MacroDev* m = MakeMacro();
    ASSERT_TRUE(SaveDeviceFile((dir / "a.dev").string(), m));
    fs::create_directories(dir / "sub");
    ASSERT_TRUE(SaveDeviceFile((dir / "sub" / "c.dev").string(), m));
    // These 9 bytes end after the version, so the flags and the record are missing.
    WriteFile(dir / "broken.dev", "TXDEVICE\x04");
    MacroLibrary library;
    // Of the seven names, the first and third load. The last one would lead to the existing a.dev,
    // but is refused for its \"..\" part.
    library.Load(dir.string() + "/", {"a.dev", "b.dev", "sub\\c.dev", "broken.dev", "../a.dev", "/etc/a.dev", "sub/../a.dev"});
    ASSERT_EQ(library.Entries().size(), 2u);
    EXPECT_EQ(library.Entries()[0].commandId, 33501);
    EXPECT_EQ(library.Entries()[0].fileName, "a.dev");
    // Ids follow the position in the given list, not in the loaded entries: 33501 + 2 for the
    // third name. A file that fails leaves a gap, so the commands of the others do not move.
    EXPECT_EQ(library.Entries()[1].commandId, 33503);
    EXPECT_EQ(library.Entries()[1].fileName, "sub\\c.dev");
    EXPECT_STREQ(library.Entries()[1].device->GetTag(), "MACR");
    ASSERT_NE(library.FindCommand(33503), nullptr);
    EXPECT_EQ(library.FindCommand(33502), nullptr);
    // The entry keeps its backslash, while the lookup treats both separators alike.
    EXPECT_TRUE(library.Contains("sub/c.dev"));
    // Seven names less two loaded entries leave five problems.
    EXPECT_EQ(library.Problems().size(), 5u);
    // A second Load replaces the list; if it added to it, there would be three entries.
    library.Load(dir.string(), {"a.dev"});   // a folder text without its separator works too
    EXPECT_EQ(library.Entries().size(), 1u);
    library.Clear();
    EXPECT_TRUE(library.Entries().empty());
}

TEST_F(DeviceFile, LibraryPathsStayInsideTheMacrosFolder) {
    EXPECT_TRUE(IsSafeLibraryName("Rivers.v2"));
    // A name is one path component: dots inside it are fine, separators and the two dot names are
    // not.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(IsSafeLibraryName(bad)) << bad;
    for (const char* good : {"", "/", "a/", "a/b.c/"}) EXPECT_TRUE(IsSafeLibraryFolder(good)) << good;
    // A folder is relative and ends in a slash, with no empty or dot components. The empty text
    // and a single slash both stand for the root.
    for (const char* bad : {"a", "/a/", "../", "a/../", "a//", "./"}) EXPECT_FALSE(IsSafeLibraryFolder(bad)) << bad;
    for (const char* good : {"a.dev", "x/y/a.dev", "x\\a.dev"}) EXPECT_TRUE(IsSafeLibraryFile(good)) << good;
    for (const char* bad : {"", "/a.dev", "../a.dev", "x/../../a.dev", "x//a.dev", "x/"})
        EXPECT_FALSE(IsSafeLibraryFile(bad)) << bad;

    std::string path;
    ASSERT_TRUE(MakeLibraryPath("/m", "/", "Hills", path));
    // The root gets its separator and the folder adds its own slash, hence the double one. File
    // systems read it as a single separator.
    EXPECT_EQ(path, "/m//Hills.dev");
    ASSERT_TRUE(MakeLibraryPath("/m", "a/b/", "Hills", path));
    EXPECT_EQ(path, "/m/a/b/Hills.dev");
    std::string why;
    EXPECT_FALSE(MakeLibraryPath("/m", "../", "Hills", path, &why));
    EXPECT_FALSE(why.empty());
    // The name is checked as well as the folder, so a good folder does not let a bad name through.
    EXPECT_FALSE(MakeLibraryPath("/m", "/", "../../etc/x", path));
}

TEST_F(DeviceFile, SaveCommandAsksAndRefusesAsItShould) {
    MacroDev* m = MakeMacro();
    const std::string folder = dir.string();
    std::vector<std::string> asked;
    std::string answer = "/";
    bool confirm = true;
    // The captures are references, so changing answer or confirm later in the test steers the next
    // call. The recorded arguments show whether the chooser was reached at all.
    LibraryFolderChooser choose = [&](const std::string& root, const std::string& name, std::string& chosen) {
        asked.push_back(root + "|" + name);
        chosen = answer;
        return confirm;
    };
    EXPECT_EQ(SaveMacroToLibrary(nullptr, folder, choose), LibrarySaveResult::NothingSelected);
    // The inputs device belongs to a macro without being one, so it is refused like an ordinary
    // device.
    EXPECT_EQ(SaveMacroToLibrary(m->GetInputsDevice(), folder, choose), LibrarySaveResult::NotAMacro);
    EXPECT_EQ(SaveMacroToLibrary(world->Devices()[0], folder, choose), LibrarySaveResult::NotAMacro);
    // Three calls give two boxes, because an empty selection ends without a message.
    ASSERT_EQ(ui.boxTexts.size(), 2u);
    EXPECT_EQ(ui.boxTexts[0], "ERROR|Only macro devices may be saved to the library");
    // The kind of device is checked before a folder is asked for.
    EXPECT_TRUE(asked.empty());

    confirm = false;
    EXPECT_EQ(SaveMacroToLibrary(m, folder, choose), LibrarySaveResult::Cancelled);
    confirm = true;
    std::string saved;
    EXPECT_EQ(SaveMacroToLibrary(m, folder, choose, nullptr, &saved), LibrarySaveResult::Saved);
    // The chooser receives the root with a slash at its end, and the device's name as the
    // suggestion.
    EXPECT_EQ(asked.back(), folder + "/|Terrace Maker");
    EXPECT_EQ(saved, folder + "//Terrace Maker.dev");
    const fs::path file = dir / "Terrace Maker.dev";
    ASSERT_TRUE(fs::exists(file));
    const Bytes first = ReadFile(file);

    // An existing file is replaced only after Yes.
    m->GetHelpDevice()->author = "Bob";
    // The answer is set before the call because the box is answered from this list while the
    // command runs.
    ui.boxAnswers = {TX_IDNO};
    EXPECT_EQ(SaveMacroToLibrary(m, folder, choose), LibrarySaveResult::OverwriteDeclined);
    EXPECT_EQ(ui.boxTexts.back(), "Tellurix|A macro already exists with this name in this folder. Overwrite?");
    EXPECT_EQ(ReadFile(file), first);
    ui.boxAnswers = {TX_IDYES};
    EXPECT_EQ(SaveMacroToLibrary(m, folder, choose), LibrarySaveResult::Saved);
    // The changed author alters the saved bytes, which proves that the file was really written
    // again.
    EXPECT_NE(ReadFile(file), first);

    // A folder that would leave the library: the box gives the reason below the message.
    answer = "../";
    EXPECT_EQ(SaveMacroToLibrary(m, folder, choose), LibrarySaveResult::CannotCreate);
    const std::string text = ui.boxTexts.back();
    const std::string head = "ERROR|Could not create library file -- check name\n\n";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_NE(text.find("leaves the macros folder"), std::string::npos) << text;
    // A folder of the library that does not exist yet is made.
    answer = "missing/deeper/";
    // Unlike SaveDeviceFile on its own, the command creates the folders on the way to the file.
    EXPECT_EQ(SaveMacroToLibrary(m, folder, choose), LibrarySaveResult::Saved);
    EXPECT_TRUE(fs::exists(dir / "missing" / "deeper" / "Terrace Maker.dev"));
    answer = "/";
    // The device name becomes the file name, so its separators must be refused even though the
    // folder is acceptable.
    m->SetName("../../escape");
    EXPECT_EQ(SaveMacroToLibrary(m, folder, choose), LibrarySaveResult::CannotCreate);
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.dev"));
}

TEST_F(DeviceFile, LibraryScanListsFoldersThenMacros) {
    MacroDev* m = MakeMacro();
    // The dot in the name must not make the scan take this folder for a file.
    fs::create_directories(dir / "Rivers.v2" / "deep");
    fs::create_directories(dir / "Alps");
    ASSERT_TRUE(SaveDeviceFile((dir / "Rivers.v2" / "delta.dev").string(), m));
    ASSERT_TRUE(SaveDeviceFile((dir / "b.dev").string(), m));
    ASSERT_TRUE(SaveDeviceFile((dir / "a.dev").string(), m));
    WriteFile(dir / "notes.txt", "not a macro");
    // The link leads back to the library root. A scan that followed it would go round without end,
    // so it must not appear among the children.
    fs::create_directory_symlink(dir, dir / "Rivers.v2" / "loop");

    LibraryNode root = ScanMacroLibrary(dir.string() + "/");
    // Alps, Rivers.v2, a and b: folders come first, each group sorted by name, although b.dev was
    // written before a.dev. The empty folder is kept and notes.txt is left out.
    ASSERT_EQ(root.children.size(), 4u);
    EXPECT_EQ(root.children[0].name, "Alps");
    EXPECT_TRUE(root.children[0].folder);
    const LibraryNode& rivers = root.children[1];
    EXPECT_EQ(rivers.name, "Rivers.v2");
    ASSERT_EQ(rivers.children.size(), 2u);
    EXPECT_EQ(rivers.children[0].name, "deep");
    EXPECT_EQ(rivers.children[1].name, "delta");
    // The shown name drops the extension, while the relative path keeps it and joins the parts
    // with forward slashes, ready to be appended to the root.
    EXPECT_EQ(rivers.children[1].relativePath, "Rivers.v2/delta.dev");
    EXPECT_EQ(root.children[2].name, "a");
    EXPECT_EQ(root.children[3].relativePath, "b.dev");
    DevicePtr fromTree(LoadDeviceFile(dir.string() + "/" + rivers.children[1].relativePath));
    EXPECT_TRUE(fromTree);
}

TEST_F(DeviceFile, HostileFilesReplayWithoutHarm) {
    MacroDev* m = MakeMacro();
    const Bytes good = Bytes("TXDEVICE\x04\x00", 10) + Record(m);
    // Tries every fifth length from 0 up, always short of the full size, so each of these
    // beginnings must be refused.
    for (size_t n = 0; n < good.size(); n += 5) EXPECT_FALSE(ReadBytes(good.substr(0, n))) << n;
    // A fixed seed gives the same damage in each run, so a failure can be repeated.
    ClassicSrand(7);
    for (int round = 0; round < 200; ++round) {
        Bytes bad = good;
        // The right side of an assignment is evaluated first, so the new byte is drawn before its
        // position. Changing this order changes all the damaged inputs. The remainder keeps the
        // position inside the text, and two draws may hit the same byte.
        for (int k = 0; k < 4; ++k) bad[size_t(ClassicRand()) * 7919 % bad.size()] = char(ClassicRand());
        // The result is dropped at once, so a damaged file that still loads also has its device
        // destroyed here.
        ReadBytes(bad);   // anything but a crash or a hang
    }
}

// ---- the seed corpus of fuzz/device_file.cpp ----

TEST_F(DeviceFile, DISABLED_WriteDeviceFileCorpus) {
    // The DISABLED_ prefix keeps GoogleTest from running this in a normal pass, as it writes into
    // the source tree.
    MacroDev* m = MakeMacro();
    const Bytes record = Record(m);
    const Bytes magic = "TXDEVICE";
    // The long name has 1100 bytes, past the 1023 that the reader keeps, so the corpus reaches the
    // code that cuts it.
    std::vector<std::pair<std::string, Bytes>> seeds = {
        {"v4_nested_macro", magic + char(4) + char(0) + record},
        {"v3_flagged", magic + char(3) + char(1) + record},
        {"v2", magic + char(2) + record},
        {"v1_named", magic + char(1) + Int(5) + "Named" + Int(4) + "Docs" + record},
        {"v1_long_name", magic + char(1) + Int(1100) + Bytes(1100, 'n') + Int(0) + record},
        {"v0", magic + char(0)},
    };
    DevicePtr plain(CreateMacroDev());
    seeds.push_back({"v4_empty_macro", magic + char(4) + char(0) + Record(plain.get())});
    // This has to be a copy: the loops below add to seeds, and a reference to its first element
    // would dangle once the vector grows.
    const Bytes full = seeds[0].second;
    // A cut at 11 leaves the 10-byte header and one byte of the tag; the other cuts fall deeper in
    // the record.
    for (size_t cut : {size_t(11), size_t(40), full.size() / 3, full.size() / 2, full.size() - 2})
        seeds.push_back({"cut" + std::to_string(cut), full.substr(0, cut)});
    ClassicSrand(11);
    for (int i = 0; i < 6; ++i) {
        Bytes bad = full;
        for (int k = 0; k < 3; ++k) bad[size_t(ClassicRand()) * 7919 % bad.size()] = char(ClassicRand());
        seeds.push_back({"scrambled" + std::to_string(i), bad});
    }
    const fs::path corpus = fs::path(TX_SOURCE_DIR) / "fuzz" / "corpus" / "device_file";
    fs::create_directories(corpus);
    // Files of the same name are overwritten, and others already in the corpus folder stay.
    for (const auto& [name, bytes] : seeds) WriteFile(corpus / name, bytes);
}

} // namespace
