// readImage with ReadOptions::keepBuffers: records that already hold an
// image, of the same size or another, read every file of the reader's table
// as fresh records do (result, header, record, samples, reason), by name and
// by descriptor; the buffer of the same size is filled in place; and a
// raster that breaks off reads 0 after the point where it broke off, whatever
// the kept buffer held there.
#include "Pgm.h"
#include "ReadCases.h"
#include "support/Files.h"
#include "support/Rasters.h"
#include "support/Streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Image::Pgm;
using Image::Pgm16;
using Image::PgmHeader;
using Image::ReadError;

using namespace readcases;

enum class Source { Name, Descriptor };

template <class Record> std::string recordText(const Record& r)
{
    std::ostringstream out;
    out << r.getWidth() << "x" << r.getHeight() << " max " << r.getMaxValue() << " count "
        << r.getSampleCount() << (r.getData() ? " buffer:" : " no buffer");
    for (int i = 0; r.getData() && i < r.getSampleCount(); ++i)
        out << " " << int(r.getData()[i]);
    return out.str();
}

// Everything a read leaves that a caller can see, but the buffers' addresses.
std::string outcome(bool ok, const PgmHeader& h, const ReadError& e, const Pgm& n, const Pgm16& w)
{
    std::ostringstream out;
    out << (ok ? "true" : "false") << "; header " << int(h.encoding) << " " << h.width << " "
        << h.height << " " << h.maxValue << "; reason " << int(e.kind()) << " " << e.systemError()
        << " '" << e.message() << "'; narrow " << recordText(n) << "; wide " << recordText(w);
    return out.str();
}

bool readFrom(Source source, const std::string& path, Pgm& narrow, Pgm16& wide, PgmHeader& header,
    ReadError& error, const Image::ReadOptions& options)
{
    if (source == Source::Name)
        return Image::readImage(path.c_str(), narrow, wide, header, error, options);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = Image::readImage(fd, narrow, wide, header, error, options);
    ::close(fd);
    return ok;
}

// An image of count samples, every one 0xAB (0xABAB in the wide record).
void holdSamples(Pgm& narrow, Pgm16& wide, bool inWide, int count, const std::string& path)
{
    testsupport::writeFile(path,
        "P5 " + std::to_string(count) + " 1 " + (inWide ? "65535" : "255") + "\n" +
            std::string(size_t(count) * (inWide ? 2 : 1), '\xAB'));
    PgmHeader header;
    ReadError error;
    ASSERT_TRUE(Image::readImage(path.c_str(), narrow, wide, header, error)) << error.message();
}

class KeptBuffers : public ::testing::TestWithParam<ReadCase> {
protected:
    testsupport::TempDir dir;
};

// Before the read, the record the file fills holds an image of the same
// sample count, or of one more, and the other record one of 3 samples; a
// file that fills neither finds both holding 6 samples.
TEST_P(KeptBuffers, ReadAsFreshRecordsDo)
{
    const std::string path = dir.file("case.pgm");
    testsupport::writeFile(path, GetParam().bytes);
    for (const Source source : { Source::Name, Source::Descriptor }) {
        SCOPED_TRACE(source == Source::Name ? "by name" : "by descriptor");
        Pgm freshNarrow;
        Pgm16 freshWide;
        PgmHeader header;
        ReadError error;
        const bool fresh = readFrom(source, path, freshNarrow, freshWide, header, error, {});
        const std::string want = outcome(fresh, header, error, freshNarrow, freshWide);
        const bool fillsWide = freshWide.getData() != nullptr;
        const bool fillsOne = fillsWide || freshNarrow.getData();
        const int count = fillsWide ? freshWide.getSampleCount()
            : fillsOne              ? freshNarrow.getSampleCount()
                                    : 6;

        for (const int held : { count, count + 1 }) {
            SCOPED_TRACE("held " + std::to_string(held) + " samples");
            Pgm narrow;
            Pgm16 wide;
            const std::string heldFile = dir.file("held.pgm");
            holdSamples(narrow, wide, !fillsWide, fillsOne ? 3 : 6, heldFile);
            Pgm otherNarrow;
            Pgm16 otherWide;
            holdSamples(otherNarrow, otherWide, fillsWide, held, heldFile);
            fillsWide ? (void)(wide = std::move(otherWide))
                      : (void)(narrow = std::move(otherNarrow));
            const void* const before =
                fillsWide ? static_cast<const void*>(wide.getData()) : narrow.getData();

            const bool ok =
                readFrom(source, path, narrow, wide, header, error, Image::ReadOptions{ true });
            EXPECT_EQ(outcome(ok, header, error, narrow, wide), want);
            const void* const after =
                fillsWide ? static_cast<const void*>(wide.getData()) : narrow.getData();
            if (fillsOne && held == count) {
                EXPECT_EQ(after, before);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, KeptBuffers, ::testing::ValuesIn(readCases),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A "P2" raster of 400 x 300 that breaks off at sample 100001 (a letter),
// read into a kept buffer whose every sample was 0xAB: the samples read, then
// 0 to the end, large enough that the rest is given back to the kernel in
// whole pages; from a file and through a pipe, into both records.
template <class Record, class Sample> void brokenRasterReadsZeroAfterTheBreak(int maxValue)
{
    testsupport::TempDir dir;
    const int w = 400, h = 300, at = 100000;
    const std::vector<Sample> samples = testsupport::noise<Sample>(at, uint32_t(maxValue) + 1);
    std::string text = testsupport::plainPgm(w, h, maxValue, samples, 17);
    text += " x 7 8 9\n";
    const std::string path = dir.file("broken.pgm");
    testsupport::writeFile(path, text);

    for (const bool pipe : { false, true }) {
        SCOPED_TRACE(pipe ? "through a pipe" : "from a file");
        Pgm narrow;
        Pgm16 wide;
        holdSamples(narrow, wide, sizeof(Sample) == 2, w * h, dir.file("held.pgm"));
        const Record& record = [&]() -> const Record& {
            if constexpr (sizeof(Sample) == 2)
                return wide;
            else
                return narrow;
        }();
        const Sample* const before = record.getData();
        PgmHeader header;
        ReadError error;
        bool ok = false;
        if (pipe) {
            testsupport::Feed feed(text);
            ok = Image::readImage(
                feed.readEnd(), narrow, wide, header, error, Image::ReadOptions{ true });
        } else {
            ok = Image::readImage(
                path.c_str(), narrow, wide, header, error, Image::ReadOptions{ true });
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.kind(), ReadError::Kind::BadSample) << error.message();
        ASSERT_EQ(record.getData(), before);
        ASSERT_EQ(record.getSampleCount(), w * h);
        EXPECT_EQ(std::vector<Sample>(before, before + at), samples);
        EXPECT_EQ(before[at], 0); // the sample that failed
        size_t nonZero = 0;
        for (size_t i = at; i < size_t(w) * h; ++i)
            nonZero += before[i] != 0;
        EXPECT_EQ(nonZero, 0u);
    }
}

TEST(KeptBuffer, BrokenRasterReadsZeroAfterTheBreak)
{
    brokenRasterReadsZeroAfterTheBreak<Pgm, unsigned char>(255);
    brokenRasterReadsZeroAfterTheBreak<Pgm16, uint16_t>(65535);
}

} // namespace
