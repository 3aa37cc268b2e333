// pgmconv: converts a "P2" or "P5" file, or a PBM ("P1", "P4") or greyscale
// PAM ("P7") one as the library reads it, to "P5" with the same maximum value
// and samples, or rescaled to a new maximum value. "-" as IN reads standard
// input, "-" as OUT writes standard output.
#include "ConvPasses.h"
#include "Pgm.h"
#include "ToolSupport.h"
#include "saving/DescriptorNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const tools::Help help = {
    "usage: pgmconv [--maxval=N] IN OUT\n",
    "Writes the PGM image IN to OUT as raw \"P5\", with IN's maximum value and\n"
    "samples; \"-\" as IN reads standard input, \"-\" as OUT writes standard\n"
    "output. A failed write leaves an existing OUT as it was (pgmconv(1), SAVING).\n"
    "IN may be a PBM image (\"P1\", \"P4\": maximum value 1, 1 for white) or a\n"
    "greyscale PAM (\"P7\": its alpha dropped) too.\n"
    "\n"
    "      --maxval=N  rescale the samples to the maximum value N (1 to 65535),\n"
    "                  each to round(sample * N / maxval); 255 makes any image\n"
    "                  an 8-bit one\n"
    "  -h, --help      print this help and exit\n"
    "      --version   print the version and exit\n"
    "\n"
    "A maximum value of 0 or below, or one that a sample exceeds, is written\n"
    "(and rescaled from) as 255 for an 8-bit image and 65535 for a wider one.\n"
    "\n"
    "Exit status: 0 if the image was written, 1 if IN could not be read or OUT\n"
    "not written, 2 for a usage error.\n",
};

// The largest maximum value of a PGM file.
constexpr int largestMaxValue = 65535;

// The largest maximum value the samples of a record can reach: 255 for
// Image::Pgm's bytes, 65535 for Image::Pgm16's.
template <class Sample> constexpr int largestFor = sizeof(Sample) == 1 ? 255 : largestMaxValue;

// A maximum value given on the command line: decimal digits, 1 to 65535;
// 0 for anything else.
int parseMaxValue(const char* text)
{
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
        if (value > largestMaxValue)
            return 0;
    }
    return static_cast<int>(value);
}

// Whether a sample of a record of Sample can exceed the file's maximum value
// fileMax: only when it is from 1 to below the largest the record holds.
template <class Sample> bool mayExceed(int fileMax)
{
    return fileMax >= 1 && fileMax < largestFor<Sample>;
}

// Whether one of count samples exceeds maxValue: the largest is looked for
// without an early exit, 64 samples at a time, a loop of a fixed count that
// compilers vectorise at -O2 too (over all samples at once, g++ kept the
// largest in memory and stored it at every sample: 2 to 3 x slower).
template <class Sample> bool exceeds(const Sample* samples, size_t count, int maxValue)
{
    constexpr size_t run = 64;
    Sample top = 0;
    size_t i = 0;
    for (; i + run <= count; i += run)
        for (size_t j = 0; j < run; ++j)
            top = std::max(top, samples[i + j]);
    for (; i < count; ++i)
        top = std::max(top, samples[i]);
    return top > maxValue;
}

// The maximum value the samples are written with, or rescaled from: the
// file's, fileMax, unless no valid file could carry it (0 or below, which
// Image::Pgm reads, or below a sample: above); then the largest the record's
// samples can reach, 255 or 65535. So nothing that other readers reject is
// written.
template <class Sample> int sourceMax(int fileMax, bool above)
{
    return fileMax < 1 || above ? largestFor<Sample> : fileMax;
}

// Whether samples rescaled to the maximum value to take two bytes: they take
// the record that a file of their maximum value is read into, one byte a
// sample up to 255, so that a wide image rescaled to 8 bits takes one byte a
// sample beside its record, not two.
bool wideRescaled(int to)
{
    Image::PgmHeader rescaled;
    rescaled.maxValue = to;
    return Image::needsWideRecord(rescaled);
}

// The samples 0 to from (every sample at most from) for a maximum value of to
// instead of from, as Out samples: entry s is round(s * to / from), halves
// rounded up, in exact integer arithmetic, as netpbm's pamdepth rounds. Null
// when there is no memory for it.
template <class Out> std::unique_ptr<Out[]> rescaleTable(int from, int to)
{
    std::unique_ptr<Out[]> table(new (std::nothrow) Out[size_t(from) + 1]);
    if (table)
        for (uint64_t s = 0; s <= uint64_t(from); ++s)
            table[s] =
                static_cast<Out>((2 * s * uint64_t(to) + uint64_t(from)) / (2 * uint64_t(from)));
    return table;
}

