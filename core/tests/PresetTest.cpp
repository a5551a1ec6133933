// Device presets: ".pre" files in a folder per device type.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/preset/PresetLibrary.h"

using namespace Tellurix;

namespace {

// Matches the function pointer that SetIdentity takes as its third argument. It deletes through
// the base pointer, so it fits devices made with new.
void DestroyPresetDevice(Device* d) { delete d; }

// Smallest device with something to store: one float and one integer parameter. The tag is a
// constructor argument so that a test can make a device of the same class whose record does not
// match a "PRST" preset.
class PresetDevice : public Device {
public:
    explicit PresetDevice(const char* tag = "PRST") {
        SetIdentity(tag, nullptr, &DestroyPresetDevice);
        AddParameter(Parameter::Float("Height", 0.5f, 0.0f, 1.0f));
        AddParameter(Parameter::Integer("Seed", 7, 0, 100));
    }
    // Reads in the order Save writes: tag, version byte, base record. The tag is checked first, so
    // a record of another type is refused before LoadBase runs.
    bool Load(BinaryReader& in) override {
        uint8_t version = 0;
        if (!in.ExpectTag(GetTag()) || !in.Read(version)) return false;
        return LoadBase(in);
    }
    bool Save(BinaryWriter& out) override {
        out.WriteTag(GetTag());
        out.Write<uint8_t>(1);
        return SaveBase(out);
    }
    const char* GetDescription() const override { return "presets"; }
    const char* GetTypeName() const override { return "Preset Device"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
    // Returns a reference into the parameter itself, so assigning to it changes what the next save
    // writes. The result of Find is used unchecked, which holds because the constructor adds
    // "Height".
    float& Height() { return parameters.Find("Height")->value.f; }
};

class Presets : public ::testing::Test {
protected:
    void SetUp() override {
        SetGlobalAccess(&host);
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders. A folder left by an earlier process with the same id is removed before
        // use.
        root = std::filesystem::temp_directory_path() /
               ("tx_presets_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    void TearDown() override {
        std::filesystem::remove_all(root);
        // The host is a member of the fixture and dies with it, so the global pointer is cleared
        // while it is still valid.
        SetGlobalAccess(nullptr);
    }
    // The tag is four characters with no terminator, which is why a comparison with it has to give
    // the length 4.
    static PresetFileEntry Entry(const std::string& name) {
        PresetFileEntry e;
        std::memcpy(e.tag, "PRST", 4);
        e.name = name;
        return e;
    }
    static std::string Bytes(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    HostGlobalAccess host;
    std::filesystem::path root;
};

TEST_F(Presets, ParameterListPresetsSaveListLoadDelete) {
    PresetLibrary lib;
    // Only the first four characters of the type tag name the folder, so "PRSTextra" opens PRST.
    // With no device given, presets are stored as plain parameter lists, format version 1.
    lib.Open(nullptr, "PRSTextra", root.string());
    ASSERT_TRUE(lib.ok);
    EXPECT_TRUE(std::filesystem::is_directory(root / "PRST"));
    PresetDevice d;
    d.Height() = 0.25f;
    ASSERT_TRUE(lib.SavePreset(Entry("Low"), d.Parameters()));
    d.Height() = 0.75f;
    ASSERT_TRUE(lib.SavePreset(Entry("High"), d.Parameters()));
    const std::string file = Bytes(root / "PRST" / "Low.pre");
    // Header layout: the magic in bytes 0 to 7, the version in byte 8, the type tag in bytes 9 to
    // 12. The damaged files in a later test are cut at these offsets.
    EXPECT_EQ(file.substr(0, 8), "TXPRESET");
    EXPECT_EQ(file[8], 1);
    EXPECT_EQ(file.substr(9, 4), "PRST");

    // Other files and a doubled extension.
    std::ofstream(root / "PRST" / "notes.txt") << "x";
    std::filesystem::copy_file(root / "PRST" / "Low.pre", root / "PRST" / "Twice.pre.pre");
    // Only the last ".pre" is taken off, so Twice.pre.pre is listed as "Twice.pre", and notes.txt
    // is left out. Entries come sorted by name: "High" is first although "Low" was saved before
    // it.
    ASSERT_TRUE(lib.Scan());
    ASSERT_EQ(lib.entries.size(), 3u);
    EXPECT_EQ(lib.entries[0].name, "High");
    EXPECT_EQ(lib.entries[1].name, "Low");
    EXPECT_EQ(lib.entries[2].name, "Twice.pre");
    EXPECT_EQ(std::string(lib.entries[0].tag, 4), "PRST");

    ParameterList target;
    ASSERT_TRUE(lib.LoadPreset(lib.entries[1], target));
    EXPECT_EQ(target.replaceMode, 1);
    ASSERT_NE(target.Find("Height"), nullptr);
    EXPECT_EQ(target.Find("Height")->value.f, 0.25f);
    EXPECT_EQ(target.Count(), 2);

    // A value outside its range (saved by a device of a wider range) is loaded and reported.
    d.Parameters().Find("Seed")->value.i = 131071;
    ASSERT_TRUE(lib.SavePreset(Entry("Wide"), d.Parameters()));
    FILE* log = std::tmpfile();
    host.appImpl.SetLogStream(log);
    ParameterList wide;
    ASSERT_TRUE(lib.LoadPreset(Entry("Wide"), wide));
    // The host must let go of the stream before fclose, or it would keep a pointer to a closed
    // file.
    host.appImpl.SetLogStream(nullptr);
    char line[512] = {};
    // pread starts at offset 0 wherever the stream stands, so no rewind is needed. It returns -1
    // on failure, which the check on n turns into an empty string instead of a huge length.
    const ssize_t n = pread(fileno(log), line, sizeof line - 1, 0);
    std::fclose(log);
    EXPECT_EQ(std::string(line, n > 0 ? size_t(n) : 0),
              (root / "PRST" / "Wide.pre").string() + ": \"Seed\" is 131071, outside its range 0 .. 100\n");
    EXPECT_EQ(wide.Find("Seed")->value.i, 131071);
    // Leaves High, Low and Twice.pre, so that deleting High brings the next scan to two entries.
    std::filesystem::remove(root / "PRST" / "Wide.pre");

    ASSERT_TRUE(lib.DeletePreset(lib.entries[0]));
    EXPECT_FALSE(std::filesystem::exists(root / "PRST" / "High.pre"));
    ASSERT_TRUE(lib.Scan());
    EXPECT_EQ(lib.entries.size(), 2u);
    EXPECT_FALSE(lib.DeletePreset(Entry("High")));   // already gone
}

TEST_F(Presets, BoundDevicePresetsKeepTheDevicePlace) {
    PresetDevice source;
    source.Height() = 0.125f;
    source.SetBypassed(true);
    PresetLibrary lib;
    lib.Open(&source, "PRST", root.string());
    ASSERT_TRUE(lib.SavePreset(Entry("Whole"), source.Parameters()));
    // A library bound to a device writes version 2, which holds the device's own record instead of
    // a bare parameter list.
    EXPECT_EQ(Bytes(root / "PRST" / "Whole.pre")[8], 2);

    PresetDevice d;
    d.SetPosition({40, -12});
    d.SetName("My device");
    d.SetEnabled(false);
    d.SetDisplayHint(2);
    d.SetOrigin(0.1f, d.GetOriginY());
    d.AssignNewId();
    const int32_t id = d.GetId();
    // Without differing ids, the later check that the device keeps its id would pass even if the
    // preset's id had been taken over.
    ASSERT_NE(id, source.GetId());
    lib.Open(&d, "PRST", root.string());
    ParameterList unused;
    // The preset goes into the bound device, not into the list passed in. Height and the bypass
    // flag come from the file; id, position, name, enabled flag, display hint and origin stay as
    // set above.
    ASSERT_TRUE(lib.LoadPreset(Entry("Whole"), unused));
    EXPECT_EQ(d.GetId(), id);   // build results are keyed by it
    EXPECT_EQ(d.Height(), 0.125f);
    EXPECT_EQ(d.IsBypassed(), 1);
    EXPECT_EQ(d.GetPosition().x, 40);
    EXPECT_STREQ(d.GetName(), "My device");
    EXPECT_EQ(d.IsEnabled(), 0);
    EXPECT_EQ(d.GetDisplayHint(), 2);
    EXPECT_EQ(d.GetOriginX(), 0.1f);
    // Version 2 needs a device; a preset of another type is refused by the device's record.
    PresetLibrary unbound;
    unbound.Open(nullptr, "PRST", root.string());
    EXPECT_FALSE(unbound.LoadPreset(Entry("Whole"), unused));
    PresetDevice other("OTHR");
    PresetLibrary otherLib;
    // Opened on the PRST folder so that the file is found and the refusal comes from the device's
    // tag "OTHR", not from a missing file.
    otherLib.Open(&other, "PRST", root.string());
    EXPECT_FALSE(otherLib.LoadPreset(Entry("Whole"), unused));
}

TEST_F(Presets, ForeignAndDamagedFilesAreRefused) {
    PresetDevice d;
    PresetLibrary lib;
    lib.Open(nullptr, "PRST", root.string());
    ASSERT_TRUE(lib.SavePreset(Entry("Good"), d.Parameters()));
    const std::string good = Bytes(root / "PRST" / "Good.pre");

    // A version 1 preset of another device type.
    PresetLibrary other;
    other.Open(nullptr, "OTHR", root.string());
    // Open has already made the OTHR folder; copy_file does not create parent folders and would
    // throw without it.
    std::filesystem::copy_file(root / "PRST" / "Good.pre", root / "OTHR" / "Good.pre");
    ParameterList target;
    EXPECT_FALSE(other.LoadPreset(Entry("Good"), target));

    auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(root / "PRST" / (name + ".pre"), std::ios::binary) << bytes;
    };
    // Each file breaks one thing: the last letter of the magic, the version byte at offset 8 (7 is
    // neither 1 nor 2), or the last three bytes, which leaves the header whole and fails later in
    // the reading.
    put("NoMagic", "TXPRESEX" + good.substr(8));
    put("Version", good.substr(0, 8) + "\x07" + good.substr(9));
    put("Cut", good.substr(0, good.size() - 3));
    target.parameters.clear();
    // A marker that no preset contains; it must survive all four failed loads, the last of them
    // for a file that does not exist.
    target.parameters.push_back(Parameter::Integer("Kept", 1, 0, 2));
    for (const char* name : {"NoMagic", "Version", "Cut", "Missing"}) {
        EXPECT_FALSE(lib.LoadPreset(Entry(name), target)) << name;
        EXPECT_FALSE(lib.GetLastError().empty());
    }
    ASSERT_EQ(target.Count(), 1);   // a damaged list never half-replaces the target
    EXPECT_STREQ(target.GetParameter(0)->GetName(), "Kept");
    // Deleting a file without the magic keeps it.
    EXPECT_FALSE(lib.DeletePreset(Entry("NoMagic")));
    EXPECT_TRUE(std::filesystem::exists(root / "PRST" / "NoMagic.pre"));
}

TEST_F(Presets, NamesCannotLeaveThePresetFolder) {
    PresetDevice d;
    PresetLibrary lib;
    lib.Open(nullptr, "PRST", root.string());
    // Lies one level above PRST and starts with the magic, so the magic check on deletion would
    // not protect it; "../victim" has to be refused for its name.
    std::ofstream(root / "victim.pre") << "TXPRESET";
    for (const char* name : {"../victim", "..", ".", "", "a/b", "a\\b", "/tmp/x"}) {
        EXPECT_FALSE(lib.SavePreset(Entry(name), d.Parameters())) << name;
        EXPECT_FALSE(lib.DeletePreset(Entry(name))) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(root / "victim.pre"));
    // The empty braces make the end iterator, so this counts the folder's entries. Zero shows that
    // the refused saves left nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "PRST"), {}), 0);
    // A tag that would climb out of the presets folder leaves the library closed.
    PresetLibrary bad;
    bad.Open(nullptr, "..", root.string());
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.Scan());
    bad.Open(nullptr, "a/b", root.string());
    EXPECT_FALSE(bad.ok);
    // A presets folder that cannot be made.
    std::ofstream(root / "file") << "x";
    // The parent here is a regular file, so the PRST folder cannot be created under it. The
    // library stays closed, and scanning and deleting then fail as well.
    bad.Open(nullptr, "PRST", (root / "file").string());
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.Scan());
    EXPECT_FALSE(bad.DeletePreset(Entry("Good")));
}

} // namespace
