// The public entry points of the reader (readHeader, readImage, checkImage,
// each from a Source, with the forms by name and by descriptor forwarded to
// it; needsWideRecord) and the whole reads behind them and the records'
// read: the header, then the raster from the file's reader or the stream's.
#include "reading/PgmReadImage.h"

#include "reading/PgmHeaderParse.h"
#include "reading/PgmInput.h"
#include "reading/PgmRaster.h"
#include "reading/PgmReason.h"
#include "reading/PgmSerial.h"
#include "reading/PgmStream.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace Image {
namespace reader {

namespace {

// The raster after the header, from a file or a stream, with "P2" samples
// taken by the rule, into the spare's buffer where it fits.
template <class Sample>
bool loadRaster(FileInput& in, const header::Header& h, TextRule rule, Loaded<Sample>& out,
    ReadError& error, Spare<Sample>* spare = nullptr)
{
    // A stream is known as one when it cannot tell its position.
    const int64_t available = bytesLeft(in);
    if (in.isStream())
        return loadStream(in, h, rule, out, error, spare);
    if (h.encoding->serial())
        return loadSerialFile(in, available, h, out, error, spare);
    return loadFile(in, available, h, rule, out, error, spare);
}

template <class Sample>
bool load(FileInput& in, const Fields<Sample>& record, const header::Header& h, TextRule rule,
    ReadError& error, Spare<Sample>* spare = nullptr, int64_t* unused = nullptr)
{
    Loaded<Sample> loaded;
    const bool ok = loadRaster(in, h, rule, loaded, error, spare);
    record.take(loaded);
    if (ok && unused)
        *unused = loaded.unused;
    return ok;
}

template <class Sample> void letGo(Spare<Sample>* spare)
{
    if (spare)
        spare->release();
}

// Hands the input to the parser. A failed system call is the reason,
// whatever the parser made of the bytes it did not get.
template <class Parse> bool parseInput(FileInput& in, ReadError& error, Parse parse)
{
    const bool ok = in.isOpen() && parse(in);
    if (in.error()) {
        error = reason::system(in.error());
        return false;
    }
    return ok;
}

// Opens the source and hands it to the parser.
template <class Parse> bool parseSource(const Source& source, ReadError& error, Parse parse)
{
    error = ReadError();
    if (refusedName(source, error))
        return false;
    FileInput in(source);
    return parseInput(in, error, parse);
}

// Whether the raster after the header reads as readImage reads it, without
// keeping it: the size of a raw raster's file ("P4", "P5", "P7") decides;
// everything else is read whole and let go. A "P5" raster's unused bytes go
// to unused.
template <class Sample>
bool checkRaster(FileInput& in, const header::Header& h, ReadError& error, int64_t& unused)
{
    if (!h.encoding->text()) {
        const int64_t available = bytesLeft(in);
        if (!in.isStream()) {
            const RasterBytes<Sample> raster(h);
            if (!raster.fitsIn(available, error))
                return false;
            unused = raster.unusedIn(available);
            return true;
        }
    }
    Loaded<Sample> loaded;
    const bool ok = loadRaster(in, h, TextRule::HeldOnly, loaded, error);
    delete[] loaded.data;
    if (ok)
        unused = loaded.unused;
    return ok;
}

// The header once, for either record, then then(input, header) with the
// record's sample type chosen by its maximum value.
template <class Then>
bool withEitherHeader(
    FileInput& in, PgmHeader& header, ReadError& error, Then&& then, ImageFormat* kind = nullptr)
{
    header = PgmHeader();
    error = ReadError();
    return parseInput(in, error, [&](FileInput& input) {
        header::Header h;
        if (!header::read(input, eitherRecord, format::Rows::Greyscale, h, error))
            return false;
        header = publicHeader(h);
        if (kind)
            *kind = publicFormat(h);
        return needsWideRecord(h.maxValue) ? then(input, h, uint16_t())
                                           : then(input, h, static_cast<unsigned char>(0));
    });
}

bool checkEither(
    FileInput& in, PgmHeader& header, ReadError& error, int64_t& unused, ImageFormat* kind)
{
    const auto check = [&](FileInput& input, const header::Header& h, auto sample) {
        return checkRaster<decltype(sample)>(input, h, error, unused);
    };
    return withEitherHeader(in, header, error, check, kind);
}

} // namespace

template <class Sample>
bool readRecord(const char* fileName, const Fields<Sample>& record, ReadError& error)
{
    return parseSource(fileName, error, [&](FileInput& in) {
        header::Header h;
        return header::read(in, maxValuesOf<Sample>(), format::Rows::Pgm, h, error) &&
            load(in, record, h, TextRule::RecordsOwn, error);
    });
}

bool readEither(FileInput& in, const Fields<unsigned char>& narrow, const Fields<uint16_t>& wide,
    PgmHeader& header, ReadError& error, Spare<unsigned char>* narrowSpare,
    Spare<uint16_t>* wideSpare, int64_t* unused)
{
    return withEitherHeader(
        in, header, error, [&](FileInput& input, const header::Header& h, auto sample) {
            if constexpr (std::is_same<decltype(sample), uint16_t>::value) {
                letGo(narrowSpare);
                return load(input, wide, h, TextRule::HeldOnly, error, wideSpare, unused);
            } else {
                letGo(wideSpare);
                return load(input, narrow, h, TextRule::HeldOnly, error, narrowSpare, unused);
            }
        });
}

template bool readRecord(const char*, const Fields<unsigned char>&, ReadError&);
template bool readRecord(const char*, const Fields<uint16_t>&, ReadError&);

} // namespace reader

