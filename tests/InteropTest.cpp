// Files move both ways between this project and netpbm, the reference PGM
// tools: what one writes, the other reads to the same samples.
#include "Pgm.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Image::Pgm;
using testfiles::readFile;
using testfiles::shell;

const std::string pgmconv = PGMCONV_BINARY;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The raster of a "P5" file as netpbm writes it: the magic and three numbers
// without comments, one white-space byte, then the samples.
std::string rasterOf(const std::string& file)
{
    std::istringstream in(file);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    EXPECT_EQ(magic, "P5");
    const size_t start = static_cast<size_t>(in.tellg()) + 1;
    EXPECT_EQ(file.size() - start, size_t(w) * h);
    return file.substr(start);
}

// The samples of any PGM file according to netpbm.
std::string netpbmSamples(const std::string& path)
{
    const auto r = shell("pgmtopgm < " + quoted(path));
    EXPECT_EQ(r.status, 0) << r.err;
    return rasterOf(r.out);
}

std::string samples(const Pgm& p)
{
    return std::string(reinterpret_cast<const char*>(p.getData()), p.getDataSize());
}

struct Size {
    int w, h;
};
const Size sizes[] = { { 1, 1 }, { 3, 2 }, { 37, 23 }, { 641, 3 }, { 2, 255 } };

// netpbm's command for a random raw image of the given size and maximum.
std::string noise(int seed, int max, Size s)
{
    return "pgmnoise -randomseed=" + std::to_string(seed) + " -maxval=" + std::to_string(max) +
        " " + std::to_string(s.w) + " " + std::to_string(s.h);
}

class Interop : public ::testing::Test {
protected:
    testfiles::TempDir dir;
};

TEST_F(Interop, NetpbmReadsWhatWeWrite)
{
    for (const Size s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        std::vector<unsigned char> px(size_t(s.w) * s.h);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<unsigned char>(i * 97 + i / 7);
        const std::string saved = dir.file("saved.pgm");
        ASSERT_TRUE(Pgm::save(saved.c_str(), s.w, s.h, px.data()));
        // The same image as text, converted by our tool.
        std::string text = "P2\n" + std::to_string(s.w) + " " + std::to_string(s.h) + "\n255\n";
        for (unsigned char v : px)
            text += std::to_string(v) + "\n";
        testfiles::writeFile(dir.file("text.pgm"), text);
        const std::string converted = dir.file("converted.pgm");
        ASSERT_EQ(testfiles::run({ pgmconv, dir.file("text.pgm"), converted }).status, 0);

        for (const std::string& path : { saved, converted }) {
            const auto info = shell("pamfile " + quoted(path));
            EXPECT_EQ(info.status, 0) << info.err;
            EXPECT_NE(info.out.find("PGM raw, " + std::to_string(s.w) + " by " +
                          std::to_string(s.h) + "  maxval 255"),
                std::string::npos)
                << info.out;
            EXPECT_EQ(netpbmSamples(path), std::string(px.begin(), px.end()));
        }
    }
}

// netpbm writes no comments; ours are put into its headers, where both
// readers must skip them.
std::string withComments(const std::string& plain)
{
    std::istringstream in(plain);
    std::string magic, w, h, max;
    in >> magic >> w >> h >> max;
    return magic + "\n# written by netpbm\n" + w + "\n#between\n" + h + " " + max + "#after\n" +
        plain.substr(static_cast<size_t>(in.tellg()) + 1);
}

TEST_F(Interop, WeReadWhatNetpbmWrites)
{
    int seed = 1;
    for (const Size s : sizes) {
        for (const int max : { 255, 15 }) {
            SCOPED_TRACE(
                std::to_string(s.w) + "x" + std::to_string(s.h) + " maxval " + std::to_string(max));
            const std::string raw = dir.file("raw.pgm"), plain = dir.file("plain.pgm");
            ASSERT_EQ(shell(noise(seed++, max, s) + " > " + quoted(raw)).status, 0);
            ASSERT_EQ(shell("pamtopnm -plain < " + quoted(raw) + " > " + quoted(plain)).status, 0);
            const std::string commented = dir.file("commented.pgm");
            testfiles::writeFile(commented, withComments(readFile(plain)));
            const std::string expected = netpbmSamples(raw);
            ASSERT_EQ(netpbmSamples(commented), expected);

            for (const std::string& path : { raw, plain, commented }) {
                Pgm p;
                ASSERT_TRUE(p.read(path.c_str())) << path;
                EXPECT_EQ(p.getWidth(), s.w);
                EXPECT_EQ(p.getHeight(), s.h);
                EXPECT_EQ(p.getMaxValue(), max);
                EXPECT_EQ(samples(p), expected);
            }
        }
    }
}

TEST_F(Interop, TextToRawMatchesNetpbmsConversion)
{
    int seed = 100;
    for (const Size s : sizes) {
        for (const int max : { 255, 15 }) {
            const std::string plain = dir.file("plain.pgm"), ours = dir.file("ours.pgm");
            ASSERT_EQ(
                shell(noise(seed++, max, s) + " | pnmtoplainpnm > " + quoted(plain)).status, 0);
            ASSERT_EQ(testfiles::run({ pgmconv, plain, ours }).status, 0);
            const std::string theirs = shell("pgmtopgm < " + quoted(plain)).out;
            EXPECT_EQ(rasterOf(readFile(ours)), rasterOf(theirs))
                << s.w << "x" << s.h << " maxval " << max;
        }
    }
}

} // namespace
