// Writing PGM files from a record's samples: the size check, the fit check,
// the header and the "P5" raster, each written once over the sample type
// (unsigned char for Pgm, uint16_t for Pgm16), the mirror of the reader's
// reader::readRaw. The file reaches its target through saving::saveFile (a
// name) or saving::saveToDescriptor (a descriptor). Internal to the image
// library.
#ifndef PGMVIEW_PGMWRITE_H
#define PGMVIEW_PGMWRITE_H

#include <cstddef>
#include <functional>

#include "Pgm.h"

namespace Image {
namespace writer {

// Writes width * height samples as a "P5" file with the given maximum value
// (1 to the record's highest, SampleTraits<Sample>::highestMax) to the
// target: a name with every rule of saving::saveFile, a descriptor as
// saving::saveToDescriptor writes it (where it stands, a regular file cut at
// the end of the image unless it appends, a device or a pipe directly). A
// sample takes the bytes of the encoding's rule (format::rawBytes), two most
// significant first. Samples are written as given; a sample above 255 with a one-byte
// maximum value does not fit. Everything is checked before anything is
// written: EINVAL for a null name or sample pointer, a width or height below
// 0, more than 2^31 - 1 samples, a maximum value out of range or a sample
// that does not fit. False on failure, with errno at the reason.
// options.beforeWaiting, if set, is called before a rewrite in place waits
// for the file's lock.
template <class Sample>
bool save(const Target& target, int width, int height, int maxValue, const Sample* samples,
    const SaveOptions& options);

// The same save, with the samples taken block by block from fill, which puts
// the next n samples (at most SampleSource::blockSamples) at the place given
// and returns true, or false to fail the save (errno as it leaves it, EIO for
// 0): the target is then left as every failed save leaves it. Only what the
// samples need is checked before the file is written; a sample that does not
// fit fails the save in its block (EINVAL).
template <class Sample>
bool saveFrom(const Target& target, int width, int height, int maxValue,
    const std::function<bool(Sample*, size_t)>& fill, const SaveOptions& options);

// Writes count samples to fd as a raster of bytesPerSample bytes each (two:
// most significant first), a block at a time; with one byte a sample, every
// sample must be at most 255. False with errno when a write fails.
template <class Sample>
bool writeRaw(int fd, const Sample* samples, size_t count, int bytesPerSample);

} // namespace writer
} // namespace Image

#endif
