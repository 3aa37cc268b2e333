// The raster after the header from an input that cannot seek (a pipe, a
// FIFO, a socket, a terminal), with the results of the same bytes in a file.
// Internal to the image library.
#ifndef PGMVIEW_PGMSTREAM_H
#define PGMVIEW_PGMSTREAM_H

#include "PgmRead.h"

namespace Image {
namespace reader {

template <class Sample>
bool loadStream(FileInput& in, const header::Header& h, Loaded<Sample>& out, ReadError& error);

} // namespace reader
} // namespace Image

#endif
