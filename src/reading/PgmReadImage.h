// Whole reads, header and raster, from a name or a descriptor: the records'
// read and the public entry points (readHeader, readImage, checkImage) go
// through here, which hands the raster to the file's reader (PgmRead.h), the
// PBM and PAM reader (PgmSerial.h) or the stream's (PgmStream.h). Internal to the image library.
#ifndef PGMVIEW_PGMREADIMAGE_H
#define PGMVIEW_PGMREADIMAGE_H

#include "reading/PgmHeaderParse.h"
#include "reading/PgmRead.h"
#include "reading/PgmReason.h"

namespace Image {
namespace reader {

// The records' fields, for the reads that fill them: spelled out here once.
struct RecordFields {
    static Fields<unsigned char> of(Pgm& record)
    {
        return { record.width, record.height, record.maxValue, record.dataSize, record.data };
    }
    static Fields<uint16_t> of(Pgm16& record)
    {
        return { record.width, record.height, record.maxValue, record.sampleCount, record.data };
    }
};

// Whether the source is a null name, which no read opens: error then says so.
inline bool refusedName(const Source& source, ReadError& error)
{
    if (source.isDescriptor() || source.fileName())
        return false;
    error = reason::noFileName();
    return true;
}

// Opens the named file and reads the whole image into a record's fields, by
// the record's own rule for "P2" samples (TextRule::RecordsOwn). The record
// is loaded once the header is taken and the buffer allocated; it then holds
// the samples read and 0 after them when a "P2" raster breaks off. A false
// result comes with the reason.
template <class Sample>
bool readRecord(const char* fileName, const Fields<Sample>& record, ReadError& error);

// Reads the header once and the image into the record its maximum value
// calls for (the 8-bit or the 16-bit one), from the input's start, taking
// only "P2" samples the record holds (TextRule::HeldOnly). Spares, where
// given, are the records' old buffers: the one of the record read is taken
// where it fits, the other one is let go before the raster is read. unused,
// where given, receives a "P5" raster's unused bytes (RasterPlace) on
// success.
bool readEither(FileInput& in, const Fields<unsigned char>& narrow, const Fields<uint16_t>& wide,
    PgmHeader& header, ReadError& error, Spare<unsigned char>* narrowSpare,
    Spare<uint16_t>* wideSpare, int64_t* unused);

// The header as the public interface gives it.
inline PgmHeader publicHeader(const header::Header& h)
{
    PgmHeader out;
    out.encoding = h.encoding->code;
    out.width = h.width;
    out.height = h.height;
    out.maxValue = h.maxValue;
    return out;
}

// What the header says of the format, as the public interface gives it.
inline ImageFormat publicFormat(const header::Header& h)
{
    ImageFormat out;
    out.encoding = h.encoding->code;
    out.tupleType = h.tupleType;
    out.alphaDropped = h.alphaDropped();
    return out;
}

} // namespace reader
} // namespace Image

#endif