// Before a save waits for a lock on the file (another process holds one),
// the user is told so.
void sayWaiting(void* outName)
{
    std::fprintf(stderr, "pgmconv: %s: waiting for a lock on the file\n",
        static_cast<const std::string*>(outName)->c_str());
}

// Where the image goes, and how it is named in messages.
struct Output {
    Image::Target target;
    std::string shown;

    Image::SaveOptions options() const
    {
        Image::SaveOptions options;
        options.beforeWaiting = sayWaiting;
        options.context = const_cast<std::string*>(&shown);
        return options;
    }
};

// Other readers refuse an image without pixels: none is written. True, and
// the refusal reported, for one.
bool refuseEmpty(int width, int height, const Output& output)
{
    if (width != 0 && height != 0)
        return false;
    tools::reportWriteFailure(output.shown, "width or height is 0");
    return true;
}

// Reports a failed save, with errno's reason when there is one.
void reportSaveFailure(const Output& output)
{
    const int error = errno;
    tools::reportWriteFailure(output.shown, error ? std::strerror(error) : nullptr);
}

// Writes width x height samples as "P5" with the given maximum value: one
// byte a sample up to 255, else two. False with errno at the reason.
bool saveSamples(
    const Output& output, int width, int height, int maxValue, const unsigned char* samples)
{
    return Image::Pgm::save(output.target, width, height, maxValue, samples, output.options());
}

bool saveSamples(const Output& output, int width, int height, int maxValue, const uint16_t* samples)
{
    return Image::Pgm16::save(output.target, width, height, maxValue, samples, output.options());
}

