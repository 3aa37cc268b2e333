// Hostile files, for both records and for readImage's PBM and PAM: images
// cut short at every byte. (Headers
// that claim far more than the file holds are read under an address-space
// limit in AddressSpaceTest.cpp.)
#include "Expect.h"
#include "Pgm.h"
#include "support/Files.h"
#include "support/Reference.h"
#include "support/Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Image::Pgm;
using Image::Pgm16;

template <class Record> std::vector<int> samplesOf(const Record& p)
{
    return std::vector<int>(p.getData(), p.getData() + p.getWidth() * p.getHeight());
}
template <class Sample> std::vector<int> samplesOf(const std::vector<Sample>& v)
{
    return std::vector<int>(v.begin(), v.end());
}

// Reads every prefix of whole into a Record and holds it to the model; the
// prefixes from complete bytes on read.
template <class Record, class Model>
void cutAtEveryByte(const std::string& whole, size_t complete, Model model)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("cut.pgm");
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(whole.substr(0, 2) + " cut at " + std::to_string(cut));
        const std::string bytes = whole.substr(0, cut);
        testsupport::writeFile(path, bytes);
        Record p;
        const bool result = p.read(path.c_str());
        EXPECT_EQ(result, cut >= complete);
        const auto want = model(bytes);
        EXPECT_EQ(result, want.result);
        if (!want.loaded) {
            expectEmpty(p);
            continue;
        }
        ASSERT_NE(p.getData(), nullptr);
        EXPECT_EQ(p.getWidth(), 3);
        EXPECT_EQ(p.getHeight(), 2);
        EXPECT_EQ(samplesOf(p), samplesOf(want.samples));
    }
}

// Every prefix of a complete image: those that hold the whole raster read
// ("P5": width x height samples after the header, so the byte after the
// maximum value becomes the first byte of a file one byte short; "P2": up to
// a digit of the last sample), the others fail with the record empty, or
// loaded with what was read and 0 after it.
TEST(Hostile, ImagesCutAtEveryByte)
{
    const std::string raw = std::string("P5\n3\n2\n255\n\x01\x80\xff\x00\x10\x20", 17);
    const std::string text = "P2\r\n# cut\r\n3 2\r\n255\r\n1 22 255\r\n-1 +7 300\r\n";
    const size_t rawComplete = raw.find("255") + 3 + 6;
    // A cut inside the last number leaves a shorter one, still a sample.
    const size_t textComplete = text.find("300") + 1;
    cutAtEveryByte<Pgm>(raw, rawComplete, reference::read);
    cutAtEveryByte<Pgm>(text, textComplete, reference::read);
    // The wide record takes the same files, widened, but for the text's -1.
    cutAtEveryByte<Pgm16>(raw, rawComplete, reference::readWide);
    cutAtEveryByte<Pgm16>(text, text.size() + 1, reference::readWide);
}

// The same for the wide record's own files: two bytes a "P5" sample, "P2"
// samples up to 65535.
TEST(Hostile, WideImagesCutAtEveryByte)
{
    const std::string raw =
        std::string("P5\n3\n2\n65535\n\x01\x80\xff\x00\x10\x20\x00\x00\xff\xff\x7f\x01", 25);
    const std::string text = "P2\r\n# cut\r\n3 2\r\n4095\r\n1 4095 65535\r\n0 +7 -0\r\n";
    cutAtEveryByte<Pgm16>(raw, raw.find("65535") + 5 + 12, reference::readWide);
    cutAtEveryByte<Pgm16>(text, text.find("-0") + 2, reference::readWide);
    // The 8-bit record refuses the maximum values above 255 whatever follows.
    cutAtEveryByte<Pgm>(raw, raw.size() + 1, reference::read);
    cutAtEveryByte<Pgm>(text, text.size() + 1, reference::read);
}

// The bytes of a string literal, with the NULs in it.
template <size_t N> std::string literal(const char (&s)[N]) { return std::string(s, N - 1); }

// PBM and PAM images cut at every byte, read by readImage by name and
// through a pipe: each prefix gives what the plain model of those formats
// gives (a raster too short for its size refused unread, one of "P1" digits
// that breaks off loaded with what was read and 0 after it), and the whole
// image reads.
TEST(Hostile, PbmAndPamImagesCutAtEveryByte)
{
    const std::string wholes[] = {
        literal("P4\n# cut\n11 2\n\xA5\xE0\x5A\x1F"),
        "P1\n# cut\n3 2\n1 0#c\n1\r\n011\n",
        literal("P7\nWIDTH 3\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n"
                "ENDHDR\n\x01\xFF\x80\x00\xFF\x10"),
        literal("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\nENDHDR\n\x01\x00\xFF\xFE"),
    };
    testsupport::TempDir dir;
    const std::string path = dir.file("cut");
    for (const std::string& whole : wholes) {
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            SCOPED_TRACE(whole.substr(0, 2) + " cut at " + std::to_string(cut));
            const std::string bytes = whole.substr(0, cut);
            const reference::FamilyImage want = reference::readFamily(bytes);
            testsupport::writeFile(path, bytes);
            for (const bool piped : { false, true }) {
                Pgm narrow;
                Pgm16 wide;
                Image::PgmHeader header;
                Image::ReadError error;
                testsupport::Feed feed(bytes);
                const bool result = piped
                    ? Image::readImage(feed.readEnd(), narrow, wide, header, error)
                    : Image::readImage(path.c_str(), narrow, wide, header, error);
                EXPECT_EQ(result, want.result) << error.message();
                if (cut == whole.size()) {
                    EXPECT_TRUE(result) << error.message();
                }
                const bool inWide = wide.getData() != nullptr;
                EXPECT_EQ(narrow.getData() != nullptr || inWide, want.loaded);
                if (!want.loaded)
                    continue;
                EXPECT_EQ(inWide, want.maxValue > 255);
                const std::vector<int> got = inWide ? samplesOf(wide) : samplesOf(narrow);
                EXPECT_EQ(got, samplesOf(want.samples));
            }
        }
    }
}

} // namespace
