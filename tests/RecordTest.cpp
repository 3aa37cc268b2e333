// Construction, copying, assignment and reset of Image::Pgm.
#include "Expect.h"
#include "Pgm.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Image::Pgm;

std::string pixels(const Pgm& p)
{
    return std::string(reinterpret_cast<const char*>(p.getData()), p.getDataSize());
}

class RecordTest : public ::testing::Test {
protected:
    // Loads a record from the given file contents.
    void load(Pgm& p, const std::string& bytes)
    {
        const std::string path = dir.file("image" + std::to_string(++files) + ".pgm");
        testfiles::writeFile(path, bytes);
        ASSERT_TRUE(p.read(path.c_str()));
    }

    testfiles::TempDir dir;
    int files = 0;
};

TEST_F(RecordTest, NewRecordIsEmpty)
{
    Pgm p;
    expectEmpty(p);
}

TEST_F(RecordTest, InitEmptiesLoadedAndLeavesEmptyAlone)
{
    Pgm p;
    load(p, "P5\n2 2\n200\nabcd");
    p.init();
    expectEmpty(p);
    p.init();
    expectEmpty(p);
}

TEST_F(RecordTest, CopyOwnsItsBuffer)
{
    Pgm source;
    load(source, "P5\n3 1\n99\nxyz");
    Pgm copy(source);
    EXPECT_EQ(copy.getWidth(), 3);
    EXPECT_EQ(copy.getHeight(), 1);
    EXPECT_EQ(copy.getMaxValue(), 99);
    EXPECT_EQ(copy.getDataSize(), 3);
    ASSERT_NE(copy.getData(), nullptr);
    EXPECT_NE(copy.getData(), source.getData());
    source.init();
    EXPECT_EQ(pixels(copy), "xyz");

    Pgm second(copy);
    {
        Pgm dropped(second);
    }
    EXPECT_EQ(pixels(second), "xyz");
}

TEST_F(RecordTest, CopyOfEmptyIsEmpty)
{
    Pgm empty;
    Pgm copy(empty);
    expectEmpty(copy);
    Pgm target;
    load(target, "P5 1 1 255 q");
    target = empty;
    expectEmpty(target);
}

TEST_F(RecordTest, ZeroByteBufferIsCopiedAsABuffer)
{
    Pgm zero;
    load(zero, "P5\n0\n7\n255\n");
    ASSERT_NE(zero.getData(), nullptr);
    EXPECT_EQ(zero.getDataSize(), 0);
    Pgm copy(zero);
    EXPECT_NE(copy.getData(), nullptr);
    EXPECT_NE(copy.getData(), zero.getData());
    EXPECT_EQ(copy.getHeight(), 7);
    Pgm assigned;
    assigned = zero;
    EXPECT_NE(assigned.getData(), nullptr);
    EXPECT_NE(assigned.getData(), zero.getData());
}

TEST_F(RecordTest, SelfAssignmentChangesNothing)
{
    Pgm p;
    load(p, "P5 2 1 255 hi");
    const unsigned char* before = p.getData();
    Pgm& alias = p;
    p = alias;
    EXPECT_EQ(p.getData(), before);
    EXPECT_EQ(pixels(p), "hi");
}

TEST_F(RecordTest, AssignmentReplacesTheTargetsBuffer)
{
    Pgm target;
    load(target, "P5 4 1 255 long");
    Pgm source;
    load(source, "P5 1 2 17 ab");
    target = source;
    EXPECT_EQ(target.getWidth(), 1);
    EXPECT_EQ(target.getHeight(), 2);
    EXPECT_EQ(target.getMaxValue(), 17);
    EXPECT_EQ(target.getDataSize(), 2);
    EXPECT_NE(target.getData(), source.getData());
    EXPECT_EQ(pixels(target), "ab");
    source.init();
    EXPECT_EQ(pixels(target), "ab");
}

TEST_F(RecordTest, SecondReadReplacesTheFirstImage)
{
    Pgm p;
    load(p, "P5 2 2 255 abcd");
    load(p, "P2 1 1 9 7\n");
    EXPECT_EQ(p.getDataSize(), 1);
    EXPECT_EQ(p.getMaxValue(), 9);
    EXPECT_EQ(pixels(p), "\x07");
    EXPECT_FALSE(p.read(dir.file("missing.pgm").c_str()));
    expectEmpty(p);
    load(p, "P5 1 1 255 z");
    EXPECT_FALSE(p.read(nullptr));
    expectEmpty(p);
}

} // namespace
