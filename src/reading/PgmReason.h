// The reasons a PGM file does not read, with their texts: every ReadError
// the library makes comes from here. Internal to the image library.
#ifndef PGMVIEW_PGMREASON_H
#define PGMVIEW_PGMREASON_H

#include "Pgm.h"
#include "format/PgmSampleTraits.h"

#include <cstdint>
#include <string>

namespace Image {
namespace reason {

// The three header numbers, in file order.
enum class Field { Width, Height, MaxValue };

ReadError noFileName();
// The errno of a failed system call.
ReadError system(int error);
ReadError emptyFile();
// The first token of the file as read, possibly empty.
ReadError notPgm(const std::string& magic);
ReadError headerEnds(Field missing);
// The offset is where the number begins in the file.
ReadError headerNumber(Field field, int64_t offset);
// A number beyond the 32-bit range.
ReadError headerTooLong(Field field, int64_t offset);
ReadError negativeSize(Field field, int value);
ReadError tooLarge(int width, int height);
// A maximum value outside those accepted.
ReadError maxValue(int value, const MaxValues& accepted);
// A raster of fewer samples than wanted; "at most" when the samples held are
// what the bytes could hold at best.
ReadError rasterEnds(int64_t held, int64_t wanted, bool atMost);
// The failing sample counts from 0 in file order; the offset is its byte in
// the file.
ReadError badSample(int64_t sample, int64_t count, int64_t offset);
ReadError sampleRange(int64_t sample, int64_t count, int64_t offset, int lowest, int highest);
ReadError noMemory(int width, int height, int bytesPerSample);
// A read in blocks into the other sample type than the image's (wide: the
// image's samples take 16 bits).
ReadError sampleWidth(bool wide, int maxValue);

// Not a reason but a notice, worded here with them: bytes of a "P5" file
// between the header and the raster that are not part of the image
// (RasterPlace::notice); empty for none.
std::string unusedBytes(int64_t count);

} // namespace reason
} // namespace Image

#endif
