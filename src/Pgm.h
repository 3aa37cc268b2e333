// Image::Pgm: one 8-bit greyscale image in memory, read from and written to
// PGM files ("P2" decimal text, "P5" raw bytes).
#ifndef PGMVIEW_PGM_H
#define PGMVIEW_PGM_H

#include <fstream>

// Marks what a shared libpgmimage exports: the Image:: interface and nothing
// else (the library is built with hidden visibility).
#ifndef PGMIMAGE_API
#if defined(__GNUC__)
#define PGMIMAGE_API __attribute__((visibility("default")))
#else
#define PGMIMAGE_API
#endif
#endif

namespace Image {

// A record is either empty (all integers 0, no buffer) or loaded (fields from
// a file header and a buffer of dataSize = width * height bytes, rows from the
// top down, pixels left to right). Copies always own a buffer of their own.
class PGMIMAGE_API Pgm {
public:
    Pgm();
    Pgm(const Pgm& other);
    ~Pgm();
    Pgm& operator=(const Pgm& other);

    // Empties the record and releases its buffer.
    void init();

    // Empties the record, then loads a "P2" or "P5" file into it. False when
    // the file cannot be opened or is not a complete image; the record is then
    // empty, or loaded with the unread samples 0 when a "P2" raster breaks off.
    [[nodiscard]] bool read(const char* fileName);

    // Sample readers used by read. The stream stands directly after the last
    // digit of the header's maximum value; count samples go to dest.
    static bool readDataAscii(std::ifstream& in, int count, unsigned char* dest);
    static bool readDataBinary(std::ifstream& in, int count, unsigned char* dest);

    // Writes width * height bytes as a "P5" file with maximum value 255. An
    // existing file is replaced only once the new one is complete.
    [[nodiscard]] static bool save(
        const char* fileName, int width, int height, const unsigned char* data);

    // Prints the four integer fields to standard output.
    void printSelf() const;

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getMaxValue() const { return maxValue; }
    int getDataSize() const { return dataSize; }
    const unsigned char* getData() const { return data; }

private:
    void copyFrom(const Pgm& other);
    void releaseData();

    int width;
    int height;
    int maxValue;
    int dataSize;
    unsigned char* data;
};

} // namespace Image

#endif
