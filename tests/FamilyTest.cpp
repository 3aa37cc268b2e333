// PBM and PAM files through readImage, checkImage and RasterReader, by name,
// by descriptor and through a pipe, each with the result, samples and reason
// of its case; the records' own read keeps to "P2" and "P5".
#include "Expect.h"
#include "FamilyCases.h"
#include "Pgm.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Reference.h"
#include "support/Streams.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Image::Pgm;
using Image::Pgm16;
using Image::PgmHeader;
using Image::ReadError;
using testsupport::Feed;

using namespace familycases;

enum class From { Name, Descriptor, Pipe, Fifo };
const From everySource[] = { From::Name, From::Descriptor, From::Pipe, From::Fifo };

const char* nameOf(From from)
{
    switch (from) {
    case From::Name:
        return "name";
    case From::Descriptor:
        return "descriptor";
    case From::Pipe:
        return "pipe";
    case From::Fifo:
        break;
    }
    return "FIFO";
}

std::vector<uint16_t> samplesOf(const Pgm& narrow, const Pgm16& wide)
{
    if (wide.getData())
        return std::vector<uint16_t>(wide.getData(), wide.getData() + wide.getSampleCount());
    std::vector<uint16_t> v;
    for (int i = 0; i < narrow.getSampleCount(); ++i)
        v.push_back(narrow.getData()[i]);
    return v;
}

class FamilyCases : public ::testing::TestWithParam<FamilyCase> {
protected:
    void SetUp() override
    {
        path = dir.file("case");
        testsupport::writeFile(path, GetParam().bytes);
    }
    // Runs read on the case's bytes from the source: a Source for the name
    // or a descriptor opened at 5 bytes of junk, the read end of a pipe, or
    // a FIFO's name (a stream that only a seek tells from a file).
    template <class Read> void from(From source, Read&& read)
    {
        if (source == From::Name) {
            read(Image::Source(path.c_str()));
        } else if (source == From::Pipe) {
            Feed feed(GetParam().bytes);
            read(Image::Source::descriptor(feed.readEnd()));
        } else if (source == From::Fifo) {
            const std::string fifo = dir.file("fifo");
            Feed feed(fifo, GetParam().bytes);
            read(Image::Source(fifo.c_str()));
        } else {
            const std::string junked = dir.file("junked");
            testsupport::writeFile(junked, "JUNK\n" + GetParam().bytes);
            const int fd = ::open(junked.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
            read(Image::Source::descriptor(fd));
            EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 5);
            ::close(fd);
        }
    }

    testsupport::TempDir dir;
    std::string path;
};

// readImage: the case's result, record, samples and reason, the same from
// every source; the record the maximum value calls for, the other empty.
TEST_P(FamilyCases, ReadImageGivesTheCasesResult)
{
    const FamilyCase& c = GetParam();
    for (const From source : everySource) {
        SCOPED_TRACE(nameOf(source));
        from(source, [&](const Image::Source& s) {
            Pgm narrow;
            Pgm16 wide;
            PgmHeader header;
            ReadError error;
            EXPECT_EQ(Image::readImage(s, narrow, wide, header, error), c.result);
            EXPECT_EQ(error.kind(), c.reason) << error.message();
            if (c.message) {
                EXPECT_EQ(error.message(), c.message);
            }
            if (!c.loaded) {
                expectEmpty(narrow);
                expectEmpty(wide);
                return;
            }
            const bool wideRecord = c.maxValue > 255;
            if (wideRecord)
                expectEmpty(narrow);
            else
                expectEmpty(wide);
            EXPECT_EQ(wideRecord ? wide.getWidth() : narrow.getWidth(), c.width);
            EXPECT_EQ(wideRecord ? wide.getHeight() : narrow.getHeight(), c.height);
            EXPECT_EQ(wideRecord ? wide.getMaxValue() : narrow.getMaxValue(), c.maxValue);
            EXPECT_EQ(samplesOf(narrow, wide), c.samples);
            EXPECT_EQ(header.width, c.width);
            EXPECT_EQ(header.height, c.height);
            EXPECT_EQ(header.maxValue, c.maxValue);
            EXPECT_EQ(header.encoding, c.bytes[1]);
        });
    }
}