// Writes the samples rescaled from maximum value from to to, through a copy
// of Out samples.
template <class Out, class Sample>
bool saveRescaled(
    const Output& output, int width, int height, const Sample* samples, int from, int to)
{
    const size_t count = size_t(width) * size_t(height);
    const auto table = rescaleTable<Out>(from, to);
    std::unique_ptr<Out[]> rescaled(new (std::nothrow) Out[std::max<size_t>(count, 1)]);
    if (!table || !rescaled) {
        errno = ENOMEM;
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        rescaled[i] = table[samples[i]];
    return saveSamples(output, width, height, to, rescaled.get());
}

// Writes image to output as "P5" with maximum value newMax (0: the image's
// own). False with errno at the reason.
template <class Record> bool write(const Record& image, const Output& output, int newMax)
{
    using Sample = std::remove_const_t<std::remove_pointer_t<decltype(image.getData())>>;
    const int width = image.getWidth(), height = image.getHeight();
    const Sample* samples = image.getData();
    const int fileMax = image.getMaxValue();
    const int from = sourceMax<Sample>(fileMax,
        mayExceed<Sample>(fileMax) && exceeds(samples, size_t(width) * size_t(height), fileMax));
    const int to = newMax ? newMax : from;
    // Samples kept as they are, straight from the record.
    if (to == from)
        return saveSamples(output, width, height, from, samples);
    return wideRescaled(to) ? saveRescaled<uint16_t>(output, width, height, samples, from, to)
                            : saveRescaled<unsigned char>(output, width, height, samples, from, to);
}

// Each pass of a conversion in blocks opens the input again, so the file may
// have changed in between (a script that rewrites a frame in place): every
// header read must be the one read first, and every sample the save takes
// must lie within what the survey found (the rescaling table's range), or the
// conversion fails with this reason, the target left as every failed save
// leaves it.
const char* const fileChanged = "the file changed while it was read";

// Whether two reads of a header gave the same.
bool sameHeader(const Image::PgmHeader& a, const Image::PgmHeader& b)
{
    return a.encoding == b.encoding && a.width == b.width && a.height == b.height &&
        a.maxValue == b.maxValue;
}

// Opens the reader on fd for another pass, whose header must be expected.
// False when it does not open or its header differs, reported.
bool openAgain(Image::RasterReader& reader, const char* operand, int fd, int pass,
    const Image::PgmHeader& expected)
{
    passes::reached(pass);
    Image::PgmHeader header;
    Image::ReadError error;
    if (!reader.open(Image::Source::descriptor(fd), header, error)) {
        tools::reportReadFailure(tools::inputName(operand), error.message());
        return false;
    }
    if (!sameHeader(header, expected)) {
        tools::reportReadFailure(tools::inputName(operand), fileChanged);
        return false;
    }
    return true;
}

// The most samples a save in blocks asks for at once, and so the block each
// pass reads.
constexpr size_t blockSamples = Image::SampleSource::blockSamples;

// Samples in blocks from an input, rescaled through a table when it has one.
// Every sample must be at most limit (the table's last entry; without a
// table, the maximum value the survey found): one above it fails the block
// as a read failure, since the survey saw none.
template <class Sample, class Out> struct BlockSource {
    Image::RasterReader& reader;
    const Out* table; // null: the samples as they are (Out is Sample then)
    std::unique_ptr<Sample[]> block;
    Sample limit;
    bool readFailed = false;
    std::string reason{}; // of a failure the reader does not word
    int64_t done = 0; // samples taken

    static bool fill(void* context, Out* dest, size_t count)
    {
        auto& self = *static_cast<BlockSource*>(context);
        Sample* into = self.table ? self.block.get() : reinterpret_cast<Sample*>(dest);
        const size_t got = self.reader.read(into, count);
        if (got != count || self.reader.failed()) {
            self.readFailed = true;
            // A read the reader does not call failed ends a raster sooner
            // than the header it read says.
            if (self.reader.error().message().empty())
                self.reason = fileChanged;
            errno = 0;
            return false;
        }
        if (exceeds(into, count, self.limit)) {
            const size_t at = size_t(
                std::find_if(into, into + count, [&](Sample s) { return s > self.limit; }) - into);
            self.readFailed = true;
            self.reason = std::string(fileChanged) + " (sample " +
                std::to_string(self.done + int64_t(at) + 1) + " is " + std::to_string(into[at]) +
                ", above the maximum value " + std::to_string(self.limit) + " read first)";
            errno = 0;
            return false;
        }
        self.done += int64_t(count);
        if (self.table)
            for (size_t i = 0; i < count; ++i)
                dest[i] = self.table[into[i]];
        return true;
    }
};

// The pass that learns what the whole raster decides, of the image whose
// header was read as h: false when it does not read (reported); above is set
// when a sample exceeds its maximum value.
template <class Sample>
bool surveyRaster(const char* operand, int fd, const Image::PgmHeader& h, bool& above)
{
    Image::RasterReader reader;
    std::unique_ptr<Sample[]> block(new (std::nothrow) Sample[blockSamples]);
    if (!block) {
        tools::reportReadFailure(tools::inputName(operand), std::strerror(ENOMEM));
        return false;
    }
    if (!openAgain(reader, operand, fd, passes::survey, h))
        return false;
    above = false;
    // A "P2" raster of no samples is scanned too: its first read.
    size_t got = 0;
    do {
        got = reader.read(block.get(), blockSamples);
        if (reader.failed()) {
            tools::reportReadFailure(tools::inputName(operand), reader.error().message());
            return false;
        }
        if (got == 0 && reader.remaining() > 0) {
            tools::reportReadFailure(tools::inputName(operand), fileChanged);
            return false;
        }
        above = above || exceeds(block.get(), got, h.maxValue);
    } while (got > 0 && reader.remaining() > 0);
    return true;
}

// Saves the raster of an open reader to output with maximum value `to`,
// rescaled from `from` (equal: as the samples are). Read failures are
// reported here; readFailed tells them from write failures.
template <class Sample, class Out>
bool saveBlocks(Image::RasterReader& reader, const Image::PgmHeader& h, const Output& output,
    int from, int to, bool& readFailed, std::string& reason)
{
    std::unique_ptr<Out[]> table;
    BlockSource<Sample, Out> source{ reader, nullptr, nullptr, static_cast<Sample>(from) };
    if (from != to) {
        table = rescaleTable<Out>(from, to);
        source.block.reset(new (std::nothrow) Sample[blockSamples]);
        if (!table || !source.block) {
            errno = ENOMEM;
            return false;
        }
        source.table = table.get();
    }
    Image::SampleSource samples;
    if constexpr (sizeof(Out) == 1)
        samples.narrow = BlockSource<Sample, Out>::fill;
    else
        samples.wide = BlockSource<Sample, Out>::fill;
    samples.context = &source;
    const bool saved =
        Image::saveFrom(output.target, h.width, h.height, to, samples, output.options());
    readFailed = source.readFailed;
    reason = source.reason;
    return saved;
}

// Converts the image of an input that can seek, open as fd, in blocks; its
// header, read once already, is h. Returns the exit status.
//
// The raster goes from the reader to the save a block at a time, so that
// memory does not grow with the image. What the whole image decides is learnt
// first, by a pass of its own over the raster: whether a sample exceeds the
// file's maximum value (sourceMax; never in a PBM's bits), and, for a text
// raster ("P1", "P2"), whether every sample reads, so that no target is
// written from a raster that fails. Any other raster ("P4", "P5", "P7")
// fails only on a short file, which the reader refuses before the save
// starts, or on an input error.
template <class Sample>
int convertInBlocks(
    const char* operand, int fd, const Image::PgmHeader& h, const Output& output, int newMax)
{
    bool above = false;
    const bool mayBeAbove = mayExceed<Sample>(h.maxValue) && !tools::bitRaster(h);
    if (mayBeAbove || tools::textRaster(h) || h.width == 0 || h.height == 0) {
        if (!surveyRaster<Sample>(operand, fd, h, above))
            return 1;
        if (refuseEmpty(h.width, h.height, output))
            return 1;
    }
    Image::RasterReader reader;
    if (!openAgain(reader, operand, fd, passes::save, h))
        return 1;
    tools::reportUnusedBytes(tools::inputName(operand), reader.place());
    const int from = sourceMax<Sample>(h.maxValue, above);
    const int to = newMax ? newMax : from;
    bool readFailed = false;
    std::string reason;
    errno = 0;
    const bool written = wideRescaled(to)
        ? saveBlocks<Sample, uint16_t>(reader, h, output, from, to, readFailed, reason)
        : saveBlocks<Sample, unsigned char>(reader, h, output, from, to, readFailed, reason);
    if (readFailed) {
        tools::reportReadFailure(
            tools::inputName(operand), reason.empty() ? reader.error().message() : reason);
        return 1;
    }
    if (!written) {
        reportSaveFailure(output);
        return 1;
    }
    return 0;
}

// The descriptor that a save to target writes where it stands, as the
// library takes such names: a descriptor target's own ("-", standard
// output), and for /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N;
// -1 for any other name.
int heldDescriptor(const Image::Target& target)
{
    return target.isDescriptor() ? target.fd() : Image::saving::descriptorName(target.fileName());
}

// Whether the save to target writes straight into the file that in, open
// for reading, is: a descriptor the process holds, or a device, that is the
// same file (device and inode) as in. Blocks written there would overtake
// the rest of the input; such a target is written once in is read whole.
// Any other target that is in's file by name gets a new file, or its whole
// new content staged first, before anything of it changes.
bool writesIntoInput(int in, const Image::Target& target)
{
    struct stat input, output;
    const int held = heldDescriptor(target);
    if (::fstat(in, &input) != 0 ||
        (held >= 0 ? ::fstat(held, &output) : ::stat(target.fileName(), &output)) != 0)
        return false;
    if (held < 0 && S_ISREG(output.st_mode))
        return false;
    const bool sameDevice = (S_ISBLK(input.st_mode) && S_ISBLK(output.st_mode)) ||
        (S_ISCHR(input.st_mode) && S_ISCHR(output.st_mode));
    return (output.st_dev == input.st_dev && output.st_ino == input.st_ino) ||
        (sameDevice && output.st_rdev == input.st_rdev);
}

} // namespace

