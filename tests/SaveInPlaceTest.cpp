// Saving over a file that a new file cannot replace, which is rewritten in
// place: full disks where no space can be reserved, saves at the same time,
// directories that take no new file.
#include "Pgm.h"
#include "SaveSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using namespace savetest;
using testfiles::readFile;
using testfiles::writeFile;

// An image of width x height whose samples spell out seed, so that two
// images of one size differ at every byte and a mix of them shows.
struct Picture {
    Picture(int width, int height, unsigned seed) : width(width), height(height)
    {
        pixels.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(seed + i % 251);
        file = "P5\n" + std::to_string(width) + "\n" + std::to_string(height) + "\n255\n" +
            std::string(pixels.begin(), pixels.end());
    }
    bool save(const std::string& path) const
    {
        return Pgm::save(path.c_str(), width, height, pixels.data());
    }
    int width, height;
    std::vector<unsigned char> pixels;
    std::string file;
};

// Bytes free for the caller on the file system of path.
long long freeBytes(const std::string& path)
{
    struct statvfs fs = {};
    EXPECT_EQ(statvfs(path.c_str(), &fs), 0) << path;
    return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

// A file whose bytes are all in a hole: no block holds them.
void writeSparse(const std::string& path, off_t size)
{
    writeFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// On ext2, which cannot reserve space (no fallocate), a file with two names
// is rewritten in place while the disk has room for the staged copy but not
// for the rewrite as well: the save fails before a byte of the old file
// changes, and frees what it took. Where no room is needed (the image is
// smaller than a file that holds all its blocks), the same disk takes it.
TEST(SaveInPlace, AFullDiskWithoutReservationsKeepsTheOldFile)
{
    struct Case {
        const char* what;
        off_t oldSize;
        bool sparse; // the old bytes are a hole, which the rewrite must fill
        bool fits;
    };
    const Picture image(1000, 1000, 7); // 1 MB
    const off_t size = static_cast<off_t>(image.file.size());
    const Case cases[] = {
        { "a small file grows to 1 MB", 15, false, false },
        { "a sparse file of 1 MB", size + 4096, true, false },
        { "a file of 1.5 MB shrinks", size + size / 2, false, true },
    };
    testfiles::TempDir dir;
    const std::string mount = dir.file("ext2");
    ASSERT_EQ(mkdir(mount.c_str(), 0755), 0);
    const std::string note = testfiles::inPrivateMounts([&](std::string& note) {
        note = testsupport::mountLoopFileSystem(
            { "mkfs.ext2", "-q", "-F", "-m", "0" }, dir.file("ext2.img"), 4 << 20, mount);
        if (!note.empty())
            return;
        const std::string target = mount + "/target.pgm", other = mount + "/other.pgm";
        const std::string filler = mount + "/filler";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string old;
            if (c.sparse) {
                writeSparse(target, c.oldSize);
            } else {
                for (off_t i = 0; i < c.oldSize; ++i)
                    old += static_cast<char>('a' + i % 26);
                writeFile(target, old);
            }
            old = readFile(target);
            ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
            // Room for the staged copy and a third of it again.
            const long long before = freeBytes(mount);
            ASSERT_GT(before, size * 2);
            writeFile(filler, std::string(static_cast<size_t>(before - size * 4 / 3), 'f'));
            const long long room = freeBytes(mount);
            errno = 0;
            EXPECT_EQ(image.save(target), c.fits);
            if (c.fits) {
                EXPECT_TRUE(readFile(other) == image.file);
            } else {
                EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
                EXPECT_TRUE(readFile(other) == old);
                EXPECT_EQ(statOf(target).st_size, c.oldSize);
                // What the save took is free again, but for the blocks that
                // now hold the zeros of a hole.
                if (!c.sparse) {
                    EXPECT_GE(freeBytes(mount), room);
                }
            }
            EXPECT_EQ(statOf(target).st_nlink, 2u);
            EXPECT_EQ(statOf(target).st_ino, statOf(other).st_ino);
            // With the room, the same save succeeds.
            ASSERT_EQ(unlink(filler.c_str()), 0);
            EXPECT_TRUE(image.save(target));
            EXPECT_TRUE(readFile(other) == image.file);
            ASSERT_EQ(unlink(target.c_str()), 0);
            ASSERT_EQ(unlink(other.c_str()), 0);
        }
        EXPECT_EQ(testsupport::entries(mount), std::vector<std::string>{ "lost+found" });
    });
    if (!note.empty())
        GTEST_SKIP() << note;
}

} // namespace
