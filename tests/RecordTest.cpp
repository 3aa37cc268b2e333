// Construction, copying, assignment and reset of Image::Pgm and Image::Pgm16,
// which follow the same rules.
#include "Expect.h"
#include "Pgm.h"
#include "support/Files.h"
#include "support/Rasters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Image::Pgm;
using Image::Pgm16;

// Widens each sample to int, so the 8-bit and 16-bit records can be compared with the same
// expected vectors. The pointer range relies on getSampleCount() matching the buffer.
template <class Record> std::vector<int> samples(const Record& p)
{
    return std::vector<int>(p.getData(), p.getData() + p.getSampleCount());
}

// The samples of an 8-bit raster written as text.
std::vector<int> bytesOf(const std::string& bytes)
{
    std::vector<int> v;
    // Without the cast, a byte such as 0xC8 would become -56 instead of 200 where char is signed.
    for (char c : bytes)
        v.push_back(static_cast<unsigned char>(c));
    return v;
}

// Each test gets a fixture of its own, and so a fresh directory and a file counter that starts
// again at 0.
template <class Record> class RecordTest : public ::testing::Test {
protected:
    // Loads a record from the given file contents.
    void load(Record& p, const std::string& bytes)
    {
        // The counter gives each load in a test its own file: image1.pgm, then image2.pgm.
        const std::string path = dir.file("image" + std::to_string(++files) + ".pgm");
        testsupport::writeFile(path, bytes);
        // A failed ASSERT returns only from load(), so the calling test goes on with whatever the
        // record then holds.
        ASSERT_TRUE(p.read(path.c_str()));
    }

    testsupport::TempDir dir;
    int files = 0;
};

using Records = ::testing::Types<Pgm, Pgm16>;
// Each TYPED_TEST below runs once per listed type. The fixture is a dependent base class there, so
// its members need this->.
TYPED_TEST_SUITE(RecordTest, Records);

TYPED_TEST(RecordTest, NewRecordIsEmpty)
{
    TypeParam p;
    expectEmpty(p);
}

TYPED_TEST(RecordTest, InitEmptiesLoadedAndLeavesEmptyAlone)
{
    TypeParam p;
    this->load(p, "P5\n2 2\n200\nabcd");
    p.init();
    expectEmpty(p);
    p.init();
    expectEmpty(p);
}

TYPED_TEST(RecordTest, CopyOwnsItsBuffer)
{
    TypeParam source;
    this->load(source, "P5\n3 1\n99\nxyz");
    TypeParam copy(source);
    EXPECT_EQ(copy.getWidth(), 3);
    EXPECT_EQ(copy.getHeight(), 1);
    EXPECT_EQ(copy.getMaxValue(), 99);
    EXPECT_EQ(copy.getSampleCount(), 3);
    ASSERT_NE(copy.getData(), nullptr);
    EXPECT_NE(copy.getData(), source.getData());
    // With the source emptied, the copy can give the right samples only from a buffer of its own.
    source.init();
    EXPECT_EQ(samples(copy), bytesOf("xyz"));

    TypeParam second(copy);
    {
        // Destroyed at the end of this block; if it shared the buffer of second, the check after
        // the block would read freed memory.
        TypeParam dropped(second);
    }
    EXPECT_EQ(samples(second), bytesOf("xyz"));
}

TYPED_TEST(RecordTest, CopyOfEmptyIsEmpty)
{
    TypeParam empty;
    TypeParam copy(empty);
    expectEmpty(copy);
    TypeParam target;
    // The target holds an image first, so the assignment has something to drop.
    this->load(target, "P5 1 1 255 q");
    target = empty;
    expectEmpty(target);
}

TYPED_TEST(RecordTest, ZeroByteBufferIsCopiedAsABuffer)
{
    TypeParam zero;
    // Width 0 and height 7 make an image without samples. It still has a non-null buffer, which
    // tells it apart from an empty record, and copies must keep that difference.
    this->load(zero, "P5\n0\n7\n255\n");
    ASSERT_NE(zero.getData(), nullptr);
    EXPECT_EQ(zero.getDataSize(), 0);
    TypeParam copy(zero);
    EXPECT_NE(copy.getData(), nullptr);
    EXPECT_NE(copy.getData(), zero.getData());
    EXPECT_EQ(copy.getHeight(), 7);
    TypeParam assigned;
    assigned = zero;
    EXPECT_NE(assigned.getData(), nullptr);
    EXPECT_NE(assigned.getData(), zero.getData());
}

