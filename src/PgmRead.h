// Reading PGM files into a fresh sample buffer, for every record: the header,
// the "P2" chunk driver and the "P5" raster, each written once over the
// sample type (unsigned char for Pgm, uint16_t for Pgm16). Internal to the
// image library.
#ifndef PGMVIEW_PGMREAD_H
#define PGMVIEW_PGMREAD_H

#include "Pgm.h"

#include <cstddef>
#include <cstdint>
#include <streambuf>

namespace Image {
namespace reader {

// What a read gives a record. data, once set, is the record's to release
// with delete[], whatever the result.
template <class Sample> struct Loaded {
    int width = 0;
    int height = 0;
    int maxValue = 0;
    Sample* data = nullptr;
};

// Opens fileName and reads the whole image. The record is loaded (data set)
// once the header is taken and the buffer allocated; it then holds the
// samples read and 0 after them when the raster breaks off. error says why
// the result is false.
template <class Sample> bool readFile(const char* fileName, Loaded<Sample>& out, ReadError& error);

// readFile into a record's fields: they take the loaded image (count is
// width * height) once its buffer exists, and are left alone otherwise.
template <class Sample>
bool readRecord(const char* fileName, int& width, int& height, int& maxValue, int& count,
    Sample*& data, ReadError& error)
{
    Loaded<Sample> loaded;
    const bool ok = readFile(fileName, loaded, error);
    if (loaded.data) {
        width = loaded.width;
        height = loaded.height;
        count = width * height;
        maxValue = loaded.maxValue;
        data = loaded.data;
    }
    return ok;
}

// How a "P2" raster scan ended.
struct TextScan {
    bool done = false; // every sample stored
    bool metEnd = false; // the scan ran into the end of the file
    bool readError = false; // the stream buffer threw: reading failed
    bool noMemory = false; // no chunk buffer could be had
    size_t stored = 0; // samples stored before the scan ended
    // For a sample that fails: its offset from the start of the scan (the
    // bad byte, or the first byte of a number out of range); -1 otherwise.
    int64_t badAt = -1;
    bool outOfRange = false; // the failing sample is a number out of range
    size_t stop = 0; // bytes of the stream the scan needed
};

// Scans count decimal samples from the stream's position into dest and
// leaves the stream directly after the last byte needed. Samples that were
// not reached are 0.
template <class Sample> TextScan readText(std::streambuf& sb, Sample* dest, size_t count);

// Reads the raster that ends the file: count samples of bytesPerSample bytes
// each (two: most significant first), which must all lie after the stream's
// position. Returns the samples read, or -1 when the file holds fewer bytes
// than that after the position; samples that were not read are 0.
template <class Sample>
int64_t readRaw(std::streambuf& sb, Sample* dest, size_t count, int bytesPerSample);

} // namespace reader
} // namespace Image

#endif