// checkImage gives readImage's verdict and reason, and names the format.
TEST_P(FamilyCases, CheckImageGivesReadImagesVerdictAndTheFormat)
{
    const FamilyCase& c = GetParam();
    for (const From source : everySource) {
        SCOPED_TRACE(nameOf(source));
        from(source, [&](const Image::Source& s) {
            PgmHeader header;
            ReadError error;
            Image::RasterPlace place;
            Image::ImageFormat format;
            EXPECT_EQ(Image::checkImage(s, header, error, &place, &format), c.result);
            EXPECT_EQ(error.kind(), c.reason) << error.message();
            if (c.message) {
                EXPECT_EQ(error.message(), c.message);
            }
            EXPECT_EQ(place.unusedBytes, 0);
            if (c.format) {
                EXPECT_EQ(format.name(), c.format);
                EXPECT_EQ(format.encoding, c.bytes[1]);
            }
        });
    }
}

// RasterReader, in blocks of 1, 3 and 4096 samples: the case's samples and
// reason; a file too short for its raster is refused at open.
TEST_P(FamilyCases, BlocksGiveTheCasesSamples)
{
    const FamilyCase& c = GetParam();
    for (const size_t block : { size_t(1), size_t(3), size_t(4096) }) {
        for (const From source : everySource) {
            SCOPED_TRACE(std::string(nameOf(source)) + ", blocks of " + std::to_string(block));
            from(source, [&](const Image::Source& s) {
                Image::RasterReader reader;
                PgmHeader header;
                ReadError error;
                std::vector<uint16_t> got;
                if (reader.open(s, header, error)) {
                    const bool wide = Image::needsWideRecord(header);
                    std::vector<unsigned char> narrowBlock(block);
                    std::vector<uint16_t> wideBlock(block);
                    while (reader.remaining() > 0 && !reader.failed()) {
                        const size_t n = wide ? reader.read(wideBlock.data(), block)
                                              : reader.read(narrowBlock.data(), block);
                        for (size_t i = 0; i < n; ++i)
                            got.push_back(wide ? wideBlock[i] : narrowBlock[i]);
                        if (n == 0)
                            break;
                    }
                    error = reader.error();
                }
                EXPECT_EQ(error.kind(), c.reason) << error.message();
                if (c.message) {
                    EXPECT_EQ(error.message(), c.message);
                }
                if (c.result) {
                    EXPECT_EQ(got, c.samples);
                } else if (c.loaded) {
                    // The samples read before the failure, as readImage keeps them.
                    ASSERT_LE(got.size(), c.samples.size());
                    EXPECT_EQ(got,
                        std::vector<uint16_t>(
                            c.samples.begin(), c.samples.begin() + static_cast<long>(got.size())));
                }
            });
        }
    }
}

// Pgm::read and Pgm16::read take "P2" and "P5" alone: every other file is
// refused as before, with the reason they gave it.
TEST_P(FamilyCases, RecordsOwnReadRefusesThem)
{
    const FamilyCase& c = GetParam();
    Pgm narrow;
    Pgm16 wide;
    ReadError narrowError, wideError;
    EXPECT_FALSE(narrow.read(path.c_str(), narrowError));
    EXPECT_FALSE(wide.read(path.c_str(), wideError));
    expectEmpty(narrow);
    expectEmpty(wide);
    EXPECT_EQ(narrowError.kind(), ReadError::Kind::NotPgm);
    EXPECT_EQ(wideError.message(), narrowError.message());
    // The magic's own reason where white space follows it (else the token
    // is no magic at all, as before).
    const std::string magic =
        c.bytes.size() > 2 && std::isspace(static_cast<unsigned char>(c.bytes[2]))
        ? c.bytes.substr(0, 2)
        : std::string();
    const std::string message = narrowError.message();
    std::string want;
    if (magic == "P1" || magic == "P4")
        want = "not a PGM file: a PBM bitmap (magic " + magic + ")";
    else if (magic == "P7")
        want = "not a PGM file: a PAM image (magic P7)";
    else if (magic == "P3" || magic == "P6")
        want = "not a PGM file: a PPM colour image (magic " + magic + ")";
    if (!want.empty()) {
        EXPECT_EQ(message, want);
    }
}