TYPED_TEST(RecordTest, SelfAssignmentChangesNothing)
{
    TypeParam p;
    this->load(p, "P5 2 1 255 hi");
    // An unchanged address shows that self-assignment neither frees nor reallocates the buffer.
    const auto* before = p.getData();
    TypeParam& alias = p;
    p = alias;
    EXPECT_EQ(p.getData(), before);
    EXPECT_EQ(samples(p), bytesOf("hi"));
}

TYPED_TEST(RecordTest, AssignmentReplacesTheTargetsBuffer)
{
    TypeParam target;
    this->load(target, "P5 4 1 255 long");
    TypeParam source;
    this->load(source, "P5 1 2 17 ab");
    target = source;
    EXPECT_EQ(target.getWidth(), 1);
    EXPECT_EQ(target.getHeight(), 2);
    EXPECT_EQ(target.getMaxValue(), 17);
    EXPECT_EQ(target.getSampleCount(), 2);
    EXPECT_NE(target.getData(), source.getData());
    EXPECT_EQ(samples(target), bytesOf("ab"));
    source.init();
    EXPECT_EQ(samples(target), bytesOf("ab"));
}

TYPED_TEST(RecordTest, MovesHandTheBufferOverAndLeaveTheSourceEmpty)
{
    TypeParam source;
    // The maximum value 200 is below 256, so each sample is one byte in the file for both record
    // types: 0xC8 is 200 and 0x01 is 1.
    this->load(source, "P5 2 1 200\n\xC8\x01");
    const auto* buffer = source.getData();
    TypeParam moved(std::move(source));
    // Reading a moved-from record is intended here: being empty afterwards is part of what a move
    // promises.
    expectEmpty(source);
    EXPECT_EQ(moved.getData(), buffer);
    EXPECT_EQ(moved.getMaxValue(), 200);
    EXPECT_EQ(samples(moved), (std::vector<int>{ 200, 1 }));

    TypeParam target;
    this->load(target, "P5 1 1 255 q");
    target = std::move(moved);
    expectEmpty(moved);
    EXPECT_EQ(target.getData(), buffer);
    EXPECT_EQ(target.getWidth(), 2);
    TypeParam& alias = target;
    // Moving a record onto itself must not empty it, although a move otherwise empties its source.
    target = std::move(alias);
    EXPECT_EQ(target.getData(), buffer);
}

TYPED_TEST(RecordTest, SecondReadReplacesTheFirstImage)
{
    TypeParam p;
    this->load(p, "P5 2 2 255 abcd");
    // P2 holds samples as decimal text, so the character 7 is read as the value 7, not as its byte
    // value 55.
    this->load(p, "P2 1 1 9 7\n");
    EXPECT_EQ(p.getSampleCount(), 1);
    EXPECT_EQ(p.getMaxValue(), 9);
    EXPECT_EQ(samples(p), std::vector<int>{ 7 });
    // A failed read does not keep the previous image: the record ends up empty, for a missing file
    // as for a null name.
    EXPECT_FALSE(p.read(this->dir.file("missing.pgm").c_str()));
    expectEmpty(p);
    this->load(p, "P5 1 1 255 z");
    EXPECT_FALSE(p.read(nullptr));
    expectEmpty(p);
}

// The wide record's own: a buffer size in bytes.
using WideRecordTest = RecordTest<Pgm16>;

TEST_F(WideRecordTest, DataSizeCountsTwoBytesASample)
{
    Pgm16 p;
    // 3 x 2 samples of two bytes take 12 bytes. Both bytes of a sample are 0x78, so the expected
    // 0x7878 does not depend on byte order.
    load(p, "P5 3 2 65535\n" + std::string(12, 'x'));
    EXPECT_EQ(p.getSampleCount(), 6);
    EXPECT_EQ(p.getDataSize(), 12);
    EXPECT_EQ(p.getData()[0], 0x7878);
}

// Pgm16::save: "P5" with the given maximum value, the samples as given.
using WideSaveTest = RecordTest<Pgm16>;

