// Files move both ways between this project and the reference PGM tools,
// netpbm and ImageMagick: what one writes, the other reads to the same
// samples, 8-bit and wide images alike.
#include "FamilyCases.h"
#include "GtestRuns.h"
#include "Pgm.h"
#include "support/Files.h"
#include "support/Rasters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gtestruns::shell;
using Image::Pgm;
using Image::Pgm16;
using testsupport::readFile;

const std::string pgmconv = PGMCONV_BINARY;

std::string quoted(const std::string& s) { return "'" + s + "'"; }
std::string str(int n) { return std::to_string(n); }

// A PGM file as the peers write it: no comments, one white-space byte after
// the maximum value, "P2" samples as decimal text, "P5" samples one byte each
// or, above maximum value 255, two (most significant first).
struct Decoded {
    std::string magic;
    int w = 0, h = 0, max = 0;
    std::vector<uint16_t> samples;
    std::string raster; // the bytes after the header of a "P5" file
};

Decoded decode(const std::string& file)
{
    std::istringstream in(file);
    Decoded d;
    in >> d.magic >> d.w >> d.h >> d.max;
    if (d.magic == "P2") {
        unsigned v = 0;
        while (in >> v)
            d.samples.push_back(static_cast<uint16_t>(v));
        EXPECT_TRUE(in.eof()) << "not a sample in the raster";
    } else if (d.magic == "P5") {
        d.raster = file.substr(static_cast<size_t>(in.tellg()) + 1);
        const size_t bytes = d.max > 255 ? 2 : 1;
        EXPECT_EQ(d.raster.size(), size_t(d.w) * d.h * bytes);
        for (size_t i = 0; i + bytes <= d.raster.size(); i += bytes) {
            const auto byte = [&](size_t at) { return static_cast<unsigned char>(d.raster[at]); };
            d.samples.push_back(
                static_cast<uint16_t>(bytes == 2 ? byte(i) << 8 | byte(i + 1) : byte(i)));
        }
    } else {
        ADD_FAILURE() << "not a PGM file: " << file.substr(0, 20);
    }
    EXPECT_EQ(d.samples.size(), size_t(d.w) * d.h);
    return d;
}

// The raster of a "P5" file as netpbm writes it.
std::string rasterOf(const std::string& file)
{
    const Decoded d = decode(file);
    EXPECT_EQ(d.magic, "P5");
    return d.raster;
}

// What a command writes to standard output, which must succeed.
std::string output(const std::string& command)
{
    const auto r = shell(command);
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    return r.out;
}

// The samples of any PGM file according to netpbm.
std::string netpbmSamples(const std::string& path)
{
    return rasterOf(output("pgmtopgm < " + quoted(path)));
}

std::string samples(const Pgm& p)
{
    return std::string(reinterpret_cast<const char*>(p.getData()), p.getDataSize());
}

std::vector<uint16_t> samples(const Pgm16& p)
{
    return std::vector<uint16_t>(p.getData(), p.getData() + p.getSampleCount());
}

// "P5" samples as the format stores them: one byte each up to maximum value
// 255, else two, most significant first.
std::string rawSamples(int max, const std::vector<uint16_t>& px)
{
    std::string bytes;
    for (const uint16_t v : px) {
        if (max > 255)
            bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v & 0xFF);
    }
    return bytes;
}

struct Size {
    int w, h;
};
const Size sizes[] = { { 1, 1 }, { 3, 2 }, { 37, 23 }, { 641, 3 }, { 2, 255 } };
// Widths of one sample, an odd one, and more than one scanner chunk of text.
const Size wideSizes[] = { { 1, 5 }, { 37, 23 }, { 641, 3 } };

std::string sizeName(Size s) { return str(s.w) + "x" + str(s.h); }

// Random samples 0..max, the first 0 and the last max.
std::vector<uint16_t> randomSamples(int max, Size s, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint16_t> px(size_t(s.w) * s.h);
    for (uint16_t& v : px)
        v = static_cast<uint16_t>(random() % (uint32_t(max) + 1));
    px.front() = 0;
    if (px.size() > 1)
        px.back() = static_cast<uint16_t>(max);
    return px;
}

