// Image::Source and Image::Target, the one way every read and save is told
// where an image comes from or goes: a name converts to either, an int to
// neither, and every read and every save refuses a null name and a closed
// descriptor alike.
#include "Expect.h"
#include "Pgm.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

namespace {

using Image::PgmHeader;
using Image::ReadError;
using Image::Source;
using Image::Target;

// A name is a source or a target as it stands; a descriptor only when it is
// named as one, so that neither an int nor a literal 0 passes for a name.
static_assert(std::is_convertible<const char*, Source>::value, "a name is a source");
static_assert(std::is_convertible<char*, Target>::value, "a name is a target");
static_assert(!std::is_constructible<Source, int>::value, "an int is no source");
static_assert(!std::is_constructible<Target, int>::value, "an int is no target");
static_assert(!std::is_convertible<Target, Source>::value, "a target is no source");
static_assert(!std::is_convertible<Source, Target>::value, "a source is no target");

TEST(Sources, EveryReadRefusesANullNameAndAClosedDescriptorAlike)
{
    testsupport::TempDir dir;
    const std::string narrowFile = dir.file("narrow.pgm"), wideFile = dir.file("wide.pgm");
    testsupport::writeFile(narrowFile, "P5 2 1 255\nab");
    testsupport::writeFile(wideFile, std::string("P5 1 1 1000\n\0\1", 14));
    using Read = std::function<bool(const Source&, PgmHeader&, ReadError&)>;
    const std::pair<const char*, Read> reads[] = {
        { "readHeader",
            [](const Source& s, PgmHeader& h, ReadError& e) {
                return Image::readHeader(s, h, e);
            } },
        { "readImage",
            [&](const Source& s, PgmHeader& h, ReadError& e) {
                // Records loaded before, with their buffers offered to the
                // read: both are emptied all the same.
                Image::Pgm narrow;
                Image::Pgm16 wide;
                EXPECT_TRUE(narrow.read(narrowFile.c_str()));
                EXPECT_TRUE(wide.read(wideFile.c_str()));
                Image::ReadOptions keep;
                keep.keepBuffers = true;
                const bool ok = Image::readImage(s, narrow, wide, h, e, keep);
                expectEmpty(narrow);
                expectEmpty(wide);
                return ok;
            } },
        { "checkImage",
            [](const Source& s, PgmHeader& h, ReadError& e) {
                Image::RasterPlace place;
                place.unusedBytes = -1;
                const bool ok = Image::checkImage(s, h, e, &place);
                EXPECT_EQ(place.unusedBytes, 0);
                return ok;
            } },
        { "RasterReader::open",
            [](const Source& s, PgmHeader& h, ReadError& e) {
                Image::RasterReader reader;
                const bool ok = reader.open(s, h, e);
                EXPECT_TRUE(reader.failed());
                return ok;
            } },
    };
    const struct {
        Source source;
        ReadError::Kind kind;
        int systemError;
    } sources[] = {
        { Source(nullptr), ReadError::Kind::NoFileName, 0 },
        { Source::descriptor(-1), ReadError::Kind::System, EBADF },
    };
    for (const auto& [what, read] : reads) {
        for (const auto& s : sources) {
            SCOPED_TRACE(std::string(what) + (s.source.isDescriptor() ? " of -1" : " of null"));
            PgmHeader header;
            header.width = 7;
            ReadError error;
            EXPECT_FALSE(read(s.source, header, error));
            EXPECT_EQ(error.kind(), s.kind);
            EXPECT_EQ(error.systemError(), s.systemError);
            EXPECT_EQ(header.width, 0);
        }
    }
}

TEST(Targets, EverySaveRefusesANullNameAndAClosedDescriptorAlike)
{
    const unsigned char bytes[] = { 1, 2 };
    const uint16_t samples[] = { 1, 2 };
    using Save = std::function<bool(const Target&)>;
    const std::pair<const char*, Save> saves[] = {
        { "Pgm::save", [&](const Target& t) { return Image::Pgm::save(t, 2, 1, 255, bytes); } },
        { "Pgm16::save",
            [&](const Target& t) { return Image::Pgm16::save(t, 2, 1, 1000, samples); } },
        { "saveFrom",
            [&](const Target& t) {
                Image::SampleSource source;
                source.narrow = [](void*, unsigned char* dest, size_t count) {
                    std::fill(dest, dest + count, 1);
                    return true;
                };
                return Image::saveFrom(t, 2, 1, 255, source);
            } },
    };
    const std::pair<Target, int> targets[] = {
        { Target(nullptr), EINVAL },
        { Target::descriptor(-1), EBADF },
    };
    for (const auto& [what, save] : saves) {
        for (const auto& [target, expected] : targets) {
            SCOPED_TRACE(std::string(what) + (target.isDescriptor() ? " to -1" : " to null"));
            errno = 0;
            EXPECT_FALSE(save(target));
            EXPECT_EQ(errno, expected);
        }
    }
}

} // namespace