TEST_F(WideSaveTest, WritesTwoBytesASampleMostSignificantFirst)
{
    const std::string path = dir.file("wide.pgm");
    const uint16_t three[] = { 1023, 0, 512 };
    ASSERT_TRUE(Pgm16::save(path.c_str(), 3, 1, 1023, three));
    // The explicit length keeps the zero bytes inside the literal: 12 header bytes and 3 x 2
    // sample bytes make 18. 1023 is 0x03FF and 512 is 0x0200.
    EXPECT_EQ(testsupport::readFile(path), std::string("P5\n3\n1\n1023\n\x03\xFF\0\0\x02\0", 18));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "wide.pgm" });
}

TEST_F(WideSaveTest, WritesOneByteASampleUpTo255)
{
    const std::string path = dir.file("narrow.pgm");
    // 200 is above the maximum value 15 but fits one byte, so it is written unchanged, neither
    // refused nor clamped.
    const uint16_t two[] = { 15, 200 };
    ASSERT_TRUE(Pgm16::save(path.c_str(), 1, 2, 15, two));
    EXPECT_EQ(testsupport::readFile(path), "P5\n1\n2\n15\n\x0F\xC8");
    // A width of 0 is accepted and gives a file with a header and no samples.
    ASSERT_TRUE(Pgm16::save(path.c_str(), 0, 2, 255, two));
    EXPECT_EQ(testsupport::readFile(path), "P5\n0\n2\n255\n");
}

// Every sample of every width, through blocks of the writer and the reader,
// comes back as it was saved; samples above the maximum value too.
TEST_F(WideSaveTest, RoundTripsThroughRead)
{
    // 255 and 256 lie on either side of the step from one to two bytes a sample.
    for (const int maxValue : { 1, 15, 255, 256, 1023, 4095, 65535 }) {
        for (const int width : { 1, 37, 641 }) {
            SCOPED_TRACE("maxval " + std::to_string(maxValue) + " width " + std::to_string(width));
            const int height = 53;
            const std::vector<uint16_t> in = testsupport::noise<uint16_t>(
                static_cast<size_t>(width) * height, maxValue > 255 ? 65536 : 256);
            const std::string path = dir.file("round.pgm");
            ASSERT_TRUE(Pgm16::save(path.c_str(), width, height, maxValue, in.data()));
            Pgm16 back;
            ASSERT_TRUE(back.read(path.c_str()));
            EXPECT_EQ(back.getWidth(), width);
            EXPECT_EQ(back.getHeight(), height);
            EXPECT_EQ(back.getMaxValue(), maxValue);
            // Must stop the test on a mismatch, since std::equal below reads in.size() samples
            // from the record's buffer.
            ASSERT_EQ(back.getSampleCount(), width * height);
            EXPECT_TRUE(std::equal(in.begin(), in.end(), back.getData()));
        }
    }
}

TEST_F(WideSaveTest, RefusesWhatItCannotWriteAndTouchesNothing)
{
    const std::string path = dir.file("kept.pgm");
    testsupport::writeFile(path, "old");
    const uint16_t samples[] = { 1, 256 };
    struct Call {
        const char* what;
        const char* name;
        int width, height, maxValue;
        const uint16_t* samples;
    };
    // Each row breaks one rule. Null samples are refused even for a 0 x 0 image that needs none.
    // 65536 x 32768 is 2^31, one more than a 32-bit int holds, and must be refused before the
    // samples are read, as the array has only two. The last row is the only one with a width of 2,
    // so that it reaches the 256.
    const Call calls[] = {
        { "null name", nullptr, 1, 1, 255, samples },
        { "null samples", path.c_str(), 0, 0, 255, nullptr },
        { "maximum value 0", path.c_str(), 1, 1, 0, samples },
        { "maximum value 65536", path.c_str(), 1, 1, 65536, samples },
        { "negative width", path.c_str(), -1, 1, 255, samples },
        { "too many samples", path.c_str(), 65536, 32768, 255, samples },
        { "a sample that one byte cannot hold", path.c_str(), 2, 1, 255, samples },
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.what);
        // Cleared for each call, so an EINVAL left by the row before cannot pass for this one's.
        errno = 0;
        EXPECT_FALSE(Pgm16::save(c.name, c.width, c.height, c.maxValue, c.samples));
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(testsupport::readFile(path), "old");
    // No refused call may leave another file beside the old one.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "kept.pgm" });
}

} // namespace