// The plain model that the fuzz target and the hostile tests hold the reader
// to gives every case's result.
TEST_P(FamilyCases, ModelGivesTheCasesResult)
{
    const FamilyCase& c = GetParam();
    const reference::FamilyImage model = reference::readFamily(c.bytes);
    if (!model.isFamily) {
        // Another magic: refused unread, as the PGM model has it.
        EXPECT_FALSE(c.result);
        EXPECT_FALSE(c.loaded);
        return;
    }
    EXPECT_EQ(model.result, c.result);
    EXPECT_EQ(model.loaded, c.loaded);
    if (c.loaded) {
        EXPECT_EQ(model.width, c.width);
        EXPECT_EQ(model.height, c.height);
        EXPECT_EQ(model.maxValue, c.maxValue);
        EXPECT_EQ(model.samples, c.samples);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FamilyCases, ::testing::ValuesIn(familyCases),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

// A reload of an image of the same size with kept buffers reads into the
// buffer the record held, for the PBM and PAM readers as for PGM ones, by
// name and through a pipe.
TEST(FamilyBuffers, SameSizeReloadKeepsTheBuffer)
{
    testsupport::TempDir dir;
    const std::string bits = "P4 16 2\n" + std::string("\x0F\xF0\xAA\x55", 4);
    const std::string grey = gray(16, 2, 255, "GRAYSCALE_ALPHA", 2) + std::string(64, 'x');
    const std::string wideGrey = gray(4, 2, 4095) + std::string(16, '\x0F');
    for (const std::string* file : { &bits, &grey, &wideGrey }) {
        const std::string path = dir.file("f");
        testsupport::writeFile(path, *file);
        Pgm narrow;
        Pgm16 wide;
        PgmHeader header;
        ReadError error;
        ASSERT_TRUE(Image::readImage(path.c_str(), narrow, wide, header, error)) << error.message();
        const void* before = wide.getData() ? static_cast<const void*>(wide.getData())
                                            : static_cast<const void*>(narrow.getData());
        Image::ReadOptions keep;
        keep.keepBuffers = true;
        ASSERT_TRUE(Image::readImage(path.c_str(), narrow, wide, header, error, keep));
        const void* after = wide.getData() ? static_cast<const void*>(wide.getData())
                                           : static_cast<const void*>(narrow.getData());
        EXPECT_EQ(after, before);
        Feed feed(*file);
        ASSERT_TRUE(Image::readImage(feed.readEnd(), narrow, wide, header, error, keep));
        const void* piped = wide.getData() ? static_cast<const void*>(wide.getData())
                                           : static_cast<const void*>(narrow.getData());
        EXPECT_EQ(piped, before);
    }
}

// A whole PBM or PAM image is taken as soon as its raster has come, while
// the writer still holds the pipe open, by readImage and in blocks: a read
// asks for no byte past the raster (and "P1" digits are taken as they
// come). Each read runs in a child, which the deadline ends should it wait
// for the writer to close.
TEST(FamilyStreams, ImageIsTakenWhileTheWriterHoldsThePipe)
{
    const std::string images[] = { "P1 2 2\n0 1 1 0", "P4 2 2\n\x40\x80",
        gray(2, 2, 255) + "\x01\x02\x03\x04",
        gray(2, 2, 65535) + std::string("\0\1\0\2\0\3\0\4", 8),
        gray(2, 2, 255, "GRAYSCALE_ALPHA", 2) + "\x01z\x02z\x03z\x04z" };
    for (const std::string& image : images) {
        for (const bool blocks : { false, true }) {
            SCOPED_TRACE(image.substr(0, 2) + (blocks ? " in blocks" : ""));
            int pipeFds[2];
            ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
            ASSERT_EQ(::write(pipeFds[1], image.data(), image.size()), ssize_t(image.size()));
            const testsupport::Ending ending = testsupport::inChild([&] {
                PgmHeader header;
                ReadError error;
                int last = -1;
                if (blocks) {
                    Image::RasterReader reader;
                    if (!reader.open(Image::Source::descriptor(pipeFds[0]), header, error))
                        return 1;
                    unsigned char narrow[4] = {};
                    uint16_t wide[4] = {};
                    const size_t got = Image::needsWideRecord(header) ? reader.read(wide, 4)
                                                                      : reader.read(narrow, 4);
                    if (got != 4)
                        return 1;
                    last = Image::needsWideRecord(header) ? wide[3] : narrow[3];
                } else {
                    Pgm narrow;
                    Pgm16 wide;
                    if (!Image::readImage(pipeFds[0], narrow, wide, header, error))
                        return 1;
                    last = Image::needsWideRecord(header) ? wide.getData()[3] : narrow.getData()[3];
                }
                // The last pixel: white in the bitmaps, 4 in the grey images.
                return last == (header.maxValue == 1 ? 1 : 4) ? 0 : 2;
            });
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            EXPECT_TRUE(ending.exited(0)) << ending.note;
        }
    }
}

} // namespace
