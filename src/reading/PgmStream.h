// The raster after the header from an input that cannot seek (a pipe, a
// FIFO, a socket, a terminal), with the results of the same bytes in a file.
// Internal to the image library.
#ifndef PGMVIEW_PGMSTREAM_H
#define PGMVIEW_PGMSTREAM_H

#include "reading/PgmRead.h"

namespace Image {
namespace reader {

// "P2" samples are taken by the rule. The buffer is the spare's where it
// fits.
template <class Sample>
bool loadStream(FileInput& in, const header::Header& h, TextRule rule, Loaded<Sample>& out,
    ReadError& error, Spare<Sample>* spare = nullptr);

// Why a "P2" raster of a stream that did not scan whole (the scan, from the
// header's end on) fails, with the reason of the same bytes in a file: a
// file too short for the raster is refused unread, so the stream is read on
// until it has shown as many bytes or ended. refused is then true: the
// whole read keeps no buffer.
template <class Sample>
ReadError textStreamFailure(
    FileInput& in, const TextScan& scan, const header::Header& h, bool& refused);

// Whether a stream whose raster did not read whole fails as the same bytes
// in a file would before any sample is read: a file too short for its raster
// is refused unread, so the stream is read on (unless metEnd: it ended) until
// it has shown as many bytes or ended. True with error set when it falls
// short (refused: the whole read keeps no buffer) or when no memory can be
// had to read on; false when it showed them all, and the scan's own failure
// holds. bytesInMemory: the record's bytes a sample.
bool fallsShort(FileInput& in, bool metEnd, const header::Header& h, int bytesInMemory,
    ReadError& error, bool& refused);

} // namespace reader
} // namespace Image

#endif
