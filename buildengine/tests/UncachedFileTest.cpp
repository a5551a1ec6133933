// Scratch files past the page cache: every size around the block and alignment edges comes back
// byte for byte through positional reads and the seekable input, a packet record written and
// loaded through them is the packet, and a write the system refuses fails the close.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "buildengine/UncachedFile.h"
#include "buildengine/tests/ScratchFolderTest.h"
#include "core/HostGlobalAccess.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/packet/PacketCreation.h"

using Tellurix::AlignedBlock;
using Tellurix::UncachedFileInput;
using Tellurix::UncachedFileReader;
using Tellurix::UncachedFileWriter;

namespace {

struct UncachedFileTest : ScratchFolderTest {
    UncachedFileTest() : ScratchFolderTest("uncached_file_") {}
    static std::vector<char> Pattern(size_t n) {
        std::vector<char> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
        return v;
    }
    static std::vector<char> Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(UncachedFileTest, EverySizeAroundBlocksComesBackByteForByte) {
    constexpr size_t kBlock = 8192;   // the writer's block: two alignment units
    UncachedFileWriter writer(kBlock);
    UncachedFileReader reader;
    AlignedBlock block;
    for (size_t n : {size_t(0), size_t(1), size_t(13), size_t(4095), size_t(4096), size_t(4097), kBlock - 1, kBlock,
                     kBlock + 1, 3 * kBlock + 4096 + 123}) {
        SCOPED_TRACE(std::to_string(n) + " bytes");
        const std::vector<char> bytes = Pattern(n);
        const std::string path = Path("f" + std::to_string(n));
        ASSERT_TRUE(writer.Open(path));
        // Single characters, a piece across the block's end and the rest in one write, as a
        // record's head and cells come.
        size_t at = 0;
        for (; at < n && at < 5; ++at) writer.Stream().put(bytes[at]);
        const size_t piece = std::min(n - at, kBlock - 3);
        writer.Stream().write(bytes.data() + at, static_cast<std::streamsize>(piece));
        at += piece;
        writer.Stream().write(bytes.data() + at, static_cast<std::streamsize>(n - at));
        ASSERT_TRUE(writer.Stream().good());
        ASSERT_TRUE(writer.Close()) << std::strerror(errno);
        EXPECT_EQ(Contents(path), bytes);

        ASSERT_TRUE(reader.Open(path));
        EXPECT_EQ(reader.Size(), n);
        const struct {
            size_t at, count;
        } reads[] = {{0, n},
                     {n / 3, n - n / 3},
                     {n > 4097 ? size_t(4095) : size_t(0), n > 4097 ? size_t(3) : size_t(0)},   // across an alignment
                     {n > 0 ? n - 1 : 0, n > 0 ? size_t(1) : size_t(0)}};
        for (const auto& r : reads) {
            const char* p = reader.Read(r.at, r.count, block);
            ASSERT_NE(p, nullptr) << "at " << r.at << ", " << r.count << " bytes";
            if (r.count > 0) {   // an empty file's bytes have no storage to compare with
                EXPECT_EQ(std::memcmp(p, bytes.data() + r.at, r.count), 0) << "at " << r.at << ", " << r.count << " bytes";
            }
        }
        errno = EBUSY;
        EXPECT_EQ(reader.Read(n, 1, block), nullptr);   // past the end: no bytes, no error
        EXPECT_EQ(errno, 0);
    }
}

TEST_F(UncachedFileTest, TheInputSeeksAndAPacketRecordLoadsAsSaved) {
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 2.0f, 1.0f);
    a.SetSize(301, 157);   // a record whose cells end off every block boundary
    HFieldRef field = HField::CreateWithArea(a);
    for (uint64_t i = 0; i < field->CellCount(); ++i) field->cells[i] = 0.25f + 1e-5f * static_cast<float>(i);
    const std::string path = Path("field.packet");
    UncachedFileWriter writer(4096);
    ASSERT_TRUE(writer.Open(path));
    ASSERT_TRUE(field->Save(writer.Stream()));
    ASSERT_TRUE(writer.Close());

    UncachedFileInput input(4096);
    ASSERT_TRUE(input.Open(path));
    PacketRef loaded = Tellurix::CreatePacketOfType(PACKET_HEIGHTFIELD);
    ASSERT_TRUE(loaded->Load(input.Stream()));
    EXPECT_FALSE(input.Failed());
    HFieldRef back = CastToHField(loaded);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->CellCount(), field->CellCount());
    EXPECT_EQ(std::memcmp(back->cells, field->cells, field->CellCount() * sizeof(float)), 0);

    // Seeks inside the block held, beyond it, back and to the end, as a reader sizing its
    // input does.
    const std::vector<char> bytes = Contents(path);
    ASSERT_TRUE(input.Open(path));
    std::istream& in = input.Stream();
    for (std::streamoff at : {std::streamoff(10), std::streamoff(4000), std::streamoff(9000), std::streamoff(3),
                              static_cast<std::streamoff>(bytes.size()) - 2}) {
        SCOPED_TRACE("at " + std::to_string(at));
        in.seekg(at);
        ASSERT_EQ(static_cast<std::streamoff>(in.tellg()), at);
        char two[2] = {};
        in.read(two, 2);
        ASSERT_EQ(in.gcount(), 2);
        EXPECT_EQ(two[0], bytes[static_cast<size_t>(at)]);
        EXPECT_EQ(two[1], bytes[static_cast<size_t>(at) + 1]);
    }
    in.seekg(0, std::ios::end);
    EXPECT_EQ(static_cast<size_t>(in.tellg()), bytes.size());
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

TEST_F(UncachedFileTest, WritesTheSystemRefusesFailTheClose) {
    UncachedFileWriter writer(8192);
    EXPECT_FALSE(writer.Open(Path("no/such/folder/f")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(writer.Stream().good());
    EXPECT_FALSE(writer.Close());

    // A file size limit cuts the write short in the middle of a block.
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::vector<char> bytes = Pattern(30000);
    const bool opened = writer.Open(Path("limited"));
    writer.Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const bool closed = writer.Close();
    const int err = errno;
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(closed);
    EXPECT_EQ(err, EFBIG);

    // The writer goes on with the next file.
    ASSERT_TRUE(writer.Open(Path("after")));
    writer.Stream().write(bytes.data(), 100);
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(Contents(Path("after")), std::vector<char>(bytes.begin(), bytes.begin() + 100));
}

} // namespace
