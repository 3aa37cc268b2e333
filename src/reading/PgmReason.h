// The reasons a PGM file does not read, with their texts: every ReadError
// the library makes comes from here. Internal to the image library.
#ifndef PGMVIEW_PGMREASON_H
#define PGMVIEW_PGMREASON_H

#include "Pgm.h"
#include "format/Encodings.h"
#include "format/PgmSampleTraits.h"

#include <cstdint>
#include <string>

namespace Image {
namespace reason {

// The three header numbers, in file order.
enum class Field { Width, Height, MaxValue };

// The name a reason gives the field: "width", "height", "maximum value".
const char* fieldName(Field field);

ReadError noFileName();
// The errno of a failed system call.
ReadError system(int error);
ReadError emptyFile();
// The first token of the file as read, possibly empty, for a read of the
// rows.
ReadError notPgm(const std::string& magic, format::Rows rows = format::Rows::Pgm);
// A colour image, of the kind given ("PPM", "PAM RGB"), which no read takes.
ReadError colour(const std::string& kind);
ReadError headerEnds(Field missing);
// The offset is where the number begins in the file; the field is its name
// (fieldName, or a PAM's keyword).
ReadError headerNumber(const char* field, int64_t offset);
// A number beyond the 32-bit range.
ReadError headerTooLong(const char* field, int64_t offset);
// A PAM's header: it ends before ENDHDR; a line goes on after its value (the
// offset of the byte that does); a keyword it lacks; a keyword it gives
// twice, or does not know (where the line begins); a tuple type it does not
// read; a DEPTH that is not its tuple type's.
ReadError pamEnds();
ReadError pamLineGoesOn(const char* key, int64_t offset);
ReadError pamMissing(const char* key);
ReadError pamRepeated(const char* key, int64_t offset);
ReadError pamUnknownLine(const std::string& key, int64_t offset);
ReadError pamTupleType(const std::string& tupleType);
ReadError pamDepth(int depth, const std::string& tupleType);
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
// A "P1" byte that is neither a digit 0 or 1, white space nor a comment.
ReadError badBit(int64_t sample, int64_t count, int64_t offset);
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