int main(int argc, char** argv)
{
    tools::start("pgmconv");
    enum { maxvalOption = 0x101 };
    int newMax = 0;
    const char* badMax = nullptr;
    const int first = tools::parseOptions(
        argc, argv, "", { { "maxval", required_argument, nullptr, maxvalOption } }, help, [&](int) {
            newMax = parseMaxValue(optarg);
            if (!newMax)
                badMax = optarg;
        });
    if (badMax) {
        std::fprintf(stderr, "pgmconv: --maxval: not a number from 1 to 65535: %s\n",
            tools::quoteName(badMax).c_str());
        return tools::usageError(help);
    }
    if (argc - first != 2)
        return tools::usageError(help);
    const char* out = argv[first + 1];
    const Output output = { tools::outputTarget(out), tools::outputName(out) };
    // An input that can seek is converted in blocks; a stream, which cannot
    // be read twice, is read whole first, and so is an input that the output
    // writes into as it goes.
    const char* in = argv[first];
    const Image::Source source = tools::inputSource(in);
    const int fd = source.isDescriptor()
        ? source.fd()
        : ::open(source.fileName(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 && !Image::isStream(fd) && !writesIntoInput(fd, output.target)) {
        // The header tells the record, as readImage chooses it.
        Image::PgmHeader h;
        Image::ReadError error;
        const bool opened = Image::readHeader(Image::Source::descriptor(fd), h, error);
        const int status = !opened
            ? (tools::reportReadFailure(tools::inputName(in), error.message()), 1)
            : Image::needsWideRecord(h) ? convertInBlocks<uint16_t>(in, fd, h, output, newMax)
                                        : convertInBlocks<unsigned char>(in, fd, h, output, newMax);
        if (!source.isDescriptor())
            ::close(fd);
        return tools::finish(status);
    }
    bool written = false;
    const bool read = tools::withImage(in, fd >= 0 ? Image::Source::descriptor(fd) : source,
        [&](const auto& image, const Image::PgmHeader&) {
            if (refuseEmpty(image.getWidth(), image.getHeight(), output))
                return;
            errno = 0;
            written = write(image, output, newMax);
            if (!written)
                reportSaveFailure(output);
        });
    if (fd >= 0 && !source.isDescriptor())
        ::close(fd);
    return tools::finish(read && written ? 0 : 1);
}