bool needsWideRecord(const PgmHeader& header) { return needsWideRecord(header.maxValue); }

bool readHeader(const Source& source, PgmHeader& out, ReadError& error)
{
    out = PgmHeader();
    header::Header h;
    if (!reader::parseSource(source, error, [&](FileInput& in) {
            return header::read(in, eitherRecord, format::Rows::Greyscale, h, error);
        }))
        return false;
    out = reader::publicHeader(h);
    return true;
}

bool readHeader(const char* fileName, PgmHeader& header, ReadError& error)
{
    return readHeader(Source(fileName), header, error);
}

bool readHeader(int fd, PgmHeader& header, ReadError& error)
{
    return readHeader(Source::descriptor(fd), header, error);
}

// The header once, then the record it calls for, from the one open input.
// With buffers kept, each record's buffer leaves it as init would empty it
// and is offered to the read as a spare (an empty spare offers none); what
// the read does not take is released, as init would have released it.
bool readImage(const Source& source, Pgm& narrow, Pgm16& wide, PgmHeader& header, ReadError& error,
    const ReadOptions& options, RasterPlace* place)
{
    if (place)
        *place = RasterPlace();
    const reader::Fields<unsigned char> narrowFields = reader::RecordFields::of(narrow);
    const reader::Fields<uint16_t> wideFields = reader::RecordFields::of(wide);
    const bool keep = options.keepBuffers;
    reader::Spare<unsigned char> narrowSpare(
        keep ? std::exchange(narrowFields.data, nullptr) : nullptr,
        keep ? static_cast<size_t>(narrow.getSampleCount()) : 0);
    reader::Spare<uint16_t> wideSpare(keep ? std::exchange(wideFields.data, nullptr) : nullptr,
        keep ? static_cast<size_t>(wide.getSampleCount()) : 0);
    narrow.init();
    wide.init();
    header = PgmHeader();
    if (reader::refusedName(source, error))
        return false;
    FileInput in(source);
    int64_t unused = 0;
    const bool ok = reader::readEither(
        in, narrowFields, wideFields, header, error, &narrowSpare, &wideSpare, &unused);
    if (ok && place)
        place->unusedBytes = unused;
    return ok;
}

bool readImage(const char* fileName, Pgm& narrow, Pgm16& wide, PgmHeader& header, ReadError& error)
{
    return readImage(Source(fileName), narrow, wide, header, error);
}

bool readImage(int fd, Pgm& narrow, Pgm16& wide, PgmHeader& header, ReadError& error)
{
    return readImage(Source::descriptor(fd), narrow, wide, header, error);
}

bool readImage(const char* fileName, Pgm& narrow, Pgm16& wide, PgmHeader& header, ReadError& error,
    const ReadOptions& options)
{
    return readImage(Source(fileName), narrow, wide, header, error, options);
}

bool readImage(int fd, Pgm& narrow, Pgm16& wide, PgmHeader& header, ReadError& error,
    const ReadOptions& options)
{
    return readImage(Source::descriptor(fd), narrow, wide, header, error, options);
}

bool checkImage(const Source& source, PgmHeader& header, ReadError& error, RasterPlace* place)
{
    return checkImage(source, header, error, place, nullptr);
}

bool checkImage(const Source& source, PgmHeader& header, ReadError& error, RasterPlace* place,
    ImageFormat* kind)
{
    header = PgmHeader();
    if (place)
        *place = RasterPlace();
    if (kind)
        *kind = ImageFormat();
    if (reader::refusedName(source, error))
        return false;
    FileInput in(source);
    int64_t unused = 0;
    const bool ok = reader::checkEither(in, header, error, unused, kind);
    if (ok && place)
        place->unusedBytes = unused;
    return ok;
}

std::string ImageFormat::name() const
{
    const format::Encoding* e = format::byCode(encoding);
    if (!e)
        return std::string();
    std::string text(e->title);
    if (!tupleType.empty())
        text += " " + tupleType;
    if (alphaDropped)
        text += ", alpha dropped";
    return text;
}

bool checkImage(const char* fileName, PgmHeader& header, ReadError& error)
{
    return checkImage(Source(fileName), header, error);
}

bool checkImage(int fd, PgmHeader& header, ReadError& error)
{
    return checkImage(Source::descriptor(fd), header, error);
}

std::string RasterPlace::notice() const { return reason::unusedBytes(unusedBytes); }

} // namespace Image
