// Writes that a stopping build gives up: the mesh output stopped before its mesh and while its
// OBJ lines go out, the height and colour PNGs whose merged rows stop part-way. Each answers
// false (or throws the stop), the file it would replace keeps its old bytes, and no temporary
// file is left beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "core/TXException.h"
#include "core/device/Parameter.h"
#include "core/packet/TerrainMesh.h"
#include "plugins/standard/devices/BitmapOutput.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/standard/devices/MeshOutput.h"
#include "plugins/standard/formats/MeshFiles.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

// Rows of one value that throw the stop from row `stopAt` on, as the tiled merge's rows do once
// the build is stopping.
class StoppingRows : public GridRowSource {
public:
    StoppingRows(int type, int32_t size, int32_t stopAt) : type(type), size(size), stopAt(stopAt) {}
    int GetType() const override { return type; }
    int32_t Width() const override { return size; }
    int32_t Height() const override { return size; }
    bool ConcurrentRows() const override { return true; }
    const void* Row(int32_t y) override {
        row.resize(static_cast<size_t>(size) * 3);
        RowInto(y, row.data());
        return row.data();
    }
    void RowInto(int32_t, void* to) override {
        if (asked.fetch_add(1) >= stopAt) throw Tellurix::StopException();
        std::fill_n(static_cast<float*>(to), static_cast<size_t>(size) * (type == PACKET_BITMAP ? 3 : 1), 0.5f);
    }
    std::atomic<int32_t> asked{0};

private:
    const int type;
    const int32_t size, stopAt;
    std::vector<float> row;
};

class StoppedWriteTest : public FormatFixture {
protected:
    void SetUp() override {
        FormatFixture::SetUp();
        UseOldFile("old.file");
    }
    // The previous build's file, under another name (the extension of the format written).
    void UseOldFile(const std::string& name) {
        std::filesystem::remove(Path(oldName));
        oldName = name;
        WriteText(Path(oldName), "the previous build's file");
    }
    // The old file's bytes and nothing else in the folder.
    void ExpectOldFileAlone() {
        EXPECT_EQ(ReadFile(Path(oldName)), Expected());
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            ++files;
            EXPECT_EQ(e.path().filename(), oldName);
        }
        EXPECT_EQ(files, 1);
    }
    std::string oldName = "old.file";
    static Bytes Expected() {
        const std::string text = "the previous build's file";
        return Bytes(text.begin(), text.end());
    }
};

TEST_F(StoppedWriteTest, TheMeshOutputGivesUpBeforeItsMeshAndBetweenItsLines) {
    std::atomic<bool> stop{true};
    HFieldRef f = MakeField(600, 600, [](int x, int y) { return float((x + y) % 7) / 7.0f; });
    TerrainMesh mesh;
    EXPECT_FALSE(mesh.Triangulate(f.Get(), nullptr, 0, 0, 0, &stop));
    EXPECT_EQ(mesh.vertexCount, 0u);

    MeshOutput d;
    d.Parameters().Find("File Name")->SetText(Path("old.file").c_str());
    PacketList list;
    list.packets.emplace_back(f);
    list.packets.emplace_back(PacketRef());
    list.stop = &stop;
    std::string why;
    EXPECT_FALSE(d.WriteList(list, nullptr, &why));
    EXPECT_EQ(why, "stopped before the mesh was made");
    ExpectOldFileAlone();

    // A mesh already made: the OBJ's first group of lines sees the stop.
    ASSERT_TRUE(mesh.Triangulate(f.Get(), nullptr, 0, 0, 0));
    EXPECT_FALSE(WriteMeshOBJ(Path("old.file"), mesh, &why, true, &stop));
    EXPECT_NE(why.find("left as it was"), std::string::npos) << why;
    ExpectOldFileAlone();
}

TEST_F(StoppedWriteTest, PngsFromRowsThatStopPartWayKeepTheOldFile) {
    UseOldFile("old.png");
    FileOutput height;
    height.format = HOF_PNG;
    height.SetFileName(Path("old.png").c_str());
    BitmapOutput colour;
    colour.Parameters().Find("File Format")->value.i = 4;
    colour.Parameters().Find("File Name")->SetText(Path("old.png").c_str());
    for (Output* d : {static_cast<Output*>(&height), static_cast<Output*>(&colour)}) {
        SCOPED_TRACE(d->GetTypeName());
        StoppingRows rows(d == &height ? PACKET_HEIGHTFIELD : PACKET_BITMAP, 700, 300);
        std::string written;
        int answer = 1;
        try {
            answer = d->WriteRows(rows, &written, nullptr);
        } catch (const Tellurix::StopException&) {
            answer = 0;
        }
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(written, Path("old.png"));
        EXPECT_LT(rows.asked.load(), 700);
        ExpectOldFileAlone();
    }
}

} // namespace