// round(v * to / from) for every sample, as peers rescale.
std::vector<uint16_t> rescaled(std::vector<uint16_t> px, int from, int to)
{
    for (uint16_t& v : px)
        v = static_cast<uint16_t>((uint64_t(v) * to * 2 + from) / (uint64_t(from) * 2));
    return px;
}

// netpbm's command for a random raw image of the given size and maximum.
std::string noise(int seed, int max, Size s)
{
    return "pgmnoise -randomseed=" + str(seed) + " -maxval=" + str(max) + " " + str(s.w) + " " +
        str(s.h);
}

// ImageMagick's command line program: "magick" from version 7 on, "convert"
// before; empty when neither is installed.
const std::string& imageMagick()
{
    static const std::string found = [] {
        for (const char* program : { "magick", "convert" }) {
            const auto r = shell(std::string(program) + " -version 2>/dev/null");
            if (r.status == 0 && r.out.rfind("Version: ImageMagick", 0) == 0)
                return std::string(program);
        }
        return std::string();
    }();
    return found;
}

class Interop : public ::testing::Test {
protected:
    testsupport::TempDir dir;
};

TEST_F(Interop, NetpbmReadsWhatWeWrite)
{
    for (const Size s : sizes) {
        SCOPED_TRACE(sizeName(s));
        std::vector<unsigned char> px(size_t(s.w) * s.h);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<unsigned char>(i * 97 + i / 7);
        const std::string saved = dir.file("saved.pgm");
        ASSERT_TRUE(Pgm::save(saved.c_str(), s.w, s.h, px.data()));
        // The same image as text, converted by our tool.
        testsupport::writeFile(dir.file("text.pgm"), testsupport::plainPgm(s.w, s.h, 255, px));
        const std::string converted = dir.file("converted.pgm");
        ASSERT_EQ(gtestruns::run({ pgmconv, dir.file("text.pgm"), converted }).status, 0);

        for (const std::string& path : { saved, converted }) {
            const auto info = shell("pamfile " + quoted(path));
            EXPECT_EQ(info.status, 0) << info.err;
            EXPECT_NE(info.out.find("PGM raw, " + str(s.w) + " by " + str(s.h) + "  maxval 255"),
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
            SCOPED_TRACE(sizeName(s) + " maxval " + str(max));
            const std::string raw = dir.file("raw.pgm"), plain = dir.file("plain.pgm");
            ASSERT_EQ(shell(noise(seed++, max, s) + " > " + quoted(raw)).status, 0);
            ASSERT_EQ(shell("pamtopnm -plain < " + quoted(raw) + " > " + quoted(plain)).status, 0);
            const std::string commented = dir.file("commented.pgm");
            testsupport::writeFile(commented, withComments(readFile(plain)));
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
            ASSERT_EQ(gtestruns::run({ pgmconv, plain, ours }).status, 0);
            const std::string theirs = shell("pgmtopgm < " + quoted(plain)).out;
            EXPECT_EQ(rasterOf(readFile(ours)), rasterOf(theirs))
                << s.w << "x" << s.h << " maxval " << max;
        }
    }
}

// Wide images written by a peer. Each source makes a raw file of a given
// maximum value and size; the peer's own "P2" writer turns it into text,
// whose numbers are the samples expected of both files.
struct Made {
    int max;
    Size size;
    int seed;
    std::string known; // a "P2" file of randomSamples(max, size, seed)
};

struct Source {
    const char* what;
    std::vector<int> maxvals;
    // The shell command that writes the raw file to standard output.
    std::string (*command)(const Made&);
    // Whether the file holds the known samples, rescaled to maximum value
    // writtenMax when that is not 0.
    bool fromKnown;
    int writtenMax;
};

struct Peer {
    std::string plain; // writes the PGM file on standard input as "P2"
    std::vector<Source> sources;
};

const Peer& netpbm()
{
    static const Peer peer = { "pnmtoplainpnm",
        {
            { "pgmnoise", { 255, 256, 1023, 4095, 65535 },
                [](const Made& m) { return noise(m.seed, m.max, m.size); }, false, 0 },
            { "pgmramp -diag", { 256, 4095, 65535 },
                [](const Made& m) {
                    return "pgmramp -diag -maxval " + str(m.max) + " " + str(m.size.w) + " " +
                        str(m.size.h);
                },
                false, 0 },
            { "pamdepth of an 8-bit image", { 1023, 65535 },
                [](const Made& m) {
                    return noise(m.seed, 255, m.size) + " | pamdepth " + str(m.max);
                },
                false, 0 },
            { "pgmtopgm of known samples", { 256, 1023, 4095, 65535 },
                [](const Made& m) { return "pgmtopgm < " + quoted(m.known); }, true, 0 },
        } };
    return peer;
}

// ImageMagick writes 16-bit files with maximum value 65535 whatever the
// depth of the image.
const Peer& imageMagickPeer()
{
    static const Peer peer = { imageMagick() + " pgm:- -compress none pgm:-",
        {
            { "noise", { 65535 },
                [](const Made& m) {
                    return imageMagick() + " -seed " + str(m.seed) + " -size " + sizeName(m.size) +
                        " xc:gray +noise Random -colorspace Gray -depth 16 pgm:-";
                },
                false, 0 },
            { "gradient", { 65535 },
                [](const Made& m) {
                    return imageMagick() + " -size " + sizeName(m.size) +
                        " gradient: -depth 16 pgm:-";
                },
                false, 0 },
            { "-depth 16 of known samples", { 255, 256, 1023, 4095, 65535 },
                [](const Made& m) {
                    return imageMagick() + " " + quoted(m.known) + " -depth 16 pgm:-";
                },
                true, 65535 },
        } };
    return peer;
}

void readWhatPeerWrites(const Peer& peer, const testsupport::TempDir& dir)
{
    int seed = 1;
    for (const Source& source : peer.sources) {
        for (const int max : source.maxvals) {
            for (const Size s : wideSizes) {
                const Made made = { max, s, seed++, dir.file("known.pgm") };
                SCOPED_TRACE(
                    std::string(source.what) + ", maxval " + str(max) + ", " + sizeName(s));
                const std::vector<uint16_t> known = randomSamples(max, s, uint32_t(made.seed));
                testsupport::writeFile(made.known, testsupport::plainPgm(s.w, s.h, max, known));
                const std::string raw = dir.file("raw.pgm"), plain = dir.file("plain.pgm"),
                                  commented = dir.file("commented.pgm");
                ASSERT_EQ(shell(source.command(made) + " > " + quoted(raw)).status, 0);
                ASSERT_EQ(
                    shell(peer.plain + " < " + quoted(raw) + " > " + quoted(plain)).status, 0);
                testsupport::writeFile(commented, withComments(readFile(plain)));

                const Decoded text = decode(readFile(plain));
                const int written = source.writtenMax ? source.writtenMax : max;
                ASSERT_EQ(text.magic, "P2");
                ASSERT_EQ(text.max, written);
                ASSERT_EQ(text.w, s.w);
                ASSERT_EQ(text.h, s.h);
                // The peer's two encodings agree, and hold what it was given.
                ASSERT_EQ(decode(readFile(raw)).samples, text.samples);
                if (source.fromKnown) {
                    ASSERT_EQ(text.samples, rescaled(known, max, written));
                }

                for (const std::string& path : { raw, plain, commented }) {
                    SCOPED_TRACE(path);
                    Pgm16 p;
                    ASSERT_TRUE(p.read(path.c_str()));
                    EXPECT_EQ(p.getWidth(), s.w);
                    EXPECT_EQ(p.getHeight(), s.h);
                    EXPECT_EQ(p.getMaxValue(), written);
                    EXPECT_EQ(samples(p), text.samples);
                }
            }
        }
    }
}

TEST_F(Interop, WeReadWideFilesNetpbmWrites) { readWhatPeerWrites(netpbm(), dir); }

TEST_F(Interop, WeReadWideFilesImageMagickWrites)
{
    if (imageMagick().empty()) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    readWhatPeerWrites(imageMagickPeer(), dir);
}

// Maximum values of one-byte and two-byte samples, at the edges between.
const int savedMaxvals[] = { 15, 255, 256, 1023, 4095, 65535 };

// Saves random samples of every maximum value and size with Pgm16::save and
// hands each file to check.
template <class Check> void saveEach(const testsupport::TempDir& dir, Check check)
{
    uint32_t seed = 1;
    for (const int max : savedMaxvals) {
        for (const Size s : wideSizes) {
            SCOPED_TRACE("maxval " + str(max) + ", " + sizeName(s));
            const std::vector<uint16_t> px = randomSamples(max, s, seed++);
            const std::string saved = dir.file("saved.pgm");
            ASSERT_TRUE(Pgm16::save(saved.c_str(), s.w, s.h, max, px.data()));
            check(max, s, px, saved);
        }
    }
}

TEST_F(Interop, NetpbmReadsWideFilesWeWrite)
{
    saveEach(dir, [](int max, Size s, const std::vector<uint16_t>& px, const std::string& saved) {
        EXPECT_NE(output("pamfile " + quoted(saved))
                      .find("PGM raw, " + str(s.w) + " by " + str(s.h) + "  maxval " + str(max)),
            std::string::npos);
        // netpbm copies the raster byte for byte, and its numbers are ours.
        const std::string raster = rawSamples(max, px);
        EXPECT_EQ(rasterOf(readFile(saved)), raster);
        EXPECT_EQ(netpbmSamples(saved), raster);
        EXPECT_EQ(decode(output("pnmtoplainpnm " + quoted(saved))).samples, px);
    });
}

// ImageMagick holds samples of 16 bits: it reads ours at their meaning,
// rescaled to maximum value 65535 (255 for one-byte samples).
TEST_F(Interop, ImageMagickReadsWideFilesWeWrite)
{
    if (imageMagick().empty()) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    saveEach(dir, [](int max, Size, const std::vector<uint16_t>& px, const std::string& saved) {
        const int to = max > 255 ? 65535 : 255;
        const Decoded theirs =
            decode(output(imageMagick() + " " + quoted(saved) + " -compress none pgm:-"));
        EXPECT_EQ(theirs.max, to);
        EXPECT_EQ(theirs.samples, rescaled(px, max, to));
    });
}

// pgmconv and netpbm's pgmtopgm give the same raster and maximum value for
// files netpbm writes, in both encodings.
TEST_F(Interop, PgmconvKeepsTheMaxvalAsNetpbmDoes)
{
    int seed = 1;
    for (const int max : { 15, 255, 256, 1023, 4095, 65535 }) {
        for (const Size s : wideSizes) {
            SCOPED_TRACE("maxval " + str(max) + ", " + sizeName(s));
            const std::string raw = dir.file("raw.pgm"), plain = dir.file("plain.pgm"),
                              ours = dir.file("ours.pgm");
            ASSERT_EQ(shell(noise(seed++, max, s) + " > " + quoted(raw)).status, 0);
            ASSERT_EQ(shell("pnmtoplainpnm < " + quoted(raw) + " > " + quoted(plain)).status, 0);
            for (const std::string& in : { raw, plain }) {
                ASSERT_EQ(gtestruns::run({ pgmconv, in, ours }).status, 0) << in;
                const Decoded theirs = decode(output("pgmtopgm < " + quoted(in)));
                const Decoded converted = decode(readFile(ours));
                EXPECT_EQ(converted.max, max) << in;
                EXPECT_EQ(converted.raster, theirs.raster) << in;
            }
        }
    }
}

// pgmconv --maxval N rescales as netpbm's pamdepth N does.
TEST_F(Interop, PgmconvRescalesAsPamdepth)
{
    const struct {
        int from, to;
    } cases[] = { { 65535, 255 }, { 1023, 65535 }, { 4095, 256 }, { 255, 1023 }, { 256, 255 },
        { 15, 255 }, { 65535, 1 }, { 4095, 200 }, { 255, 100 }, { 100, 100 } };
    int seed = 1;
    for (const auto c : cases) {
        for (const Size s : wideSizes) {
            SCOPED_TRACE(str(c.from) + " to " + str(c.to) + ", " + sizeName(s));
            const std::string in = dir.file("in.pgm"), ours = dir.file("ours.pgm");
            ASSERT_EQ(shell(noise(seed++, c.from, s) + " > " + quoted(in)).status, 0);
            ASSERT_EQ(gtestruns::run({ pgmconv, "--maxval", str(c.to), in, ours }).status, 0);
            const Decoded theirs = decode(output("pamdepth " + str(c.to) + " " + quoted(in)));
            const Decoded converted = decode(readFile(ours));
            EXPECT_EQ(converted.max, c.to);
            EXPECT_EQ(converted.raster, theirs.raster);
        }
    }
}

// The other greyscale Netpbm formats as netpbm writes them, each with the
// command that makes one from a random PGM image (noise.pgm, and for the
// alpha forms alpha.pgm beside it) and the one by which netpbm reads it into
// a PGM image: pamdepth 1 for PBM (1 for white), pamtopnm for a PAM, and for
// the alpha forms the first channel taken by pamchannel first.
struct NetpbmFormat {
    const char* name;
    int max; // of the noise it is made from
    const char* make;
    const char* read; // "@" stands for the file
};
const NetpbmFormat netpbmFormats[] = {
    { "P4", 255, "pamthreshold -simple noise.pgm | pamtopnm", "pamdepth 1 @" },
    { "P1", 255, "pamthreshold -simple noise.pgm | pamtopnm | pnmtoplainpnm", "pamdepth 1 @" },
    { "P7 GRAYSCALE", 255, "pamtopam < noise.pgm", "pamtopnm @" },
    { "P7 GRAYSCALE 16-bit", 65535, "pamtopam < noise.pgm", "pamtopnm @" },
    { "P7 GRAYSCALE 10-bit", 1023, "pamtopam < noise.pgm", "pamtopnm @" },
    { "P7 BLACKANDWHITE", 255, "pamthreshold -simple noise.pgm", "pamtopnm @ | pamdepth 1" },
    { "P7 GRAYSCALE_ALPHA", 255, "pamstack -tupletype=GRAYSCALE_ALPHA noise.pgm alpha.pgm",
        "pamchannel -infile=@ -tupletype=GRAYSCALE 0 | pamtopnm" },
    { "P7 GRAYSCALE_ALPHA 16-bit", 65535, "pamstack -tupletype=GRAYSCALE_ALPHA noise.pgm alpha.pgm",
        "pamchannel -infile=@ -tupletype=GRAYSCALE 0 | pamtopnm" },
    { "P7 BLACKANDWHITE_ALPHA", 255,
        "pamthreshold -simple noise.pgm > bw.pam && pamthreshold -simple alpha.pgm > bwa.pam && "
        "pamstack -tupletype=BLACKANDWHITE_ALPHA bw.pam bwa.pam",
        "pamchannel -infile=@ -tupletype=BLACKANDWHITE 0 | pamtopnm | pamdepth 1" },
};

std::string withFile(std::string command, const std::string& file)
{
    const size_t at = command.find('@');
    if (at != std::string::npos)
        command.replace(at, 1, quoted(file));
    return command;
}

// Every greyscale Netpbm format netpbm writes reads to netpbm's own reading
// of it, sample for sample, by readImage and in blocks, and pgmconv writes
// what netpbm's conversion to PGM gives: the same raster, byte for byte, and
// the same maximum value.
TEST_F(Interop, WeReadPbmAndPamAsNetpbmDoes)
{
    int seed = 1;
    for (const NetpbmFormat& f : netpbmFormats) {
        for (const Size s : sizes) {
            SCOPED_TRACE(std::string(f.name) + ", " + sizeName(s));
            const std::string file = dir.file("image"), ours = dir.file("ours.pgm");
            const std::string make = "cd " + quoted(dir.path()) + " && " + noise(seed, f.max, s) +
                " > noise.pgm && " + noise(seed + 1000, f.max, s) + " > alpha.pgm && (" + f.make +
                ") > " + quoted(file);
            ++seed;
            ASSERT_EQ(shell(make + " 2>/dev/null").status, 0) << make;
            const Decoded theirs = decode(output(withFile(f.read, file) + " 2>/dev/null"));
            ASSERT_EQ(readFile(file).substr(0, 2), std::string(f.name).substr(0, 2));

            Pgm narrow;
            Pgm16 wide;
            Image::PgmHeader header;
            Image::ReadError error;
            ASSERT_TRUE(Image::readImage(file.c_str(), narrow, wide, header, error))
                << error.message();
            EXPECT_EQ(header.width, theirs.w);
            EXPECT_EQ(header.height, theirs.h);
            EXPECT_EQ(header.maxValue, theirs.max);
            if (Image::needsWideRecord(header)) {
                EXPECT_EQ(samples(wide), theirs.samples);
            } else {
                EXPECT_EQ(samples(narrow), rawSamples(255, theirs.samples));
            }

            ASSERT_EQ(gtestruns::run({ pgmconv, file, ours }).status, 0);
            const Decoded converted = decode(readFile(ours));
            EXPECT_EQ(converted.w, theirs.w);
            EXPECT_EQ(converted.h, theirs.h);
            EXPECT_EQ(converted.max, theirs.max);
            EXPECT_EQ(converted.raster, theirs.raster);
        }
    }
}

// netpbm's reading of a file of the table of PBM and PAM cases, by its
// magic and tuple type.
std::string netpbmReading(const std::string& bytes, const std::string& file)
{
    const auto has = [&](const char* text) { return bytes.find(text) != std::string::npos; };
    if (bytes[1] == '1' || bytes[1] == '4')
        return "pamdepth 1 " + quoted(file);
    if (has("BLACKANDWHITE_ALPHA"))
        return "pamchannel -infile=" + quoted(file) +
            " -tupletype=BLACKANDWHITE 0 | pamtopnm | pamdepth 1";
    if (has("GRAYSCALE_ALPHA"))
        return "pamchannel -infile=" + quoted(file) + " -tupletype=GRAYSCALE 0 | pamtopnm";
    if (has("BLACKANDWHITE"))
        return "pamtopnm " + quoted(file) + " | pamdepth 1";
    return "pamtopnm -assume " + quoted(file);
}

// Every case of the table that reads agrees with netpbm sample for sample,
// but for those netpbm refuses, each for a rule of this project: an image
// without pixels (read as a PGM one is), bytes after the raster (not read:
// netpbm takes them for a second image), a sample above the maximum value
// (kept as it stands, as in "P5").
TEST_F(Interop, TheTablesPbmAndPamCasesReadAsNetpbmReadsThem)
{
    const std::set<std::string> netpbmRefuses = { "P4NoPixels", "P4NoPixelsHeaderAtEnd",
        "P1NoPixels", "P7NoPixels", "P4BytesAfterTheRasterAreNotRead",
        "P1BytesAfterTheRasterAreNotRead", "P7BytesAfterTheRasterAreNotRead",
        "P7SamplesAboveMaxValueKept" };
    for (const familycases::FamilyCase& c : familycases::familyCases) {
        if (!c.result)
            continue;
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("case");
        testsupport::writeFile(file, c.bytes);
        const auto theirs = shell(netpbmReading(c.bytes, file) + " 2>/dev/null");
        if (netpbmRefuses.count(c.name)) {
            EXPECT_NE(theirs.status, 0) << "netpbm reads it now";
            continue;
        }
        ASSERT_EQ(theirs.status, 0);
        const Decoded d = decode(theirs.out);
        EXPECT_EQ(d.w, c.width);
        EXPECT_EQ(d.h, c.height);
        EXPECT_EQ(d.max, c.maxValue);
        EXPECT_EQ(d.samples, c.samples);
    }
}

} // namespace
